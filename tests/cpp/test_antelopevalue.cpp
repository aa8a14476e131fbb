/*
 * Checks AntelopeValue, the tagged value of one Antelope type, through its three ways in and its
 * two ways out. The ways in are from_str for text, from_variant for JSON and from_bin for a
 * ByteStream; the ways out are to_variant and to_bin. Most tests are case tables run in a loop,
 * compared either with the compact JSON of to_variant or with the whole error chain from full or
 * full_error_message. Binary cases go through test::unhex and hex_of and must consume the stream
 * to its end. Data files from test::load_data feed the round-trip and key tests, and a log
 * subscriber records the spans the three constructors open.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "abort.hpp"
#include "log.hpp"
#include "test_support.hpp"
#include "types/antelopevalue.hpp"

namespace quor {
namespace {

using test::at;
using test::full;
using test::hex_of;
using test::string_at;

using T = AntelopeType;

// Parses JSON text through test::json_of; used both for from_variant inputs and for the fresh copy
// that checks the input was left unchanged.
Json js(std::string_view text) { return test::json_of(text); }

TEST(AntelopeType, Names) {
    // The names are listed in enum order, so entry i must be the name of AntelopeType(i); the
    // static_assert stops the build if the enum gains or loses a member without this table
    // following.
    const std::string_view names[] = {
        "bool",        "int8",        "int16",          "int32",       "int64",       "int128",
        "uint8",       "uint16",      "uint32",         "uint64",      "uint128",     "varint32",
        "varuint32",   "float32",     "float64",        "float128",    "bytes",       "string",
        "time_point",  "time_point_sec", "block_timestamp_type", "checksum160", "checksum256",
        "checksum512", "public_key",  "private_key",    "signature",   "name",        "symbol_code",
        "symbol",      "asset",       "extended_asset"};
    static_assert(std::size(names) == kAntelopeTypeCount);
    // Each enumerator is checked in both directions: the name of the type, and the type found from
    // that name.
    for (std::size_t i = 0; i < kAntelopeTypeCount; ++i) {
        auto t = static_cast<AntelopeType>(i);
        EXPECT_EQ(antelope_type_name(t), names[i]);
        EXPECT_EQ(antelope_type_from_name(names[i]), t);
    }
    EXPECT_EQ(antelope_type_from_name("uint64"), T::Uint64);
    // The case name is the enumerator's spelling, which differs from the wire name
    // block_timestamp_type.
    EXPECT_EQ(antelope_type_case_name(T::BlockTimestamp), "BlockTimestamp");
    // Lookup is exact: other letter case, surrounding spaces, unknown names, the empty string and
    // array or optional suffixes all give no value.
    for (auto bad : {"UINT64", "uint64 ", " uint64", "float", "", "uint64[]", "uint64?"})
        EXPECT_FALSE(antelope_type_from_name(bad).has_value()) << bad;
}

TEST(AntelopeValue, StaysSmall) {
    // The widest inline payload is a 128-bit number or a text/byte string.
    EXPECT_LE(sizeof(AntelopeValue), 48u);
}

TEST(AntelopeValue, FromStr) {
    struct Case {
        AntelopeType type;
        std::string_view text;
        std::string json;  // the to_variant result, or the full error message
        bool ok = true;
    };
    // Worked outcomes: Float32 1e39 overflows to infinity, which to_variant writes as null, and
    // Float32 0.1 widens to 0.10000000149011612. TimePointSec drops the .9 fraction instead of
    // rounding, and BlockTimestamp 0.700 falls back to the 0.500 slot. Int128 and Uint128 come
    // back as quoted strings, even for -1 and the uint128 maximum. A name is refused when its
    // normalized form differs from the text given.
    const Case cases[] = {
        {T::Bool, "true", "true"},
        {T::Bool, "false", "false"},
        {T::Bool, "True", "invalid bool: provided string was not `true` or `false`", false},
        {T::Int8, "-128", "-128"},
        {T::Int32, "0x10", "invalid conversion: invalid integer: 0x10 - target type: i32: invalid digit found in string", false},
        {T::Int128, "-1", "\"-1\""},
        {T::Uint128, "340282366920938463463374607431768211455", "\"340282366920938463463374607431768211455\""},
        {T::Uint8, "256", "invalid conversion: invalid integer: 256 - target type: u8: number too large to fit in target type", false},
        {T::VarInt32, "-5", "-5"},
        {T::VarUint32, "4294967295", "4294967295"},
        {T::VarUint32, "-1", "invalid conversion: invalid integer: -1 - target type: u32: invalid digit found in string", false},
        {T::Float32, "0.1", "0.10000000149011612"},
        {T::Float32, "1e39", "null"},
        {T::Float64, "-2.5", "-2.5"},
        {T::Float64, "x", "invalid conversion: invalid float: x: invalid float literal", false},
        {T::Bytes, "0102", "\"0102\""},
        {T::Bytes, "0G", "invalid hex representation: Invalid character 'G' at position 1", false},
        {T::String, "", "\"\""},
        {T::String, "h\xc3\xa9", "\"h\xc3\xa9\""},
        {T::TimePoint, "2024-01-01T00:00:00", "\"2024-01-01T00:00:00.000\""},
        {T::TimePoint, "2024-01-01T00:00:00Z", "cannot parse date/time: trailing input", false},
        {T::TimePointSec, "2024-01-01T00:00:00.9", "\"2024-01-01T00:00:00.000\""},
        {T::BlockTimestamp, "2000-01-01T00:00:00.700", "\"2000-01-01T00:00:00.500\""},
        {T::Checksum160, std::string_view("0123456789abcdef0123456789abcdef01234567"),
         "\"0123456789abcdef0123456789abcdef01234567\""},
        {T::Checksum256, "00", "invalid hex representation: Invalid string length", false},
        {T::Name, "eosio", "\"eosio\""},
        {T::Name, "Alice",
         "invalid name: Name not properly normalized (given name: \"Alice\", normalized: \".lice\")", false},
        {T::SymbolCode, "EOS", "\"EOS\""},
        {T::SymbolCode, "eos", "invalid symbol: invalid char 'e' in symbol \"eos\"", false},
        {T::Symbol, "4,EOS", "\"4,EOS\""},
        {T::Symbol, "4EOS", "invalid symbol: missing comma in symbol", false},
        {T::Asset, "1.0000 EOS", "\"1.0000 EOS\""},
        {T::Asset, "1. EOS", "invalid asset: missing decimal fraction after decimal point", false},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"eosio.token"})",
         R"({"quantity":"1.0000 EOS","contract":"eosio.token"})"},
        {T::ExtendedAsset, "{", "cannot parse JSON string", false},
    };
    for (const auto& c : cases) {
        auto v = AntelopeValue::from_str(c.type, c.text);
        if (c.ok) {
            ASSERT_TRUE(v.has_value()) << c.text << ": " << full_error_message(v.error());
            EXPECT_EQ(v->type(), c.type);
            EXPECT_EQ(to_compact_json(v->to_variant()), c.json) << c.text;
        } else if (c.type == T::ExtendedAsset) {
            ASSERT_FALSE(v.has_value());
            EXPECT_EQ(v.error().message(), c.json);
            EXPECT_TRUE(v.error().is<invalid_value::JsonParse>());
        } else {
            EXPECT_EQ(full(v), c.json) << c.text;
        }
    }
    // The Asset error keeps the text it could not parse in its repr field.
    auto asset_error = AntelopeValue::from_str(T::Asset, "1. EOS");
    EXPECT_EQ(asset_error.error().get<invalid_value::Asset>()->repr, "1. EOS");
}

TEST(AntelopeValue, FromVariant) {
    struct Case {
        AntelopeType type;
        std::string_view input;  // JSON text
        std::string out;         // the to_variant result, or the full error message
        bool ok = true;
    };
    // JSON strings are accepted for numbers, so "0x10" reads as 16 and "0xffffffff" wraps to
    // VarInt32 -1. A bare JSON number above the int64 range is refused for Int128 and must be
    // given as a string. Float64 12 comes back as 12.0. For ExtendedAsset, member order and extra
    // members do not matter, a missing quantity is reported as null, and each member's own parse
    // error is passed through.
    const Case cases[] = {
        {T::Bool, "true", "true"},
        {T::Bool, "\"true\"", "cannot convert given variant \"true\" to Antelope type \"bool\"", false},
        {T::Bool, "1", "cannot convert given variant 1 to Antelope type \"bool\"", false},
        {T::Int32, "\"0x10\"", "16"},
        {T::Int64, "\"9223372036854775807\"", "9223372036854775807"},
        {T::Int64, "9223372036854775807", "9223372036854775807"},
        {T::Int64, "-9223372036854775808", "-9223372036854775808"},
        {T::Int128, "18446744073709551615",
         "invalid conversion: cannot convert given variant 18446744073709551615 to type \"i128\"", false},
        {T::Int128, "\"18446744073709551615\"", "\"18446744073709551615\""},
        {T::Int128, "-1", "\"-1\""},
        {T::Uint64, "-1", "invalid conversion: cannot convert given variant -1 to type \"u64\"", false},
        {T::Uint64, "18446744073709551615", "18446744073709551615"},
        {T::Uint16, "258", "258"},
        {T::Int16, "40000",
         "invalid conversion: integer out of range: cannot fit 40000 in a `i16`: out of range integral "
         "type conversion attempted", false},
        {T::VarInt32, "\"0xffffffff\"", "-1"},
        {T::VarUint32, "300", "300"},
        {T::Float32, "1e39",
         "invalid conversion: float out of range, cannot convert to f32: "
         "1000000000000000000000000000000000000000", false},
        {T::Float32, "0.1", "0.10000000149011612"},
        {T::Float64, "\"1.5\"", "1.5"},
        {T::Float64, "12", "12.0"},
        {T::Float128, "\"00000000000000000000000000000000\"", "\"00000000000000000000000000000000\""},
        {T::Float128, "null", "invalid conversion: cannot convert given variant null to type \"f128\"", false},
        {T::Bytes, "\"\"", "\"\""},
        {T::Bytes, "\"0G\"", "invalid hex representation: Invalid character 'G' at position 1", false},
        {T::Bytes, "[1]", "cannot convert given variant [1] to Antelope type \"bytes\"", false},
        {T::String, "5", "cannot convert given variant 5 to Antelope type \"string\"", false},
        {T::String, "\"x\"", "\"x\""},
        {T::TimePoint, "\"2024-01-01T00:00:00\"", "\"2024-01-01T00:00:00.000\""},
        {T::TimePointSec, "1", "cannot convert given variant 1 to Antelope type \"time_point_sec\"", false},
        {T::Checksum512, "null", "cannot convert given variant null to Antelope type \"checksum512\"", false},
        {T::Name, "\"eosio.token\"", "\"eosio.token\""},
        {T::Name, "5", "cannot convert given variant 5 to Antelope type \"name\"", false},
        {T::Symbol, "\"4,EOS\"", "\"4,EOS\""},
        {T::Asset, "\"-0.0001 EOS\"", "\"-0.0001 EOS\""},
        {T::Asset, "{}", "cannot convert given variant {} to Antelope type \"asset\"", false},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"eosio.token"})",
         R"({"quantity":"1.0000 EOS","contract":"eosio.token"})"},
        {T::ExtendedAsset, R"({"contract":"eosio.token","quantity":"1.0000 EOS","extra":1})",
         R"({"quantity":"1.0000 EOS","contract":"eosio.token"})"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":5})",
         R"(cannot convert given variant {"quantity":"1.0000 EOS","contract":5} to Antelope type "extended_asset")",
         false},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS"})",
         R"(cannot convert given variant {"quantity":"1.0000 EOS"} to Antelope type "extended_asset")", false},
        {T::ExtendedAsset, R"({"quantity":1,"contract":"a"})",
         "invalid conversion: cannot convert given variant 1 to type \"&str\"", false},
        {T::ExtendedAsset, R"({"contract":"a"})",
         "invalid conversion: cannot convert given variant null to type \"&str\"", false},
        {T::ExtendedAsset, R"({"quantity":"1 eos","contract":"a"})",
         "invalid asset: could not parse symbol from asset string: invalid char 'e' in symbol \"eos\"", false},
        {T::ExtendedAsset, R"({"quantity":"1 EOS","contract":"A"})",
         "invalid name: Name not properly normalized (given name: \"A\", normalized: \"\")", false},
        {T::ExtendedAsset, "\"1.0000 EOS\"",
         "cannot convert given variant \"1.0000 EOS\" to Antelope type \"extended_asset\"", false},
    };
    for (const auto& c : cases) {
        const Json input = js(c.input);
        auto v = AntelopeValue::from_variant(c.type, input);
        if (c.ok) {
            ASSERT_TRUE(v.has_value()) << c.input << ": " << full_error_message(v.error());
            EXPECT_EQ(to_compact_json(v->to_variant()), c.out) << c.input;
        } else {
            EXPECT_EQ(full(v), c.out) << antelope_type_name(c.type) << " " << c.input;
        }
        EXPECT_EQ(input, js(c.input));  // the input is left as it was
    }
}

TEST(AntelopeValue, ToVariantKinds) {
    // The uint64 maximum stays an unsigned JSON number with no quotes, unlike the 128-bit types.
    auto u64 = AntelopeValue::make<T::Uint64>(std::uint64_t{18446744073709551615ull}).to_variant();
    EXPECT_TRUE(u64.is_unsigned());
    EXPECT_EQ(to_compact_json(u64), "18446744073709551615");
    auto i128 = AntelopeValue::make<T::Int128>(int128{-1}).to_variant();
    EXPECT_TRUE(i128.is_string());
    // Shifting 1 left by 127 and casting to int128 gives the smallest int128, -2^127, which comes
    // out as a decimal string.
    auto min128 = AntelopeValue::make<T::Int128>(static_cast<int128>(uint128{1} << 127)).to_variant();
    EXPECT_EQ(min128, Json("-170141183460469231731687303715884105728"));
    // Infinite and NaN floats both become JSON null.
    EXPECT_TRUE(AntelopeValue::make<T::Float32>(std::numeric_limits<float>::infinity()).to_variant().is_null());
    EXPECT_TRUE(AntelopeValue::make<T::Float64>(std::numeric_limits<double>::quiet_NaN()).to_variant().is_null());
    // A negative signed value is an integer but not an unsigned JSON number.
    EXPECT_TRUE(AntelopeValue::make<T::Int8>(std::int8_t{-3}).to_variant().is_integer());
    EXPECT_FALSE(AntelopeValue::make<T::Int8>(std::int8_t{-3}).to_variant().is_unsigned());
    // Non-negative values of signed types are unsigned JSON numbers.
    EXPECT_TRUE(AntelopeValue::make<T::Int64>(std::int64_t{3}).to_variant().is_unsigned());
    EXPECT_TRUE(AntelopeValue::make<T::VarInt32>(VarInt32{0}).to_variant().is_unsigned());
}

TEST(AntelopeValue, Binary) {
    struct Case {
        AntelopeType type;
        std::string_view json;
        std::string_view hex;
    };
    // Fixed-width numbers are little-endian: Uint16 258 = 0x0102 gives 0201. VarUint32 300 = 0x12c
    // gives ac02: the low seven bits 0x2c with the continuation bit 0x80, then 300 >> 7 = 2.
    // VarInt32 maps -1 to 1 and 2147483647 to 4294967294 before that encoding, giving 01 and
    // feffffff0f. Strings and bytes carry a length prefix, so the empty string is the single byte
    // 00. TimePoint counts microseconds, so 0.001 s is 1000 = 0x3e8, written e803. Asset 1.0000
    // EOS is the amount 10000 = 0x2710 in eight bytes, then precision 04 and the symbol code.
    const Case cases[] = {
        {T::Bool, "true", "01"},
        {T::Uint16, "258", "0201"},
        {T::Int32, "-2", "feffffff"},
        {T::Int128, "\"-2\"", "feffffffffffffffffffffffffffffff"},
        {T::Uint128, "\"1\"", "01000000000000000000000000000000"},
        {T::VarInt32, "-1", "01"},
        {T::VarInt32, "2147483647", "feffffff0f"},
        {T::VarUint32, "300", "ac02"},
        {T::Float32, "1.5", "0000c03f"},
        {T::Float64, "-2.5", "00000000000004c0"},
        {T::String, "\"\"", "00"},
        {T::String, "\"ab\"", "026162"},
        {T::Bytes, "\"0102\"", "020102"},
        {T::Name, "\"eosio\"", "0000000000ea3055"},
        {T::SymbolCode, "\"EOS\"", "454f530000000000"},
        {T::Symbol, "\"4,EOS\"", "04454f5300000000"},
        {T::Asset, "\"1.0000 EOS\"", "102700000000000004454f5300000000"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"eosio.token"})",
         "102700000000000004454f530000000000a6823403ea3055"},
        {T::TimePoint, "\"1970-01-01T00:00:00.001\"", "e803000000000000"},
        {T::TimePointSec, "\"2106-02-07T06:28:15\"", "ffffffff"},
        {T::BlockTimestamp, "\"2000-01-01T00:00:00.500\"", "01000000"},
        {T::Float128, "\"000102030405060708090a0b0c0d0e0f\"", "000102030405060708090a0b0c0d0e0f"},
        {T::Checksum160, "\"000102030405060708090a0b0c0d0e0f10111213\"",
         "000102030405060708090a0b0c0d0e0f10111213"},
    };
    for (const auto& c : cases) {
        auto v = AntelopeValue::from_variant(c.type, js(c.json)).value();
        EXPECT_EQ(hex_of(v), c.hex) << c.json;
        // Decoding the expected bytes checks the reverse direction against the same hex.
        ByteStream s(test::unhex(c.hex));
        auto back = AntelopeValue::from_bin(c.type, s);
        ASSERT_TRUE(back.has_value()) << c.hex << ": " << full_error_message(back.error());
        EXPECT_EQ(*back, v) << c.hex;
        EXPECT_TRUE(s.leftover().empty()) << c.hex;
        // to_variant is called once on an lvalue and once on an rvalue, and both must give the
        // same JSON; the moving call comes last because back is not used after it.
        EXPECT_EQ(back->to_variant(), v.to_variant());
        EXPECT_EQ(std::move(*back).to_variant(), v.to_variant());
    }
}

TEST(AntelopeValue, BinaryErrors) {
    struct Case {
        AntelopeType type;
        std::string_view hex;
        std::string message;
    };
    // Bool accepts only the bytes 00 and 01. The Asset amount 0000000000000040 read little-endian
    // is 2^62, one past the maximum 2^62-1. 05aa declares five payload bytes but holds one.
    // ffffffffff01 runs to six bytes, more than a 32-bit varint may take. The empty input shows
    // that Checksum256 reads a fixed 32 bytes.
    const Case cases[] = {
        {T::Bool, "02", "cannot parse bool from stream"},
        {T::Symbol, "13454f5300000000",
         "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol"},
        {T::Asset, "000000000000004004454f5300000000", "invalid asset: amount out of range, max is 2^62-1"},
        {T::Uint64, "010203", "stream error: stream ended, tried to read 8 byte(s) but only 3 available"},
        {T::String, "03ffff61", "cannot decode bytes as utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {T::Bytes, "05aa", "stream error: stream ended, tried to read 5 byte(s) but only 1 available"},
        {T::VarUint32, "ffffffffff01", "stream error: varint too long to fit in u32"},
        {T::Checksum256, "", "stream error: stream ended, tried to read 32 byte(s) but only 0 available"},
    };
    for (const auto& c : cases) {
        ByteStream s(test::unhex(c.hex));
        EXPECT_EQ(full(AntelopeValue::from_bin(c.type, s)), c.message) << c.hex;
    }
    // Name and symbol code are taken as read, even when their text rules would refuse them.
    ByteStream any(test::unhex("ffffffffffffffff"));
    // All ones decodes to 0xffffffffffffffff unchanged.
    EXPECT_EQ(AntelopeValue::from_bin(T::SymbolCode, any).value().get_if<T::SymbolCode>()->value(),
              0xffffffffffffffffu);
}

TEST(AntelopeValue, DecodeThenEncodeGivesTheBytesBack) {
    struct Case {
        AntelopeType type;
        std::string_view hex;
        std::string_view reencoded;  // empty: the same bytes
    };
    // VarUint32 8000 is zero written in two bytes and re-encodes as the single byte 00. In
    // ffffffff7f only the low four bits of the fifth byte fit in 32 bits, so re-encoding gives
    // ffffffff0f. The remaining rows must give back exactly the bytes they came from.
    const Case cases[] = {
        {T::VarUint32, "8000", "00"},  // not the shortest form
        {T::VarUint32, "ffffffff7f", "ffffffff0f"},  // bits 4 to 6 of the fifth byte
        {T::VarInt32, "01", ""},
        {T::Name, "ffffffffffffffff", ""},
        {T::TimePoint, "ffffffffffffff7f", ""},
        {T::Float64, "010000000000f07f", ""},  // a NaN keeps its bits
        {T::Checksum512, std::string_view("000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f"
                                          "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f"), ""},
    };
    for (const auto& c : cases) {
        ByteStream s(test::unhex(c.hex));
        auto v = AntelopeValue::from_bin(c.type, s).value();
        // An empty reencoded field means the original hex must come back.
        EXPECT_EQ(hex_of(v), c.reencoded.empty() ? c.hex : c.reencoded) << c.hex;
    }
}

// Every valid value of every (non-key) type encodes and decodes to itself.
TEST(AntelopeValue, RoundTripProperty) {
    // Each entry pairs a type with its JSON form. The data files give asset, symbol, name and time
    // texts, and the extra table adds the limits of each number type.
    std::vector<std::pair<AntelopeType, Json>> values;
    const Json assets = test::load_data("assets.json"), symbols = test::load_data("symbols.json"),
               names = test::load_data("names.json"), times = test::load_data("times.json");
    for (JsonView c : assets.elements()) values.emplace_back(T::Asset, Json(at(c, "text")));
    for (JsonView c : symbols.elements()) values.emplace_back(T::Symbol, Json(at(c, "text")));
    for (JsonView c : names.elements()) values.emplace_back(T::Name, Json(at(c, "text")));
    // Each times.json entry carries its own type name, looked up with antelope_type_from_name.
    for (JsonView c : times.elements())
        values.emplace_back(antelope_type_from_name(string_at(c, "type")).value(), Json(at(c, "text")));
    // Edge values: integer minima and maxima, varuint32 127 and 128 on either side of the one-byte
    // limit, and -0.0. Also the largest and the smallest positive double, a string holding a NUL
    // and a surrogate pair, and an asset amount of -(2^62-1).
    const char* extra[][2] = {
        {"bool", "false"}, {"int8", "-128"}, {"int8", "127"}, {"int16", "-32768"}, {"int32", "2147483647"},
        {"int64", "-9223372036854775808"}, {"int128", "\"170141183460469231731687303715884105727\""},
        {"uint8", "255"}, {"uint16", "65535"}, {"uint32", "4294967295"}, {"uint64", "0"},
        {"uint128", "\"340282366920938463463374607431768211455\""}, {"varint32", "-2147483648"},
        {"varuint32", "127"}, {"varuint32", "128"}, {"float32", "-0.0"}, {"float64", "1e308"},
        {"float64", "5e-324"}, {"bytes", "\"00ff\""}, {"string", "\"\\u0000\\ud83d\\ude00\""},
        {"checksum256", "\"ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100\""},
        {"symbol_code", "\"ZZZZZZZ\""}, {"symbol", "\"0,A\""},
        {"extended_asset", R"({"quantity":"-4611686018427387903 ABCDEFG","contract":"zzzzzzzzzzzzj"})"},
    };
    for (auto& e : extra) values.emplace_back(antelope_type_from_name(e[0]).value(), js(e[1]));
    for (const auto& [type, json] : values) {
        auto v = AntelopeValue::from_variant(type, json);
        ASSERT_TRUE(v.has_value()) << json << ": " << full_error_message(v.error());
        // Each value goes from JSON to binary to a value again, and the second encoding must match
        // the first byte for byte. The decoded value must also survive a trip through to_variant
        // and from_variant.
        ByteStream s;
        v->to_bin(s);
        auto back = AntelopeValue::from_bin(type, s);
        ASSERT_TRUE(back.has_value()) << json;
        EXPECT_EQ(*back, *v) << json;
        EXPECT_TRUE(s.leftover().empty());
        ByteStream again;
        back->to_bin(again);
        EXPECT_EQ(to_hex(again.data()), to_hex(s.data())) << json;
        EXPECT_EQ(AntelopeValue::from_variant(type, back->to_variant()).value(), *v) << json;
        AntelopeValue copy = *v;  // copies own their payload
        EXPECT_EQ(copy, *v);
    }
}

// Every single-byte change of a valid encoding either decodes or fails with an error.
TEST(AntelopeValue, ByteMutation) {
    const std::pair<AntelopeType, std::string_view> encodings[] = {
        {T::ExtendedAsset, "102700000000000004454f530000000000a6823403ea3055"},
        {T::String, "03616263"},
        {T::Bool, "01"},
        {T::VarUint32, "ac02"},
    };
    for (const auto& [type, hex] : encodings) {
        auto bytes = test::unhex(hex);
        // Each byte position is set to all 256 values, its original among them, so an encoding of
        // n bytes is decoded 256 times n.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            for (int b = 0; b < 256; ++b) {
                auto mutated = bytes;
                mutated[i] = static_cast<std::uint8_t>(b);
                ByteStream s(mutated);
                auto v = AntelopeValue::from_bin(type, s);
                // A mutated encoding may still decode; it must then keep its type and to_variant
                // must run without throwing.
                if (v) {
                    EXPECT_EQ(v->type(), type);
                    (void)v->to_variant();
                } else {
                    // A failure must carry a non-empty message.
                    EXPECT_FALSE(full_error_message(v.error()).empty());
                }
            }
    }
}

TEST(AntelopeValue, KeyTypes) {
    // Every key and signature of the vectors: text in (prefixed or legacy),
    // prefixed text out, and the binary form both ways.
    const Json keys = test::load_data("keys.json");
    for (JsonView k : keys.elements()) {
        // The file's JSON form must come back unchanged from to_variant.
        auto pub = AntelopeValue::from_variant(T::PublicKey, at(k, "public")).value();
        EXPECT_EQ(pub.to_variant(), at(k, "public"));
        ByteStream s;
        pub.to_bin(s);
        EXPECT_EQ(to_hex(s.data()), string_at(k, "public_hex"));
        // s still holds the bytes just written, so from_bin reads them straight back.
        EXPECT_EQ(AntelopeValue::from_bin(T::PublicKey, s).value(), pub);
        if (k.contains("public_legacy"))
            EXPECT_EQ(AntelopeValue::from_str(T::PublicKey, string_at(k, "public_legacy")).value(), pub);
        auto pvt = AntelopeValue::from_variant(T::PrivateKey, at(k, "private")).value();
        ByteStream p;
        pvt.to_bin(p);
        EXPECT_EQ(to_hex(p.data()), string_at(k, "private_hex"));
        EXPECT_EQ(pvt.to_variant(), at(k, "private"));
    }
    const Json signatures = test::load_data("signatures.json");
    for (JsonView v : signatures.elements()) {
        auto sig = AntelopeValue::from_variant(T::Signature, at(v, "signature")).value();
        ByteStream s;
        sig.to_bin(s);
        EXPECT_EQ(to_hex(s.data()), string_at(v, "signature_hex"));
        EXPECT_EQ(AntelopeValue::from_bin(T::Signature, s).value().to_variant(), at(v, "signature"));
    }
    auto bad = AntelopeValue::from_str(T::PublicKey, "PUB_K2_abc");
    // The unknown prefix is reported along with the text that was given.
    EXPECT_EQ(full_error_message(bad.error()), "invalid crypto data: not crypto data: PUB_K2_abc");
    EXPECT_EQ(full_error_message(AntelopeValue::from_variant(T::Signature, Json(5)).error()),
              "cannot convert given variant 5 to Antelope type \"signature\"");
    // A key type byte of 3 followed by 33 zero bytes (66 hex digits) is refused at the type byte.
    ByteStream type3(test::unhex("03" + std::string(66, '0')));
    EXPECT_EQ(full_error_message(AntelopeValue::from_bin(T::PublicKey, type3).error()),
              "invalid crypto data: invalid key type index: 3");
    // The size bound from StaysSmall must still hold.
    EXPECT_LE(sizeof(AntelopeValue), 48u);
}

// Float128 has no native number form: text or a JSON number for it throws Abort instead of
// returning an error. Only a hex string works, as in FromVariant.
TEST(AntelopeValue, Float128FromANumberIsRefused) {
    try {
        (void)AntelopeValue::from_str(T::Float128, "1.5");
        // Reached only if from_str returned instead of throwing.
        ADD_FAILURE();
    } catch (const Abort& e) {
        EXPECT_STREQ(e.what(), "not implemented: no native f128 support");
    }
    EXPECT_THROW((void)AntelopeValue::from_variant(T::Float128, Json(1.5)), Abort);
}

// Subscriber that keeps one line per entered span: level name, target, span name, then each field
// as name=value. Events and span exits are ignored.
class Recorder final : public log::Subscriber {
public:
    void event(log::Level, std::string_view, std::string_view, std::span<const log::Field>) override {}
    void enter_span(log::Level level, std::string_view target, std::string_view name,
                    std::span<const log::Field> fields) override {
        // spans is appended under the mutex so that concurrent calls cannot interleave their
        // pushes.
        std::lock_guard lock(mutex);
        std::string line = std::format("{} {} {}", log::level_name(level), target, name);
        for (const auto& f : fields) line += std::format(" {}={}", f.name, f.value);
        spans.push_back(line);
    }
    void exit_span(log::Level, std::string_view, std::string_view) override {}
    std::mutex mutex;
    std::vector<std::string> spans;
};

TEST(AntelopeValue, LogsInfoSpans) {
    auto recorder = std::make_shared<Recorder>();
    // set_subscriber returns the subscriber it replaces. It is put back before the asserts, so a
    // failing assert does not leave the recorder installed.
    auto previous = log::set_subscriber(recorder, log::Level::Info);
    (void)AntelopeValue::from_str(T::Uint8, "7");
    (void)AntelopeValue::from_variant(T::Asset, Json("1 EOS"));
    ByteStream s(test::unhex("01"));
    (void)AntelopeValue::from_bin(T::Bool, s);
    log::set_subscriber(previous);
    ASSERT_EQ(recorder->spans.size(), 3u);
    EXPECT_EQ(log::level_name(log::Level::Info), "info");
    // from_str logs the text as repr, from_variant logs the compact JSON as v, and from_bin logs
    // only the type name.
    EXPECT_EQ(recorder->spans[0], "info quor::types::antelopevalue from_str typename=Uint8 repr=7");
    EXPECT_EQ(recorder->spans[1], "info quor::types::antelopevalue from_variant typename=Asset v=\"1 EOS\"");
    EXPECT_EQ(recorder->spans[2], "info quor::types::antelopevalue from_bin typename=Bool");
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

// from_json and from_text build a concrete type directly; they must agree with the type's own
// parsers and report the same error texts as AntelopeValue.
TEST(TypedValues, FromJsonAndText) {
    EXPECT_EQ(from_json<Asset>(Json("1.0000 EOS")).value(), Asset::from_str("1.0000 EOS").value());
    EXPECT_EQ(from_json<Name>(Json("eosio")).value(), Name::new_("eosio").value());
    // 2106-02-07T06:28:15 is the largest TimePointSec, 4294967295 = 2^32-1 seconds.
    EXPECT_EQ(from_json<TimePointSec>(Json("2106-02-07T06:28:15")).value().seconds(), 4294967295u);
    EXPECT_EQ(from_json<Checksum256>(Json(std::string(64, 'a'))).value().to_hex(), std::string(64, 'a'));
    auto e = from_json<ExtendedAsset>(js(R"({"quantity":"1 A","contract":"b"})")).value();
    EXPECT_EQ(e.contract, Name::new_("b").value());
    EXPECT_EQ(from_text<ExtendedAsset>(R"({"quantity":"1 A","contract":"b"})").value(), e);
    EXPECT_EQ(from_text<Symbol>("4,EOS").value().to_string(), "4,EOS");
    EXPECT_EQ(full(from_json<Symbol>(Json(4))), "cannot convert given variant 4 to Antelope type \"symbol\"");
    EXPECT_EQ(full(from_text<TimePoint>("x")), "cannot parse date/time: input contains invalid characters");
}

}  // namespace
}  // namespace quor
