/*
 * Checks the text, u64 and binary forms of symbol codes, symbols, assets and extended assets,
 * using fixed cases and JSON vector files. Each value is built from text or bits, printed back and
 * compared. Error cases compare the string from full, and the expected strings include any
 * wrapping context such as "invalid symbol: " before the inner cause. Binary round trips write
 * with hex_of and read from a ByteStream over the unhexed bytes.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "types/asset.hpp"
#include "types/symbol.hpp"

namespace quor {
namespace {

using test::full;
using test::hex_of;

// A code stores one character per byte, with the first character in the lowest byte, so "EOS"
// gives 0x534F45. new_ accepts at most seven characters and refuses empty text, lower-case letters
// and spaces.
TEST(SymbolCode, TextAndErrors) {
    auto eos = SymbolCode::new_("EOS").value();
    EXPECT_EQ(eos.value(), 0x534F45u);
    EXPECT_EQ(eos.to_string(), "EOS");
    EXPECT_EQ(SymbolCode::new_("ABCDEFG").value().to_string(), "ABCDEFG");
    EXPECT_EQ(full(SymbolCode::new_("ABCDEFGH")), "symbol name longer than 7 characters: \"ABCDEFGH\"");
    EXPECT_EQ(full(SymbolCode::new_("")), "creating symbol from empty string");
    EXPECT_EQ(full(SymbolCode::new_("EoS")), "invalid char 'o' in symbol \"EoS\"");
    EXPECT_EQ(full(SymbolCode::new_(" EOS")), "invalid char ' ' in symbol \" EOS\"");
    // A byte of a multi-byte character is shown as the character with the
    // byte's code, so the message stays valid UTF-8.
    EXPECT_EQ(full(SymbolCode::new_("\xc3\x89OS")), "invalid char '\xc3\x83' in symbol \"\xc3\x89OS\"");
    // The lone byte 0xff takes the same path: it is shown as the character with code 0xff, in its
    // two-byte UTF-8 form.
    EXPECT_EQ(full(SymbolCode::new_("E\xff")), "invalid char '\xc3\xbf' in symbol \"E\xff\"");
    // A zero code prints as the empty string.
    EXPECT_EQ(symbol_code_to_string(0), "");
    // Codes read from binary are not validated; they still print as UTF-8.
    EXPECT_EQ(symbol_code_to_string(0xff41), "A\xc3\xbf");
    // Zero bytes above the highest non-zero byte are dropped, but a zero byte below it stays as a
    // NUL character, so 0x4100 prints two characters.
    EXPECT_EQ(symbol_code_to_string(0x4100), std::string("\0A", 2));
    // An all-ones code prints eight characters, one per byte, so to_string does not apply the
    // seven-character limit that new_ enforces.
    EXPECT_EQ(symbol_code_to_string(~std::uint64_t{0}), "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf");
}

// Each vector gives text and hex. The symbol must parse from the text, print the same text, write
// exactly that hex, and read back equal from it.
TEST(Symbol, Vectors) {
    auto cases = test::load_data("symbols.json");
    ASSERT_NE(cases.size(), 0u);
    for (JsonView c : cases.elements()) {
        const std::string text = test::string_at(c, "text");
        auto sym = Symbol::new_(text);
        ASSERT_TRUE(sym.has_value()) << text;
        EXPECT_EQ(sym->to_string(), text);
        EXPECT_EQ(hex_of(*sym), test::string_at(c, "hex"));
        ByteStream s(test::unhex(test::string_at(c, "hex")));
        EXPECT_EQ(Symbol::from_bin(s).value(), *sym) << text;
    }
}

// Symbol text is a decimal count, a comma, then the code. Outer spaces are trimmed, and
// precision() is ten to the power of the count, so 4 gives 10000. The u64 value keeps the count in
// the low byte with the code above it, so 4 and 0x534F45 give 0x534F4504.
TEST(Symbol, TextRules) {
    EXPECT_EQ(Symbol::new_("4,EOS").value().value(), 0x534F4504u);
    EXPECT_EQ(Symbol::new_(" 4,EOS ").value().value(), 0x534F4504u);
    EXPECT_EQ(Symbol::new_("4,EOS").value().precision(), 10000u);
    EXPECT_EQ(Symbol::new_("0,EOS").value().precision(), 1u);
    EXPECT_EQ(Symbol::new_("18,EOS").value().precision(), 1000000000000000000u);
    EXPECT_EQ(decimals(Symbol::new_("8,BTC").value()), 8);
    struct Case {
        std::string_view text;
        std::string message;
    };
    // A space after the comma is not trimmed and fails as a code character. A count of 256 fails
    // as too large for the integer type it is parsed into. A count of 19 parses, then fails the
    // limit of 18.
    const Case cases[] = {
        {"4, EOS", "invalid char ' ' in symbol \" EOS\""},
        {"4EOS", "missing comma in symbol"},
        {"x,EOS", "could not parse precision for symbol: invalid digit found in string"},
        {",EOS", "could not parse precision for symbol: cannot parse integer from empty string"},
        {"256,EOS", "could not parse precision for symbol: number too large to fit in target type"},
        {"19,EOS", "given precision 19 should be <= max precision 18"},
        {"   ", "creating symbol from empty string"},
        {"4,", "creating symbol from empty string"},
        {"4,ABCDEFGH", "symbol name longer than 7 characters: \"ABCDEFGH\""},
        {"4,eos", "invalid char 'e' in symbol \"eos\""},
    };
    for (const auto& c : cases) EXPECT_EQ(full(Symbol::new_(c.text)), c.message) << c.text;
}

// from_u64 accepts a zero code, which prints as "4,". It refuses a count of 19, whether on its own
// or under a code, and it also refuses codes with a changed byte or with a zero byte between
// non-zero ones.
TEST(Symbol, FromU64) {
    EXPECT_EQ(Symbol::from_u64(4).value().to_string(), "4,");
    EXPECT_EQ(Symbol::from_u64(0x534F4504).value().to_string(), "4,EOS");
    const std::uint64_t bad[] = {19, 0x534F4513, 0x534F6504, 0x53004504};
    for (auto v : bad)
        EXPECT_EQ(full(Symbol::from_u64(v)),
                  std::format("invalid u64 representation: {} cannot be turned into a valid symbol", v));
    // These eight bytes are the little-endian form of 0x534F4513, which is 1397703955: a count of
    // 19 under the code. from_bin gives the same from_u64 message with "invalid symbol: " in
    // front.
    ByteStream s(test::unhex("13454f5300000000"));
    EXPECT_EQ(full(Symbol::from_bin(s)),
              "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol");
}

// Each vector also gives the amount as a decimal string, which is compared with the raw integer
// count of smallest units. After reading back from the hex, the stream must have no bytes left
// over.
TEST(Asset, Vectors) {
    auto cases = test::load_data("assets.json");
    ASSERT_NE(cases.size(), 0u);
    for (JsonView c : cases.elements()) {
        const std::string text = test::string_at(c, "text");
        auto asset = Asset::from_str(text);
        ASSERT_TRUE(asset.has_value()) << text << ": " << full_error_message(asset.error());
        EXPECT_EQ(asset->amount, std::stoll(test::string_at(c, "amount"))) << text;
        EXPECT_EQ(asset->symbol.to_string(), test::string_at(c, "symbol")) << text;
        EXPECT_EQ(asset->to_string(), text);
        EXPECT_EQ(hex_of(*asset), test::string_at(c, "hex")) << text;
        ByteStream s(test::unhex(test::string_at(c, "hex")));
        EXPECT_EQ(Asset::from_bin(s).value(), *asset) << text;
        EXPECT_TRUE(s.leftover().empty());
    }
}

// The number of digits after the point sets the symbol's decimals, and the amount is the digits
// with the point removed, so "-0.5000 EOS" gives -5000 at four decimals. Leading zeros of the
// whole part are dropped when printing. Trailing fraction zeros are kept because they carry the
// precision.
TEST(Asset, TextRules) {
    auto a = Asset::from_str("  42 FOO  ").value();
    EXPECT_EQ(a.amount, 42);
    EXPECT_EQ(a.symbol.decimals(), 0);
    EXPECT_EQ(a.to_string(), "42 FOO");
    EXPECT_EQ(Asset::from_str("1.0 EOS").value().symbol.decimals(), 1);
    EXPECT_EQ(Asset::from_str("-0.5000 EOS").value().amount, -5000);
    EXPECT_EQ(Asset::from_str("+1.5 EOS").value().amount, 15);
    EXPECT_EQ(Asset::from_str("1.0000   EOS ").value().to_string(), "1.0000 EOS");
    EXPECT_EQ(Asset::from_str("4611686018427387903 EOS").value().amount, kMaxAssetAmount);
    EXPECT_EQ(Asset::from_str("-4611686018427387903 EOS").value().amount, -kMaxAssetAmount);
    EXPECT_EQ(Asset::from_str("0.000000000000000001 EOS").value().to_string(), "0.000000000000000001 EOS");
    EXPECT_EQ(Asset::from_str("0000000000000000001 EOS").value().to_string(), "1 EOS");
    EXPECT_EQ(Asset::from_str("-00.10 EOS").value().to_string(), "-0.10 EOS");
    // At one decimal, this is the same raw integer as the 19-digit maximum above, so it is
    // accepted: the 2^62-1 limit applies to the raw count, not to the whole part.
    EXPECT_EQ(Asset::from_str("461168601842738790.3 EOS").value().amount, kMaxAssetAmount);

    struct Case {
        std::string_view text;
        std::string message;
    };
    // The symbol is checked before the amount digits, as the case with 19 fraction digits and a
    // huge whole part shows. Text that parses as a 64-bit integer but is above 2^62-1 fails the
    // range check. "92233720368547758.08" is 2^63 in raw units: each part parses, but combining
    // them overflows, so it gets the "amount overflow" message. ".5" has an empty whole part, and
    // a sign after the point is an invalid digit.
    const Case cases[] = {
        {"1. EOS", "missing decimal fraction after decimal point"},
        {"1.0EOS", "asset amount and symbol should be separated with space"},
        {"", "asset amount and symbol should be separated with space"},
        {"1.0000 eos", "could not parse symbol from asset string: invalid char 'e' in symbol \"eos\""},
        {"1.0000000000000000000 EOS",
         "could not parse symbol from asset string: given precision 19 should be <= max precision 18"},
        {"1 E,OS", "could not parse symbol from asset string: invalid char ',' in symbol \"E,OS\""},
        {"4611686018427387904 EOS", "amount out of range, max is 2^62-1"},
        {"-4611686018427387904 EOS", "amount out of range, max is 2^62-1"},
        {"92233720368547758.08 EOS", "amount overflow for: 92233720368547758.08"},
        {"-92233720368547758.09 EOS", "amount overflow for: -92233720368547758.09"},
        {".5 EOS", "could not parse amount for asset: cannot parse integer from empty string"},
        {"1a EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.-5 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.+5 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"9223372036854775808 EOS", "could not parse amount for asset: number too large to fit in target type"},
        {"100000000000000000000000000000000000000000 EOS",
         "could not parse amount for asset: number too large to fit in target type"},
        {"1000000000000000000.0000000000000000000 EOS",
         "could not parse symbol from asset string: given precision 19 should be <= max precision 18"},
        {"999999999999999999.9 EOS", "amount overflow for: 999999999999999999.9"},
    };
    for (const auto& c : cases) EXPECT_EQ(full(Asset::from_str(c.text)), c.message) << c.text;
}

// Collects zero, both extremes, and, for each power of ten p up to 10^18, the values p-1, p, p+1
// and 4p+7 with their negatives. Every amount is printed at each decimal count from 0 to
// kMaxPrecision and must parse back to the same asset.
TEST(Asset, PrintAndReadBackEveryPrecision) {
    std::vector<std::int64_t> amounts = {0, kMaxAssetAmount, -kMaxAssetAmount};
    for (int e = 0; e <= 18; ++e) {
        std::int64_t p = 1;
        for (int i = 0; i < e; ++i) p *= 10;
        for (std::int64_t a : {p - 1, p, p + 1, 4 * p + 7}) {
            if (a > kMaxAssetAmount) continue;
            amounts.push_back(a);
            amounts.push_back(-a);
        }
    }
    for (int d = 0; d <= kMaxPrecision; ++d) {
        // The decimal count goes in the low byte with the code shifted above it, the layout the
        // text-rule test checks.
        const Symbol sym = Symbol::from_u64(static_cast<std::uint64_t>(d) | (0x534F45ull << 8)).value();
        for (std::int64_t a : amounts) {
            const Asset asset{a, sym};
            const std::string text = asset.to_string();
            auto back = Asset::from_str(text);
            ASSERT_TRUE(back.has_value()) << text;
            EXPECT_EQ(*back, asset) << text;
            // The digits are those of the amount, with the point placed by the decimals.
            std::string digits;
            for (char c : text.substr(0, text.find(' ')))
                if (c != '.' && c != '-') digits += c;
            EXPECT_EQ(std::stoll(digits), a < 0 ? -a : a) << text;
        }
    }
}

// Binary form is the amount as eight little-endian bytes followed by the symbol's u64. The raw
// amount 10000 is 0x2710, so it is written 1027 and then six zero bytes.
TEST(Asset, Binary) {
    auto a = Asset::from_str("1.0000 EOS").value();
    EXPECT_EQ(hex_of(a), "102700000000000004454f5300000000");
    ByteStream bad_symbol(test::unhex("102700000000000013454f5300000000"));
    EXPECT_EQ(full(Asset::from_bin(bad_symbol)),
              "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol");
    // The amount bytes here are 2^62 in little-endian, one above the maximum. The symbol is valid,
    // so the failure comes from the range check, with "invalid asset: " in front.
    ByteStream too_big(test::unhex("000000000000004004454f5300000000"));
    EXPECT_EQ(full(Asset::from_bin(too_big)), "invalid asset: amount out of range, max is 2^62-1");
    // Only five bytes are present, so the eight-byte amount read fails first.
    ByteStream short_stream(test::unhex("1027000000"));
    EXPECT_EQ(full(Asset::from_bin(short_stream)),
              "stream error: stream ended, tried to read 8 byte(s) but only 5 available");
}

// JSON names the two parts quantity and contract. Binary is the 16 asset bytes followed by the 8
// bytes of the contract name. Cutting the hex to 40 digits leaves 20 bytes, so the name read finds
// only 4.
TEST(ExtendedAsset, JsonAndBinary) {
    ExtendedAsset e{Asset::from_str("1.0000 EOS").value(), Name::new_("eosio.token").value()};
    EXPECT_EQ(to_compact_json(e.to_json()), R"({"quantity":"1.0000 EOS","contract":"eosio.token"})");
    std::string hex = hex_of(e);
    EXPECT_EQ(hex, "102700000000000004454f530000000000a6823403ea3055");
    ByteStream s(test::unhex(hex));
    EXPECT_EQ(ExtendedAsset::from_bin(s).value(), e);
    ByteStream short_stream(test::unhex(hex.substr(0, 40)));
    EXPECT_EQ(full(ExtendedAsset::from_bin(short_stream)),
              "stream error: stream ended, tried to read 8 byte(s) but only 4 available");
}

}  // namespace
}  // namespace quor
