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

// Reads one value of `type` into `out` as its JSON form; a failed read is
// DeserializeError naming `what`.
[[nodiscard]] Result<void, ABIError> read_value(ByteStream& in, AntelopeType type,
                                                std::string_view what, Json& out);

// Writes `v` as a value of the built-in `type` with the functions
// AntelopeValue uses for it and returns true, or returns false having written
// nothing (for a type it does not cover, or a value the type refuses). Only
// for use when nothing listens to the value layer's info-level spans, which
// AntelopeValue would emit.
[[nodiscard]] bool write_leaf_directly(AntelopeType type, JsonView v, ByteStream& out);
// The same for a leaf given as the string `text`, for the types whose JSON
// form is a string and that it covers.
[[nodiscard]] bool write_text_leaf(AntelopeType type, std::string_view text, ByteStream& out);

// Reads a varuint32 count; a failed read is DeserializeError naming `what`,
// a count above MAX_ARRAY_SIZE is IntegrityError.
[[nodiscard]] Result<std::size_t, ABIError> decode_usize(ByteStream& in, std::string_view what);

}  // namespace quor
