#include "typename.hpp"

namespace quor {

std::optional<std::size_t> builtin_type_index(std::string_view name) noexcept {
    // Every built-in name is 4 to 20 bytes long.
    if (name.size() < 4 || name.size() > 20) return std::nullopt;
    for (std::size_t i = 0; i < kBuiltinTypeNames.size(); ++i)
        if (kBuiltinTypeNames[i] == name) return i;
    return std::nullopt;
}

}  // namespace quor
