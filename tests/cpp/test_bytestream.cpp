/*
 * Checks ByteStream's encodings: LEB128 unsigned varints, zigzag signed varints, little-endian
 * fixed-width scalars, bools, length-prefixed strings and byte strings, plus UTF-8 validation and
 * hex parsing. Writes and reads share one stream, and each read advances read_pos. A fixed-size
 * read that comes up short leaves read_pos unchanged, but a varint keeps whatever bytes it
 * consumed before failing. Errors are compared either by their own message or, through
 * full_error_message, with the context added around them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "abort.hpp"
#include "bytestream.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

std::string hex_of(const ByteStream& s) { return to_hex(s.data()); }

// Each byte carries seven value bits, lowest group first, and every byte but the last has its top
// bit set. For 300, the low seven bits are 44 (0x2c), which becomes 0xac with the continue bit,
// and 300 >> 7 is 2, giving 0x02.
TEST(VarUint32, EncodesAndDecodesEveryLength) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00"},          {1, "01"},          {127, "7f"},         {128, "8001"},
        {300, "ac02"},      {16383, "ff7f"},    {16384, "808001"},   {2097151, "ffff7f"},
        {2097152, "80808001"}, {268435455, "ffffff7f"}, {268435456, "8080808001"},
        {0xffffffffu, "ffffffff0f"},
    };
    for (auto [value, hex] : cases) {
        ByteStream s;
        s.write_var_u32(value);
        EXPECT_EQ(hex_of(s), hex) << value;
        EXPECT_EQ(s.read_var_u32().value(), value);
        EXPECT_TRUE(s.leftover().empty());
    }
}

// After four bytes, only the top 4 bits of a u32 remain for the fifth byte, so its higher bits are
// ignored rather than refused. A fifth byte with its continue bit set is refused. A zero
// continuation byte (8000) still decodes as 0 and consumes both bytes.
TEST(VarUint32, ReadingEdgeForms) {
    ByteStream loose(test::unhex("ffffffff7f"));
    EXPECT_EQ(loose.read_var_u32().value(), 0xffffffffu);  // high bits of byte 5 ignored
    ByteStream too_long(test::unhex("8080808080"));
    EXPECT_EQ(too_long.read_var_u32().error().message(), "varint too long to fit in u32");
    ByteStream padded(test::unhex("8000"));
    EXPECT_EQ(padded.read_var_u32().value(), 0u);
    EXPECT_EQ(padded.read_pos(), 2u);
    ByteStream cut(test::unhex("8080"));
    EXPECT_EQ(cut.read_var_u32().error().message(),
              "stream ended, tried to read 1 byte(s) but only 0 available");
    EXPECT_EQ(cut.read_pos(), 2u);  // what was read stays consumed
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small values of either sign stay short. -64 maps to
// 127 and fits one byte, while 64 maps to 128 and needs two.
TEST(VarInt32, ZigzagForms) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "00"}, {-1, "01"}, {1, "02"}, {-2, "03"}, {-64, "7f"}, {64, "8001"},
        {std::numeric_limits<std::int32_t>::min(), "ffffffff0f"},
        {std::numeric_limits<std::int32_t>::max(), "feffffff0f"},
    };
    for (auto [value, hex] : cases) {
        ByteStream s;
        write_var_i32(s, value);
        EXPECT_EQ(hex_of(s), hex) << value;
        EXPECT_EQ(read_var_i32(s).value(), value);
    }
}

// The failed read leaves read_pos at 0, so the next read starts from the first byte again. data()
// returns every byte no matter how much has been read.
TEST(ByteStream, ShortReadsFailWithoutMoving) {
    ByteStream s(test::unhex("010203"));
    auto r = s.read_bytes(4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stream ended, tried to read 4 byte(s) but only 3 available");
    EXPECT_EQ(s.read_pos(), 0u);
    EXPECT_EQ(to_hex(s.read_bytes(2).value()), "0102");
    EXPECT_EQ(to_hex(s.leftover()), "03");
    EXPECT_EQ(to_hex(s.data()), "010203");

    ByteStream empty;
    EXPECT_EQ(empty.read_byte().error().message(),
              "stream ended, tried to read 1 byte(s) but only 0 available");
    // One byte remains in s, so the eight-byte read reports 1 available, and full_error_message
    // puts the stream error context in front.
    auto u64 = read_scalar<std::uint64_t>(s);
    EXPECT_EQ(full_error_message(u64.error()),
              "stream error: stream ended, tried to read 8 byte(s) but only 1 available");
}

// Every scalar, including the 128-bit integer and the floating types, is written lowest byte
// first, so 258 (0x0102) appears as 0201.
TEST(ByteStream, FixedWidthScalarsAreLittleEndian) {
    ByteStream s;
    s.write<std::uint16_t>(258);
    s.write<std::int32_t>(-2);
    s.write<std::uint64_t>(0x0102030405060708ull);
    s.write<int128>(-1);
    s.write<float>(1.5f);
    s.write<double>(-2.0);
    EXPECT_EQ(hex_of(s),
              "0201" "feffffff" "0807060504030201" "ffffffffffffffffffffffffffffffff" "0000c03f"
              "00000000000000c0");
    EXPECT_EQ(s.read<std::uint16_t>().value(), 258);
    EXPECT_EQ(s.read<std::int32_t>().value(), -2);
    EXPECT_EQ(s.read<std::uint64_t>().value(), 0x0102030405060708ull);
    EXPECT_TRUE(s.read<int128>().value() == -1);
    EXPECT_EQ(s.read<float>().value(), 1.5f);
    EXPECT_EQ(s.read<double>().value(), -2.0);
}

// A bool is one byte. Strings and byte strings carry a varint length before their bytes, so the
// empty string is the single byte 00.
TEST(ByteStream, BoolsTextsAndByteStrings) {
    ByteStream s;
    s.write_bool(true);
    s.write_string("");
    s.write_string("abc");
    s.write_sized_bytes(test::unhex("0102"));
    EXPECT_EQ(hex_of(s), "01" "00" "03616263" "020102");
    EXPECT_TRUE(read_bool(s).value());
    EXPECT_EQ(read_string(s).value(), "");
    EXPECT_EQ(read_string(s).value(), "abc");
    EXPECT_EQ(read_sized_bytes(s).value().to_hex(), "0102");

    ByteStream bad_bool(test::unhex("02"));
    EXPECT_EQ(read_bool(bad_bool).error().message(), "cannot parse bool from stream");
    ByteStream bad_text(test::unhex("01ff"));
    auto text = read_string(bad_text);
    EXPECT_EQ(text.error().message(), "cannot decode bytes as utf-8");
    EXPECT_EQ(full_error_message(text.error()),
              "cannot decode bytes as utf-8: invalid utf-8 sequence of 1 bytes from index 0");
    // The length byte says 5 but only one byte follows, so the failure comes from the byte read,
    // not from the length.
    ByteStream short_text(test::unhex("0561"));
    EXPECT_EQ(full_error_message(read_string(short_text).error()),
              "stream error: stream ended, tried to read 5 byte(s) but only 1 available");
}

// Valid sequences from one to four bytes are accepted. The refused ones include a sequence cut
// short and a lone continuation byte.
TEST(ByteStream, Utf8Validation) {
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {"61", true}, {"c3a9", true}, {"e282ac", true}, {"f09f9880", true},
        {"c0af", false}, {"eda080", false}, {"f4908080", false}, {"e282", false}, {"80", false},
    };
    for (auto [hex, valid] : cases) EXPECT_EQ(validate_utf8(test::unhex(hex)).has_value(), valid) << hex;
}

// write_length throws Abort before writing anything when the length needs more than 32 bits, so
// the stream stays empty. 2^32-1 is still written, as a five-byte varint.
TEST(ByteStream, LengthsOfTwoToThe32AreRefused) {
    ByteStream s;
    EXPECT_THROW(s.write_length(std::size_t{1} << 32), Abort);
    EXPECT_TRUE(s.data().empty());
    s.write_length(0xffffffffu);
    EXPECT_EQ(hex_of(s), "ffffffff0f");
}

// Every single-byte change to an encoded string, varint and bool is decoded in turn. Each read
// only has to return either a value or an error without throwing, and the decoded values
// themselves are not checked.
TEST(ByteStream, MutatedEncodingsDecodeOrFailCleanly) {
    ByteStream original;
    original.write_string("hello");
    original.write_var_u32(300);
    original.write_bool(true);
    std::vector<std::uint8_t> bytes(original.data().begin(), original.data().end());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int b = 0; b < 256; ++b) {
            auto mutated = bytes;
            mutated[i] = static_cast<std::uint8_t>(b);
            ByteStream s(mutated);
            auto text = read_string(s);
            if (!text) continue;
            auto n = s.read_var_u32();
            if (!n) continue;
            (void)read_bool(s);
        }
    }
}

// Hex input may use either case and is always printed in lower case. decode_hex_fixed needs
// exactly two digits per array byte, so "00" for a two-byte array is refused.
TEST(Hex, DecodesAndPrints) {
    EXPECT_EQ(Bytes::from_hex("0A0b").value().to_hex(), "0a0b");
    EXPECT_EQ(Bytes::from_hex("").value().to_hex(), "");
    EXPECT_EQ(Bytes::from_hex("abc").error().message(), "Odd number of digits");
    EXPECT_EQ(Bytes::from_hex("zz").error().message(), "Invalid character 'z' at position 0");
    EXPECT_EQ(Bytes::from_hex("0g").error().message(), "Invalid character 'g' at position 1");
    std::array<std::uint8_t, 2> two{};
    EXPECT_EQ(decode_hex_fixed<2>("00", two).error().message(), "Invalid string length");
    EXPECT_TRUE(decode_hex_fixed<2>("ABCD", two).has_value());
    EXPECT_EQ(two[0], 0xab);
}

}  // namespace
}  // namespace quor
