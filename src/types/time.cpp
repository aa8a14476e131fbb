/*
 * Converts between microsecond counts since 1970-01-01T00:00:00 and calendar text for three time
 * types. parse_time_text drives a Scanner over "Y-M-DTH:M:S.f" and falls back to "Y-M-DTH:M". It
 * then validates the date and turns it into microseconds through days_from_civil, and TimePointSec
 * and BlockTimestamp narrow that count to their own u32 units. Printing goes the other way through
 * to_datetime and civil_from_days and always writes milliseconds. A leap second folds into the
 * following second, whether it is second 60 in text or milli 1000 to 1999 in TimePoint::new_.
 */
#include "time.hpp"

#include <format>
#include <limits>

#include "../abort.hpp"

namespace quor {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Whole days of microseconds: 86,400,000,000.
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Division rounding toward negative infinity, unlike /: floor_div(-1, 1000000) is -1 where -1 /
// 1000000 is 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01.
constexpr Civil civil_from_days(std::int64_t z) noexcept {
    // The shifted count lets era count 400-year cycles of 146097 days whose years start in March,
    // putting February and its leap day last. Tracing z = 0: era 4, doe 135080, yoe 369, doy 306,
    // mp 10, day 1, month 1, and year 1969 + 1 because January belongs to the next calendar year.
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {m <= 2 ? y + 1 : y, m, d};
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
constexpr bool is_leap(std::int64_t y) noexcept {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The failure kinds of the text reader, in the order of TimeParseError.
enum class Kind : std::uint8_t { Ok, OutOfRange, Impossible, NotEnough, Invalid, TooShort, TooLong };

// Called only with a failure kind; Ok never reaches this switch.
TimeParseError to_error(Kind k) noexcept {
    switch (k) {
        case Kind::OutOfRange: return time_parse_error::OutOfRange{};
        case Kind::Impossible: return time_parse_error::Impossible{};
        case Kind::NotEnough: return time_parse_error::NotEnough{};
        case Kind::Invalid: return time_parse_error::Invalid{};
        case Kind::TooShort: return time_parse_error::TooShort{};
        default: return time_parse_error::TooLong{};
    }
}

// A cursor over the text with the reader's scanning rules: a number field
// takes 1 up to `width` digits; a literal must match exactly.
struct Scanner {
    std::string_view s;

    // Reads up to width digits and stops at the first non-digit. Empty input is TooShort, a
    // leading non-digit Invalid, and any value past int64 OutOfRange. The unsigned subtraction
    // turns characters below '0' into large values, so one test rejects both sides.
    Kind number(std::size_t width, std::int64_t& out) noexcept {
        if (s.empty()) return Kind::TooShort;
        std::int64_t n = 0;
        std::size_t i = 0;
        for (; i < s.size() && i < width; ++i) {
            unsigned d = static_cast<unsigned char>(s[i]) - static_cast<unsigned>('0');
            if (d > 9) break;
            if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, d, &n))
                return Kind::OutOfRange;
        }
        if (i == 0) return Kind::Invalid;
        s.remove_prefix(i);
        out = n;
        return Kind::Ok;
    }

    Kind literal(char c) noexcept {
        if (s.empty()) return Kind::TooShort;
        if (s[0] != c) return Kind::Invalid;
        s.remove_prefix(1);
        return Kind::Ok;
    }

    // A field that must lie within [lo, hi].
    Kind field(std::int64_t lo, std::int64_t hi, std::int64_t& out) noexcept {
        // Two digits at most, so "123" as a month reads 12 and leaves "3" for the following
        // literal to reject as Invalid.
        if (Kind k = number(2, out); k != Kind::Ok) return k;
        return out < lo || out > hi ? Kind::OutOfRange : Kind::Ok;
    }

    // "%Y": four digits, or a sign and any number of digits.
    Kind year(std::int64_t& out) noexcept {
        Kind k;
        // A signed year takes any number of digits and is range-checked against int32 afterwards;
        // an unsigned one stops at four digits, so "12345-01-01" fails on '5' where '-' is
        // expected.
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
            bool negative = s[0] == '-';
            s.remove_prefix(1);
            k = number(std::numeric_limits<std::size_t>::max(), out);
            // number never yields a negative value, so this negation cannot overflow.
            if (negative) out = -out;
        } else {
            k = number(4, out);
        }
        if (k != Kind::Ok) return k;
        return out < std::numeric_limits<std::int32_t>::min() ||
                       out > std::numeric_limits<std::int32_t>::max()
                   ? Kind::OutOfRange
                   : Kind::Ok;
    }

