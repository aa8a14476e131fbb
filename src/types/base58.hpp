// Base58 with the Bitcoin alphabet, as used by the chain's key texts: the
// bytes read as one big-endian number written in base 58, each leading zero
// byte written as "1".
//
// The codec works on fixed-size buffers (no allocation): it takes at most
// kMaxDecodedSize bytes to encode and at most kMaxEncodedLength characters to
// decode, far above the longest key or signature text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "../error.hpp"

namespace quor {

namespace base58 {

inline constexpr std::string_view kAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The longest text decode() reads and the most bytes encode() writes.
inline constexpr std::size_t kMaxEncodedLength = 128;
inline constexpr std::size_t kMaxDecodedSize = 128;

// Returns the most characters the encoding of `size` bytes can take
// (log 256 / log 58 < 1.3658 characters per byte, rounded up).
[[nodiscard]] constexpr std::size_t max_encoded_length(std::size_t size) noexcept {
    return (size * 13658 + 9999) / 10000;
}

}  // namespace base58

namespace base58_error {
// A character outside the alphabet; `character` is shown quoted, `index` is
// its byte offset in the text.
struct InvalidCharacter {
    std::string character;
    std::size_t index;
    [[nodiscard]] std::string message() const;
};
// A text longer than the decoder takes.
struct TooLong {
    std::size_t length;
    [[nodiscard]] std::string message() const;
};
}  // namespace base58_error

class Base58DecodeError final
    : public ErrorEnum<Base58DecodeError, base58_error::InvalidCharacter, base58_error::TooLong> {
public:
    using ErrorEnum::ErrorEnum;
};

namespace base58 {

// Returns the InvalidCharacter error for the character at byte `index` of
// `text`, as decode() reports it.
[[nodiscard]] Base58DecodeError invalid_character(std::string_view text, std::size_t index);

// Writes the Base58 text of `bytes` (at most kMaxDecodedSize of them) into
// `out`, which must hold max_encoded_length(bytes.size()) characters.
// Returns the number of characters written.
std::size_t encode(std::span<const std::uint8_t> bytes, std::span<char> out);

// Returns the Base58 text of `bytes` (at most kMaxDecodedSize of them).
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);

// Decodes `text` into `out`, which must hold at least min(text.size(),
// kMaxDecodedSize) bytes (a Base58 text never decodes to more bytes than it
// has characters). Returns the number of bytes written, or the first
// character outside the alphabet, or TooLong for a text of more than
// kMaxEncodedLength characters. Scratch state is wiped before returning, since
// the bytes may be a secret.
[[nodiscard]] Result<std::size_t, Base58DecodeError> decode(std::string_view text,
                                                            std::span<std::uint8_t> out);

}  // namespace base58

}  // namespace quor
