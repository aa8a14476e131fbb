// varuint32 and varint32: 32-bit integers whose binary form is the variable
// length encoding (varint32 zigzag-mapped first). The wrappers keep them apart
// from the fixed-width integers of the same range.
#pragma once

#include <cstdint>

#include "../bytestream.hpp"

namespace quor {

struct VarUint32 {
    std::uint32_t value = 0;

    void to_bin(ByteStream& s) const { s.write_var_u32(value); }
    [[nodiscard]] static Result<VarUint32, SerializeError> from_bin(ByteStream& s) {
        auto v = s.read_var_u32();
        if (!v) return std::unexpected(SerializeError(v.error()));
        return VarUint32{*v};
    }
    friend constexpr bool operator==(VarUint32, VarUint32) noexcept = default;
};

struct VarInt32 {
    std::int32_t value = 0;

    void to_bin(ByteStream& s) const { s.write_var_u32(zigzag_encode(value)); }
    [[nodiscard]] static Result<VarInt32, SerializeError> from_bin(ByteStream& s) {
        auto v = s.read_var_u32();
        if (!v) return std::unexpected(SerializeError(v.error()));
        return VarInt32{zigzag_decode(*v)};
    }
    friend constexpr bool operator==(VarInt32, VarInt32) noexcept = default;
};

}  // namespace quor
