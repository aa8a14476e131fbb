"""Python objects straight to binary and back, against the usual way.

The straight encoder and decoder walk the compiled ABI's plans with the
Python objects; the usual way converts to a JSON value first. Whatever the
straight way does not take it declines, and the caller starts over on the
usual way. Both ways are reached through _quor_testsupport; the straight way
is also reached through Action(...) and Action.decode_data(), which must give
what the usual way gives, value for value and message for message.
"""
import json
import math
import string

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import _quor_testsupport as support
from quor.abi import ABI
from quor.chain import Action

from conftest import DATA

BUILTIN = ["eosio", "eosio.token", "core.vaulta", "transaction"]
TEST_ABIS = {name: (DATA / name).read_text() for name in ["token.abi.json", "features.abi.json"]}
HANDLES = {name: support.abi(name) for name in BUILTIN}
HANDLES.update({name: support.abi(text) for name, text in TEST_ABIS.items()})
VALUES = json.loads((DATA / "abi_values.json").read_text())


def outcome(call, *args):
    """The result of a call, or its exception's class, message and notes."""
    try:
        return ("ok", call(*args))
    except BaseException as e:  # noqa: BLE001 - every failure is compared
        return ("raised", type(e), str(e), getattr(e, "__notes__", None))


def same(a, b):
    """Equal, with the same types all the way down and dicts in the same order."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


def encode_slow(handle, type_, obj):
    return support.encode(handle, type_, obj, False)


def encode_any(handle, type_, obj):
    """The straight way, starting over on the usual way when it declines."""
    direct = support.encode(handle, type_, obj, True)
    return direct if direct is not None else encode_slow(handle, type_, obj)


def decode_slow(handle, type_, data):
    return support.decode(handle, type_, data, False)[0]


def check_encoding(handle, type_, obj):
    slow = outcome(encode_slow, handle, type_, obj)
    direct = support.encode(handle, type_, obj, True)
    if direct is not None:
        assert slow == ("ok", direct)
    assert outcome(encode_any, handle, type_, obj) == slow
    return slow


def check_decoding(handle, type_, data):
    slow = outcome(decode_slow, handle, type_, data)
    direct = outcome(support.decode, handle, type_, data, True)
    if direct[0] == "raised":
        # An internal stop of the value layer, which the usual way meets too.
        assert direct == slow
    elif direct[1] is not None:
        assert slow[0] == "ok" and same(direct[1][0], slow[1])
    return slow


# ---- every recorded case ----

@pytest.mark.parametrize("case", VALUES, ids=lambda c: f"{c['abi']}:{c['type']}")
def test_recorded_values_both_ways(case):
    handle = HANDLES[case["abi"]]
    assert check_encoding(handle, case["type"], case["json"]) == ("ok", bytes.fromhex(case["hex"]))
    slow = check_decoding(handle, case["type"], bytes.fromhex(case["hex"]))
    assert slow[0] == "ok"


@pytest.mark.parametrize("abi, type_, value", [
    ("eosio.token", "transfer", {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}),
    ("features.abi.json", "containers", {
        "nums": [1, 2], "names": ["a"], "matrix": [[1], []], "opt_num": None, "opt_list": [-1],
        "points": [{"x": 1, "y": -1}], "opt_point": {"x": 0, "y": 0}, "aliased": (1, 2), "who": "bob",
        "memo": "m", "assets": ["1.0 A"]}),
    ("features.abi.json", "nested", {
        "p": {"x": 1, "y": 2}, "inner": None, "shapes": [["uint8", 5], ("string", "s"), ["point[]", []]],
        "value": ["uint128", 2**64 - 1]}),
    ("features.abi.json", "with_ext", {"id": 1}),
    ("features.abi.json", "with_ext", {"id": 1, "note": "n"}),
    ("features.abi.json", "all_floats", {"f32": 1.5, "f64": -0.0, "f128": "00" * 16}),
])
def test_straight_way_takes_plain_objects(abi, type_, value):
    """The common shapes are encoded and decoded without the usual way."""
    handle = HANDLES[abi]
    data = support.encode(handle, type_, value, True)
    assert data is not None
    assert data == encode_slow(handle, type_, value)
    back = support.decode(handle, type_, data, True)
    assert back is not None and same(back[0], decode_slow(handle, type_, data))


class Text(str):
    pass


class Number(int):
    pass


@pytest.mark.parametrize("value, why", [
    ({"to": "bob", "from": "alice", "quantity": "1.0000 EOS", "memo": ""}, "members out of field order"),
    ({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "", "x": 1}, "member without a field"),
    ({"from": "alice", "to": "bob", "quantity": "1.0000 EOS"}, "missing field"),
    ({"from": Text("alice"), "to": "bob", "quantity": "1.0000 EOS", "memo": ""}, "str subclass"),
    ({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "\ud800"}, "lone surrogate"),
    ({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": b"x"}, "bytes"),
    ({"from": "ALICE", "to": "bob", "quantity": "1.0000 EOS", "memo": ""}, "refused name"),
    (["alice", "bob", "1.0000 EOS", ""], "fields by position"),
    ({1: "alice"}, "key that is no str"),
])
def test_straight_way_declines_what_it_does_not_take(value, why):
    handle = HANDLES["eosio.token"]
    assert support.encode(handle, "transfer", value, True) is None, why
    check_encoding(handle, "transfer", value)


@pytest.mark.parametrize("abi, type_, value", [
    ("features.abi.json", "all_ints", {"i8": Number(1), "i16": 1, "i32": 1, "i64": 1, "i128": 1, "u8": 1,
                                       "u16": 1, "u32": 1, "u64": 1, "u128": 1, "vi32": 1, "vu32": 1}),
    ("features.abi.json", "all_ints", {"i8": 1, "i16": 1, "i32": 1, "i64": 1, "i128": 2**64, "u8": 1,
                                       "u16": 1, "u32": 1, "u64": 1, "u128": 1, "vi32": 1, "vu32": 1}),
    ("features.abi.json", "derived", {"id": 1, "owner": "a", "amount": "1 A", "tags": []}),
    ("features.abi.json", "int8[]?", [1, 2]),
])
def test_declines_agree_with_the_usual_way(abi, type_, value):
    check_encoding(HANDLES[abi], type_, value)


def test_declined_encoding_leaves_no_exception_and_no_partial_bytes():
    handle = HANDLES["features.abi.json"]
    value = {"nums": [1, 2], "names": ["a"], "matrix": [[1], {1}]}
    assert support.encode(handle, "containers", value, True) is None
    assert outcome(encode_slow, handle, "containers", value)[0] == "raised"


@pytest.mark.parametrize("abi, type_, data", [
    ("eosio.token", "transfer", b""),
    ("eosio.token", "transfer", bytes(8)),
    ("eosio.token", "transfer", bytes.fromhex("0000000000855c340000000000000e3d102700000000000004454f5300000000") + b"\x01\xff"),
    ("features.abi.json", "with_ext", bytes.fromhex("01000000")),
    ("features.abi.json", "with_ext", bytes.fromhex("0100000000")),
    ("features.abi.json", "shape", b"\x09"),
    ("features.abi.json", "containers", b"\xff\xff\xff\xff\x0f"),
    ("features.abi.json", "uint8[][]", b"\x81\x80\x80\x80\x01"),
])
def test_decoding_of_odd_bytes_agrees(abi, type_, data):
    check_decoding(HANDLES[abi], type_, data)


# ---- randomized values ----

KEYS = json.loads((DATA / "keys.json").read_text())
LEAVES = {
    "bool": st.booleans(),
    "string": st.text(max_size=8),
    "bytes": st.binary(max_size=6).map(bytes.hex),
    "name": st.sampled_from([n["text"] for n in json.loads((DATA / "names.json").read_text())])
            | st.text(alphabet="abcdefghijklmnopqrstuvwxyz12345.A", max_size=14),
    "symbol_code": st.text(alphabet="ABCZ", min_size=0, max_size=9),
    "symbol": st.sampled_from([s["text"] for s in json.loads((DATA / "symbols.json").read_text())]),
    "asset": st.sampled_from([a["text"] for a in json.loads((DATA / "assets.json").read_text())])
             | st.builds("{}.{} {}".format, st.integers(-10**19, 10**19), st.integers(0, 9999),
                         st.text(alphabet="ABC", min_size=1, max_size=8)),
    "float32": st.floats(width=32) | st.floats(),
    "float64": st.floats(),
    "float128": st.binary(min_size=15, max_size=16).map(bytes.hex),
    "time_point": st.sampled_from([t["text"] for t in json.loads((DATA / "times.json").read_text())]),
    "time_point_sec": st.sampled_from([t["text"] for t in json.loads((DATA / "times.json").read_text())]),
    "block_timestamp_type": st.sampled_from([t["text"] for t in json.loads((DATA / "times.json").read_text())]),
    "checksum160": st.binary(min_size=20, max_size=20).map(bytes.hex),
    "checksum256": st.binary(min_size=31, max_size=32).map(bytes.hex),
    "checksum512": st.binary(min_size=64, max_size=64).map(bytes.hex),
    "public_key": st.sampled_from([k[f] for k in KEYS for f in ("public", "public_legacy") if f in k]),
    "private_key": st.sampled_from([k[f] for k in KEYS for f in ("private", "private_wif") if f in k]),
    "signature": st.sampled_from([s["signature"] for s in json.loads((DATA / "signatures.json").read_text())]),
}
for bits in (8, 16, 32, 64, 128):
    LEAVES[f"int{bits}"] = st.integers(-2**(bits - 1) - 1, 2**(bits - 1)) | st.integers().map(str)
    LEAVES[f"uint{bits}"] = st.integers(-1, 2**bits) | st.integers(0, 2**bits).map(hex)
LEAVES["varint32"] = LEAVES["int32"]
LEAVES["varuint32"] = LEAVES["uint32"]
LEAVES["extended_asset"] = st.fixed_dictionaries({"quantity": LEAVES["asset"], "contract": LEAVES["name"]})

JUNK = st.recursive(
    st.none() | st.booleans() | st.integers(-2**130, 2**130) | st.floats() | st.text(max_size=4)
    | st.binary(max_size=2),
    lambda inner: st.lists(inner, max_size=3) | st.tuples(inner, inner)
    | st.dictionaries(st.text(max_size=3), inner, max_size=3),
    max_leaves=6)


class Shapes:
    """Strategies for the values of an ABI's types: mostly well formed, with
    junk, left-out and extra members and reordered keys mixed in."""

    def __init__(self, doc):
        self.aliases = {t["new_type_name"]: t["type"] for t in doc.get("types", [])}
        self.structs = {s["name"]: s for s in doc.get("structs", [])}
        self.variants = {v["name"]: v["types"] for v in doc.get("variants", [])}

    def fields(self, name):
        s = self.structs[name]
        return (self.fields(s["base"]) if s.get("base") else []) + s["fields"]

    def of(self, type_, depth=0):
        good = self.well_formed(type_, depth)
        return st.one_of(good, good, good, good, good, good, JUNK)

    def well_formed(self, type_, depth):
        while type_ in self.aliases:
            type_ = self.aliases[type_]
        if depth > 4:
            return JUNK
        if type_.endswith("[]"):
            inner = self.of(type_[:-2], depth + 1)
            return st.lists(inner, max_size=3) | st.lists(inner, max_size=3).map(tuple)
        if type_.endswith("?"):
            return st.none() | self.of(type_[:-1], depth + 1)
        if type_.endswith("$"):
            return self.of(type_[:-1], depth + 1)
        if type_ in LEAVES:
            return LEAVES[type_]
        if type_ in self.variants:
            members = self.variants[type_]
            return st.sampled_from(members).flatmap(
                lambda m: st.tuples(st.just(m), self.of(m, depth + 1)).map(list))
        if type_ in self.structs:
            fields = self.fields(type_)
            members = st.fixed_dictionaries({f["name"]: self.of(f["type"], depth + 1) for f in fields})
            return st.tuples(members, st.integers(0, 9), st.randoms()).map(self.shuffle(fields))
        return JUNK

    @staticmethod
    def shuffle(fields):
        def apply(args):
            value, how, rnd = args
            items = list(value.items())
            if how == 1 and items:
                del items[rnd.randrange(len(items))]
            elif how == 2:
                items.append(("extra", 1))
            elif how == 3:
                rnd.shuffle(items)
            elif how == 4:
                # optional and extension fields left out
                items = [(k, v) for (k, v), f in zip(items, fields) if not f["type"][-1:] in "?$"]
            return dict(items)
        return apply


BUILTIN_DOCS = DATA.parent.parent / "src" / "abi" / "data"


def abi_types(doc, every_struct):
    """The types worth drawing values for: the actions' (and every struct's)."""
    names = [a["type"] for a in doc.get("actions", [])]
    if every_struct:
        names += [s["name"] for s in doc.get("structs", [])] + [v["name"] for v in doc.get("variants", [])]
    return sorted(set(names))


DOCS = {}
CASES = []
for abi_name in [*TEST_ABIS, *BUILTIN]:
    path = DATA / abi_name if abi_name in TEST_ABIS else BUILTIN_DOCS / f"{abi_name}.json"
    DOCS[abi_name] = json.loads(path.read_text())
    CASES += [(abi_name, t) for t in abi_types(DOCS[abi_name], abi_name in TEST_ABIS or abi_name == "transaction")]


RANDOM = settings(max_examples=15, deadline=None, suppress_health_check=list(HealthCheck))


@pytest.mark.parametrize("abi_name, type_", CASES)
@RANDOM
@given(data=st.data())
def test_random_values_encode_alike(abi_name, type_, data):
    handle = HANDLES[abi_name]
    value = data.draw(Shapes(DOCS[abi_name]).of(type_))
    slow = check_encoding(handle, type_, value)
    if slow[0] == "ok":
        check_decoding(handle, type_, slow[1])


@pytest.mark.parametrize("abi_name, type_", CASES)
@RANDOM
@given(data=st.binary(max_size=48))
def test_random_bytes_decode_alike(abi_name, type_, data):
    check_decoding(HANDLES[abi_name], type_, data)


# ---- through Action ----

TOKEN_DOC = json.loads((BUILTIN_DOCS / "eosio.token.json").read_text())
SYSTEM_DOC = json.loads((BUILTIN_DOCS / "eosio.json").read_text())


def action_outcome(account, name, value):
    return outcome(lambda: Action(account, name, [("alice", "active")], value).data)


def expected_action_outcome(account, name, value):
    """What Action gives by the usual way: Action.from_abi never takes the
    straight way, and gives the registry's bytes, messages and notes."""
    return outcome(lambda: Action.from_abi(usual_abi(account), account, name, [("alice", "active")],
                                           value).data)