    // "%.f": nothing, or a point and at least one digit; digits beyond the
    // ninth are skipped.
    Kind fraction(std::int64_t& nanos) noexcept {
        nanos = 0;
        if (s.empty() || s[0] != '.') return Kind::Ok;
        s.remove_prefix(1);
        std::size_t before = s.size();
        // A lone point fails: "." at the end is TooShort and ".x" Invalid.
        if (Kind k = number(9, nanos); k != Kind::Ok) return k;
        static constexpr std::int64_t kScale[] = {0,      100000000, 10000000, 1000000, 100000,
                                                  10000,  1000,      100,      10,      1};
        // before - s.size() is the digit count, 1 to 9: ".123" reads 123, scaled by kScale[3] to
        // 123000000 nanoseconds.
        nanos *= kScale[before - s.size()];
        while (!s.empty() && s[0] >= '0' && s[0] <= '9') s.remove_prefix(1);
        return Kind::Ok;
    }
};

// Reads one of the two patterns; `with_seconds` selects the first.
Kind parse_pattern(std::string_view text, bool with_seconds, std::int64_t& micros) noexcept {
    Scanner sc{text};
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
    Kind k;
    if ((k = sc.year(year)) != Kind::Ok) return k;
    if ((k = sc.literal('-')) != Kind::Ok) return k;
    if ((k = sc.field(1, 12, month)) != Kind::Ok) return k;
    if ((k = sc.literal('-')) != Kind::Ok) return k;
    if ((k = sc.field(1, 31, day)) != Kind::Ok) return k;
    if ((k = sc.literal('T')) != Kind::Ok) return k;
    if ((k = sc.field(0, 23, hour)) != Kind::Ok) return k;
    if ((k = sc.literal(':')) != Kind::Ok) return k;
    if ((k = sc.field(0, 59, minute)) != Kind::Ok) return k;
    if (with_seconds) {
        if ((k = sc.literal(':')) != Kind::Ok) return k;
        // 60 is a leap second, counted into the following second.
        if ((k = sc.field(0, 60, second)) != Kind::Ok) return k;
        if ((k = sc.fraction(nanos)) != Kind::Ok) return k;
    }
    // Checked before the date, so trailing text is reported as TooLong even when the date is also
    // impossible.
    if (!sc.s.empty()) return Kind::TooLong;
    // Field ranges alone allow day 31 in every month; here "2023-02-30" becomes OutOfRange.
    if (!valid_date(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)))
        return Kind::OutOfRange;
    // 23:59:60.5 becomes 23:59:59 plus 1.5 seconds, which rolls into 00:00:00.5 of the next day.
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000;
    }
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Nanoseconds are truncated to whole microseconds.
    micros = (days * 86400 + hour * 3600 + minute * 60 + second) * kMicrosPerSecond + nanos / 1000;
    return Kind::Ok;
}

// Writes v as exactly two digits; callers pass values below 100.
char* write2(char* p, unsigned v) noexcept {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // January and February count as months of the previous March-based year; tracing 1970-01-01
    // gives era 4, yoe 369, doy 306 and a result of 0.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool valid_date(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept {
    static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years outside kMinYear..kMaxYear, month 0 or 13, and day 0 are rejected before the table is
    // indexed.
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return false;
    unsigned last = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
    return day <= last;
}

