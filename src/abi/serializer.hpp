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

// The elements one decode may produce: kDecodeElementsPerByte for each byte
// of its input and kDecodeBaseElements more. An element that takes no bytes
// (a struct without fields) would otherwise let a few bytes of count ask for
// a million values; elements that take bytes never reach the bound.
inline constexpr std::size_t kDecodeElementsPerByte = 8;
inline constexpr std::size_t kDecodeBaseElements = 1024;

// The element budget of one decode of the bytes left in `in`. Each array
// element is taken from it as it is read, so that a count larger than the
// input still ends in the stream's own error when its elements take bytes.
class DecodeBudget {
public:
    explicit DecodeBudget(const ByteStream& in) noexcept
        : input_(in.leftover().size()),
          total_(input_ * kDecodeElementsPerByte + kDecodeBaseElements),
          left_(total_) {}

    // Takes one element from the budget; false when none is left.
    [[nodiscard]] bool take() noexcept {
        if (left_ == 0) return false;
        --left_;
        return true;
    }
    // The DecodeError for an array of `n` elements that ran out of budget.
    [[nodiscard]] ABIError exceeded(std::size_t n) const;

private:
    std::size_t input_;
    std::size_t total_;
    std::size_t left_;
};

// Reads a varuint32 count; a failed read is DeserializeError naming `what`,
// a count above MAX_ARRAY_SIZE is IntegrityError.
[[nodiscard]] Result<std::size_t, ABIError> decode_usize(ByteStream& in, std::string_view what);

}  // namespace quor
