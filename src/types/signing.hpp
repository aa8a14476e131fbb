// Signing 32-byte digests with K1 private keys (libsecp256k1), giving the
// chain's canonical recoverable signatures.
//
// A signature is 65 bytes: the recovery id + 31 (27 for a recoverable
// signature, plus 4 for a compressed public key), then r and s, 32 bytes each,
// big-endian. The chain accepts only canonical signatures (r and s both in
// [2^247, 2^255)), so signing repeats with RFC 6979 nonces and a counter as
// extra nonce data (none on the first attempt, then the 32-byte little-endian
// counter 1, 2, ...) until the result is canonical. Results are deterministic.
//
// Use PrivateKey::sign_digest(digest) (crypto.hpp); this header exposes the
// pieces it is built from.
#pragma once

#include <cstdint>
#include <span>

#include "crypto.hpp"

struct secp256k1_context_struct;

namespace quor {

// Returns the process-wide signing context: created on first use (under a
// once-only guard) with the flags for signing and verification, in memory
// allocated to libsecp256k1's reported size with 16-byte alignment, never
// randomised, and kept for the life of the process. Safe to share between
// threads; it is only read after creation.
[[nodiscard]] const secp256k1_context_struct* signing_context();

// Returns true when the 64 compact bytes (r then s) are canonical: r and s
// each have the top bit of their first byte clear and are not below 2^247.
[[nodiscard]] bool is_canonical(std::span<const std::uint8_t, 64> compact) noexcept;

// Returns the canonical K1 signature of `digest` by `key`. Stops (quor::Abort)
// with "not implemented: can only call `PrivateKey::sign_digest()` on K1 key
// types" for other key types, and with a message beginning "32 bytes, within
// curve order" when the secret is zero or not below the group order.
[[nodiscard]] Signature sign_digest(const PrivateKey& key, std::span<const std::uint8_t, 32> digest);

}  // namespace quor
