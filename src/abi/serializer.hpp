// The ABI-driven encoder and decoder. Their entry points are members of ABI
// (encode_variant_, encode_struct, decode_variant_, decode_struct); this
// header adds the helpers for reading built-in values that the decoder uses.
#pragma once

#include <string_view>

#include "../bytestream.hpp"
#include "../json.hpp"
#include "../types/antelopevalue.hpp"
#include "abi.hpp"
#include "error.hpp"

namespace quor {

// Reads one value of `type` and returns its JSON form; a failed read is
// DeserializeError naming `what`.
[[nodiscard]] Result<Json, ABIError> read_value(ByteStream& in, AntelopeType type,
                                                std::string_view what);

// Reads a varuint32 count; a failed read is DeserializeError naming `what`,
// a count above MAX_ARRAY_SIZE is IntegrityError.
[[nodiscard]] Result<std::size_t, ABIError> decode_usize(ByteStream& in, std::string_view what);

}  // namespace quor
