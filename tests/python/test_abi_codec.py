"""ABI.encode, ABI.decode and ABI.decode_many under a caller's ABI; what an
ABI offers (action_type, actions, tables, types); copying and pickling."""
import copy
import json
import pickle
import sys
import threading
import time

import pytest

from quor.abi import ABI

# The shapes the edge cases need (the same document as the C++ tests').
EDGE = ABI(json.dumps({
    "version": "eosio::abi/1.2",
    "types": [{"new_type_name": "alias_s", "type": "ext"}, {"new_type_name": "num", "type": "uint8"}],
    "structs": [
        {"name": "ext", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"}]},
        {"name": "ext3", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"},
                                                 {"name": "c", "type": "uint8"}]},
        {"name": "opt", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "o", "type": "uint8?"}]},
        {"name": "base", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "z", "type": "uint8"}]},
        {"name": "derived", "base": "base", "fields": [{"name": "d", "type": "uint16"}, {"name": "a", "type": "uint8"}]},
        {"name": "grid", "base": "", "fields": [{"name": "cells", "type": "uint8[2][3]"},
                                                {"name": "tag", "type": "name[2]?"}]},
    ],
    "variants": [{"name": "v", "types": ["uint8", "string", "uint8"]}],
    "actions": [{"name": "act", "type": "ext"}, {"name": "setgrid", "type": "grid"}],
    "tables": [{"name": "grids", "type": "grid", "index_type": "i64", "key_names": [], "key_types": []}],
}))


@pytest.fixture(scope="module")
def abis(data_dir):
    return {name: ABI((data_dir / name).read_text()) for name in ["token.abi.json", "features.abi.json"]}


@pytest.fixture(scope="module")
def vectors(data_dir):
    return json.loads((data_dir / "abi_values.json").read_text())


def test_every_value_vector_both_ways(abis, vectors):
    assert len(vectors) == 74
    for v in vectors:
        abi, data = abis[v["abi"]], bytes.fromhex(v["hex"])
        assert abi.encode(v["type"], v["json"]) == data, v
        assert abi.decode(v["type"], data) == v["json"], v
        # Round trips both ways, and every kind of bytes-like input.
        assert abi.encode(v["type"], abi.decode(v["type"], data)) == data
        for given in (bytearray(data), memoryview(data)):
            assert abi.decode(v["type"], given) == v["json"]


def test_decode_many_equals_decode_on_each(abis, vectors):
    for name, abi in abis.items():
        for type_ in {v["type"] for v in vectors if v["abi"] == name}:
            items = [bytes.fromhex(v["hex"]) for v in vectors if v["abi"] == name and v["type"] == type_]
            items += [bytearray(items[0]), memoryview(items[0])]
            assert abi.decode_many(type_, items) == [abi.decode(type_, i) for i in items]
            assert abi.decode_many(type_, tuple(items)) == abi.decode_many(type_, items)
    assert EDGE.decode_many("uint8", []) == []


@pytest.mark.parametrize("type_, value, hex_", [
    ("uint16[]", [1, 2, 258], "03010002000201"),
    ("uint8?", None, "00"),
    ("uint8?", 5, "0105"),
    ("v", ["string", "a"], "010161"),
    ("ext", {"a": 1}, "01"),
    ("ext", {"a": 1, "b": 2}, "0102"),
    ("opt", {"a": 1, "o": None}, "0100"),
    ("derived", {"a": 1, "z": 9, "d": 513}, "0109010201"),
    ("alias_s", {"a": 1}, "01"),
    ("num[]?", [7], "010107"),
    ("int8[][]", [[1], []], "02010100"),
    ("name", "eosio", "0000000000ea3055"),
    ("checksum256[2]", ["00" * 32, "ff" * 32], "00" * 32 + "ff" * 32),
])
def test_types_of_every_kind(type_, value, hex_):
    assert EDGE.encode(type_, value).hex() == hex_
    assert EDGE.decode(type_, bytes.fromhex(hex_)) == value


