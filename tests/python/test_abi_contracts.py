"""A contract of one's own: Action.from_abi, APIClient.get_abi, sized arrays
and the notes that name the failing field."""
import json
import pathlib

import pytest

from quor.abi import ABI
from quor.api import APIClient
from quor.chain import Action, PermissionLevel

BUILTIN = pathlib.Path(__file__).resolve().parents[2] / "src" / "abi" / "data"
KEY = "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M"
AUTH = [("alice", "active")]


def authority(keys=(KEY, KEY, KEY)):
    return {"threshold": 2,
            "keys": [{"key": k, "weight": 1} for k in keys],
            "accounts": [{"permission": {"actor": a, "permission": "active"}, "weight": 1}
                         for a in ("bob", "carol", "dave")],
            "waits": []}


UPDATEAUTH = {"account": "alice", "permission": "owner", "parent": "", "auth": authority()}
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "lunch"}

# (contract, action, arguments) under the built-in ABIs, good and bad.
REGISTRY_CASES = [
    ("eosio.token", "transfer", TRANSFER),
    ("eosio.token", "transfer", [*TRANSFER.values()]),
    ("eosio.token", "issue", {"to": "alice", "quantity": "5.000 SYS", "memo": ""}),
    ("eosio", "updateauth", UPDATEAUTH),
    ("eosio", "updateauth", {**UPDATEAUTH, "authorized_by": "bob"}),
    ("core.vaulta", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": 8192}),
    ("eosio.token", "transfer", {**TRANSFER, "quantity": "1.0000EOS"}),
    ("eosio.token", "transfer", {"from": "alice"}),
    ("eosio.token", "nosuchaction", {}),
    ("eosio", "updateauth", {**UPDATEAUTH, "auth": authority((KEY, KEY, "PUB_K1_nope"))}),
    ("eosio.token", "transfer", 5),
]


@pytest.fixture(scope="module")
def builtin_abis():
    return {name: ABI((BUILTIN / f"{name}.json").read_text()) for name in ["eosio", "eosio.token", "core.vaulta"]}


def outcome(make):
    try:
        return make().data
    except ValueError as e:
        return str(e)


@pytest.mark.parametrize("contract, action, args", REGISTRY_CASES)
def test_from_abi_equals_the_registry_path(builtin_abis, contract, action, args):
    via_registry = outcome(lambda: Action(contract, action, AUTH, args))
    via_abi = outcome(lambda: Action.from_abi(builtin_abis[contract], contract, action, AUTH, args))
    assert via_abi == via_registry
    if isinstance(via_abi, bytes):
        made = Action.from_abi(builtin_abis[contract], contract, action, AUTH, args)
        assert made == Action(contract, action, AUTH, args)
        assert made.decode_data_with_abi(builtin_abis[contract]) == made.decode_data()


def test_from_abi_for_a_contract_of_ones_own(data_dir):
    abi = ABI((data_dir / "features.abi.json").read_text())
    # The ABI maps the action "withext" to the type "with_ext".
    action = Action.from_abi(abi, "features", "withext", PermissionLevel("alice", "active"), {"id": 1})
    assert action.data == abi.encode("with_ext", {"id": 1})
    assert (action.account, action.name, action.authorization) == ("features", "withext", [("alice", "active")])
    # The constructor knows no such contract.
    with pytest.raises(ValueError) as info:
        Action("features", "withext", AUTH, {"id": 1})
    assert str(info.value) == "ABI error: unknown ABI with name: 'features'"
    # Bytes need no ABI; the argument rules and their order are the constructor's.
    assert Action.from_abi(abi, "features", "withext", [], b"\x01").data == b"\x01"
    with pytest.raises(ValueError) as info:
        Action.from_abi(abi, "features", "withext", 5, {"id": 1})
    assert str(info.value) == "invalid value for PermissionLevel: 23"
    with pytest.raises(ValueError) as info:
        Action.from_abi(abi, "Features", "withext", AUTH, {"id": 1})
    assert str(info.value) == str(pytest.raises(ValueError, Action, "Features", "withext", AUTH, b"").value)
    with pytest.raises(TypeError) as info:
        Action.from_abi(abi.__reduce__()[1][0], "features", "withext", AUTH, {"id": 1})
    assert str(info.value) == "'str' object is not an instance of 'ABI'"
    assert info.value.__notes__ == ["while processing 'abi'"]
    with pytest.raises(TypeError) as info:
        Action.from_abi(abi, 5, "withext", AUTH, {"id": 1})
    assert info.value.__notes__ == ["while processing 'account'"]
    assert Action.from_abi.__text_signature__ == "($cls, abi, account, name, authorization, data)"


# ---- APIClient.get_abi against the node stand-in ----

TOKEN_ABI = {
    "version": "eosio::abi/1.2",
    "structs": [{"name": "hi", "base": "", "fields": [{"name": "user", "type": "name"}]}],
    "actions": [{"name": "hi", "type": "hi", "ricardian_contract": ""}],
}


def test_get_abi_compiles_the_reply(node):
    node.reply("/v1/chain/get_abi", 200, {"account_name": "hello", "abi": TOKEN_ABI})
    client = APIClient(node.url)
    abi = client.get_abi("hello")
    assert isinstance(abi, ABI)
    assert abi.actions == ("hi",)
    assert abi.encode("hi", {"user": "alice"}) == bytes.fromhex("0000000000855c34")
    request = node.requests[0]
    assert (request.method, request.path, request.json()) == ("POST", "/v1/chain/get_abi", {"account_name": "hello"})
    # No hidden cache: each call asks the node.
    assert client.get_abi(account="hello") is not abi
    assert len(node.requests) == 2
    # The object pickles as the document's text.
    assert json.loads(abi.__reduce__()[1][0]) == TOKEN_ABI


@pytest.mark.parametrize("reply", [{"account_name": "hello"}, {"account_name": "hello", "abi": None}])
def test_get_abi_of_an_account_without_one(node, reply):
    node.reply("/v1/chain/get_abi", 200, reply)
    with pytest.raises(ValueError) as info:
        APIClient(node.url).get_abi("hello")
    assert str(info.value) == "account has no ABI: hello"


def test_get_abi_failures(node):
    client = APIClient(node.url)
    error = {"code": 500, "message": "Internal Service Error",
             "error": {"code": 0, "name": "exception", "what": "unspecified", "details": []}}
    node.reply("/v1/chain/get_abi", 500, error)
    with pytest.raises(RuntimeError) as info:
        client.get_abi("hello")
    assert str(info.value) == "HTTP error: http status: 500 - error: " + json.dumps(error["error"], separators=(",", ":"))
    node.reply("/v1/chain/get_abi", 200, "not json")
    with pytest.raises(ValueError) as info:
        client.get_abi("hello")
    assert str(info.value).startswith("JSON error: ")
    node.reply("/v1/chain/get_abi", 200, {"abi": {"version": "eosio::abi/2.0"}})
    with pytest.raises(ValueError) as info:
        client.get_abi("hello")
    assert str(info.value) == 'unsupported ABI version: "eosio::abi/2.0"'
    requests = len(node.requests)
    with pytest.raises(ValueError) as info:
        client.get_abi("Hello")
    assert str(info.value) == str(pytest.raises(ValueError, PermissionLevel, "Hello", "active").value)
    with pytest.raises(TypeError):
        client.get_abi(5)
    assert len(node.requests) == requests  # refused before any request


# ---- sized arrays ----

SIZED = ABI(json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [
        {"name": "pt", "base": "", "fields": [{"name": "x", "type": "int8"}, {"name": "y", "type": "int8"}]},
        {"name": "rec", "base": "", "fields": [
            {"name": "hash", "type": "checksum256[2]"}, {"name": "grid", "type": "uint8[2][2]"},
            {"name": "pts", "type": "pt[2]?"}, {"name": "tail", "type": "uint16"}]},
    ],
}))
HASHES = ["11" * 32, "22" * 32]