USUAL_ABIS = {}


def usual_abi(account):
    """The built-in ABI as a caller's ABI: its methods never take the
    straight way for actions."""
    return USUAL_ABIS.setdefault(account, ABI(json.dumps(DOCS[account])))


@pytest.mark.parametrize("account, action", [
    ("eosio.token", a["name"]) for a in TOKEN_DOC["actions"]] + [
    ("eosio", a) for a in ["updateauth", "buyrambytes", "delegatebw", "voteproducer", "newaccount"]])
@RANDOM
@given(data=st.data())
def test_action_matches_the_usual_way(account, action, data):
    doc = DOCS[account]
    type_ = next(a["type"] for a in doc["actions"] if a["name"] == action)
    value = data.draw(Shapes(doc).of(type_))
    assume(not isinstance(value, bytes))  # raw data, no ABI involved
    got = action_outcome(account, action, value)
    assert got == expected_action_outcome(account, action, value)
    if got[0] == "ok":
        decoded = outcome(Action(account, action, [], got[1]).decode_data)
        slow = outcome(decode_slow, HANDLES[account], action, got[1])
        assert decoded[0] == slow[0] == "ok" and same(decoded[1], slow[1])


TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": ""}


@pytest.mark.parametrize("account, action, value, error", [
    ("eosio.token", "transfer", {**TRANSFER, "memo": 5}, (ValueError,
     'ABI error: cannot convert variant to AntelopeValue: 5: cannot convert given variant 5 to Antelope type "string"')),
    ("eosio.token", "transfer", {k: v for k, v in TRANSFER.items() if k != "memo"}, (ValueError,
     "ABI error: encode error: missing field 'memo' in input object while processing struct 'transfer'")),
    ("eosio.token", "transfer", {**TRANSFER, "memo": {1}}, (ValueError,
     'ABI error: cannot convert variant to AntelopeValue: [1]: cannot convert given variant [1] to Antelope type "string"')),
    ("eosio.token", "nosuchaction", {}, (ValueError, "ABI error: encode error: unknown ABI type: `nosuchaction`")),
    ("eosio.token", "Transfer", {}, (ValueError,
     'Name not properly normalized (given name: "Transfer", normalized: ".ransfer")')),
    # The conversion's failure comes before the names are read.
    ("eosio.token", "Transfer", {"a": 1.5j}, (TypeError, "unsupported type complex")),
    ("nosuchabi", "transfer", TRANSFER, (ValueError, "ABI error: unknown ABI with name: 'nosuchabi'")),
])
def test_action_failures_are_those_of_the_usual_way(account, action, value, error):
    got = action_outcome(account, action, value)
    assert got[:3] == ("raised", *error)
    if account in HANDLES and error[1].startswith("ABI error"):
        assert got == expected_action_outcome(account, action, value)


