// Float128: a quadruple-precision float carried as its 16 raw bytes; the
// system never computes with it. Text and JSON form: 32 lowercase hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bytes.hpp"
#include "../bytestream.hpp"
#include "../convert.hpp"
#include "../json.hpp"

namespace quor {

class Float128 {
public:
    constexpr Float128() noexcept = default;
    constexpr explicit Float128(const std::array<std::uint8_t, 16>& bytes) noexcept : bytes_(bytes) {}

    // Returns the value of a JSON string of exactly 32 hex digits (HexDecode
    // on a bad string). A JSON number has no native reading: the operation
    // stops (Abort "not implemented: no native f128 support"). Any other
    // value is IncompatibleVariantTypes with typename "f128".
    [[nodiscard]] static Result<Float128, ConversionError> from_variant(JsonView v);
    // Returns the value of 32 hex digits, or the hex codec's error.
    [[nodiscard]] static Result<Float128, HexError> from_hex(std::string_view text);

    [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::string to_hex() const { return quor::to_hex(bytes_); }
    [[nodiscard]] std::string to_string() const { return to_hex(); }
    [[nodiscard]] Json to_json() const { return to_hex(); }

    void to_bin(ByteStream& s) const { s.write_bytes(bytes_); }
    [[nodiscard]] static Result<Float128, SerializeError> from_bin(ByteStream& s);

    friend bool operator==(const Float128&, const Float128&) noexcept = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quor
