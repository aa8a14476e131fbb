// The public key of a private key: K1 through libsecp256k1, R1 (P-256)
// through OpenSSL.
#pragma once

#include <secp256k1.h>

#include "crypto.hpp"
#include "key_error.hpp"

namespace quor {

// Returns the compressed public key that belongs to `key`.
// Errors: InvalidSecret when the secret is zero or not below the curve's
// group order; UnsupportedKeyType for WebAuthn keys.
// Every caller that shows or hands out a private key's public key (the
// representation of a key, PrivateKey::public_key) goes through here.
[[nodiscard]] Result<PublicKey, KeyError> derive_public_key(const PrivateKey& key);

// Returns the K1 public key of a libsecp256k1 point, in its compressed form.
[[nodiscard]] PublicKey k1_public_key(const secp256k1_pubkey& point);

}  // namespace quor
