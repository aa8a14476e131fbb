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

// The pieces of JSON text read one at a time, for the fast reader and for
// encoders that read text directly. Each read returns false on anything it is
// not sure about (the caller then leaves the text to the library); where it
// has consumed text by then is unspecified.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    [[nodiscard]] bool at_end() const { return p_ == end_; }
    // The next character, or 0 at the end.
    [[nodiscard]] char peek() const { return p_ != end_ ? *p_ : '\0'; }
    // Consumes `c` if it comes next.
    bool consume(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool literal(std::string_view word);
    // A string with its quotes: printable characters, valid UTF-8 and the
    // one-letter escapes; \u escapes and anything else give up. `out` views
    // the text itself when the string has no escapes, and `scratch`, which
    // then holds the string, when it has.
    bool string(std::string_view& out, std::string& scratch);
    bool string(std::string& out) {
        std::string_view view;
        if (!string(view, out)) return false;
        if (view.data() != out.data()) out.assign(view);
        return true;
    }
    // Integers that fit 64 bits, and decimal fractions and exponents; larger
    // integers give up.
    bool number(Json& out);
    // A string, number, true, false or null.
    bool scalar(Json& out);

private:
    const char* p_;
    const char* end_;
};

[[nodiscard]] std::optional<Json> read_json_fast(std::string_view text);

// Returns the value the library reads from `text`, or its error.
[[nodiscard]] Result<Json, JsonParseError> read_json_by_library(std::string_view text);

}  // namespace quor::detail
