// WebAuthn public keys and signatures (key type 2): what they hold beyond the
// fixed bytes of a K1 or R1 value, in binary and in text.
//
// Binary forms, after the key type byte:
//   public key: the 33-byte compressed P-256 key, the user-presence byte and
//               the relying party's id (a varuint32 length and its bytes);
//   signature:  the 65-byte compact signature, the authenticator data and the
//               client data JSON (each a varuint32 length and its bytes).
// The part after the fixed bytes is the value's "tail", kept as it was read.
// The text forms are "PUB_WA_" or "SIG_WA_" and the Base58 of the fixed bytes,
// the tail and the checksum of both with the tag "WA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../bytestream.hpp"
#include "../error.hpp"

namespace quor {

class InvalidCryptoData;

namespace webauthn {

// The longest Base58 body of a WebAuthn text that is read (its decoding costs
// time quadratic in the length), and so the most bytes a tail can hold there.
inline constexpr std::size_t kMaxBodyLength = 2048;

// Which value a tail belongs to.
enum class Shape : std::uint8_t { PublicKey, Signature };

// Reads the tail of a value of `shape` from `in` (after its fixed bytes).
// Returns the tail's bytes, or the stream's error.
[[nodiscard]] Result<std::vector<std::uint8_t>, StreamError> read_tail(ByteStream& in, Shape shape);

// Decodes the Base58 body of a "..._WA_" text into `fixed` (exactly its size)
// and the returned tail. Returns Base58Error, NotCryptoData (fewer than 5
// bytes), InvalidHash, or InvalidDataSize when the bytes after the checksum
// are too few for `fixed` or do not form one tail of `shape`. `name` is the
// kind's name in messages.
[[nodiscard]] Result<std::vector<std::uint8_t>, InvalidCryptoData> parse_body(
    std::string_view body, Shape shape, std::string_view name, std::span<std::uint8_t> fixed);

// Returns `prefix`, "_WA_" and the Base58 body of `fixed` and `tail`.
[[nodiscard]] std::string to_text(std::string_view prefix, std::span<const std::uint8_t> fixed,
                                  std::span<const std::uint8_t> tail);

}  // namespace webauthn

}  // namespace quor
