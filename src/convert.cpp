/*
 * Turns JSON values and text into fixed-width integers up to 128 bits, floats and string views,
 * and formats 128-bit integers and doubles as text. parse_int and parse_float parse bare text. The
 * variant_to_* functions dispatch on the JSON kind: strings go to the text parsers, or to a hex
 * reader for a "0x" prefix, and numbers are range-checked before the cast. Failures become
 * ConversionError variants that keep the input and the target name. The templates are defined here
 * and explicitly instantiated at the end, so only the listed target types are available to
 * callers.
 */
#include "convert.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <format>
#include <limits>

namespace quor {

namespace {

// Maps each target type to the unsigned type used for digit accumulation; both 128-bit types map
// to uint128.
template <class T>
struct Unsigned {
    using type = std::make_unsigned_t<T>;
};
template <>
struct Unsigned<int128> {
    using type = uint128;
};
template <>
struct Unsigned<uint128> {
    using type = uint128;
};

// int128 is counted as signed explicitly rather than through std::is_signed_v.
template <class T>
constexpr bool kSigned = std::same_as<T, int128> || std::is_signed_v<T>;

template <class T>
constexpr T max_of() noexcept {
    // The int128 maximum is the all-ones uint128 shifted right by one bit.
    if constexpr (std::same_as<T, int128>) return static_cast<int128>(~uint128{0} >> 1);
    else if constexpr (std::same_as<T, uint128>) return ~uint128{0};
    else return std::numeric_limits<T>::max();
}

constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Any character that is not a hex digit gives -1, which callers treat as invalid.
    return -1;
}

// Reads hex digits after an optional '+' into an unsigned N-bit number.
template <class U>
bool parse_hex_bits(std::string_view text, U& out) noexcept {
    std::size_t i = 0;
    if (!text.empty() && text[0] == '+') i = 1;
    // A lone "+" or an empty string is rejected.
    if (i == text.size()) return false;
    constexpr int bits = sizeof(U) * 8;
    U acc = 0;
    for (; i < text.size(); ++i) {
        int d = hex_value(text[i]);
        if (d < 0) return false;
        // Any bits in the top nibble would be lost by the next shift, so the input overflows. For
        // U = uint8, "100" fails at the third digit because the accumulator already holds 0x10.
        // Leading zeros never trip this check.
        if ((acc >> (bits - 4)) != 0) return false;
        acc = static_cast<U>((acc << 4) | static_cast<U>(d));
    }
    out = acc;
    return true;
}

ConversionError incompatible(std::string_view target, JsonView v) {
    return ConversionError(conversion_error::IncompatibleVariantTypes{std::string(target), Json(v)});
}

// The integer of a JSON number when it is one (either kind), as i128.
bool json_integer(JsonView v, int128& out) noexcept {
    if (v.is_unsigned()) {
        out = v.as_unsigned();
        return true;
    }
    if (v.is_integer()) {
        out = v.as_signed();
        return true;
    }
    return false;
}

// `lower` must already be lower case, because only ASCII letters in `a` are folded.
bool ascii_iequals(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string conversion_error::Int::message() const {
    return std::format("invalid integer: {} - target type: {}", repr, target);
}
std::string conversion_error::HexInt::message() const {
    return std::format("invalid hex integer: {} - target type: {}", repr, target);
}
std::string conversion_error::IntPrecision::message() const {
    return std::format("integer out of range: cannot fit {} in a `{}`", int128_to_string(value),
                       target_type);
}
std::string conversion_error::Float::message() const {
    return std::format("invalid float: {}", repr);
}
std::string conversion_error::FloatPrecision::message() const {
    return std::format("float out of range, cannot convert to f32: {}", plain_decimal(value));
}
std::string conversion_error::IncompatibleVariantTypes::message() const {
    return std::format("cannot convert given variant {} to type \"{}\"", to_compact_json(value),
                       typename_);
}

// Accumulates the magnitude in the unsigned type and applies the sign at the end. A '-' is
// accepted only for signed targets. For an unsigned target it reaches the digit loop and fails as
// InvalidDigit.
template <IntTarget T>
Result<T, ParseIntError> parse_int(std::string_view text) noexcept {
    using U = typename Unsigned<T>::type;
    if (text.empty()) return std::unexpected(ParseIntError(parse_int_error::Empty{}));
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+') {
        i = 1;
    } else if (kSigned<T> && text[0] == '-') {
        i = 1;
        negative = true;
    }
    if (i == text.size()) return std::unexpected(ParseIntError(parse_int_error::InvalidDigit{}));
    // A negative value may reach one past the positive maximum. For int8, the limit is 128 for
    // "-..." and 127 otherwise.
    const U limit = negative ? static_cast<U>(static_cast<U>(max_of<T>()) + 1)
                             : static_cast<U>(max_of<T>());
    U acc = 0;
    for (; i < text.size(); ++i) {
        // Characters below '0' wrap to large unsigned values, so the single d > 9 test rejects
        // every non-digit.
        unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (d > 9) return std::unexpected(ParseIntError(parse_int_error::InvalidDigit{}));
        // This tests whether acc * 10 + d would exceed the limit, without computing it. For int8
        // "128", at the last digit acc is 12 and (127 - 8) / 10 is 11, so PosOverflow. For "-128",
        // (128 - 8) / 10 is 12, so 12 passes and acc becomes 128.
        if (acc > static_cast<U>((limit - d) / 10)) {
            if (negative) return std::unexpected(ParseIntError(parse_int_error::NegOverflow{}));
            return std::unexpected(ParseIntError(parse_int_error::PosOverflow{}));
        }
        acc = static_cast<U>(acc * 10 + d);
    }
    // Negation is done in the unsigned type, so "-128" becomes 128 in uint8, wraps to 128, and
    // casts to -128 in int8.
    return negative ? static_cast<T>(static_cast<U>(U{0} - acc)) : static_cast<T>(acc);
}

template <FloatTarget T>
Result<T, ParseFloatError> parse_float(std::string_view text) noexcept {
    // The sign is removed here because the text after it is checked and then handed to
    // std::from_chars without it. The sign is applied to the result at the end.
    if (text.empty()) return std::unexpected(ParseFloatError(parse_float_error::Empty{}));
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    std::string_view body = text.substr(i);
    const auto invalid = [] { return std::unexpected(ParseFloatError(parse_float_error::Invalid{})); };
    // "inf", "infinity" and "nan" match in any ASCII case. The sign applies to infinity but is
    // ignored for NaN.
    if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
        return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    if (ascii_iequals(body, "nan")) return std::numeric_limits<T>::quiet_NaN();

    // Check the grammar and find the rough decimal magnitude, which decides
    // between overflow and underflow when the reader reports either.
    std::size_t j = 0;
    // magnitude counts integer digits from the first non-zero one, or one less per leading zero
    // after the point. "123.4" gives 3, and "0.001" gives -2, because the "0" before the point is
    // not counted and the two zeros after it each subtract one.
    std::int64_t magnitude = 0;  // decimal position of the first non-zero digit
    bool seen_nonzero = false;
    std::size_t digits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
        if (body[j] != '0') seen_nonzero = true;
        if (seen_nonzero) ++magnitude;
        ++j;
        ++digits;
    }
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
            if (!seen_nonzero) {
                if (body[j] != '0') seen_nonzero = true;
                else --magnitude;
            }
            ++j;
            ++digits;
        }
    }
    if (digits == 0) return invalid();
    std::int64_t exponent = 0;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        bool exp_negative = false;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) {
            exp_negative = body[j] == '-';
            ++j;
        }
        std::size_t exp_digits = 0;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
            // Once the exponent reaches a billion, more digits are still consumed but no longer
            // added, which keeps it from overflowing. The magnitude test below only needs its
            // sign.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[j] - '0');
            ++j;
            ++exp_digits;
        }
        if (exp_digits == 0) return invalid();
        if (exp_negative) exponent = -exponent;
    }
    // Anything left after the mantissa and exponent, such as "1.5x", is invalid.
    if (j != body.size()) return invalid();

    T value{};
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                     std::chars_format::general);
    // Out-of-range results are chosen by the rough decimal position. "1e400" gives 1 + 400 > 0 and
    // becomes infinity, while "1e-400" gives 1 - 400 and becomes zero.
    if (ec == std::errc::result_out_of_range) {
        value = (seen_nonzero && magnitude + exponent > 0) ? std::numeric_limits<T>::infinity()
                                                          : T{0};
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return invalid();
    }
    return negative ? -value : value;
}