Result<std::int64_t, TimeParseError> parse_time_text(std::string_view text) noexcept {
    std::int64_t micros = 0;
    // The pattern with seconds is tried first; when both fail the error comes from the
    // minutes-only attempt, so "2023-01-01T00:00:xx" reports TooLong.
    if (parse_pattern(text, true, micros) == Kind::Ok) return micros;
    Kind k = parse_pattern(text, false, micros);
    if (k == Kind::Ok) return micros;
    return std::unexpected(to_error(k));
}

std::string invalid_time_point::Ymd::message() const {
    return std::format("Invalid year-month-day: {}-{}-{}", year, month, day);
}
std::string invalid_time_point::Hms::message() const {
    return std::format("Invalid hour:minute:second: {}:{}:{}", hour, min, sec);
}
std::string invalid_time_point::HmsMilli::message() const {
    return std::format("Invalid hour:minute:second.milli: {}:{}:{}.{}", hour, min, sec, milli);
}

Result<TimePoint, InvalidTimePoint> TimePoint::new_(std::int32_t year, std::uint32_t month,
                                                   std::uint32_t day, std::uint32_t hour,
                                                   std::uint32_t minute, std::uint32_t second,
                                                   std::uint32_t milli) {
    if (!valid_date(year, month, day))
        return std::unexpected(InvalidTimePoint(invalid_time_point::Ymd{year, month, day}));
    // 23:59:59 with milli 1500 gives 00:00:00.500 of the following day.
    bool time_ok = hour < 24 && minute < 60 && second < 60 &&
                   (milli < 1000 || (second == 59 && milli < 2000));
    if (!time_ok)
        return std::unexpected(
            InvalidTimePoint(invalid_time_point::HmsMilli{hour, minute, second, milli}));
    std::int64_t days = days_from_civil(year, month, day);
    std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return TimePoint(secs * kMicrosPerSecond + std::int64_t{milli} * 1000);
}

Result<TimePoint, TimeParseError> TimePoint::from_str(std::string_view text) noexcept {
    auto micros = parse_time_text(text);
    if (!micros) return std::unexpected(micros.error());
    return TimePoint(*micros);
}

DateTime TimePoint::to_datetime() const {
    // Floor division keeps times before 1970 on the right day: micros_ = -1 gives day -1 and rest
    // 86399999999, that is 1969-12-31T23:59:59.999999.
    std::int64_t days = floor_div(micros_, kMicrosPerDay);
    // The remainder, not micros_ - days * kMicrosPerDay: that product leaves
    // the int64 range for the earliest representable days.
    std::int64_t rest = micros_ % kMicrosPerDay;
    if (rest < 0) rest += kMicrosPerDay;
    Civil c = civil_from_days(days);
    // Days that land outside the year range abort rather than return an error.
    if (c.year < kMinYear || c.year > kMaxYear)
        abort_operation(std::format("time point out of range: {} microseconds", micros_));
    std::int64_t secs = rest / kMicrosPerSecond;
    return DateTime{static_cast<std::int32_t>(c.year),
                    c.month,
                    c.day,
                    static_cast<std::uint32_t>(secs / 3600),
                    static_cast<std::uint32_t>(secs / 60 % 60),
                    static_cast<std::uint32_t>(secs % 60),
                    static_cast<std::uint32_t>(rest % kMicrosPerSecond * 1000)};
}

