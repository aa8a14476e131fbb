// The public key of a private key: K1 through libsecp256k1, R1 (P-256)
// through OpenSSL.
#pragma once

#include "crypto.hpp"
#include "key_error.hpp"

namespace quor {

// Returns the compressed public key that belongs to `key`.
// Errors: InvalidSecret when the secret is zero or not below the curve's
// group order; UnsupportedKeyType for WebAuthn keys.
// Every caller that shows or hands out a private key's public key (the
// representation of a key, PrivateKey::public_key) goes through here.
[[nodiscard]] Result<PublicKey, KeyError> derive_public_key(const PrivateKey& key);

}  // namespace quor
