/*
 * Renders the messages of the key errors that need formatting; key types appear by their debug
 * name and the recovery byte as a number, never any secret bytes.
 */
#include "key_error.hpp"

#include <format>

namespace quor {

std::string key_error::InvalidSecret::message() const {
    return std::format("private key is no valid {} secret: zero or not below the group order",
                       key_type_name(key_type));
}

std::string key_error::UnsupportedKeyType::message() const {
    return std::format("unsupported key type for this operation: {}", key_type_name(key_type));
}

std::string key_error::InvalidRecoveryId::message() const {
    return std::format("invalid recovery id in signature: {}, needs to be 27 to 34", byte);
}

}  // namespace quor