def test_left_over_bytes():
    with pytest.raises(ValueError) as info:
        EDGE.decode("uint8", b"\x01\x02\x03")
    assert str(info.value) == "2 bytes left over after decoding uint8"
    assert not hasattr(info.value, "__notes__")
    with pytest.raises(ValueError) as info:
        EDGE.decode("alias_s", bytes.fromhex("010203"))
    assert str(info.value) == "1 bytes left over after decoding alias_s"
    # A binary extension takes what is there.
    assert EDGE.decode("ext", b"\x01") == {"a": 1}
    assert EDGE.decode("ext", b"\x01\x02") == {"a": 1, "b": 2}
    with pytest.raises(ValueError) as info:
        EDGE.decode_many("ext", [b"\x01", b"\x01\x02\x03"])
    assert str(info.value) == "1 bytes left over after decoding ext"


@pytest.mark.parametrize("type_, value, message", [
    ("uint8[]", 5, 'cannot convert given variant 5 to Antelope type "uint8[]"'),
    ("num", 300, "cannot convert variant to AntelopeValue: 300: invalid conversion: integer out of range: "
                 "cannot fit 300 in a `u8`: out of range integral type conversion attempted"),
    ("v", ["uint16", 1], "encode error: specified type `uint16` is not valid within the variant 'v'"),
    ("v", [1, 2], "encode error: expected variant typename to be a string: 1"),
    ("ext", {"b": 2}, "encode error: missing field 'a' in input object while processing struct 'ext'"),
    ("ext3", {"a": 1}, "encode error: Encountered field 'c' without binary extension designation while "
                       "processing struct 'ext3'"),
    ("ext3", {"a": 1, "c": 3}, "encode error: Unexpected field 'c' found in input object while processing "
                               "struct 'ext3'"),
    ("ext", [], "encode error: early end to input array specifying the fields of struct 'ext'; require input "
                "for field 'a'"),
    ("derived", [1, 2], "encode error: using input array to specify the fields of the derived struct 'derived'; "
                        "input arrays are currently only allowed for structs without a base"),
    ("ext", 5, "encode error: unexpected input while encoding struct 'ext': 5"),
    ("nope", 1, "encode error: unknown ABI type: `nope`"),
    ("int8??", None, "encode error: invalid optional nesting for type int8??"),
    ("int8$", 1, "encode error: invalid extension nesting for type int8$"),
])
def test_encode_errors(type_, value, message):
    with pytest.raises(ValueError) as info:
        EDGE.encode(type_, value)
    assert str(info.value) == message


@pytest.mark.parametrize("type_, hex_, message", [
    ("uint8?", "02", "cannot deserialize optional discriminant from stream: cannot parse bool from stream"),
    ("uint8", "", "cannot deserialize single `AntelopeValue` from stream: stream error: stream ended, "
                  "tried to read 1 byte(s) but only 0 available"),
    ("uint8[]", "c1843d", "integrity error: deserializing array with size over max allowed size: "
                          "1000001 > 1000000"),
    ("v", "03", "decode error: deserialized invalid tag 3 for variant v"),
    ("ext", "", "decode error: stream ended unexpectedly; unable to unpack field 'a' of struct 'ext'"),
    ("ext3", "01", "decode error: encountered field 'c' without binary extension designation while "
                   "processing struct 'ext3'"),
    ("nope", "01", "decode error: do not know how to deserialize type: nope"),
])
def test_decode_errors(type_, hex_, message):
    with pytest.raises(ValueError) as info:
        EDGE.decode(type_, bytes.fromhex(hex_))
    assert str(info.value) == message
    # decode_many raises as decode does, for the first failing item.
    with pytest.raises(ValueError) as many:
        EDGE.decode_many(type_, [bytes.fromhex("00"), bytes.fromhex(hex_), b""] if type_ == "uint8?"
                         else [bytes.fromhex(hex_)])
    assert str(many.value) == message


