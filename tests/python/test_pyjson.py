"""Conversion between Python objects and JSON values, in both directions.

The conversion is reached through _quor_testsupport (built with the tests),
which raises failures by the general mapping, and through APIClient.call,
which raises every failure as ValueError.
"""
import collections
import dataclasses
import decimal
import json
import typing
from collections.abc import Mapping, Sequence

import pytest

import _quor_testsupport as support
import quor
from node_standin import ECHO

to_json = support.to_json_text


class Outer:
    class Inner:
        pass


class Seq(Sequence):
    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if not 0 <= i < len(self.items):
            raise IndexError(i)
        return self.items[i]


class Map(Mapping):
    def __init__(self, **items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, key):
        return self.items[key]


class BadLen(Seq):
    def __len__(self):
        raise LookupError("no length")


class BadKeys(Map):
    def keys(self):
        raise KeyError("no keys")


class IntKeyMap(Map):
    def keys(self):
        return [1]


@dataclasses.dataclass
class Point:
    b: int
    a: str
    unit: typing.ClassVar[str] = "m"


@dataclasses.dataclass
class DictPoint(dict):
    x: int


@dataclasses.dataclass
class MapPoint(Map):
    y: list


class Sub(int):
    pass


class StrSub(str):
    pass


INBOUND = [
    # Python object, compact JSON text
    (None, "null"),
    (True, "true"),
    (False, "false"),
    (0, "0"),
    (1, "1"),
    (Sub(7), "7"),
    (2**64 - 1, "18446744073709551615"),
    (2**63, "9223372036854775808"),
    (-1, "-1"),
    (-(2**63), "-9223372036854775808"),
    (1.5, "1.5"),
    (-0.0, "-0.0"),
    (float("nan"), "null"),
    (float("inf"), "null"),
    (float("-inf"), "null"),
    ("é\u20ac\U0001f600", '"é€😀"'),
    (StrSub("s"), '"s"'),
    ("", '""'),
    ([1, "a", None], '[1,"a",null]'),
    ((1, "a", None), '[1,"a",null]'),
    ([], "[]"),
    ({"b": 1, "a": {"d": [], "c": {}}}, '{"b":1,"a":{"d":[],"c":{}}}'),
    (collections.OrderedDict([("z", 1), ("y", 2)]), '{"z":1,"y":2}'),
    ({StrSub("k"): 1}, '{"k":1}'),
    (frozenset(["x"]), '["x"]'),
    (Seq(3, (4,), {"k": 5}), '[3,[4],{"k":5}]'),
    (range(3), "[0,1,2]"),
    (collections.deque([1, 2]), "[1,2]"),
    (Map(q=1, p=[True]), '{"q":1,"p":[true]}'),
    (Point(2, "x"), '{"b":2,"a":"x"}'),
    (DictPoint(3), '{"x":3}'),
    (MapPoint([Point(1, "y")]), '{"y":[{"b":1,"a":"y"}]}'),
    ([[[[{"deep": [1]}]]]], '[[[[{"deep":[1]}]]]]'),
]


@pytest.mark.parametrize("obj,text", INBOUND)
def test_inbound(obj, text):
    assert to_json(obj) == text


def test_bool_is_not_int_and_set_order():
    assert to_json([True, 1, 1.0]) == "[true,1,1.0]"
    s = {3, "a", 1, "b"}
    assert json.loads(to_json(s)) == list(s)
    assert to_json((1, [2])) == to_json([1, (2,)])


FAILURES = [
    # Python object, exception by the general mapping, message
    (2**64, Exception, "JSON number out of range"),
    (2**128 - 1, Exception, "JSON number out of range"),
    (-(2**63) - 1, Exception, "JSON number out of range"),
    (-(2**127), Exception, "JSON number out of range"),
    (2**128, OverflowError, "int too big to convert"),
    (-(2**127) - 1, OverflowError, "int too big to convert"),
    (2**200, OverflowError, "int too big to convert"),
    ({"a": b"\x01"}, Exception, "invalid type: byte array, expected any valid JSON value"),
    ([bytearray()], Exception, "invalid type: byte array, expected any valid JSON value"),
    ({1: "x"}, TypeError, "dict keys must have type str"),
    ({"a": {None: 1}}, TypeError, "dict keys must have type str"),
    (IntKeyMap(), TypeError, "dict keys must have type str"),
    (decimal.Decimal("1.5"), TypeError, "unsupported type Decimal"),
    ([Outer.Inner()], TypeError, "unsupported type Outer.Inner"),
    (object(), TypeError, "unsupported type object"),
    (1j, TypeError, "unsupported type complex"),
    (BadLen(1), LookupError, "no length"),
    (BadKeys(), KeyError, "'no keys'"),
    ("\ud800", UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
]


@pytest.mark.parametrize("obj,exception,message", FAILURES)
def test_inbound_failures(obj, exception, message):
    with pytest.raises(Exception) as raised:
        to_json(obj)
    assert type(raised.value) is exception
    assert str(raised.value) == message


def test_interpreter_errors_pass_unchanged():
    error = ZeroDivisionError("from user code")

    class Failing(Seq):
        def __getitem__(self, i):
            raise error

    with pytest.raises(ZeroDivisionError) as raised:
        to_json({"a": [Failing(1)]})
    assert raised.value is error


def test_nesting_limit():
    def nested(depth):
        value = []
        for _ in range(depth - 1):
            value = [value]
        return value

    assert to_json(nested(512)) == "[" * 512 + "]" * 512
    for deep in (nested(513), {"a": nested(512)}, Seq(nested(512))):
        with pytest.raises(Exception) as raised:
            to_json(deep)
        assert type(raised.value) is Exception
        assert str(raised.value) == "JSON nesting depth exceeds 512"
    cycle = []
    cycle.append(cycle)
    with pytest.raises(Exception, match="^JSON nesting depth exceeds 512$"):
        to_json(cycle)
    # The deepest value accepted converts back.
    assert support.from_json(support.to_json(nested(512))) == nested(512)


def test_outbound_kinds_and_order():
    value = {"z": [None, True, False, 0, 2**64 - 1, -(2**63), 2.5, "é"], "a": {"y": 1, "b": 2}}
    back = support.roundtrip(value)
    assert back == value
    assert list(back) == ["z", "a"] and list(back["a"]) == ["y", "b"]
    assert [type(v) for v in back["z"]] == [type(None), bool, bool, int, int, int, float, str]
    assert support.roundtrip((1, {2})) == [1, [2]]
    assert support.roundtrip(float("nan")) is None


def test_through_the_api(node):
    node.route("/echo", ECHO)
    client = quor.api.APIClient(node.url)
    value = {"b": [1, -2, 2.5, None, "é"], "a": {"z": True, "y": Point(1, "p")}}
    back = client.call("/echo", value)
    assert list(back) == ["b", "a"] and list(back["a"]) == ["z", "y"]
    assert back == {"b": [1, -2, 2.5, None, "é"], "a": {"z": True, "y": {"b": 1, "a": "p"}}}
    # Every failure becomes ValueError with the failure's text, and nothing is sent.
    for obj, _, message in FAILURES:
        with pytest.raises(ValueError) as raised:
            client.call("/echo", obj)
        assert type(raised.value) is ValueError
        assert str(raised.value) == message
    assert len(node.requests) == 1
