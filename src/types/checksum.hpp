// Checksums: fixed-size digests whose text and JSON form is lowercase hex of
// the bytes in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "../bytes.hpp"
#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"

namespace quor {

template <std::size_t N>
class Checksum {
public:
    static constexpr std::size_t kSize = N;

    constexpr Checksum() noexcept = default;
    constexpr explicit Checksum(const std::array<std::uint8_t, N>& bytes) noexcept : bytes_(bytes) {}

    // Returns the checksum of exactly 2*N hex digits (either case); otherwise
    // the hex codec's error ("Odd number of digits", "Invalid string length",
    // "Invalid character {} at position {}").
    [[nodiscard]] static Result<Checksum, HexError> from_hex(std::string_view text) {
        Checksum c;
        if (auto ok = decode_hex_fixed<N>(text, std::span<std::uint8_t, N>(c.bytes_)); !ok)
            return std::unexpected(ok.error());
        return c;
    }

    [[nodiscard]] const std::array<std::uint8_t, N>& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::string to_hex() const { return quor::to_hex(bytes_); }
    [[nodiscard]] std::string to_string() const { return to_hex(); }
    [[nodiscard]] Json to_json() const { return to_hex(); }

    void to_bin(ByteStream& s) const { s.write_bytes(bytes_); }
    [[nodiscard]] static Result<Checksum, SerializeError> from_bin(ByteStream& s) {
        auto b = s.read_bytes(N);
        if (!b) return std::unexpected(SerializeError(b.error()));
        Checksum c;
        std::copy(b->begin(), b->end(), c.bytes_.begin());
        return c;
    }

    friend bool operator==(const Checksum&, const Checksum&) noexcept = default;

private:
    std::array<std::uint8_t, N> bytes_{};
};

using Checksum160 = Checksum<20>;
using Checksum256 = Checksum<32>;
using Checksum512 = Checksum<64>;

}  // namespace quor
