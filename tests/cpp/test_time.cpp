/*
 * Tests three time types through text, calendar fields and binary: TimePoint counts microseconds,
 * TimePointSec counts u32 seconds, and BlockTimestamp counts half-second slots. Vectors fix the
 * text and binary forms of each type. Other cases pin the parser's leniencies and error messages,
 * each type's numeric limits, and the day arithmetic of days_from_civil and valid_date. Values
 * outside the calendar's range throw Abort from to_string and to_datetime instead of returning an
 * error.
 */
#include <gtest/gtest.h>

#include "abort.hpp"
#include "test_support.hpp"
#include "types/time.hpp"

namespace quor {
namespace {

using test::full;
using test::hex_of;

TEST(Time, Vectors) {
    auto cases = test::load_data("times.json");
    ASSERT_NE(cases.size(), 0u);
    for (JsonView c : cases.elements()) {
        const std::string type = test::string_at(c, "type"), text = test::string_at(c, "text"),
                          hex = test::string_at(c, "hex");
        // The stream is built before the type is known, and each branch must consume it to the
        // last byte, which the leftover check after the branch confirms.
        ByteStream s(test::unhex(hex));
        if (type == "time_point") {
            auto t = TimePoint::from_str(text).value();
            EXPECT_EQ(t.to_string(), text);
            EXPECT_EQ(hex_of(t), hex) << text;
            EXPECT_EQ(TimePoint::from_bin(s).value(), t);
        } else if (type == "time_point_sec") {
            auto t = TimePointSec::from_str(text).value();
            EXPECT_EQ(t.to_string(), text);
            EXPECT_EQ(hex_of(t), hex) << text;
            EXPECT_EQ(TimePointSec::from_bin(s).value(), t);
        } else {
            ASSERT_EQ(type, "block_timestamp_type");
            auto t = BlockTimestamp::from_str(text).value();
            EXPECT_EQ(t.to_string(), text);
            EXPECT_EQ(hex_of(t), hex) << text;
            EXPECT_EQ(BlockTimestamp::from_bin(s).value(), t);
        }
        EXPECT_TRUE(s.leftover().empty()) << text;
    }
}

TEST(Time, TextInput) {
    // Missing seconds count as zero, and printing always shows milliseconds.
    EXPECT_EQ(TimePoint::from_str("2024-02-29T12:00:00").value().micros(), 1709208000000000);
    EXPECT_EQ(TimePoint::from_str("2024-02-29T12:00:00").value().to_string(), "2024-02-29T12:00:00.000");
    EXPECT_EQ(TimePoint::from_str("2024-01-01T00:00").value(), TimePoint::from_str("2024-01-01T00:00:00").value());
    // Nanosecond input is cut to microseconds, so .123456789 keeps 123456, and printing cuts again
    // to .123. Digits past the ninth are ignored, as the next check shows.
    auto nanos = TimePoint::from_str("2024-01-01T00:00:00.123456789").value();
    EXPECT_EQ(nanos.micros() % 1000000, 123456);
    EXPECT_EQ(nanos.to_string(), "2024-01-01T00:00:00.123");
    EXPECT_EQ(TimePoint::from_str("2024-01-01T00:00:00.1234567891234").value(), nanos);
    // TimePointSec drops the fraction instead of rounding, so .999 stays in the same second.
    EXPECT_EQ(TimePointSec::from_str("2024-01-01T00:00:00.999").value(),
              TimePointSec::from_str("2024-01-01T00:00:00").value());
    // Printing rounds toward the earlier time. 1500 microseconds shows as .001, and -1 shows as
    // the last millisecond of 1969 rather than the epoch.
    EXPECT_EQ(TimePoint(1500).to_string(), "1970-01-01T00:00:00.001");
    EXPECT_EQ(TimePoint(-1).to_string(), "1969-12-31T23:59:59.999");
    // Fields take one digit up to their width; a leap second counts into the next second.
    EXPECT_EQ(TimePoint::from_str("2024-1-2T3:4:5").value().to_string(), "2024-01-02T03:04:05.000");
    EXPECT_EQ(TimePoint::from_str("2024-12-31T23:59:60").value().to_string(), "2025-01-01T00:00:00.000");
    // Years may carry a sign. Years past 9999 print with a leading '+', and negative years print
    // with '-' and four digits.
    EXPECT_EQ(TimePoint::from_str("+2024-01-01T00:00:00").value().to_string(), "2024-01-01T00:00:00.000");
    EXPECT_EQ(TimePoint::from_str("-0001-01-01T00:00:00").value().to_string(), "-0001-01-01T00:00:00.000");
    EXPECT_EQ(TimePoint::from_str("+10000-01-01T00:00:00").value().to_string(), "+10000-01-01T00:00:00.000");

    struct Case {
        std::string_view text;
        std::string message;
    };
    // Any time-zone suffix counts as trailing input, and a space separator is an invalid
    // character. Out-of-range fields are refused rather than wrapped.
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", "trailing input"},
        {"2024-01-01T00:00:00+00:00", "trailing input"},
        {"2024-01-01 00:00:00", "input contains invalid characters"},
        {"2024-13-01T00:00:00", "input is out of range"},
        {"2024-01-01T24:00:00", "input is out of range"},
        {"2024-01-00T00:00:00", "input is out of range"},
        {"2024-01-01", "premature end of input"},
        {"2024-01-01T00", "premature end of input"},
        {"", "premature end of input"},
        {"2024-01-01T00:00:00.", "trailing input"},
        {"x", "input contains invalid characters"},
        {"2024/01/01T00:00:00", "input contains invalid characters"},
        // The second pattern's verdict is the one reported.
        {"2023-02-29T12:00:00", "trailing input"},
        {"2023-02-29T12:00", "input is out of range"},
        {"-99999999999-01-01T00:00:00", "input is out of range"},
        {"+262144-01-01T00:00", "input is out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(full(TimePoint::from_str(c.text)), c.message) << c.text;
}

TEST(Time, TypeLimits) {
    // 4294967295 seconds is the u32 maximum and lands at 2106-02-07T06:28:15; one second more
    // overflows.
    EXPECT_EQ(TimePointSec(4294967295u).to_string(), "2106-02-07T06:28:15.000");
    EXPECT_EQ(TimePointSec::from_str("2106-02-07T06:28:15").value().seconds(), 4294967295u);
    const std::string sec_overflow = "date too far in the future: number of seconds exceeds `u32` capacity";
    EXPECT_EQ(full(TimePointSec::from_str("2106-02-07T06:28:16")), sec_overflow);
    // Times before 1970 report the same overflow message as times after 2106, whether they come
    // from text or from calendar fields.
    EXPECT_EQ(full(TimePointSec::from_str("1969-12-31T23:59:59.999")), sec_overflow);
    EXPECT_EQ(full(TimePointSec::new_(2106, 2, 7, 6, 28, 16)), sec_overflow);
    EXPECT_EQ(full(TimePointSec::new_(1969, 12, 31, 23, 59, 59)), sec_overflow);

    // Slots count half seconds from 2000-01-01 and round down, so .499 is slot 0 and .500 is slot
    // 1. The u32 maximum slot falls at 03:14:07.500, so any time up to .999 of that second still
    // fits.
    EXPECT_EQ(BlockTimestamp::from_str("2000-01-01T00:00:00.000").value().slot(), 0u);
    EXPECT_EQ(BlockTimestamp::from_str("2000-01-01T00:00:00.499").value().slot(), 0u);
    EXPECT_EQ(BlockTimestamp::from_str("2000-01-01T00:00:00.500").value().slot(), 1u);
    EXPECT_EQ(BlockTimestamp(1).to_string(), "2000-01-01T00:00:00.500");
    EXPECT_EQ(BlockTimestamp::from_str("2068-01-19T03:14:07.999").value().slot(), 4294967295u);
    const std::string slot_overflow = "timestamp too far in the future to fit block slot in a `u32`";
    EXPECT_EQ(full(BlockTimestamp::from_str("2068-01-19T03:14:08.000")), slot_overflow);
    // Times before 2000 fail with the same "too far in the future" message.
    EXPECT_EQ(full(BlockTimestamp::from_str("1999-12-31T23:59:59.999")), slot_overflow);
}

TEST(Time, CalendarFields) {
    // Milliseconds beyond 999 roll into the next second here, so 23:59:59 plus 1500 ms lands at
    // .500 on the next day.
    EXPECT_EQ(TimePoint::new_(2024, 2, 29, 12, 0, 0, 0).value().micros(), 1709208000000000);
    EXPECT_EQ(TimePoint::new_(2024, 1, 1, 23, 59, 59, 1500).value(),
              TimePoint::from_str("2024-01-02T00:00:00.500").value());
    EXPECT_EQ(TimePointSec::new_(2024, 1, 2, 3, 4, 5).value().to_string(), "2024-01-02T03:04:05.000");
    struct Case {
        Result<TimePoint, InvalidTimePoint> r;
        std::string message;
    };
    // The cases show the field rules. Months run 1 to 12, and days must lie within the month under
    // Gregorian leap years, so 2023 and 1900 have no February 29. Year 300000 is refused, and so
    // is hour 24. Millisecond values of 1000 or more are accepted only at second 59 and only below
    // 2000.
    const Case cases[] = {
        {TimePoint::new_(2024, 13, 1, 0, 0, 0, 0), "Invalid year-month-day: 2024-13-1"},
        {TimePoint::new_(2023, 2, 29, 0, 0, 0, 0), "Invalid year-month-day: 2023-2-29"},
        {TimePoint::new_(1900, 2, 29, 0, 0, 0, 0), "Invalid year-month-day: 1900-2-29"},
        {TimePoint::new_(2024, 0, 1, 0, 0, 0, 0), "Invalid year-month-day: 2024-0-1"},
        {TimePoint::new_(300000, 1, 1, 0, 0, 0, 0), "Invalid year-month-day: 300000-1-1"},
        {TimePoint::new_(2024, 1, 1, 24, 0, 0, 0), "Invalid hour:minute:second.milli: 24:0:0.0"},
        {TimePoint::new_(2024, 1, 1, 0, 0, 58, 1000), "Invalid hour:minute:second.milli: 0:0:58.1000"},
        {TimePoint::new_(2024, 1, 1, 0, 0, 59, 2000), "Invalid hour:minute:second.milli: 0:0:59.2000"},
    };
    for (const auto& c : cases) EXPECT_EQ(full(c.r), c.message);
    // 2000 is divisible by 400 and keeps its leap day, unlike 1900.
    EXPECT_TRUE(TimePoint::new_(2000, 2, 29, 0, 0, 0, 0).has_value());
    EXPECT_EQ(full(TimePointSec::new_(2024, 1, 1, 0, 60, 0)), "Invalid hour:minute:second: 0:60:0");
    EXPECT_EQ(full(TimePointSec::new_(2024, 2, 30, 0, 0, 0)), "Invalid year-month-day: 2024-2-30");
}

TEST(Time, CalendarFormAndRange) {
    // -1 microsecond breaks down into the last microsecond of 1969, so the nanosecond field is
    // 999999000 rather than negative.
    auto dt = TimePoint(-1).to_datetime();
    EXPECT_EQ(dt.year, 1969);
    EXPECT_EQ(dt.month, 12u);
    EXPECT_EQ(dt.day, 31u);
    EXPECT_EQ(dt.hour, 23u);
    EXPECT_EQ(dt.second, 59u);
    EXPECT_EQ(dt.nanosecond, 999999000u);
    // Values from binary beyond the calendar's years stop cleanly.
    // The earliest values: the day's start lies below the int64 range.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each value, taken from both ends of the int64 range, must throw Abort with the value named
    // in the message instead of printing a date.
    for (std::int64_t v : {std::numeric_limits<std::int64_t>::max(), kMin, kMin + 1,
                           kMin + 86'400'000'000 - 1, std::int64_t{-106751991} * 86'400'000'000}) {
        try {
            (void)TimePoint(v).to_string();
            ADD_FAILURE() << "no abort for " << v;
        } catch (const Abort& e) {
            EXPECT_EQ(std::string(e.what()), std::format("time point out of range: {} microseconds", v));
        }
    }
}

TEST(Time, CalendarRoundTripEveryDayOfAFourHundredYearCycle) {
    // Walks every date from 1600 through 1999, which is 400 years and one full leap-year cycle.
    // Each valid date must be exactly one day after the previous one, and its day start must
    // convert back to the same date.
    std::int64_t expected = days_from_civil(1600, 1, 1);
    for (std::int32_t y = 1600; y < 2000; ++y)
        for (unsigned m = 1; m <= 12; ++m)
            for (unsigned d = 1; d <= 31; ++d) {
                // valid_date filters out impossible days such as April 31, so only real dates
                // advance the counter.
                if (!valid_date(y, m, d)) continue;
                ASSERT_EQ(days_from_civil(y, m, d), expected);
                // The day number times 86400 times 1000000 is the day's start in microseconds.
                // Every year here is before 1970, so these values are all negative.
                auto dt = TimePoint(expected * 86400 * 1000000).to_datetime();
                ASSERT_EQ(dt.year, y);
                ASSERT_EQ(dt.month, m);
                ASSERT_EQ(dt.day, d);
                ++expected;
            }
}

}  // namespace
}  // namespace quor
