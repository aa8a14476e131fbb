// quor.abi.ABI for the other parts of the module.
#pragma once

#include <string_view>

#include "abi/abi.hpp"
#include "abi/field_path.hpp"
#include "common.hpp"

namespace quor::py {

// Returns the compiled ABI held by `object`, which must be an instance of the
// module state's ABI class (check with PyObject_TypeCheck first).
[[nodiscard]] const quor::ABI& abi_value(PyObject* object) noexcept;

// Returns a new ABI object of `type` (the module state's ABI class) owning
// `abi`, whose document's JSON text is the str `text` (stolen). Returns
// nullptr with an exception set on failure.
[[nodiscard]] PyObject* new_abi_object(PyTypeObject* type, quor::ABI&& abi, PyObject* text);

// Raises ValueError with the full message of `error`; when `path` is not
// empty, adds the note "while {doing} {root}{path}" (doing is "encoding" or
// "decoding"). Returns nullptr.
PyObject* raise_abi_error(const quor::Error& error, const abi::FieldPath& path,
                          std::string_view doing, std::string_view root);

}  // namespace quor::py