std::size_t TimePoint::write_text(char (&out)[kTimeTextMaxLength]) const {
    DateTime dt = to_datetime();
    char* p = out;
    // Years 0 to 9999 print as four digits without a sign; others take a sign and are zero-padded
    // to four digits, so -5 prints "-0005" and 12345 prints "+12345".
    if (dt.year >= 0 && dt.year <= 9999) {
        unsigned y = static_cast<unsigned>(dt.year);
        p = write2(p, y / 100);
        p = write2(p, y % 100);
    } else {
        // A sign, then at least four digits.
        *p++ = dt.year < 0 ? '-' : '+';
        // Negating in unsigned arithmetic also handles the int32 minimum, and its 10 digits fit
        // the buffer.
        std::uint32_t y = dt.year < 0 ? 0u - static_cast<std::uint32_t>(dt.year)
                                      : static_cast<std::uint32_t>(dt.year);
        char digits[10];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + y % 10);
            y /= 10;
        } while (y != 0);
        while (n < 4) digits[n++] = '0';
        while (n > 0) *p++ = digits[--n];
    }
    *p++ = '-';
    p = write2(p, dt.month);
    *p++ = '-';
    p = write2(p, dt.day);
    *p++ = 'T';
    p = write2(p, dt.hour);
    *p++ = ':';
    p = write2(p, dt.minute);
    *p++ = ':';
    p = write2(p, dt.second);
    *p++ = '.';
    // Only milliseconds are printed, always three digits; sub-millisecond parts are dropped, so
    // the text does not carry microseconds back.
    unsigned ms = dt.nanosecond / 1'000'000;
    *p++ = static_cast<char>('0' + ms / 100);
    p = write2(p, ms % 100);
    return static_cast<std::size_t>(p - out);
}

std::string TimePoint::to_string() const {
    char buf[kTimeTextMaxLength];
    return std::string(buf, write_text(buf));
}

Result<TimePoint, SerializeError> TimePoint::from_bin(ByteStream& s) {
    auto v = s.read<std::int64_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    // Any 8 bytes are accepted without a range check.
    return TimePoint(*v);
}

Result<TimePointSec, InvalidTimePoint> TimePointSec::new_(std::int32_t year, std::uint32_t month,
                                                         std::uint32_t day, std::uint32_t hour,
                                                         std::uint32_t minute,
                                                         std::uint32_t second) {
    if (!valid_date(year, month, day))
        return std::unexpected(InvalidTimePoint(invalid_time_point::Ymd{year, month, day}));
    if (hour >= 24 || minute >= 60 || second >= 60)
        return std::unexpected(InvalidTimePoint(invalid_time_point::Hms{hour, minute, second}));
    // Seconds since 1970 must fit u32, so any date before 1970 gives SecondsOverflow.
    std::int64_t secs = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (secs < 0 || secs > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(InvalidTimePoint(invalid_time_point::SecondsOverflow{}));
    return TimePointSec(static_cast<std::uint32_t>(secs));
}

Result<TimePointSec, TimeParseError> TimePointSec::from_str(std::string_view text) noexcept {
    auto micros = parse_time_text(text);
    if (!micros) return std::unexpected(micros.error());
    // Floor division drops the fraction: "1970-01-01T00:00:00.5" gives 0.
    std::int64_t secs = floor_div(*micros, kMicrosPerSecond);
    if (secs < 0 || secs > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(TimeParseError(time_parse_error::SecondsOverflow{}));
    return TimePointSec(static_cast<std::uint32_t>(secs));
}

Result<TimePointSec, SerializeError> TimePointSec::from_bin(ByteStream& s) {
    auto v = s.read<std::uint32_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    return TimePointSec(*v);
}

Result<BlockTimestamp, TimeParseError> BlockTimestamp::from_str(std::string_view text) noexcept {
    auto micros = parse_time_text(text);
    if (!micros) return std::unexpected(micros.error());
    // Milliseconds since the block epoch, cut into slots of kBlockIntervalMs; kEnd is the first
    // millisecond whose slot no longer fits u32.
    std::int64_t since = *micros / 1000 - kBlockTimestampEpochMs;
    constexpr std::int64_t kEnd = (std::int64_t{1} << 32) * kBlockIntervalMs;
    if (since < 0 || since >= kEnd)
        return std::unexpected(TimeParseError(time_parse_error::SlotOverflow{}));
    return BlockTimestamp(static_cast<std::uint32_t>(since / kBlockIntervalMs));
}

Result<BlockTimestamp, SerializeError> BlockTimestamp::from_bin(ByteStream& s) {
    auto v = s.read<std::uint32_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    // Any slot number is accepted as read.
    return BlockTimestamp(*v);
}

}  // namespace quor
