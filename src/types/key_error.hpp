// The error of the key operations beyond parsing and printing: deriving a
// public key, generating a private key and recovering a signer. Messages
// never hold secret bytes.
#pragma once

#include <cstdint>
#include <string>

#include "../error.hpp"
#include "crypto.hpp"

namespace quor {

namespace key_error {
// A private key whose secret is zero or not below its curve's group order.
struct InvalidSecret {
    KeyType key_type;
    [[nodiscard]] std::string message() const;
};
// The operation is not available for this key type.
struct UnsupportedKeyType {
    KeyType key_type;
    [[nodiscard]] std::string message() const;
};
// The first byte of a signature is no recovery id (27 to 34).
struct InvalidRecoveryId {
    std::uint8_t byte;
    [[nodiscard]] std::string message() const;
};
// r and s are no signature of the digest by any key.
struct NotRecoverable {
    [[nodiscard]] std::string message() const { return "the signature recovers no public key"; }
};
// The operating system gave no random bytes; `reason` is its error text.
struct Randomness {
    std::string reason;
    [[nodiscard]] std::string message() const {
        return "cannot read random bytes from the operating system: " + reason;
    }
};
}  // namespace key_error

class KeyError final
    : public ErrorEnum<KeyError, key_error::InvalidSecret, key_error::UnsupportedKeyType,
                       key_error::InvalidRecoveryId, key_error::NotRecoverable,
                       key_error::Randomness> {
public:
    using ErrorEnum::ErrorEnum;
};

}  // namespace quor
