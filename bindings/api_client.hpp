// quor.api.APIClient for the other parts of the module.
#pragma once

#include <memory>

#include "api.hpp"
#include "common.hpp"

namespace quor::py {

// Returns the shared core client held by `object`, which must be an instance
// of the module state's APIClient class.
[[nodiscard]] std::shared_ptr<const quor::APIClient> api_client_value(PyObject* object) noexcept;

}  // namespace quor::py