@pytest.mark.parametrize("value, hex_", [
    ({"hash": HASHES, "grid": [[1, 2], [3, 4]], "pts": None, "tail": 258},
     "11" * 32 + "22" * 32 + "01020304" + "00" + "0201"),
    ({"hash": HASHES, "grid": [[1, 2], [3, 4]], "pts": [{"x": -1, "y": 1}, {"x": 2, "y": -2}], "tail": 1},
     "11" * 32 + "22" * 32 + "01020304" + "01" + "ff0102fe" + "0100"),
])
def test_sized_arrays_have_no_count(value, hex_):
    assert SIZED.encode("rec", value).hex() == hex_
    assert SIZED.decode("rec", bytes.fromhex(hex_)) == value
    # The field after the arrays is read where it is.
    assert SIZED.decode("rec", bytes.fromhex(hex_))["tail"] == value["tail"]


@pytest.mark.parametrize("type_, value, message, note", [
    ("rec", {"hash": HASHES[:1], "grid": [[1, 2], [3, 4]], "tail": 0},
     "encode error: sized array type checksum256[2] takes exactly 2 elements, 1 given", "while encoding rec.hash"),
    ("rec", {"hash": HASHES, "grid": [[1, 2], [3, 4, 5]], "tail": 0},
     "encode error: sized array type uint8[2] takes exactly 2 elements, 3 given", "while encoding rec.grid[1]"),
    ("rec", {"hash": HASHES, "grid": [[1, 2]], "tail": 0},
     "encode error: sized array type uint8[2][2] takes exactly 2 elements, 1 given", "while encoding rec.grid"),
    ("rec", {"hash": HASHES, "grid": [[1, 2], [3, 4]], "pts": [{"x": 1, "y": 1}], "tail": 0},
     "encode error: sized array type pt[2] takes exactly 2 elements, 1 given", "while encoding rec.pts"),
    ("uint8[3]", 5, 'cannot convert given variant 5 to Antelope type "uint8[3]"', None),
])
def test_sized_arrays_refuse_another_count(type_, value, message, note):
    with pytest.raises(ValueError) as info:
        SIZED.encode(type_, value)
    assert str(info.value) == message
    assert getattr(info.value, "__notes__", [None]) == [note]


