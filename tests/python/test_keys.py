"""Keys that derive, generate, sign, verify and recover."""
import hashlib
import json

import ecdsa
import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import Prehashed, decode_dss_signature
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from base58 import b58decode, b58encode
from quor.crypto import PrivateKey, PublicKey

DIGEST = hashlib.sha256(b"quor").digest()
OTHER_DIGEST = hashlib.sha256(b"quor!").digest()
P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
K1_ORDER = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141


def key_text(prefix: str, tag: str, data: bytes) -> str:
    """The prefixed text form, built independently of quor."""
    checksum = hashlib.new("ripemd160", data + tag.encode()).digest()[:4]
    return f"{prefix}_{tag}_{b58encode(data + checksum)}"


def signature_bytes(text: str) -> bytes:
    """The 65 bytes of a signature text (checksum dropped)."""
    return b58decode(text[7:])[:65]


def with_byte(text: str, index: int, value: int) -> str:
    data = bytearray(signature_bytes(text))
    data[index] = value
    return key_text("SIG", text[4:6], bytes(data))


@pytest.fixture(scope="module")
def keys(data_dir):
    return json.loads((data_dir / "keys.json").read_text())


@pytest.fixture(scope="module")
def signatures(data_dir):
    return json.loads((data_dir / "signatures.json").read_text())


def test_new_methods_and_their_signatures():
    assert isinstance(PrivateKey.__dict__["generate"], staticmethod)
    assert isinstance(PublicKey.__dict__["recover_digest"], staticmethod)
    assert PrivateKey.generate.__text_signature__ == "()"
    assert PrivateKey.public_key.__text_signature__ == "($self)"
    assert PrivateKey.sign_digest.__text_signature__ == "($self, digest)"
    assert PublicKey.verify_digest.__text_signature__ == "($self, digest, signature)"
    assert PublicKey.recover_digest.__text_signature__ == "(digest, signature)"
    with pytest.raises(TypeError):
        PublicKey.recover_digest = None


def test_generated_key_signs_verifies_and_recovers():
    key = PrivateKey.generate()
    public = key.public_key()
    assert type(key) is PrivateKey and type(public) is PublicKey
    assert bytes(key)[0] == 0 and 0 < int.from_bytes(bytes(key)[1:], "big") < K1_ORDER
    assert repr(key) == f"<quor.PrivateKey: {public}>"
    # The public key agrees with an independent implementation.
    independent = ecdsa.SigningKey.from_string(bytes(key)[1:], curve=ecdsa.SECP256k1)
    assert bytes(public)[1:] == independent.get_verifying_key().to_string("compressed")

    signature = key.sign_digest(DIGEST)
    assert signature.startswith("SIG_K1_")
    assert key.sign_digest(DIGEST) == signature
    raw = signature_bytes(signature)
    assert 31 <= raw[0] <= 34
    assert independent.get_verifying_key().verify_digest(raw[1:], DIGEST, sigdecode=ecdsa.util.sigdecode_string)

    other = PrivateKey.generate()
    assert bytes(other) != bytes(key)
    flipped = bytearray(raw)
    flipped[40] ^= 1
    cases = [
        (public, DIGEST, signature, True),
        (other.public_key(), DIGEST, signature, False),      # another key
        (public, OTHER_DIGEST, signature, False),            # another digest
        (public, DIGEST, key_text("SIG", "K1", bytes(flipped)), False),  # s changed
        (public, DIGEST, other.sign_digest(DIGEST), False),  # another signer
        (public, DIGEST, with_byte(signature, 0, 31 + ((raw[0] - 31) ^ 1)), False),  # the other y
        (public, DIGEST, with_byte(signature, 0, 0), False),  # no recovery id
        (public, DIGEST, with_byte(signature, 0, raw[0] - 4), True),  # the uncompressed-key id
    ]
    for pub, digest, sig, expected in cases:
        assert pub.verify_digest(digest, sig) is expected, (digest, sig)
    assert bytes(PublicKey.recover_digest(DIGEST, signature)) == bytes(public)
    assert bytes(PublicKey.recover_digest(OTHER_DIGEST, signature)) != bytes(public)


