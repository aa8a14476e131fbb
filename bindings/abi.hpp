// quor.abi.ABI for the other parts of the module.
#pragma once

#include "abi/abi.hpp"
#include "common.hpp"

namespace quor::py {

// Returns the compiled ABI held by `object`, which must be an instance of the
// module state's ABI class (check with PyObject_TypeCheck first).
[[nodiscard]] const quor::ABI& abi_value(PyObject* object) noexcept;

}  // namespace quor::py
