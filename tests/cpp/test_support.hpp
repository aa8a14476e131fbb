// Helpers shared by the C++ tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "bytestream.hpp"
#include "error.hpp"
#include "json.hpp"

namespace quor::test {

// Reads a JSON file of the tests' data directory.
inline Json load_data(const std::string& file) {
    std::ifstream in(std::string(QUOR_TEST_DATA_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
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
