import hashlib
import json

import pytest

import quor
from base58 import b58encode
from quor.crypto import PrivateKey, PublicKey

DEV_WIF = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"
DEV_PUBLIC = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"


def ripemd160(data: bytes) -> bytes:
    return hashlib.new("ripemd160", data).digest()


@pytest.fixture(scope="module")
def keys(data_dir):
    return json.loads((data_dir / "keys.json").read_text())


def test_classes_live_in_quor_crypto():
    assert quor.crypto.__all__ == ["PrivateKey", "PublicKey"]
    assert PublicKey.__module__ == "quor.crypto"
    assert PrivateKey.__module__ == "quor.crypto"
    assert PublicKey.__text_signature__ == "(key)"
    assert PrivateKey.__text_signature__ == "(key)"
    assert PublicKey.__bytes__.__text_signature__ == "($self)"
    assert PrivateKey.eosio_dev.__text_signature__ == "()"
    assert isinstance(PrivateKey.__dict__["eosio_dev"], staticmethod)
    with pytest.raises(TypeError):
        PublicKey.extra = 1
    with pytest.raises(TypeError):
        PrivateKey.eosio_dev = None


def test_every_public_key_form_gives_the_same_bytes(keys):
    for v in keys:
        key = PublicKey(v["public"])
        assert bytes(key).hex() == v["public_hex"]
        assert str(key) == v["public"]
        assert repr(key) == f"<quor.PublicKey: {v['public']}>"
        if "public_legacy" in v:
            legacy = PublicKey(v["public_legacy"])
            assert str(legacy) == v["public"]
            assert bytes(PublicKey(str(legacy))) == bytes(legacy)


def test_every_private_key_form_gives_the_same_bytes(keys):
    for v in keys:
        key = PrivateKey(v["private"])
        assert bytes(key).hex() == v["private_hex"]
        assert str(key) == v["private"]
        if "private_wif" in v:
            wif = PrivateKey(v["private_wif"])
            assert str(wif) == v["private"]
            assert bytes(wif) == bytes(key)


def test_bytes_lengths_and_key_type_byte():
    public = PublicKey(DEV_PUBLIC)
    private = PrivateKey(DEV_WIF)
    assert len(bytes(public)) == 34 and bytes(public)[0] == 0
    assert len(bytes(private)) == 33 and bytes(private)[0] == 0


def test_private_key_repr_shows_the_public_key_not_the_secret(keys):
    for v in keys:
        key = PrivateKey(v["private"])
        text = repr(key)
        assert v["private"][7:] not in text
        assert text == f"<quor.PrivateKey: {v['public']}>"
    zero = PrivateKey("PVT_K1_" + b58encode(bytes(32) + ripemd160(bytes(32) + b"K1")[:4]))
    assert repr(zero) == "<quor.PrivateKey: K1 key, secret withheld>"


def test_development_key():
    first = PrivateKey.eosio_dev()
    second = PrivateKey.eosio_dev()
    assert type(first) is PrivateKey
    assert bytes(first) == bytes(second) == bytes(PrivateKey(DEV_WIF))
    assert str(first) == str(second)
    assert first != second and not (first == second)
    assert repr(first) == f"<quor.PrivateKey: {PublicKey(DEV_PUBLIC)}>"
    with pytest.raises(TypeError):
        PrivateKey.eosio_dev(1)


def test_identity_equality_and_default_hash():
    a = PublicKey(DEV_PUBLIC)
    b = PublicKey(DEV_PUBLIC)
    assert a == a and a != b
    assert hash(a) == hash(a)
    assert len({a, b}) == 2
    with pytest.raises(TypeError):
        a < b


BAD_CHAR = "error while decoding base58 data: provided string contained invalid character"


@pytest.mark.parametrize(
    "cls, text, message",
    [
        (PublicKey, "", "not crypto data: "),
        (PublicKey, "PUB_K2_abc", "not crypto data: PUB_K2_abc"),
        (PublicKey, "pub_k1_abc", "not crypto data: pub_k1_abc"),
        (PublicKey, "PUB_K1_ab0c", f"{BAD_CHAR} '0' at byte 2"),
        (PublicKey, "EOSI", f"{BAD_CHAR} 'I' at byte 0"),
        (PublicKey, "PUB_K1_abcé", f"{BAD_CHAR} 'é' at byte 3"),
        (PublicKey, "PUB_K1_" + b58encode(b"\x01\x02\x03\x04"),
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 4"),
        (PrivateKey, "", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"),
        (PrivateKey, "0", f"{BAD_CHAR} '0' at byte 0"),
        (PrivateKey, "PVT_K2_abc", "not crypto data: the given text is not a private key"),
        (PrivateKey, "pvt_k1_" + DEV_WIF, "not crypto data: the given text is not a private key"),
    ],
)
def test_rejections(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls(text)
    assert str(info.value) == message


def test_public_key_body_of_the_wrong_size():
    body = b58encode(bytes(range(32)) + ripemd160(bytes(range(32)) + b"K1")[:4])
    with pytest.raises(ValueError, match="^wrong size for public key, needs to be 33 but is: 32$"):
        PublicKey("PUB_K1_" + body)


def test_wrong_checksums():
    with pytest.raises(ValueError) as info:
        PrivateKey(DEV_WIF[:-1] + "4")
    assert str(info.value).startswith("Hashes don't match: actual: ")
    legacy_body = DEV_PUBLIC[3:]
    with pytest.raises(ValueError, match="^Hashes don't match: actual: [0-9a-f]{8} - expected: [0-9a-f]{8}$"):
        PublicKey("PUB_K1_" + legacy_body)


def test_private_key_errors_do_not_echo_the_text():
    secret_text = "PVT_X1_" + str(PrivateKey.eosio_dev())[7:]
    with pytest.raises(ValueError) as info:
        PrivateKey(secret_text)
    assert secret_text[7:] not in str(info.value)
    assert str(info.value) == "not crypto data: the given text is not a private key"


def test_webauthn_private_keys_stop_with_the_internal_error():
    with pytest.raises(BaseException) as info:
        PrivateKey("PVT_WA_abc")
    assert not isinstance(info.value, Exception)
    assert type(info.value).__mro__[1] is BaseException
    assert info.value.args == ("not implemented",)
    # WebAuthn public keys are read (test_hostile_input.py); this body is too short.
    with pytest.raises(ValueError) as info:
        PublicKey("PUB_WA_abc")
    assert str(info.value) == (
        "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 3")


def test_argument_binding():
    assert str(PublicKey(key=DEV_PUBLIC)) == str(PublicKey(DEV_PUBLIC))
    assert bytes(PrivateKey(key=DEV_WIF)) == bytes(PrivateKey.eosio_dev())
    with pytest.raises(TypeError) as info:
        PublicKey(b"EOS")
    assert info.value.__notes__ == ["while processing 'key'"]
    with pytest.raises(TypeError) as info:
        PrivateKey(5)
    assert info.value.__notes__ == ["while processing 'key'"]
    for call in (lambda: PublicKey(), lambda: PublicKey(DEV_PUBLIC, DEV_PUBLIC),
                 lambda: PrivateKey(name=DEV_WIF), lambda: PrivateKey(DEV_WIF, key=DEV_WIF)):
        with pytest.raises(TypeError):
            call()

