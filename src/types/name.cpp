/*
 * Converts account names between text and a 64-bit value. pack turns up to 13 characters into
 * 5-bit codes (4 bits for the last one), and write_text prints them back with trailing dots
 * dropped. new_ accepts only text that prints back unchanged. is_normalized and equals_text
 * compare text against that printed form, while from_bin takes any 64-bit value without checking
 * it.
 */
#include "name.hpp"

#include <array>
#include <cstring>
#include <format>

namespace quor {

namespace {

constexpr char kAlphabet[] = ".12345abcdefghijklmnopqrstuvwxyz";

// The 5-bit code of every byte, with kForeign set for bytes outside the
// alphabet (which pack as '.').
constexpr std::uint8_t kForeign = 0x80;
// Maps '.' to 0, '1' to '5' to 1 to 5, and 'a' to 'z' to 6 to 31; every other byte keeps kForeign,
// whose low 5 bits are 0.
constexpr auto kCode = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kForeign);
    table['.'] = 0;
    for (int c = '1'; c <= '5'; ++c) table[c] = static_cast<std::uint8_t>(c - '1' + 1);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 6);
    return table;
}();

struct Packed {
    std::uint64_t value;
    bool canonical;  // the text is the one spelling that prints back from value
};

// Packs at most 13 bytes. A text is canonical exactly when every byte is in
// the alphabet, a 13th character fits in 4 bits and the last one is no '.'.
Packed pack(std::string_view text) noexcept {
    std::uint64_t value = 0;
    std::uint8_t foreign = 0;
    std::size_t n = text.size() < 12 ? text.size() : 12;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t code = kCode[static_cast<unsigned char>(text[i])];
        foreign |= code;
        // Character i fills bits 59 minus 5i up to 63 minus 5i, so the first character is the top
        // five bits; for example "a" packs as 6 shifted left by 59.
        value |= static_cast<std::uint64_t>(code & 0x1f) << (59 - 5 * i);
    }
    bool canonical = true;
    if (text.size() == 13) {
        std::uint8_t code = kCode[static_cast<unsigned char>(text[12])];
        foreign |= code;
        // The 13th character has only the low 4 bits, so codes 16 and up (letters from 'k' on)
        // cannot be stored and make the text non-canonical.
        canonical = (code & 0x1f) < 16;
        value |= code & 0x0f;
    }
    // A trailing '.' is dropped when printing, so such a text would not print back to itself.
    canonical = canonical && (foreign & kForeign) == 0 && (text.empty() || text.back() != '.');
    return {value, canonical};
}

}  // namespace

std::string invalid_name::TooLong::message() const {
    return std::format("Name is longer than 13 characters: \"{}\"", name);
}

std::string invalid_name::InvalidNormalization::message() const {
    return std::format("Name not properly normalized (given name: \"{}\", normalized: \"{}\")",
                       given, normalized);
}

std::size_t Name::write_text(char (&out)[kNameMaxLength]) const noexcept {
    std::uint64_t v = value_;
    out[12] = kAlphabet[v & 0x0f];
    v >>= 4;
    for (int i = 11; i >= 0; --i) {
        out[i] = kAlphabet[v & 0x1f];
        v >>= 5;
    }
    std::size_t len = kNameMaxLength;
    while (len > 0 && out[len - 1] == '.') --len;
    return len;
}

std::string Name::to_string() const {
    char buf[kNameMaxLength];
    return std::string(buf, write_text(buf));
}

bool Name::equals_text(std::string_view text) const noexcept {
    return is_normalized(text, value_);
}

bool is_normalized(std::string_view text, std::uint64_t value) noexcept {
    if (text.size() > kNameMaxLength) return false;
    char buf[kNameMaxLength];
    std::size_t len = Name(value).write_text(buf);
    return len == text.size() && std::memcmp(buf, text.data(), len) == 0;
}

Result<Name, InvalidName> Name::new_(std::string_view text) {
    if (text.size() > kNameMaxLength)
        return std::unexpected(InvalidName(invalid_name::TooLong{std::string(text)}));
    auto [value, canonical] = pack(text);
    if (!canonical)
        return std::unexpected(InvalidName(
            invalid_name::InvalidNormalization{std::string(text), Name(value).to_string()}));
    return Name(value);
}

Result<Name, SerializeError> Name::from_bin(ByteStream& s) {
    auto v = s.read<std::uint64_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    return Name(*v);
}

}  // namespace quor
