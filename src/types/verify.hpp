// Checking signatures of 32-byte digests: K1 through libsecp256k1, R1
// (P-256) through OpenSSL; recovering the K1 key that made a signature.
//
// A signature's first byte is its recovery id + 27 (+ 4 for a compressed
// key, as signing writes it): 27 to 34. A K1 signature counts as made by a
// key when the key it recovers to is that key, which is how the chain
// identifies signers; so a K1 signature with a wrong recovery id is not
// valid for the key even when r and s would pass plain ECDSA verification.
#pragma once

#include <cstdint>
#include <span>

#include "crypto.hpp"
#include "key_error.hpp"

namespace quor {

// Returns true when `signature` is a signature of `digest` by `key`, false
// when it is not (different key types, a first byte outside 27 to 34, r or s
// out of range, a public key that is no curve point, another signer).
// K1: recovery of the signer, compared with `key`. R1: ECDSA verification of
// r and s with `key`. Stops (quor::Abort) with "not implemented" when both
// are WebAuthn.
[[nodiscard]] bool verify_digest(const PublicKey& key, std::span<const std::uint8_t, 32> digest,
                                 const Signature& signature);

// Returns the compressed K1 public key that made `signature` over `digest`.
// Errors: UnsupportedKeyType for a signature that is not K1;
// InvalidRecoveryId for a first byte outside 27 to 34; NotRecoverable when r
// and s give no key.
[[nodiscard]] Result<PublicKey, KeyError> recover_digest(std::span<const std::uint8_t, 32> digest,
                                                         const Signature& signature);

}  // namespace quor