def test_argument_errors():
    with pytest.raises(TypeError) as info:
        EDGE.encode(5, 1)
    assert info.value.__notes__ == ["while processing 'type'"]
    with pytest.raises(TypeError) as info:
        EDGE.decode("uint8", "01")
    assert info.value.__notes__ == ["while processing 'data'"]
    with pytest.raises(TypeError) as info:
        EDGE.decode_many("uint8", 5)
    assert str(info.value) == "items must be a sequence of bytes-like objects"
    with pytest.raises(TypeError) as info:
        EDGE.decode_many("uint8", [b"\x01", "01"])
    assert info.value.__notes__ == ["while processing 'items'"]
    with pytest.raises(TypeError):
        EDGE.encode("uint8")
    # Values are converted as action arguments are.
    with pytest.raises(TypeError) as info:
        EDGE.encode("uint8", object())
    assert str(info.value).startswith("unsupported type")
    assert EDGE.encode(type="uint8", value=7) == b"\x07"
    assert EDGE.decode(type="uint8", data=b"\x07") == 7
    assert EDGE.decode_many(type="uint8", items=[b"\x07"]) == [7]


def test_what_an_abi_offers():
    assert EDGE.actions == ("act", "setgrid")
    assert EDGE.tables == ("grids",)
    assert EDGE.types == ("alias_s", "base", "derived", "ext", "ext3", "grid", "num", "opt", "v")
    assert EDGE.action_type("act") == "ext"
    assert EDGE.action_type("setgrid") == "grid"
    assert EDGE.action_type("nothing") is None
    with pytest.raises(ValueError) as info:
        EDGE.action_type("Not A Name")
    assert str(info.value).startswith("Name not properly normalized")
    with pytest.raises(AttributeError):
        EDGE.actions = ()
    empty = ABI('{"version": "eosio::abi/1.0"}')
    assert (empty.actions, empty.tables, empty.types) == ((), (), ())


class Text(str):
    pass


def test_copy_and_pickle():
    text = json.dumps(TOKEN_DOC)
    for abi in (ABI(text), ABI(Text(text))):
        assert copy.copy(abi) is abi
        assert copy.deepcopy(abi) is abi
        for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(abi, protocol))
            assert type(back) is ABI and back is not abi
            assert repr(back) == repr(abi)
            assert back.encode("transfer", TRANSFER) == abi.encode("transfer", TRANSFER)
        cls, args = abi.__reduce__()
        assert cls is ABI and args == (text,) and type(args[0]) is str


TOKEN_DOC = {
    "version": "eosio::abi/1.2",
    "structs": [{"name": "transfer", "base": "", "fields": [
        {"name": "from", "type": "name"}, {"name": "to", "type": "name"},
        {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]}],
    "actions": [{"name": "transfer", "type": "transfer", "ricardian_contract": ""}],
}
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "lunch"}


def test_decode_many_from_threads():
    abi = ABI(json.dumps(TOKEN_DOC))
    data = abi.encode("transfer", TRANSFER)
    items = [data] * 2000
    results, errors = [], []

    def work():
        try:
            results.append(abi.decode_many("transfer", items))
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 4 and all(r == [TRANSFER] * 2000 for r in results)


def test_decode_many_copies_writable_buffers():
    abi = ABI(json.dumps(TOKEN_DOC))
    data = bytearray(abi.encode("transfer", TRANSFER))
    out = abi.decode_many("transfer", [data, memoryview(data)])
    assert out == [TRANSFER, TRANSFER]
    # The buffers were let go: the bytearray can be resized again.
    data.extend(b"\x00")


def test_decode_many_lets_other_threads_run():
    abi = ABI(json.dumps(TOKEN_DOC))
    items = [abi.encode("transfer", TRANSFER)] * 100_000
    ticks = 0
    done = threading.Event()

    def ticker():
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0)  # runs again only when the main thread lets go

    # The main thread is never made to let go: only a call that releases the
    # interpreter lets the ticker run.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        thread = threading.Thread(target=ticker)
        thread.start()
        while ticks == 0:
            time.sleep(0.001)
        before = ticks
        decoded = abi.decode_many("transfer", items)
        during = ticks - before
        done.set()
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert len(decoded) == 100_000
    assert during > 0