template <IntTarget T>
Result<T, ConversionError> str_to_int(std::string_view text) {
    auto v = parse_int<T>(text);
    if (!v)
        return std::unexpected(ConversionError(
            conversion_error::Int{std::string(text), std::string(target_name<T>()), v.error()}));
    return *v;
}

// The hex digits fill the unsigned type and are then reinterpreted as signed. For int8, "ff" gives
// 255 and then -1, and "100" fails as HexInt.
template <SignedTarget T>
Result<T, ConversionError> NegativeHex<T>::from_hex_str(std::string_view text) {
    using U = typename Unsigned<T>::type;
    U bits = 0;
    if (!parse_hex_bits<U>(text, bits))
        return std::unexpected(ConversionError(
            conversion_error::HexInt{std::string(text), std::string(target_name<T>())}));
    return static_cast<T>(bits);
}

template <SignedTarget T>
Result<T, ConversionError> variant_to_int(JsonView v) {
    if (v.is_string()) {
        const std::string& s = v.as_string();
        // Only a lowercase "0x" prefix selects hex. "0X10" goes to the decimal parser and fails
        // there. "0x" with no digits fails as HexInt.
        if (s.size() > 1 && s[0] == '0' && s[1] == 'x')
            return NegativeHex<T>::from_hex_str(std::string_view(s).substr(2));
        return str_to_int<T>(s);
    }
    int128 wide = 0;
    if (json_integer(v, wide)) {
        // A JSON integer above the i64 maximum becomes IncompatibleVariantTypes, not IntPrecision,
        // whatever the target.
        if (wide > std::numeric_limits<std::int64_t>::max())
            return std::unexpected(incompatible(target_name<T>(), v));
        // Only targets narrower than 64 bits need a range check, because wide already lies within
        // i64 here.
        if constexpr (sizeof(T) < 8) {
            if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max())
                return std::unexpected(ConversionError(conversion_error::IntPrecision{
                    wide, std::string(target_name<T>()), TryFromIntError{}}));
        }
        return static_cast<T>(wide);
    }
    return std::unexpected(incompatible(target_name<T>(), v));
}

