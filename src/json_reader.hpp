// A fast reader for the common shape of JSON text. It builds the same value
// the library's parser would, and gives up (returns nothing) on anything it is
// not sure about: malformed text, very large numbers, deep nesting, unusual
// strings. parse_json then lets the library read the text, so results and
// error messages stay the library's.
#pragma once

#include <optional>
#include <string_view>

#include "json.hpp"

namespace quor::detail {

[[nodiscard]] std::optional<Json> read_json_fast(std::string_view text);

// Returns the value the library reads from `text`, or its error.
[[nodiscard]] Result<Json, JsonParseError> read_json_by_library(std::string_view text);

}  // namespace quor::detail