def test_signing_vectors_through_sign_digest(signatures):
    for v in signatures:
        key = PrivateKey(v["private"])
        digest = bytes.fromhex(v["digest"])
        assert key.sign_digest(digest) == v["rfc6979_signature"]
        assert str(key.public_key()) == v["public"]
        public = PublicKey(v["public"])
        for text in (v["rfc6979_signature"], v["signature"]):
            assert public.verify_digest(digest, text) is True
            assert str(PublicKey.recover_digest(digest, text)) == v["public"]


def test_public_key_of_every_known_pair(keys):
    for v in keys:
        public = PrivateKey(v["private"]).public_key()
        assert str(public) == v["public"]
        assert bytes(public).hex() == v["public_hex"]


def test_r1_derivation_and_verification_against_openssl(keys):
    for v in (v for v in keys if v["type"] == "R1"):
        secret = int.from_bytes(bytes(PrivateKey(v["private"]))[1:], "big")
        openssl_key = ec.derive_private_key(secret, ec.SECP256R1())
        point = openssl_key.public_key().public_bytes(Encoding.X962, PublicFormat.CompressedPoint)
        public = PrivateKey(v["private"]).public_key()
        assert bytes(public)[1:] == point

        der = openssl_key.sign(DIGEST, ec.ECDSA(Prehashed(hashes.SHA256())))
        r, s = decode_dss_signature(der)
        raw = bytes([31]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")
        signature = key_text("SIG", "R1", raw)
        high_s = key_text("SIG", "R1", raw[:33] + (P256_ORDER - s).to_bytes(32, "big"))
        cases = [
            (public, DIGEST, signature, True),
            (public, DIGEST, high_s, True),  # ECDSA accepts both s and n - s
            (public, OTHER_DIGEST, signature, False),
            (public, DIGEST, key_text("SIG", "R1", raw[:33] + bytes(32)), False),  # s = 0
            (public, DIGEST, key_text("SIG", "R1", bytes([31]) + P256_ORDER.to_bytes(32, "big") + raw[33:]), False),
            (PublicKey(key_text("PUB", "R1", b"\x02" + bytes(32))), DIGEST, signature, False),  # no curve point
            (PublicKey(key_text("PUB", "K1", bytes(public)[1:])), DIGEST, signature, False),  # key type differs
        ]
        for pub, digest, sig, expected in cases:
            assert pub.verify_digest(digest, sig) is expected, (str(pub), sig)


@pytest.mark.parametrize("digest", [bytearray(DIGEST), memoryview(DIGEST)])
def test_any_bytes_like_digest(digest):
    key = PrivateKey.eosio_dev()
    signature = key.sign_digest(digest)
    assert signature == key.sign_digest(DIGEST)
    assert key.public_key().verify_digest(digest, signature) is True
    assert bytes(PublicKey.recover_digest(digest, signature)) == bytes(key.public_key())


R1_SIGNATURE = key_text("SIG", "R1", bytes([31]) + bytes(range(1, 65)))
K1_SIGNATURE = PrivateKey.eosio_dev().sign_digest(DIGEST)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: PrivateKey.eosio_dev().sign_digest(b"x" * 31), ValueError, "digest must be 32 bytes, got 31"),
        (lambda: PrivateKey.eosio_dev().sign_digest(b""), ValueError, "digest must be 32 bytes, got 0"),
        (lambda: PrivateKey.eosio_dev().public_key().verify_digest(b"x" * 33, K1_SIGNATURE), ValueError,
         "digest must be 32 bytes, got 33"),
        (lambda: PublicKey.recover_digest(DIGEST * 2, K1_SIGNATURE), ValueError, "digest must be 32 bytes, got 64"),
        (lambda: PrivateKey.eosio_dev().public_key().verify_digest(DIGEST, "SIG_K1_abc0"), ValueError,
         "error while decoding base58 data: provided string contained invalid character '0' at byte 3"),
        (lambda: PrivateKey.eosio_dev().public_key().verify_digest(DIGEST, "PUB_K1_abc"), ValueError,
         "not crypto data: PUB_K1_abc"),
        (lambda: PublicKey.recover_digest(DIGEST, "SIG_K1_abc0"), ValueError,
         "error while decoding base58 data: provided string contained invalid character '0' at byte 3"),
        (lambda: PublicKey.recover_digest(DIGEST, R1_SIGNATURE), ValueError,
         "unsupported key type for this operation: R1"),
        (lambda: PublicKey.recover_digest(DIGEST, with_byte(K1_SIGNATURE, 0, 35)), ValueError,
         "invalid recovery id in signature: 35, needs to be 27 to 34"),
        (lambda: PublicKey.recover_digest(DIGEST, key_text("SIG", "K1", bytes([31]) + bytes(32) + bytes(range(32)))),
         ValueError, "the signature recovers no public key"),  # r = 0
        (lambda: PublicKey.recover_digest(DIGEST, key_text("SIG", "K1", bytes([31]) + b"\xff" * 64)),
         ValueError, "the signature recovers no public key"),  # r, s above the order
        (lambda: PrivateKey(key_text("PVT", "K1", bytes(32))).public_key(), ValueError,
         "private key is no valid K1 secret: zero or not below the group order"),
        (lambda: PrivateKey(key_text("PVT", "K1", K1_ORDER.to_bytes(32, "big"))).public_key(), ValueError,
         "private key is no valid K1 secret: zero or not below the group order"),
        (lambda: PrivateKey(key_text("PVT", "R1", P256_ORDER.to_bytes(32, "big"))).public_key(), ValueError,
         "private key is no valid R1 secret: zero or not below the group order"),
        (lambda: PrivateKey(key_text("PVT", "R1", bytes(32))).public_key(), ValueError,
         "private key is no valid R1 secret: zero or not below the group order"),
    ],
)
def test_failures(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "key, message",
    [
        (key_text("PVT", "R1", bytes(31) + b"\x01"),
         "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types"),
        (key_text("PVT", "K1", bytes(32)),
         "32 bytes, within curve order: the secret is zero or not below the group order"),
    ],
)
def test_sign_digest_stops_as_transaction_signing_does(key, message):
    with pytest.raises(BaseException) as info:
        PrivateKey(key).sign_digest(DIGEST)
    assert not isinstance(info.value, Exception)
    assert info.value.args == (message,)


