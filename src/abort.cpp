/*
 * Raises each abort as an Abort exception carrying the given message.
 */
#include "abort.hpp"

namespace quor {

void abort_operation(const std::string& message) { throw Abort(message); }

}  // namespace quor
