#include "typename.hpp"

namespace quor {

namespace {

constexpr std::size_t kMaxBuiltinLength = 20;

// The built-in names grouped by length: indices into kBuiltinTypeNames, 0xff
// after the last one of a length.
constexpr auto kByLength = [] {
    std::array<std::array<std::uint8_t, 8>, kMaxBuiltinLength + 1> table{};
    for (auto& row : table) row.fill(0xff);
    for (std::size_t i = 0; i < kBuiltinTypeNames.size(); ++i) {
        auto& row = table[kBuiltinTypeNames[i].size()];
        std::size_t k = 0;
        while (row[k] != 0xff) ++k;
        row[k] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

}  // namespace

std::optional<std::size_t> builtin_type_index(std::string_view name) noexcept {
    if (name.size() > kMaxBuiltinLength) return std::nullopt;
    for (std::uint8_t i : kByLength[name.size()]) {
        if (i == 0xff) break;
        if (kBuiltinTypeNames[i] == name) return i;
    }
    return std::nullopt;
}

}  // namespace quor
