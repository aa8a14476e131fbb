import datetime
import json

import pytest

from quor.time import TimePoint, TimePointSec

UTC = datetime.timezone.utc
NEED_7 = "need a string, a datetime or a tuple (year, month, day, hour, minute, second, millisecond)"
NEED_6 = "need a string, a datetime or a tuple (year, month, day, hour, minute, second)"
SEC_OVERFLOW = "date too far in the future: number of seconds exceeds `u32` capacity"


def test_vectors_text_and_bytes(data_dir):
    cases = json.loads((data_dir / "times.json").read_text())
    classes = {"time_point": TimePoint, "time_point_sec": TimePointSec}
    checked = 0
    for case in cases:
        cls = classes.get(case["type"])
        if cls is None:
            continue
        value = cls(case["text"])
        assert str(value) == case["text"]
        assert bytes(value).hex() == case["hex"]
        checked += 1
    assert checked > 10


def test_tuple_fields_and_bytes():
    t = TimePoint((2024, 1, 2, 3, 4, 5, 678))
    assert (t.year, t.month, t.day, t.hour, t.minute, t.second, t.milli) == (2024, 1, 2, 3, 4, 5, 678)
    assert len(bytes(t)) == 8
    assert str(t) == "2024-01-02T03:04:05.678"
    s = TimePointSec((2024, 1, 2, 3, 4, 5))
    assert (s.year, s.month, s.day, s.hour, s.minute, s.second) == (2024, 1, 2, 3, 4, 5)
    assert bytes(s) == (1704164645).to_bytes(4, "little")
    assert not hasattr(s, "milli")


def test_text_forms_and_repr():
    t = TimePoint("2024-01-01T00:00")
    assert str(t) == "2024-01-01T00:00:00.000"
    assert repr(t) == "<quor.TimePoint: 2024-01-01T00:00:00.000>"
    assert repr(TimePointSec("2024-01-01T00:00:00.9")) == "<quor.TimePointSec: 2024-01-01T00:00:00.000>"
    assert TimePoint.__text_signature__ == "(dt)"
    assert TimePointSec.__text_signature__ == "(dt)"
    assert TimePoint(dt="2024-01-01T00:00").year == 2024

    class Text(str):
        pass

    assert str(TimePoint(Text("2024-05-01T12:30:00"))) == "2024-05-01T12:30:00.000"


@pytest.mark.parametrize(
    "text, message",
    [
        ("2024-01-01T00:00:00Z", "trailing input"),
        ("2024-01-01 00:00:00", "input contains invalid characters"),
        ("2024-13-01T00:00:00", "input is out of range"),
        ("2024-01-01", "premature end of input"),
        ("", "premature end of input"),
    ],
)
def test_text_errors_are_the_parser_description_alone(text, message):
    for cls in (TimePoint, TimePointSec):
        with pytest.raises(ValueError) as e:
            cls(text)
        assert str(e.value) == message


def test_tuple_errors():
    with pytest.raises(ValueError) as e:
        TimePoint((2024, 1, 2, 3, 4, 5))
    assert str(e.value) == NEED_7
    with pytest.raises(ValueError) as e:
        TimePointSec((2024, 1, 2, 3, 4, 5, 6))
    assert str(e.value) == NEED_6
    for bad in ([2024, 1, 1, 0, 0, 0], (2024, 1, 1, 0, 0, 1.0), (2024, -1, 1, 0, 0, 0),
                (2**31, 1, 1, 0, 0, 0), (2024, 2**32, 1, 0, 0, 0), None, 5, b"2024"):
        with pytest.raises(ValueError) as e:
            TimePointSec(bad)
        assert str(e.value) == NEED_6
    with pytest.raises(ValueError) as e:
        TimePointSec((2024, 2, 30, 0, 0, 0))
    assert str(e.value) == "Invalid year-month-day: 2024-2-30"
    with pytest.raises(ValueError) as e:
        TimePoint((2024, 1, 1, 24, 0, 0, 0))
    assert str(e.value) == "Invalid hour:minute:second.milli: 24:0:0.0"
    assert TimePoint((2024, 1, 1, 23, 59, 59, 1500)) == "2024-01-02T00:00:00.500"


def test_time_point_sec_range():
    assert str(TimePointSec((2106, 2, 7, 6, 28, 15))) == "2106-02-07T06:28:15.000"
    for fields in ((2106, 2, 7, 6, 28, 16), (1969, 12, 31, 23, 59, 59)):
        with pytest.raises(ValueError) as e:
            TimePointSec(fields)
        assert str(e.value) == SEC_OVERFLOW
    with pytest.raises(ValueError) as e:
        TimePointSec(datetime.datetime(1969, 1, 1))
    assert str(e.value) == SEC_OVERFLOW
    with pytest.raises(ValueError) as e:
        TimePointSec("2200-01-01T00:00:00")
    assert str(e.value) == SEC_OVERFLOW


def test_from_datetime_ignores_the_zone():
    plus2 = datetime.timezone(datetime.timedelta(hours=2))
    dt = datetime.datetime(2024, 5, 1, 12, 0, 0, 999_999, tzinfo=plus2)
    t = TimePoint(dt)
    assert str(t) == "2024-05-01T12:00:00.999"
    assert t != dt
    assert TimePointSec(dt) == "2024-05-01T12:00:00.000"
    assert TimePoint(datetime.datetime(1, 1, 1)) == "0001-01-01T00:00:00.000"


def test_to_datetime():
    t = TimePoint("2024-01-01T00:00:00.123456")
    dt = t.to_datetime()
    assert dt.tzinfo is UTC
    assert dt == datetime.datetime(2024, 1, 1, 0, 0, 0, 123456, tzinfo=UTC)
    assert t == dt and dt == t
    s = TimePointSec("2024-01-01T00:00:00")
    assert s.to_datetime() == datetime.datetime(2024, 1, 1, tzinfo=UTC)
    assert TimePoint.to_datetime.__text_signature__ == "($self)"
    with pytest.raises(ValueError):
        TimePoint("0000-01-01T00:00:00").to_datetime()


def test_equality_rules():
    t = TimePoint("2024-01-01T00:00:00")
    s = TimePointSec("2024-01-01T00:00:00")
    assert t == TimePoint((2024, 1, 1, 0, 0, 0, 0))
    assert t == "2024-01-01T00:00:00.000"
    assert t != "2024-01-01T00:00:00"  # text is compared, not parsed
    assert t == datetime.datetime(2024, 1, 1)  # naive: read as UTC
    assert t == datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(0)))
    assert t != datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    assert s != datetime.datetime(2024, 1, 1, 0, 0, 0, 1)
    assert s == datetime.datetime(2024, 1, 1)
    assert s != t and t != s
    assert t != 1704067200000000
    assert not (t == None)  # noqa: E711
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"t {op} t")


def test_unhashable_and_immutable():
    t = TimePoint("2024-01-01T00:00")
    with pytest.raises(TypeError):
        hash(t)
    with pytest.raises(TypeError):
        {TimePointSec("2024-01-01T00:00")}
    with pytest.raises(AttributeError):
        t.year = 2000
    with pytest.raises(TypeError):
        TimePoint.extra = 1


def test_binding_errors():
    with pytest.raises(TypeError):
        TimePoint()
    with pytest.raises(TypeError):
        TimePoint("2024-01-01T00:00", "x")
    with pytest.raises(TypeError):
        TimePointSec(when="2024-01-01T00:00")