template <UnsignedTarget T>
Result<T, ConversionError> variant_to_uint(JsonView v) {
    if (v.is_string()) {
        const std::string& s = v.as_string();
        if (s.size() > 1 && s[0] == '0' && s[1] == 'x') {
            T value = 0;
            // The digits fill T directly, so for uint16 "0xffff" passes and "0x10000" fails as
            // HexInt.
            if (!parse_hex_bits<T>(std::string_view(s).substr(2), value))
                return std::unexpected(ConversionError(
                    conversion_error::HexInt{s, std::string(target_name<T>())}));
            return value;
        }
        return str_to_int<T>(s);
    }
    int128 wide = 0;
    // A negative JSON number falls through to IncompatibleVariantTypes, not to a precision error.
    if (json_integer(v, wide) && wide >= 0) {
        if constexpr (sizeof(T) < 8) {
            if (wide > std::numeric_limits<T>::max())
                return std::unexpected(ConversionError(conversion_error::IntPrecision{
                    wide, std::string(target_name<T>()), TryFromIntError{}}));
        }
        return static_cast<T>(wide);
    }
    return std::unexpected(incompatible(target_name<T>(), v));
}

template <FloatTarget T>
Result<T, ConversionError> variant_to_float(JsonView v) {
    if (v.is_number()) {
        double d = v.as_double();
        if constexpr (std::same_as<T, float>) {
            // Doubles from FLT_MAX + half an ulp upwards round to infinity.
            constexpr double kLimit = static_cast<double>(FLT_MAX) + 0x1p103;
            // Finite values of that size and infinities fail as FloatPrecision. NaN passes the
            // test and is cast.
            if (!(std::fabs(d) < kLimit) && !std::isnan(d))
                return std::unexpected(ConversionError(conversion_error::FloatPrecision{d}));
            return static_cast<float>(d);
        } else {
            return d;
        }
    }
    if (v.is_string()) {
        const std::string& s = v.as_string();
        auto f = parse_float<T>(s);
        if (!f) return std::unexpected(ConversionError(conversion_error::Float{s, f.error()}));
        return *f;
    }
    return std::unexpected(incompatible(target_name<T>(), v));
}

