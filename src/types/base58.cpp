/*
 * Implements Base58 on fixed stack buffers by converting between two limb radixes. encode folds
 * bytes, in 32-bit chunks, into base-58^5 limbs and prints five characters per limb. decode folds
 * five characters at a time into base-2^32 limbs and writes four bytes per limb. Leading zero
 * bytes and leading '1' characters map one to one and skip the arithmetic. Limb scratch is wiped
 * before each return. quoted_character formats the offending character for InvalidCharacter, both
 * in decode and in invalid_character.
 */
#include "base58.hpp"

#include <array>
#include <cstring>
#include <format>

#include "../abort.hpp"
#include "../hash.hpp"

namespace quor {

namespace {

// The number is processed in limbs: base 58^5 for the text side (five digits
// per limb) and base 2^32 for the byte side, so that each step is one 64-bit
// multiply-add or divide by a constant instead of one per digit.
constexpr std::uint32_t k58Pow5 = 58u * 58u * 58u * 58u * 58u;  // 656356768 < 2^30
// Holds 58^k for k = 0 to 5, so a head group of k characters scales the number by exactly its own
// width.
constexpr std::uint32_t k58Pow[6] = {1, 58, 58 * 58, 58 * 58 * 58, 58 * 58 * 58 * 58, k58Pow5};

// Bytes rounded up to whole 32-bit limbs; decode reserves one extra limb beyond this.
constexpr std::size_t kMaxWords = (base58::kMaxDecodedSize + 3) / 4;
// 29.29 bits per base-58^5 limb.
constexpr std::size_t kMaxDigitLimbs = (base58::kMaxDecodedSize * 8 + 28) / 29 + 1;

// Maps every byte to its digit value or to −1, so decode validates and converts with one lookup
// per character.
constexpr auto kDigitValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < base58::kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(base58::kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// The character at `index` as a quoted literal: the whole UTF-8 sequence that
// starts there, with quotes, backslashes and control characters escaped.
std::string quoted_character(std::string_view text, std::size_t index) {
    auto lead = static_cast<unsigned char>(text[index]);
    // Quotes, backslashes and common controls get named escapes before the generic rules apply.
    switch (lead) {
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\0': return "'\\0'";
        default: break;
    }
    if (lead < 0x20 || lead == 0x7f) return std::format("'\\u{{{:x}}}'", lead);
    // Takes the UTF-8 sequence length from the lead byte; a continuation byte (0x80–0xbf) gets 0
    // because it cannot start a character.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    bool complete = len != 0 && index + len <= text.size();
    for (std::size_t i = 1; complete && i < len; ++i)
        complete = (static_cast<unsigned char>(text[index + i]) & 0xc0) == 0x80;
    // A truncated or malformed sequence is shown as its one lead byte in hex, for example '\xe2'.
    if (!complete) return std::format("'\\x{:02x}'", lead);
    return std::format("'{}'", text.substr(index, len));
}

}  // namespace

Base58DecodeError base58::invalid_character(std::string_view text, std::size_t index) {
    return Base58DecodeError(base58_error::InvalidCharacter{quoted_character(text, index), index});
}

std::string base58_error::InvalidCharacter::message() const {
    return std::format("provided string contained invalid character {} at byte {}", character,
                       index);
}

std::string base58_error::TooLong::message() const {
    return std::format("provided string is {} characters long, more than the {} a key text can have",
                       length, base58::kMaxEncodedLength);
}

namespace base58 {

std::size_t encode(std::span<const std::uint8_t> bytes, std::span<char> out) {
    // Sizes out of range are caller errors and stop the operation instead of returning an error.
    if (bytes.size() > kMaxDecodedSize || out.size() < max_encoded_length(bytes.size()))
        abort_operation("base58: buffer sizes out of range");

    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

    // Limbs of the number in base 58^5, least significant first.
    std::array<std::uint32_t, kMaxDigitLimbs> limbs;
    std::size_t nlimbs = 0;
    // Multiplies the base-58^5 number by 2^bits and adds chunk. Limbs stay below 2^30 and bits is
    // at most 32, so t fits in 64 bits. Carry left over after the top limb appends new limbs.
    auto add_chunk = [&](std::uint32_t chunk, unsigned bits) {
        std::uint64_t carry = chunk;
        for (std::size_t i = 0; i < nlimbs; ++i) {
            std::uint64_t t = (static_cast<std::uint64_t>(limbs[i]) << bits) + carry;
            limbs[i] = static_cast<std::uint32_t>(t % k58Pow5);
            carry = t / k58Pow5;
        }
        while (carry != 0) {
            limbs[nlimbs++] = static_cast<std::uint32_t>(carry % k58Pow5);
            carry /= k58Pow5;
        }
    };
    std::size_t pos = zeros;
    // The leftover byte count modulo 4 is folded first as a short chunk, so the rest aligns to
    // whole words. For example, 6 significant bytes give a 2-byte head and then one word.
    std::size_t head = (bytes.size() - zeros) % 4;
    if (head != 0) {
        std::uint32_t chunk = 0;
        for (std::size_t i = 0; i < head; ++i) chunk = (chunk << 8) | bytes[pos++];
        add_chunk(chunk, 8 * static_cast<unsigned>(head));
    }
    for (; pos < bytes.size(); pos += 4) {
        std::uint32_t chunk = (static_cast<std::uint32_t>(bytes[pos]) << 24) |
                              (static_cast<std::uint32_t>(bytes[pos + 1]) << 16) |
                              (static_cast<std::uint32_t>(bytes[pos + 2]) << 8) | bytes[pos + 3];
        add_chunk(chunk, 32);
    }

    std::size_t n = 0;
    // One '1' is written for each leading zero byte.
    for (; n < zeros; ++n) out[n] = '1';
    if (nlimbs != 0) {
        // The top limb without its leading zero digits, then five digits per limb.
        char top[5];
        std::size_t ntop = 0;
        // The top limb is printed without padding so no spurious '1's appear; lower limbs always
        // give exactly five digits, zeros included.
        for (std::uint32_t v = limbs[nlimbs - 1]; v != 0; v /= 58) top[ntop++] = kAlphabet[v % 58];
        while (ntop > 0) out[n++] = top[--ntop];
        for (std::size_t i = nlimbs - 1; i-- > 0;) {
            std::uint32_t v = limbs[i];
            for (std::size_t d = 5; d-- > 0;) {
                out[n + d] = kAlphabet[v % 58];
                v /= 58;
            }
            n += 5;
        }
    }
    // Only the limbs actually used held data derived from the input.
    secure_wipe(limbs.data(), nlimbs * sizeof(std::uint32_t));
    return n;
}

std::string encode(std::span<const std::uint8_t> bytes) {
    // Sized for the largest accepted input; encode aborts above that.
    char buf[max_encoded_length(kMaxDecodedSize)];
    std::size_t n = encode(bytes, buf);
    return std::string(buf, n);
}

Result<std::size_t, Base58DecodeError> decode(std::string_view text, std::span<std::uint8_t> out) {
    // The alphabet check covers the whole text before the length check, so an invalid character is
    // reported even in an over-long text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kDigitValue[static_cast<unsigned char>(text[i])] < 0)
            return std::unexpected(
                Base58DecodeError(base58_error::InvalidCharacter{quoted_character(text, i), i}));
    }
    if (text.size() > kMaxEncodedLength)
        return std::unexpected(Base58DecodeError(base58_error::TooLong{text.size()}));
    // A text never decodes to more bytes than it has characters, so text.size() bounds what is
    // written.
    if (out.size() < text.size()) abort_operation("base58: output buffer too small");

    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;