def test_sized_arrays_decode_exactly_n():
    with pytest.raises(ValueError) as info:
        SIZED.decode("uint8[3]", b"\x01\x02")
    assert str(info.value) == ("cannot deserialize single `AntelopeValue` from stream: stream error: "
                               "stream ended, tried to read 1 byte(s) but only 0 available")
    assert info.value.__notes__ == ["while decoding uint8[3][2]"]
    with pytest.raises(ValueError) as info:
        SIZED.decode("uint8[3]", b"\x01\x02\x03\x04")
    assert str(info.value) == "1 bytes left over after decoding uint8[3]"
    assert SIZED.decode("uint8[3]", b"\x01\x02\x03") == [1, 2, 3]
    assert SIZED.decode("uint8[0]", b"") == []


# ---- notes that name the failing field ----

def updateauth_bytes(builtin_abis):
    return builtin_abis["eosio"].encode("updateauth", UPDATEAUTH)


@pytest.mark.parametrize("type_, value, note", [
    ("transfer", {**TRANSFER, "quantity": "1.0000EOS"}, "while encoding transfer.quantity"),
    ("transfer", {**TRANSFER, "from": "Alice"}, "while encoding transfer.from"),
    ("transfer", [*TRANSFER.values()][:3] + [5], "while encoding transfer.memo"),
    ("updateauth", {**UPDATEAUTH, "auth": authority((KEY, KEY, "PUB_K1_nope"))},
     "while encoding updateauth.auth.keys[2].key"),
    ("updateauth", {**UPDATEAUTH, "auth": {**authority(), "accounts": [{"weight": 1}]}},
     "while encoding updateauth.auth.accounts[0]"),
    ("updateauth", {**UPDATEAUTH, "authorized_by": 7}, "while encoding updateauth.authorized_by"),
    ("transfer", 5, None),
    ("transfer", {"from": "alice"}, None),
])
def test_encoding_notes(builtin_abis, type_, value, note):
    abi = builtin_abis["eosio" if type_ == "updateauth" else "eosio.token"]
    with pytest.raises(ValueError) as info:
        abi.encode(type_, value)
    assert getattr(info.value, "__notes__", [None]) == [note]
    # The message is the one without the note.
    contract = "eosio" if type_ == "updateauth" else "eosio.token"
    with pytest.raises(ValueError) as registry:
        Action(contract, type_, AUTH, value)
    assert str(registry.value) == "ABI error: " + str(info.value)
    with pytest.raises(ValueError) as from_abi:
        Action.from_abi(abi, contract, type_, AUTH, value)
    assert str(from_abi.value) == str(registry.value)
    assert getattr(from_abi.value, "__notes__", [None]) == [note]


def test_decoding_notes(builtin_abis):
    abi = builtin_abis["eosio"]
    data = abi.encode("updateauth", UPDATEAUTH)
    # Cut inside the third key: 8 * 3 bytes of names, 4 of threshold, 1 count,
    # two keys of 34 + 2 bytes, then part of the third.
    cut = data[:8 * 3 + 4 + 1 + 2 * 36 + 10]
    cases = [
        (cut, "while decoding updateauth.auth.keys[2].key"),
        (data[:8 * 3 + 2], "while decoding updateauth.auth.threshold"),
        (data[:12], "while decoding updateauth.permission"),
    ]
    for given, note in cases:
        with pytest.raises(ValueError) as info:
            abi.decode("updateauth", given)
        assert info.value.__notes__ == [note]
        with pytest.raises(ValueError) as many:
            abi.decode_many("updateauth", [data, given])
        assert (str(many.value), many.value.__notes__) == (str(info.value), [note])
    # A failure of the value as a whole names its own field: no note.
    with pytest.raises(ValueError) as info:
        abi.decode("updateauth", data[:8])
    assert str(info.value) == ("decode error: stream ended unexpectedly; unable to unpack field "
                               "'permission' of struct 'updateauth'")
    assert not hasattr(info.value, "__notes__")
