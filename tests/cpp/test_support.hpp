// Helpers shared by the C++ tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "bytestream.hpp"
#include "error.hpp"
#include "json.hpp"

namespace quor {

// gtest prints JSON values as their compact text.
inline std::ostream& operator<<(std::ostream& out, JsonView value) {
    return out << to_compact_json(value);
}
inline void PrintTo(JsonView value, std::ostream* out) { *out << value; }
inline void PrintTo(const Json& value, std::ostream* out) { *out << JsonView(value); }

}  // namespace quor

namespace quor::test {

// Returns the value of the JSON text `text`, which must be valid.
inline Json json_of(std::string_view text) { return parse_json(text).value(); }

// Reads a JSON file of the tests' data directory.
inline Json load_data(const std::string& file) {
    std::ifstream in(std::string(QUOR_TEST_DATA_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return json_of(text.str());
}

// Returns member `key` of the object `object`; throws (failing the test) when
// there is none.
inline JsonView at(JsonView object, std::string_view key) {
    auto found = object.find(key);
    if (!found) throw std::out_of_range("no member \"" + std::string(key) + "\"");
    return *found;
}

// Returns the string member `key` of the object `object`; throws (failing
// the test) when there is none or it is no string.
inline const std::string& string_at(JsonView object, std::string_view key) {
    JsonView value = at(object, key);
    if (!value.is_string()) throw std::invalid_argument("member \"" + std::string(key) + "\" is no string");
    return value.as_string();
}

inline std::vector<std::uint8_t> unhex(std::string_view text) {
    return Bytes::from_hex(text).value().data;
}

// Returns the full error message of a failed result (and records a test
// failure when the result is a value).
template <class R>
std::string full(const R& r) {
    EXPECT_FALSE(r.has_value());
    return r.has_value() ? std::string("<no error>") : full_error_message(r.error());
}

// Returns the hex of a value's binary form.
std::string hex_of(const auto& value) {
    ByteStream s;
    value.to_bin(s);
    return to_hex(s.data());
}

}  // namespace quor::test