Result<std::string_view, ConversionError> variant_to_str(JsonView v) {
    // The view points into the JSON string and is valid only as long as that value lives.
    if (v.is_string()) return std::string_view(v.as_string());
    return std::unexpected(incompatible("&str", v));
}

namespace {

// Length of the white space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) noexcept {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (c == 0xe1 && s.size() >= 3 && b(1) == 0x9a && b(2) == 0x80) return 3;
    if (c == 0xe2 && s.size() >= 3) {
        if (b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf)) return 3;
        if (b(1) == 0x81 && b(2) == 0x9f) return 3;
    }
    if (c == 0xe3 && s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

// Length of the white space character at the end of `s`, or 0.
std::size_t trailing_space(std::string_view s) noexcept {
    // Tries the last 1, 2 and then 3 bytes, and accepts a suffix only if leading_space consumes
    // all of it. A single continuation byte alone therefore never counts.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (leading_space(s.substr(s.size() - n)) == n) return n;
    return 0;
}

}  // namespace

// Strips whole white-space characters from both ends. An all-white-space input gives an empty view
// into the same text.
std::string_view trim_whitespace(std::string_view text) noexcept {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string uint128_to_string(uint128 v) {
    // 40 bytes cover the 39 decimal digits of the largest uint128. The do-while still writes "0"
    // for zero.
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, buf + sizeof buf);
}

std::string int128_to_string(int128 v) {
    if (v >= 0) return uint128_to_string(static_cast<uint128>(v));
    // The magnitude is negated in uint128, which also covers the most negative int128, whose
    // magnitude has no signed form.
    return "-" + uint128_to_string(uint128{0} - static_cast<uint128>(v));
}

// Writes the shortest scientific form, then moves the decimal point to drop the exponent.
// "1.5e-03" gives digits "15", exp -3 and point -2, so "0.0015". "1.5e+03" gives point 4, so
// "1500". "1.25e+01" gives point 2, so "12.5".
std::string plain_decimal(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    // Zero is returned before the digit work, and negative zero keeps its sign as "-0".
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = std::stoi(std::string(sci.substr(e + 1)));
    // digits = d0 d1 d2 ..., value = d0.d1d2... * 10^exp
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Explicit instantiations for the ten integer targets, plus the signed, unsigned and float sets
// below. Only these types link, because the template definitions live in this file.
#define QUOR_INT_TARGETS(X) \
    X(std::int8_t) X(std::int16_t) X(std::int32_t) X(std::int64_t) X(int128) \
    X(std::uint8_t) X(std::uint16_t) X(std::uint32_t) X(std::uint64_t) X(uint128)
#define QUOR_INSTANTIATE_INT(T)                                                    \
    template Result<T, ParseIntError> parse_int<T>(std::string_view) noexcept;     \
    template Result<T, ConversionError> str_to_int<T>(std::string_view);
QUOR_INT_TARGETS(QUOR_INSTANTIATE_INT)

#define QUOR_INSTANTIATE_SIGNED(T)                                      \
    template Result<T, ConversionError> variant_to_int<T>(JsonView); \
    template struct NegativeHex<T>;
QUOR_INSTANTIATE_SIGNED(std::int8_t)
QUOR_INSTANTIATE_SIGNED(std::int16_t)
QUOR_INSTANTIATE_SIGNED(std::int32_t)
QUOR_INSTANTIATE_SIGNED(std::int64_t)
QUOR_INSTANTIATE_SIGNED(int128)

#define QUOR_INSTANTIATE_UNSIGNED(T) \
    template Result<T, ConversionError> variant_to_uint<T>(JsonView);
QUOR_INSTANTIATE_UNSIGNED(std::uint8_t)
QUOR_INSTANTIATE_UNSIGNED(std::uint16_t)
QUOR_INSTANTIATE_UNSIGNED(std::uint32_t)
QUOR_INSTANTIATE_UNSIGNED(std::uint64_t)
QUOR_INSTANTIATE_UNSIGNED(uint128)

template Result<float, ParseFloatError> parse_float<float>(std::string_view) noexcept;
template Result<double, ParseFloatError> parse_float<double>(std::string_view) noexcept;
template Result<float, ConversionError> variant_to_float<float>(JsonView);
template Result<double, ConversionError> variant_to_float<double>(JsonView);

}  // namespace quor
