/*
 * Builds Float128 values from hex text, JSON and binary streams; each path fills the 16 raw bytes
 * and none reads them as a number.
 */
#include "float128.hpp"

#include <span>

#include "../abort.hpp"

namespace quor {

Result<Float128, HexError> Float128::from_hex(std::string_view text) {
    Float128 f;
    // The fixed-size decode writes straight into the value's bytes, so any text other than 32 hex
    // digits fails before a value is returned.
    if (auto ok = decode_hex_fixed<16>(text, std::span<std::uint8_t, 16>(f.bytes_)); !ok)
        return std::unexpected(ok.error());
    return f;
}

Result<Float128, ConversionError> Float128::from_variant(JsonView v) {
    if (v.is_string()) {
        const std::string& s = v.as_string();
        auto f = from_hex(s);
        if (!f)
            return std::unexpected(
                ConversionError(conversion_error::HexDecode{s, std::move(f.error())}));
        return *f;
    }
    if (v.is_number()) abort_operation("not implemented: no native f128 support");
    return std::unexpected(
        ConversionError(conversion_error::IncompatibleVariantTypes{"f128", Json(v)}));
}

Result<Float128, SerializeError> Float128::from_bin(ByteStream& s) {
    // Takes exactly 16 bytes; a shorter stream returns its read error.
    auto b = s.read_bytes(16);
    if (!b) return std::unexpected(SerializeError(b.error()));
    Float128 f;
    std::copy(b->begin(), b->end(), f.bytes_.begin());
    return f;
}

}  // namespace quor
