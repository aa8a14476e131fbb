// Time types: microseconds and seconds since the Unix epoch, and half-second
// block slots since 2000-01-01. Calendar arithmetic is proleptic Gregorian in
// UTC without leap seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"

namespace quor {

// Failure of reading a date and time from text.
namespace time_parse_error {
struct OutOfRange {
    [[nodiscard]] std::string message() const { return "input is out of range"; }
};
struct Impossible {
    [[nodiscard]] std::string message() const { return "no possible date and time matching input"; }
};
struct NotEnough {
    [[nodiscard]] std::string message() const { return "input is not enough for unique date and time"; }
};
struct Invalid {
    [[nodiscard]] std::string message() const { return "input contains invalid characters"; }
};
struct TooShort {
    [[nodiscard]] std::string message() const { return "premature end of input"; }
};
struct TooLong {
    [[nodiscard]] std::string message() const { return "trailing input"; }
};
struct BadFormat {
    [[nodiscard]] std::string message() const { return "bad or unsupported format string"; }
};
// A valid date and time that the target type cannot hold.
struct SecondsOverflow {
    [[nodiscard]] std::string message() const {
        return "date too far in the future: number of seconds exceeds `u32` capacity";
    }
};
struct SlotOverflow {
    [[nodiscard]] std::string message() const {
        return "timestamp too far in the future to fit block slot in a `u32`";
    }
};
}  // namespace time_parse_error

class TimeParseError final
    : public ErrorEnum<TimeParseError, time_parse_error::OutOfRange, time_parse_error::Impossible,
                       time_parse_error::NotEnough, time_parse_error::Invalid,
                       time_parse_error::TooShort, time_parse_error::TooLong,
                       time_parse_error::BadFormat, time_parse_error::SecondsOverflow,
                       time_parse_error::SlotOverflow> {
public:
    using ErrorEnum::ErrorEnum;
};

namespace invalid_time_point {
struct Ymd {
    std::int32_t year;
    std::uint32_t month;
    std::uint32_t day;
    [[nodiscard]] std::string message() const;
};
struct Hms {
    std::uint32_t hour;
    std::uint32_t min;
    std::uint32_t sec;
    [[nodiscard]] std::string message() const;
};
struct HmsMilli {
    std::uint32_t hour;
    std::uint32_t min;
    std::uint32_t sec;
    std::uint32_t milli;
    [[nodiscard]] std::string message() const;
};
// A valid date and time outside 1970-01-01T00:00:00 ... 2106-02-07T06:28:15
// given to TimePointSec::new_.
struct SecondsOverflow {
    [[nodiscard]] std::string message() const {
        return "date too far in the future: number of seconds exceeds `u32` capacity";
    }
};
}  // namespace invalid_time_point

class InvalidTimePoint final
    : public ErrorEnum<InvalidTimePoint, invalid_time_point::Ymd, invalid_time_point::Hms,
                       invalid_time_point::HmsMilli, invalid_time_point::SecondsOverflow> {
public:
    using ErrorEnum::ErrorEnum;
};

// The calendar form of an instant in UTC.
struct DateTime {
    std::int32_t year;
    std::uint32_t month;   // 1..12
    std::uint32_t day;     // 1..31
    std::uint32_t hour;    // 0..23
    std::uint32_t minute;  // 0..59
    std::uint32_t second;  // 0..59
    std::uint32_t nanosecond;  // 0..999999999
};

// The years the calendar covers. A time point outside them (only reachable
// from binary) has no calendar form: printing or converting it stops with an
// internal abort naming the value.
inline constexpr std::int32_t kMinYear = -262143;
inline constexpr std::int32_t kMaxYear = 262143;

// The longest text form: sign, 6 year digits and "-MM-DDTHH:MM:SS.mmm".
inline constexpr std::size_t kTimeTextMaxLength = 27;

// Days since 1970-01-01 of a proleptic Gregorian date (no validation).
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;
// True when the date exists.
[[nodiscard]] bool valid_date(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept;

// The result of reading text by the two input patterns: microseconds since the
// epoch (whole-second part plus the fraction truncated to microseconds).
[[nodiscard]] Result<std::int64_t, TimeParseError> parse_time_text(std::string_view text) noexcept;

class TimePoint {
public:
    constexpr TimePoint() noexcept = default;
    constexpr explicit TimePoint(std::int64_t micros) noexcept : micros_(micros) {}

    // Returns the time point of calendar fields. With second 59 a millisecond
    // of 1000..1999 is a leap second counted into the next second.
    [[nodiscard]] static Result<TimePoint, InvalidTimePoint> new_(std::int32_t year,
                                                                std::uint32_t month,
                                                                std::uint32_t day,
                                                                std::uint32_t hour,
                                                                std::uint32_t minute,
                                                                std::uint32_t second,
                                                                std::uint32_t milli);
    // Returns the time point of "%Y-%m-%dT%H:%M:%S%.f" or "%Y-%m-%dT%H:%M".
    [[nodiscard]] static Result<TimePoint, TimeParseError> from_str(std::string_view text) noexcept;

    [[nodiscard]] constexpr std::int64_t micros() const noexcept { return micros_; }

    // Returns the calendar form; stops (Abort) outside the calendar's years.
    [[nodiscard]] DateTime to_datetime() const;
    // Writes "%Y-%m-%dT%H:%M:%S%.3f" into `out`; returns its length. Stops
    // (Abort) outside the calendar's years.
    std::size_t write_text(char (&out)[kTimeTextMaxLength]) const;
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const { s.write(micros_); }
    [[nodiscard]] static Result<TimePoint, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(TimePoint, TimePoint) noexcept = default;

private:
    std::int64_t micros_ = 0;
};

class TimePointSec {
public:
    constexpr TimePointSec() noexcept = default;
    constexpr explicit TimePointSec(std::uint32_t seconds) noexcept : seconds_(seconds) {}

    // Returns the time of calendar fields; SecondsOverflow outside the u32 range.
    [[nodiscard]] static Result<TimePointSec, InvalidTimePoint> new_(std::int32_t year,
                                                                   std::uint32_t month,
                                                                   std::uint32_t day,
                                                                   std::uint32_t hour,
                                                                   std::uint32_t minute,
                                                                   std::uint32_t second);
    // Reads text as TimePoint does and drops the fraction; SecondsOverflow
    // outside the u32 range.
    [[nodiscard]] static Result<TimePointSec, TimeParseError> from_str(std::string_view text) noexcept;

    [[nodiscard]] constexpr std::uint32_t seconds() const noexcept { return seconds_; }
    [[nodiscard]] constexpr TimePoint to_time_point() const noexcept {
        return TimePoint(std::int64_t{seconds_} * 1'000'000);
    }

    [[nodiscard]] DateTime to_datetime() const { return to_time_point().to_datetime(); }
    std::size_t write_text(char (&out)[kTimeTextMaxLength]) const {
        return to_time_point().write_text(out);
    }
    [[nodiscard]] std::string to_string() const { return to_time_point().to_string(); }
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const { s.write(seconds_); }
    [[nodiscard]] static Result<TimePointSec, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(TimePointSec, TimePointSec) noexcept = default;

private:
    std::uint32_t seconds_ = 0;
};

// Milliseconds from the Unix epoch to slot 0 (2000-01-01T00:00:00 UTC).
inline constexpr std::int64_t kBlockTimestampEpochMs = 946684800000;
inline constexpr std::int64_t kBlockIntervalMs = 500;

class BlockTimestamp {
public:
    constexpr BlockTimestamp() noexcept = default;
    constexpr explicit BlockTimestamp(std::uint32_t slot) noexcept : slot_(slot) {}

    // Reads text as TimePoint does; a time inside a slot gives the slot's
    // start. SlotOverflow before 2000-01-01 or at 2^32 slots and beyond.
    [[nodiscard]] static Result<BlockTimestamp, TimeParseError> from_str(std::string_view text) noexcept;

    [[nodiscard]] constexpr std::uint32_t slot() const noexcept { return slot_; }
    [[nodiscard]] constexpr TimePoint to_time_point() const noexcept {
        return TimePoint((kBlockTimestampEpochMs + std::int64_t{slot_} * kBlockIntervalMs) * 1000);
    }

    std::size_t write_text(char (&out)[kTimeTextMaxLength]) const {
        return to_time_point().write_text(out);
    }
    [[nodiscard]] std::string to_string() const { return to_time_point().to_string(); }
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const { s.write(slot_); }
    [[nodiscard]] static Result<BlockTimestamp, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(BlockTimestamp, BlockTimestamp) noexcept = default;

private:
    std::uint32_t slot_ = 0;
};

}  // namespace quor