@pytest.mark.parametrize("data", [b"", b"\x01", bytes(40), bytes.fromhex(VALUES[0]["hex"])])
def test_decode_data_matches_the_usual_way(data):
    action = Action("eosio.token", "transfer", [], data)
    got = outcome(action.decode_data)
    slow = outcome(action.decode_data_with_abi, usual_abi("eosio.token"))
    if slow[0] == "ok":
        assert got[0] == "ok" and same(got[1], slow[1])
    else:
        assert got == slow


def test_action_data_is_one_immutable_bytes_object():
    action = Action("eosio.token", "transfer", [("alice", "active")],
                    {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": ""})
    assert action.data is action.data
    assert action.data == bytes.fromhex(VALUES[0]["hex"])


SIZED = json.dumps({"version": "eosio::abi/1.2", "structs": [
    {"name": "fixed", "base": "", "fields": [{"name": "a", "type": "uint8[2]"}, {"name": "b", "type": "name[2]?"}]},
    {"name": "outer", "base": "", "fields": [{"name": "f", "type": "fixed"}]}]})


@pytest.mark.parametrize("type_, value, data", [
    ("uint8[2]", [1, 2], b"\x02\x01\x02"),
    ("uint8[2]", 1, b"\x01"),
    ("fixed", {"a": [1, 2], "b": None}, b"\x02\x01\x02\x00"),
    ("outer", {"f": {"a": 1, "b": None}}, b"\x01\x00"),
    ("uint8[2][]", [[1, 2]], b"\x01\x02\x01\x02"),
])
def test_sized_arrays_are_left_to_the_usual_way(type_, value, data):
    handle = support.abi(SIZED)
    assert support.encode(handle, type_, value, True) is None
    assert support.decode(handle, type_, data, True) is None
    check_encoding(handle, type_, value)
    check_decoding(handle, type_, data)



# ABI.decode takes the straight way first: what that way would get wrong
# (the element budget of zero-byte elements, bytes left over) must still end
# in the usual way's errors.
EMPTY = ABI(json.dumps({"version": "eosio::abi/1.2",
                        "structs": [{"name": "e", "base": "", "fields": []}]}))


@pytest.mark.parametrize("type_, hex_, message", [
    ("e[]", "c0843d",
     "decode error: deserializing array of 1000000 elements exceeds the budget of 1048 elements "
     "for 3 bytes of input"),
    ("e[]", "9108",
     "decode error: deserializing array of 1041 elements exceeds the budget of 1040 elements "
     "for 2 bytes of input"),
    ("uint8[]", "0101ff", "1 bytes left over after decoding uint8[]"),
])
def test_abi_decode_straight_way_keeps_the_usual_errors(type_, hex_, message):
    with pytest.raises(ValueError) as raised:
        EMPTY.decode(type_, bytes.fromhex(hex_))
    assert str(raised.value) == message


def test_abi_decode_and_encode_take_the_straight_way_alike():
    token = ABI((DATA / "token.abi.json").read_text())
    handle = support.abi((DATA / "token.abi.json").read_text())
    value = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "x"}
    data = token.encode("transfer", value)
    assert data == encode_slow(handle, "transfer", value)
    assert same(token.decode("transfer", data), decode_slow(handle, "transfer", data))
