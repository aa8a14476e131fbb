"""quor.time: construction, printing and conversion of time points."""
import datetime

from timing import report

from quor.time import TimePoint, TimePointSec

if __name__ == "__main__":
    env = {
        "TimePoint": TimePoint,
        "TimePointSec": TimePointSec,
        "t": TimePoint("2024-05-01T12:30:00.500"),
        "dt": datetime.datetime(2024, 5, 1, 12, 30, 0, 500000),
    }
    report("TimePoint(text)", "TimePoint('2024-05-01T12:30:00.500')", globals=env)
    report("TimePointSec(text)", "TimePointSec('2024-05-01T12:30:00')", globals=env)
    report("TimePoint(datetime)", "TimePoint(dt)", globals=env)
    report("TimePoint(tuple)", "TimePoint((2024, 5, 1, 12, 30, 0, 500))", globals=env)
    report("str(TimePoint)", "str(t)", globals=env)
    report("bytes(TimePoint)", "bytes(t)", globals=env)
    report("TimePoint.to_datetime()", "t.to_datetime()", globals=env)
    report("TimePoint == str", "t == '2024-05-01T12:30:00.500'", globals=env)
