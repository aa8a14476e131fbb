// The JSON value used at every boundary of the core.
//
// A number keeps its kind: unsigned 64-bit for non-negative integers, signed
// 64-bit for negative ones, double otherwise. Objects keep insertion order.
// The rest of the code names the type `Json` and uses the helpers below for
// text, so the library behind it stays in this header.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "error.hpp"

namespace quor {

using Json = nlohmann::ordered_json;

// The JSON reader's error: its message carries the line and column.
using JsonParseError = TextError;

// Returns the character a one-letter JSON escape stands for ('n' gives '\n'),
// or -1 for a letter that is no such escape (including 'u').
[[nodiscard]] constexpr int json_escaped_char(char letter) noexcept {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return -1;
    }
}

// Returns the value of the JSON text `text` (exactly one value, surrounding
// white space allowed), or the reader's error.
[[nodiscard]] Result<Json, JsonParseError> parse_json(std::string_view text);

// Returns the compact JSON text of `value` (no white space).
[[nodiscard]] std::string to_compact_json(const Json& value);

// Returns the JSON text of `value` indented by two spaces per level.
[[nodiscard]] std::string to_indented_json(const Json& value);

// Returns the reader's message without the library's "[json.exception...] " tag.
[[nodiscard]] std::string json_error_text(const nlohmann::json::exception& e);

}  // namespace quor