def test_webauthn_signature_text_is_read_like_any_other():
    # WebAuthn signature texts are read, so a broken one is the parser's ValueError.
    with pytest.raises(ValueError) as info:
        PrivateKey.eosio_dev().public_key().verify_digest(DIGEST, "SIG_WA_abc")
    assert str(info.value) == (
        "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 3")


def test_secrets_stay_out_of_messages_and_reprs():
    text = key_text("PVT", "R1", P256_ORDER.to_bytes(32, "big"))
    key = PrivateKey(text)
    with pytest.raises(ValueError) as info:
        key.public_key()
    assert text[7:] not in str(info.value) and P256_ORDER.to_bytes(32, "big").hex() not in str(info.value)
    assert repr(key) == "<quor.PrivateKey: R1 key, secret withheld>"
    generated = PrivateKey.generate()
    assert str(generated)[7:] not in repr(generated)


def test_argument_binding():
    key = PrivateKey.eosio_dev()
    public = key.public_key()
    assert key.sign_digest(digest=DIGEST) == K1_SIGNATURE
    assert public.verify_digest(signature=K1_SIGNATURE, digest=DIGEST) is True
    assert bytes(PublicKey.recover_digest(digest=DIGEST, signature=K1_SIGNATURE)) == bytes(public)
    for call, note in [
        (lambda: key.sign_digest("x" * 32), "while processing 'digest'"),
        (lambda: public.verify_digest(DIGEST, signature_bytes(K1_SIGNATURE)), "while processing 'signature'"),
        (lambda: PublicKey.recover_digest(32, K1_SIGNATURE), "while processing 'digest'"),
    ]:
        with pytest.raises(TypeError) as info:
            call()
        assert info.value.__notes__ == [note]
    for call in (lambda: key.sign_digest(), lambda: key.public_key(1), lambda: PrivateKey.generate(1),
                 lambda: public.verify_digest(DIGEST), lambda: PublicKey.recover_digest(DIGEST, K1_SIGNATURE, 1)):
        with pytest.raises(TypeError):
            call()
