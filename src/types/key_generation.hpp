// New K1 private keys from the operating system's randomness.
#pragma once

#include "crypto.hpp"
#include "key_error.hpp"

namespace quor {

// Returns a new K1 private key: 32 bytes from getrandom(2), drawn again
// until libsecp256k1 accepts them as a secret (not zero, below the group
// order). The buffer that held the bytes is wiped.
// Errors: Randomness when the operating system gives no random bytes.
[[nodiscard]] Result<PrivateKey, KeyError> generate_private_key();

}  // namespace quor
