// Internal aborts: the few operations that stop instead of returning an error
// value (unsupported key kinds, invalid signing secrets, broken invariants).
// They are C++ exceptions of one type, kept apart from the error values; the
// Python bindings catch them at the boundary and raise the module's own
// BaseException subclass, so a stop never ends the process.
#pragma once

#include <stdexcept>
#include <string>

namespace quor {

class Abort final : public std::runtime_error {
public:
    explicit Abort(const std::string& message) : std::runtime_error(message) {}
};

// Stops the current operation with `message`.
[[noreturn]] void abort_operation(const std::string& message);

}  // namespace quor
