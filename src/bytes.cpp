/*
 * Converts bytes to lowercase hex text and parses hex text of either case back into bytes. kNibble
 * maps each byte value to its digit value or -1. decode_hex_into and check_hex_digits both use it
 * to report the first bad character with its index. InvalidHexCharacter::message renders that
 * character through quoted_char.
 */
#include "bytes.hpp"

#include <array>
#include <format>

namespace quor {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// -1 for a byte that is no hex digit.
constexpr auto kNibble = [] {
    // Every entry starts at -1, so only 0-9, a-f and A-F map to 0 to 15; for example, 'B' gives
    // 11.
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<signed char>(10 + i);
        table['A' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}();

// The character shown for a bad byte: the byte as a code point, quoted and
// escaped the way a debug form of a character reads.
std::string quoted_char(char c) {
    auto b = static_cast<unsigned char>(c);
    switch (b) {
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\0': return "'\\0'";
        default: break;
    }
    if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0)) return std::format("'\\u{{{:x}}}'", b);
    std::string out = "'";
    if (b < 0x80) {
        out += c;
    } else {  // the byte's code point, encoded as UTF-8
        // Example: byte 0xe9 gives 0xc0|3 = 0xc3, then 0x80|0x29 = 0xa9.
        out += static_cast<char>(0xc0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3f));
    }
    out += '\'';
    return out;
}

}  // namespace

std::string InvalidHexCharacter::message() const {
    return std::format("Invalid character {} at position {}", quoted_char(c), index);
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    std::size_t at = out.size();
    // Resizes once, then fills in place; any text already in out is kept in front.
    out.resize(at + 2 * bytes.size());
    for (std::uint8_t b : bytes) {
        out[at++] = kDigits[b >> 4];
        out[at++] = kDigits[b & 0x0f];
    }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

Result<void, HexError> decode_hex_into(std::string_view text, std::span<std::uint8_t> out) {
    // The bound i + 1 < size means an odd trailing character is never read. out must hold at least
    // text.size() / 2 bytes. Example: "1g" fails with 'g' at index 1.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = kNibble[static_cast<unsigned char>(text[i])];
        if (hi < 0) return std::unexpected(HexError(InvalidHexCharacter{text[i], i}));
        int lo = kNibble[static_cast<unsigned char>(text[i + 1])];
        if (lo < 0) return std::unexpected(HexError(InvalidHexCharacter{text[i + 1], i + 1}));
        // Example: "a5" gives 10 << 4 | 5 = 0xa5.
        out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return {};
}

Result<void, HexError> check_hex_digits(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kNibble[static_cast<unsigned char>(text[i])] < 0)
            return std::unexpected(HexError(InvalidHexCharacter{text[i], i}));
    return {};
}

Result<Bytes, HexError> Bytes::from_hex(std::string_view text) {
    // Length is checked first, so "abc" gives OddLength even though every character is a hex
    // digit.
    if (text.size() % 2 != 0) return std::unexpected(HexError(OddLength{}));
    std::vector<std::uint8_t> data(text.size() / 2);
    if (auto r = decode_hex_into(text, data); !r) return std::unexpected(r.error());
    return Bytes(std::move(data));
}

}  // namespace quor
