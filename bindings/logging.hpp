// Forwarding of the core's log events and spans to Python's logging module.
#pragma once

#include "common.hpp"

namespace quor::py {

// Makes the core's log events reach the loggers "quor.<target>" (the core's
// "quor::abi::serializer" becomes "quor.abi.serializer"): levels trace,
// debug, info and warn become 5, 10, 20 and 30, fields go to the record's
// `extra`. The core is asked only for the levels that the loggers' effective
// levels let through, checked again whenever logging's levels change, so
// logging that nobody would see costs nothing. Runs once per process; the
// forwarding ends when the interpreter exits. Returns 0, or -1 with an
// exception set.
int start_log_forwarding();

}  // namespace quor::py
