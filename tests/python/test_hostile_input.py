"""Regression tests for faults found by fuzzing and hostile-input passes."""
import pytest

import quor
from quor import Name
from quor.api import APIClient
from quor.chain import Action, Transaction
from quor.time import TimePoint, TimePointSec


@pytest.mark.parametrize("path", ["@127.0.0.1:1/x", "v1/chain/get_info", "", ":80/x", "?a=/b"])
def test_a_path_must_start_with_a_slash(node, path):
    node.reply("/x", 200, {"reached": True})
    # The endpoint names a host nothing listens on; the path names the stand-in.
    client = APIClient("http://127.0.0.1:1")
    hostile = path.replace("127.0.0.1:1", f"127.0.0.1:{node.port}")
    message = f'invalid path "{hostile}": a path must start with "/"'
    with pytest.raises(ValueError) as raised:
        client.get(hostile)
    assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        client.call(hostile, {})
    assert str(raised.value) == message
    assert node.connections == 0


def test_a_body_with_a_byte_order_mark_is_no_json(node):
    node.reply("/bom", 200, b"\xef\xbb\xbf{}")
    node.reply("/plain", 200, b"{}")
    client = APIClient(node.url)
    assert client.get("/plain") == {}
    with pytest.raises(ValueError) as raised:
        client.get("/bom")
    assert str(raised.value) == (
        "JSON error: error decoding response body: parse error at line 1, column 1: "
        "syntax error while parsing value - a byte-order mark is no JSON")


@pytest.mark.parametrize("code, shown", [("ÉOS", "Ã"), ("EÿS", "Ã"), ("E€", "â")])
def test_a_non_ascii_symbol_byte_gives_a_readable_message(code, shown):
    data = {"from": "alice", "to": "bob", "quantity": f"1.0000 {code}", "memo": ""}
    with pytest.raises(ValueError) as raised:
        Action("eosio.token", "transfer", ("alice", "active"), data)
    assert f"invalid char '{shown}' in symbol \"{code}\"" in str(raised.value)


@pytest.mark.parametrize("cls, value", [
    (Name, "alice"), (TimePoint, "2024-01-01T00:00:00.000"), (TimePointSec, "2024-01-01T00:00:00"),
])
@pytest.mark.parametrize("text", ["\ud800", "a\udfff", "\udc80alice"])
def test_a_text_without_utf8_form_is_unequal(cls, value, text):
    item = cls(value)
    assert (item == text) is False
    assert (item != text) is True
    assert item == str(item)


def test_an_empty_transaction_extension_is_empty_bytes():
    tx = Transaction({"transaction_extensions": [[7, ""], [1, "ab"]]})
    assert tx.transaction_extensions == [(7, b""), (1, b"\xab")]
    assert tx.to_dict()["transaction_extensions"] == [(7, ""), (1, "ab")]


# ------------------------------------------------- private keys in messages

from quor.chain import PermissionLevel  # noqa: E402
from quor.crypto import PrivateKey, PublicKey  # noqa: E402

DEV_WIF = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"
WITHHELD = "<private key withheld>"


def private_key_texts():
    key = PrivateKey.eosio_dev()
    return [DEV_WIF, str(key)]


def token_transfer(**fields):
    data = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": ""}
    data.update(fields)
    return Action("eosio.token", "transfer", ("alice", "active"), data)


QUOTING_PATHS = {
    "public key": (lambda k: PublicKey(k), "not crypto data: " + WITHHELD),
    "name": (lambda k: Name(k), f'Name is longer than 13 characters: "{WITHHELD}"'),
    "action account": (lambda k: Action(k, "transfer", ("alice", "active"), {}), WITHHELD),
    "authorization actor": (lambda k: Action("eosio.token", "transfer", (k, "active"), {}), ""),
    "permission level": (lambda k: PermissionLevel.from_py(k), WITHHELD),
    "name field of action data": (lambda k: token_transfer(to=k), WITHHELD),
    "asset field of action data": (lambda k: token_transfer(quantity=k), WITHHELD),
    "integer field of action data": (
        lambda k: Action("eosio", "buyrambytes", ("alice", "active"),
                         {"payer": "alice", "receiver": "bob", "bytes": k}), WITHHELD),
    "integer field of a transaction": (lambda k: Transaction({"ref_block_num": k}), WITHHELD),
    "integer field of a transaction, as hex": (lambda k: Transaction({"delay_sec": k}), WITHHELD),
    "name of a transaction's action": (
        lambda k: Transaction({"actions": [{"account": "eosio", "name": k, "authorization": [],
                                            "data": ""}]}), WITHHELD),
}


@pytest.mark.parametrize("path", QUOTING_PATHS)
@pytest.mark.parametrize("form", ["wif", "prefixed"])
def test_no_message_quotes_a_private_key(path, form):
    key = private_key_texts()[form == "prefixed"]
    make, expected = QUOTING_PATHS[path]
    with pytest.raises((ValueError, TypeError)) as raised:
        make(key)
    message = str(raised.value)
    assert key not in message
    assert expected in message


def test_other_texts_are_still_quoted():
    with pytest.raises(ValueError) as raised:
        PublicKey("PUB_K2_abc")
    assert str(raised.value) == "not crypto data: PUB_K2_abc"
    # A WIF text with one character changed is no key and is shown as given.
    broken = DEV_WIF[:-1] + "4"
    with pytest.raises(ValueError) as raised:
        Name(broken)
    assert str(raised.value) == f'Name is longer than 13 characters: "{broken}"'


# ------------------------------------------------------------- WebAuthn keys

WA_KEY = "PUB_WA_2S4Wg77pbLXtidU1LPNUVuntRiRkBcidyzxkX3KERKWrawgrGm6nZb17EFh3WSmoEe2L"
WA_KEY_HEX = "02020102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20010b6578616d706c652e636f6d"


def test_webauthn_public_keys_read_and_print():
    key = PublicKey(WA_KEY)
    assert str(key) == WA_KEY
    assert repr(key) == f"<quor.PublicKey: {WA_KEY}>"
    assert bytes(key).hex() == WA_KEY_HEX
    assert str(PublicKey(str(key))) == WA_KEY


def test_webauthn_private_keys_stay_unsupported():
    with pytest.raises(BaseException) as raised:
        PrivateKey("PVT_WA_abc")
    assert not isinstance(raised.value, Exception)
    assert str(raised.value) == "not implemented"
