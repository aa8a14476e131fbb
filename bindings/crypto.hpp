// quor.crypto.PrivateKey for the other parts of the module.
#pragma once

#include "common.hpp"
#include "types/crypto.hpp"

namespace quor::py {

// Returns the key held by `object`, which must be an instance of the module
// state's PrivateKey class.
[[nodiscard]] const quor::PrivateKey& private_key_value(PyObject* object) noexcept;

}  // namespace quor::py
