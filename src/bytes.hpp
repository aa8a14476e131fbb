// Bytes: an owned byte string whose text and JSON form is lowercase hex, and
// the hex codec shared by every type with a hex form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"

namespace quor {

struct InvalidHexCharacter {
    char c;
    std::size_t index;
    [[nodiscard]] std::string message() const;
};
struct OddLength {
    [[nodiscard]] std::string message() const { return "Odd number of digits"; }
};
struct InvalidStringLength {
    [[nodiscard]] std::string message() const { return "Invalid string length"; }
};

class HexError final : public ErrorEnum<HexError, InvalidHexCharacter, OddLength, InvalidStringLength> {
public:
    using ErrorEnum::ErrorEnum;
};

// Appends the lowercase hex digits of `bytes` to `out`.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);

// Returns the lowercase hex text of `bytes`.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Decodes hex text (digits 0-9, a-f, A-F, even length) into `out`, which must
// hold exactly text.size() / 2 bytes. Returns the first problem found.
[[nodiscard]] Result<void, HexError> decode_hex_into(std::string_view text,
                                                     std::span<std::uint8_t> out);

// Returns InvalidHexCharacter for the first byte of `text` that is no hex
// digit, or nothing.
[[nodiscard]] Result<void, HexError> check_hex_digits(std::string_view text);

// Decodes hex text into exactly N bytes; any other decoded length is
// InvalidStringLength.
template <std::size_t N>
[[nodiscard]] Result<void, HexError> decode_hex_fixed(std::string_view text,
                                                      std::span<std::uint8_t, N> out) {
    if (text.size() % 2 != 0) return std::unexpected(HexError(OddLength{}));
    if (text.size() != 2 * N) {
        // A bad character is reported before the length, as by Bytes::from_hex.
        if (auto digits = check_hex_digits(text); !digits) return digits;
        return std::unexpected(HexError(InvalidStringLength{}));
    }
    return decode_hex_into(text, out);
}

struct Bytes {
    std::vector<std::uint8_t> data;

    Bytes() = default;
    explicit Bytes(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    explicit Bytes(std::span<const std::uint8_t> bytes) : data(bytes.begin(), bytes.end()) {}

    // Returns the bytes of the hex text, or the codec's error.
    [[nodiscard]] static Result<Bytes, HexError> from_hex(std::string_view text);
    [[nodiscard]] std::string to_hex() const { return quor::to_hex(data); }
    [[nodiscard]] Json to_json() const { return to_hex(); }

    [[nodiscard]] std::size_t size() const noexcept { return data.size(); }
    [[nodiscard]] bool empty() const noexcept { return data.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return data; }

    friend bool operator==(const Bytes&, const Bytes&) = default;
};

}  // namespace quor
