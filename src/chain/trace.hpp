// Pushing one action in a single call, and reading the node's execution
// trace or failure report into a few text lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../api.hpp"
#include "../json.hpp"
#include "../types/crypto.hpp"
#include "../types/name.hpp"
#include "transaction.hpp"

namespace quor {

// (failed, lines)
using TraceSummary = std::pair<bool, std::vector<std::string>>;

// Builds the action (authorised by actor@active), links, signs and sends a
// transaction holding it, then reports the trace through log_tx_trace().
[[nodiscard]] Result<void, TransactionError> push_action(std::shared_ptr<const APIClient> client,
                                                         Name actor, const PrivateKey& key,
                                                         Name contract, Name action,
                                                         JsonView args);

// Reads the console lines of an executed transaction, or the failure lines of
// an error report.
[[nodiscard]] TraceSummary parse_trace(JsonView reply);

// Returns the value, or the early result (true, ["malformed trace"]) when it
// is missing.
[[nodiscard]] Result<JsonView, TraceSummary> check(std::optional<JsonView> value);

// Logs the lines of the reply; a failure becomes NodeosError with the lines.
[[nodiscard]] Result<void, TransactionError> log_tx_trace(JsonView reply);

}  // namespace quor