    // Limbs of the number in base 2^32, least significant first.
    std::array<std::uint32_t, kMaxWords + 1> limbs;
    std::size_t nlimbs = 0;
    // Multiplies the base-2^32 number by multiplier and adds value, keeping the low 32 bits per
    // limb. The multiplier is below 2^30, so the final carry fits one new limb.
    auto add_group = [&](std::uint32_t value, std::uint32_t multiplier) {
        std::uint64_t carry = value;
        for (std::size_t i = 0; i < nlimbs; ++i) {
            std::uint64_t t = static_cast<std::uint64_t>(limbs[i]) * multiplier + carry;
            limbs[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs[nlimbs++] = static_cast<std::uint32_t>(carry);
    };
    // Reads len characters as one base-58 number; five digits stay below 58^5.
    auto group_value = [&](std::size_t from, std::size_t len) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < len; ++i)
            v = v * 58 + static_cast<std::uint32_t>(kDigitValue[static_cast<unsigned char>(text[from + i])]);
        return v;
    };
    std::size_t pos = zeros;
    // The leftover character count modulo 5 forms a short head group scaled by k58Pow[head],
    // aligning the rest to full groups.
    std::size_t head = (text.size() - zeros) % 5;
    if (head != 0) {
        add_group(group_value(pos, head), k58Pow[head]);
        pos += head;
    }
    for (; pos < text.size(); pos += 5) add_group(group_value(pos, 5), k58Pow5);

    // The number's big-endian bytes without leading zeros, after the zero
    // bytes the leading "1"s stand for.
    std::size_t n = zeros;
    // Each leading '1' becomes a zero byte ahead of the number.
    std::memset(out.data(), 0, zeros);
    if (nlimbs != 0) {
        std::uint32_t top = limbs[nlimbs - 1];
        int shift = 24;
        while (shift > 0 && (top >> shift) == 0) shift -= 8;
        for (; shift >= 0; shift -= 8) out[n++] = static_cast<std::uint8_t>(top >> shift);
        for (std::size_t i = nlimbs - 1; i-- > 0;) {
            std::uint32_t v = limbs[i];
            out[n] = static_cast<std::uint8_t>(v >> 24);
            out[n + 1] = static_cast<std::uint8_t>(v >> 16);
            out[n + 2] = static_cast<std::uint8_t>(v >> 8);
            out[n + 3] = static_cast<std::uint8_t>(v);
            n += 4;
        }
    }
    // Clears the limbs, since the decoded bytes may be secret.
    secure_wipe(limbs.data(), nlimbs * sizeof(std::uint32_t));
    return n;
}

}  // namespace base58

}  // namespace quor
