/*
 * Tests the fixed-size byte types: 160-, 256- and 512-bit checksums and the 128-bit float. It
 * checks that their hex text (in either case) round-trips through lowercase hex, JSON and raw
 * binary. It also checks that malformed text or short streams give exact error messages, and those
 * messages fix the order in which the hex checks run. For Float128 it covers the variant entry
 * point, which accepts only hex strings, reports hex errors as a typed error, and stops with Abort
 * on a JSON number.
 */
#include <gtest/gtest.h>

#include "abort.hpp"
#include "test_support.hpp"
#include "types/checksum.hpp"
#include "types/float128.hpp"

namespace quor {
namespace {

using test::full;
using test::hex_of;

// Uppercase input is accepted and printed back in lowercase. The binary form is the bare 32 bytes
// with no length prefix, which is why the stream's hex equals the text and reads back to an equal
// checksum.
TEST(Checksum, HexTextAndBinary) {
    const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto c = Checksum256::from_hex(upper).value();
    EXPECT_EQ(c.to_hex(), lower);
    EXPECT_EQ(c, Checksum256::from_hex(lower).value());
    EXPECT_EQ(c.to_json(), Json(lower));
    ByteStream s;
    c.to_bin(s);
    EXPECT_EQ(to_hex(s.data()), lower);
    EXPECT_EQ(Checksum256::from_bin(s).value(), c);

    // The hex length scales with the width: 40 digits for 160 bits, and 128 digits decoding to 64
    // bytes for 512 bits.
    EXPECT_EQ(Checksum160::from_hex(std::string(40, 'a')).value().to_hex(), std::string(40, 'a'));
    EXPECT_EQ(Checksum512::from_hex(std::string(128, '0')).value().bytes().size(), 64u);

    struct Case {
        std::string text;
        std::string message;
    };
    // The messages fix the order of checks: an odd digit count first (62 zeros plus "g" reports
    // odd digits, not the 'g'), then bad characters, then length (64 zeros plus "g0" is an even 66
    // digits yet reports the 'g' at 64). Positions are zero-based byte offsets.
    const Case cases[] = {
        {std::string(62, '0'), "Invalid string length"},
        {std::string(66, '0'), "Invalid string length"},
        {std::string(63, '0'), "Odd number of digits"},
        {"", "Invalid string length"},
        {std::string(10, '0') + "g" + std::string(53, '0'), "Invalid character 'g' at position 10"},
        // A bad character is found before a wrong length.
        {"zz", "Invalid character 'z' at position 0"},
        {std::string(60, '0') + "0x", "Invalid character 'x' at position 61"},
        {std::string(64, '0') + "g0", "Invalid character 'g' at position 64"},
        {std::string(62, '0') + "g", "Odd number of digits"},
    };
    for (const auto& k : cases) EXPECT_EQ(full(Checksum256::from_hex(k.text)), k.message) << k.text;

    // Reading 160 bits needs 20 bytes; a 2-byte stream fails with a stream error that names both
    // counts.
    ByteStream short_stream(test::unhex("0011"));
    EXPECT_EQ(full(Checksum160::from_bin(short_stream)),
              "stream error: stream ended, tried to read 20 byte(s) but only 2 available");
}

// Only a string of exactly 32 hex digits decodes, in either case; printing and the binary form are
// lowercase and raw.
TEST(Float128, FromVariant) {
    auto zero = Float128::from_variant(Json(std::string(32, '0'))).value();
    EXPECT_EQ(zero.to_hex(), std::string(32, '0'));
    auto f = Float128::from_variant(Json("000102030405060708090A0B0C0D0E0F")).value();
    EXPECT_EQ(f.to_hex(), "000102030405060708090a0b0c0d0e0f");
    ByteStream s;
    f.to_bin(s);
    EXPECT_EQ(to_hex(s.data()), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(Float128::from_bin(s).value(), f);

    // A variant that is neither string nor number gives a conversion error naming "f128", while
    // hex faults are wrapped under "invalid hex representation:".
    EXPECT_EQ(full(Float128::from_variant(Json(nullptr))), "cannot convert given variant null to type \"f128\"");
    EXPECT_EQ(full(Float128::from_variant(Json("00"))), "invalid hex representation: Invalid string length");
    EXPECT_EQ(full(Float128::from_variant(Json("000"))), "invalid hex representation: Odd number of digits");
    EXPECT_EQ(full(Float128::from_variant(Json("z" + std::string(31, '0')))),
              "invalid hex representation: Invalid character 'z' at position 0");
    // The wrapped error is the HexDecode alternative, and it keeps the original text in repr.
    auto hex_decode = Float128::from_variant(Json("00"));
    ASSERT_TRUE(hex_decode.error().is<conversion_error::HexDecode>());
    EXPECT_EQ(hex_decode.error().get<conversion_error::HexDecode>()->repr, "00");
    // A JSON number does not go down the error path; it throws Abort, so the test catches it and
    // treats a returned value as a failure.
    try {
        (void)Float128::from_variant(Json(1.5));
        ADD_FAILURE() << "a number gave a value";
    } catch (const Abort& e) {
        EXPECT_STREQ(e.what(), "not implemented: no native f128 support");
    }
}

}  // namespace
}  // namespace quor
