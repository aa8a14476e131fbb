/*
 * Tests the conversion helpers that turn decimal text and JSON variants (strings, hex strings,
 * numbers) into fixed-width integers and floats, plus plain decimal printing and whitespace
 * trimming. Most cases compare the whole error chain through test::full, so both the wording and
 * the order of the checks are under test. num builds a JSON number from its text, while
 * Json("...") builds a string variant, and the two kinds take different paths: strings are parsed
 * as text, numbers are range-checked.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cmath>
#include <limits>

#include "convert.hpp"

namespace quor {
namespace {

using test::full;
using test::hex_of;

// Parses the text as JSON, so "128" becomes a number variant rather than a string; the case tables
// rely on that difference.
Json num(std::string_view text) { return parse_json(text).value(); }

// str_to_int takes one optional sign followed by decimal digits. "-0" is accepted for a signed
// type, and the limits are exact at both ends from 8 to 128 bits.
TEST(StrToInt, DecimalTextOnly) {
    EXPECT_EQ(str_to_int<std::uint8_t>("255").value(), 255);
    EXPECT_EQ(str_to_int<std::uint8_t>("+7").value(), 7);
    EXPECT_EQ(str_to_int<std::int8_t>("-0").value(), 0);
    EXPECT_EQ(str_to_int<std::int8_t>("-128").value(), -128);
    EXPECT_EQ(str_to_int<std::int64_t>("-9223372036854775808").value(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(str_to_int<std::uint64_t>("18446744073709551615").value(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(int128_to_string(str_to_int<int128>("-170141183460469231731687303715884105728").value()),
              "-170141183460469231731687303715884105728");
    EXPECT_EQ(uint128_to_string(str_to_int<uint128>("340282366920938463463374607431768211455").value()),
              "340282366920938463463374607431768211455");

    struct Case {
        std::string_view text;
        std::string message;
    };
    // For u8, any minus sign fails, even on zero. So do whitespace, a "0x" prefix, separators, a
    // doubled or bare sign; the empty string has its own message.
    const Case u8_cases[] = {
        {"256", "invalid integer: 256 - target type: u8: number too large to fit in target type"},
        {"-0", "invalid integer: -0 - target type: u8: invalid digit found in string"},
        {" 1", "invalid integer:  1 - target type: u8: invalid digit found in string"},
        {"", "invalid integer:  - target type: u8: cannot parse integer from empty string"},
        {"+", "invalid integer: + - target type: u8: invalid digit found in string"},
        {"0x10", "invalid integer: 0x10 - target type: u8: invalid digit found in string"},
        {"1_0", "invalid integer: 1_0 - target type: u8: invalid digit found in string"},
        {"++1", "invalid integer: ++1 - target type: u8: invalid digit found in string"},
    };
    for (const auto& c : u8_cases) EXPECT_EQ(full(str_to_int<std::uint8_t>(c.text)), c.message) << c.text;
    // Overflow below the minimum is reported as "too small", as opposed to "too large" above the
    // maximum.
    EXPECT_EQ(full(str_to_int<std::int8_t>("-129")),
              "invalid integer: -129 - target type: i8: number too small to fit in target type");
    EXPECT_EQ(full(str_to_int<std::int8_t>("-")),
              "invalid integer: - - target type: i8: invalid digit found in string");
    EXPECT_EQ(full(str_to_int<int128>("170141183460469231731687303715884105728")),
              "invalid integer: 170141183460469231731687303715884105728 - target type: i128: "
              "number too large to fit in target type");
}

// A lowercase "0x" string is read as a bit pattern of the target's width and then taken as signed.
// For example, "0xff" for i8 is 255, which gives -1, and "0x80" gives -128. A "+" right after "0x"
// is tolerated. Other strings go through the decimal parser.
TEST(VariantToInt, StringsHexAndNumbers) {
    EXPECT_EQ(variant_to_int<std::int8_t>(Json("0xff")).value(), -1);
    EXPECT_EQ(variant_to_int<std::int8_t>(Json("0x80")).value(), -128);
    EXPECT_EQ(variant_to_int<std::int8_t>(Json("0x7f")).value(), 127);
    EXPECT_EQ(variant_to_int<std::int8_t>(Json("0x+7f")).value(), 127);
    EXPECT_EQ(variant_to_int<std::int32_t>(Json("0xffffffff")).value(), -1);
    EXPECT_EQ(variant_to_int<std::int32_t>(Json("0x10")).value(), 16);
    EXPECT_EQ(variant_to_int<std::int32_t>(Json("0xAb")).value(), 171);
    EXPECT_EQ(variant_to_int<std::int32_t>(Json("-12")).value(), -12);
    EXPECT_EQ(variant_to_int<int128>(Json("0xffffffffffffffffffffffffffffffff")).value(), -1);
    EXPECT_EQ(variant_to_int<std::int64_t>(num("-9223372036854775808")).value(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(variant_to_int<std::int64_t>(num("9223372036854775807")).value(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(variant_to_int<std::int16_t>(num("-32768")).value(), -32768);

    struct Case {
        Json v;
        std::string message;
    };
    // Hex messages quote only the digits after "0x". "0x100" needs 9 bits and so fails for i8.
    // Uppercase "0X" is not a hex prefix and falls to the decimal parser. A JSON number out of
    // range gives "integer out of range", while floats, booleans, null and arrays give the generic
    // conversion message.
    const Case i8_cases[] = {
        {Json("0x100"), "invalid hex integer: 100 - target type: i8"},
        {Json("0x"), "invalid hex integer:  - target type: i8"},
        {Json("0x+"), "invalid hex integer: + - target type: i8"},
        {Json("0x-1"), "invalid hex integer: -1 - target type: i8"},
        {Json("0xfg"), "invalid hex integer: fg - target type: i8"},
        {Json("0X10"), "invalid integer: 0X10 - target type: i8: invalid digit found in string"},
        {Json("x"), "invalid integer: x - target type: i8: invalid digit found in string"},
        {num("128"), "integer out of range: cannot fit 128 in a `i8`: "
                     "out of range integral type conversion attempted"},
        {num("-129"), "integer out of range: cannot fit -129 in a `i8`: "
                      "out of range integral type conversion attempted"},
        {num("1.5"), "cannot convert given variant 1.5 to type \"i8\""},
        {Json(true), "cannot convert given variant true to type \"i8\""},
        {Json(nullptr), "cannot convert given variant null to type \"i8\""},
        {num("[1]"), "cannot convert given variant [1] to type \"i8\""},
    };
    for (const auto& c : i8_cases) EXPECT_EQ(full(variant_to_int<std::int8_t>(c.v)), c.message) << c.v;
    EXPECT_EQ(full(variant_to_int<std::int16_t>(num("40000"))),
              "integer out of range: cannot fit 40000 in a `i16`: out of range integral type "
              "conversion attempted");
    // For signed targets, a JSON number above the i64 maximum is reported as an unconvertible
    // variant even when the target is i128; the same digits given as a string parse through the
    // decimal path.
    EXPECT_EQ(full(variant_to_int<std::int64_t>(num("9223372036854775808"))),
              "cannot convert given variant 9223372036854775808 to type \"i64\"");
    EXPECT_EQ(full(variant_to_int<int128>(num("18446744073709551615"))),
              "cannot convert given variant 18446744073709551615 to type \"i128\"");
    EXPECT_EQ(variant_to_int<int128>(Json("18446744073709551615")).value(),
              static_cast<int128>(18446744073709551615ull));
    EXPECT_EQ(full(variant_to_int<std::int32_t>(Json(true))),
              "cannot convert given variant true to type \"i32\"");
}

// An unsigned target reads a JSON number up to the u64 maximum, including into u128, and reads
// "0x" hex strings, also with a leading "+".
TEST(VariantToUint, StringsHexAndNumbers) {
    EXPECT_EQ(variant_to_uint<std::uint64_t>(num("18446744073709551615")).value(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(variant_to_uint<std::uint8_t>(Json("0xff")).value(), 255);
    EXPECT_EQ(variant_to_uint<std::uint8_t>(Json("0x+f")).value(), 15);
    EXPECT_EQ(variant_to_uint<std::uint16_t>(Json("258")).value(), 258);
    EXPECT_EQ(variant_to_uint<uint128>(num("18446744073709551615")).value(),
              static_cast<uint128>(18446744073709551615ull));
    // A non-negative integer held as a signed number is still accepted.
    EXPECT_EQ(variant_to_uint<std::uint32_t>(Json(std::int64_t{7})).value(), 7u);

    // Unlike the signed path, the unsigned hex message keeps the "0x" prefix in the quoted text.
    EXPECT_EQ(full(variant_to_uint<std::uint8_t>(Json("0x100"))),
              "invalid hex integer: 0x100 - target type: u8");
    EXPECT_EQ(full(variant_to_uint<std::uint8_t>(Json("0x"))), "invalid hex integer: 0x - target type: u8");
    EXPECT_EQ(full(variant_to_uint<std::uint8_t>(num("256"))),
              "integer out of range: cannot fit 256 in a `u8`: out of range integral type conversion "
              "attempted");
    // A negative JSON number is an unconvertible variant, while a negative string fails in the
    // decimal parser as an invalid digit.
    EXPECT_EQ(full(variant_to_uint<std::uint32_t>(num("-1"))),
              "cannot convert given variant -1 to type \"u32\"");
    EXPECT_EQ(full(variant_to_uint<std::uint32_t>(num("1.5"))),
              "cannot convert given variant 1.5 to type \"u32\"");
    EXPECT_EQ(full(variant_to_uint<std::uint32_t>(Json("-1"))),
              "invalid integer: -1 - target type: u32: invalid digit found in string");
    EXPECT_EQ(full(variant_to_uint<std::uint64_t>(Json::object())),
              "cannot convert given variant {} to type \"u64\"");
}

// JSON numbers widen to the float type. The u64 maximum rounds to 2^64 as a double, and the f32
// maximum written in full converts exactly.
TEST(VariantToFloat, NumbersAndStrings) {
    EXPECT_EQ(variant_to_float<double>(num("1.5")).value(), 1.5);
    EXPECT_EQ(variant_to_float<double>(num("-3")).value(), -3.0);
    EXPECT_EQ(variant_to_float<double>(num("18446744073709551615")).value(), 18446744073709551616.0);
    EXPECT_EQ(variant_to_float<float>(num("0.1")).value(), 0.1f);
    EXPECT_EQ(variant_to_float<float>(num("3.4028234663852886e38")).value(),
              std::numeric_limits<float>::max());

    struct Good {
        std::string_view text;
        double value;
    };
    // String input accepts a bare trailing or leading dot, signed exponents in either case,
    // leading zeros and infinity words in any case. Overflow becomes signed infinity and underflow
    // becomes zero, so "1e39" read as a string to f32 gives infinity instead of an error.
    const Good doubles[] = {{"1.", 1.0},    {".5", 0.5},       {"-2.5e3", -2500.0}, {"+1E-2", 0.01},
                            {"0", 0.0},     {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0.0},
                            {"INF", INFINITY}, {"-infinity", -INFINITY}, {"00012", 12.0}};
    for (const auto& g : doubles)
        EXPECT_EQ(variant_to_float<double>(Json(std::string(g.text))).value(), g.value) << g.text;
    EXPECT_TRUE(std::isnan(variant_to_float<double>(Json("NaN")).value()));
    EXPECT_EQ(variant_to_float<float>(Json("1e39")).value(), INFINITY);
    EXPECT_EQ(variant_to_float<float>(Json("0.1")).value(), 0.1f);

    // These are all refused with one message: a lone dot, an exponent without digits, surrounding
    // spaces, hex, separators, a doubled sign, a partial word, an exponent with no mantissa, and a
    // NaN with a payload. The empty string has its own message.
    const std::string_view bad[] = {".", "abc", "1e", "1e+", " 1", "1 ", "0x10", "1_000", "--1", "in", "e5", "nan(1)"};
    for (auto text : bad)
        EXPECT_EQ(full(variant_to_float<double>(Json(std::string(text)))),
                  std::format("invalid float: {}: invalid float literal", text));
    EXPECT_EQ(full(variant_to_float<double>(Json(""))), "invalid float: : cannot parse float from empty string");

    // A JSON number beyond the f32 range is refused, not turned into infinity, and the message
    // prints the value through plain_decimal without an exponent.
    EXPECT_EQ(full(variant_to_float<float>(num("1e39"))),
              "float out of range, cannot convert to f32: 1000000000000000000000000000000000000000");
    EXPECT_EQ(full(variant_to_float<float>(num("3.5e38"))),
              "float out of range, cannot convert to f32: 350000000000000000000000000000000000000");
    EXPECT_EQ(full(variant_to_float<float>(Json(nullptr))), "cannot convert given variant null to type \"f32\"");
    EXPECT_EQ(full(variant_to_float<double>(Json(false))), "cannot convert given variant false to type \"f64\"");
}

// variant_to_str returns a view into the Json's own string, as the equal data pointers show, so
// the Json must outlive the view. Any non-string fails with the type named "&str".
TEST(VariantToStr, OnlyStrings) {
    Json s("abc");
    auto v = variant_to_str(s);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->data(), s.as_string().data());  // borrowed
    EXPECT_EQ(full(variant_to_str(num("12"))), "cannot convert given variant 12 to type \"&str\"");
}

// plain_decimal never writes an exponent: whole values have no fraction ("0", and 39 digits for
// -3.5e38), and small values get leading zeros.
TEST(PlainDecimal, NoExponent) {
    EXPECT_EQ(plain_decimal(1.5), "1.5");
    EXPECT_EQ(plain_decimal(-3.5e38), "-350000000000000000000000000000000000000");
    EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
    EXPECT_EQ(plain_decimal(0.0), "0");
    EXPECT_EQ(plain_decimal(123.25), "123.25");
}

// ASCII whitespace is trimmed from both ends, and so are two- and three-byte UTF-8 space
// characters. A non-space two-byte character is kept whole, and all-space input becomes empty.
TEST(TrimWhitespace, AsciiAndUnicode) {
    EXPECT_EQ(trim_whitespace("  a b \t\n"), "a b");
    EXPECT_EQ(trim_whitespace("\xc2\xa0x\xe3\x80\x80"), "x");
    EXPECT_EQ(trim_whitespace(" \xc3\xa9 "), "\xc3\xa9");
    EXPECT_EQ(trim_whitespace("   "), "");
}

}  // namespace
}  // namespace quor
