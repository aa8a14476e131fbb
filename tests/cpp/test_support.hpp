// Helpers shared by the C++ tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.hpp"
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

}  // namespace quor::test
