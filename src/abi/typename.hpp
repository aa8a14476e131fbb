// TypeName: a borrowed view of a type name of an ABI document, with the tests
// for its array, sized-array and optional suffixes.
#pragma once

#include <array>
#include <format>
#include <optional>
#include <string_view>

#include "../json.hpp"

namespace quor {

class TypeName {
public:
    constexpr TypeName() noexcept = default;
    constexpr TypeName(std::string_view text) noexcept : text_(text) {}

    [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }

    // True when the text has at least two characters and ends with "[]".
    [[nodiscard]] constexpr bool is_array() const noexcept {
        return text_.size() >= 2 && text_.ends_with("[]");
    }
    [[nodiscard]] constexpr bool is_optional() const noexcept { return text_.ends_with('?'); }
    [[nodiscard]] constexpr bool is_extension() const noexcept { return text_.ends_with('$'); }

    // True when the text between the last '[' and the last ']' (in this
    // order) is a non-empty run of decimal digits, as in "checksum256[4]".
    [[nodiscard]] constexpr bool is_sized_array() const noexcept {
        auto open = text_.rfind('[');
        auto close = text_.rfind(']');
        if (open == std::string_view::npos || close == std::string_view::npos) return false;
        if (open + 1 >= close) return false;
        for (auto i = open + 1; i < close; ++i)
            if (text_[i] < '0' || text_[i] > '9') return false;
        return true;
    }

    // Returns the name with one level of array, sized-array or optional
    // decoration removed (a view into the same text); a trailing '$' stays.
    [[nodiscard]] constexpr TypeName fundamental_type() const noexcept {
        if (is_array()) return TypeName(text_.substr(0, text_.size() - 2));
        if (is_sized_array()) return TypeName(text_.substr(0, text_.rfind('[')));
        if (is_optional()) return TypeName(text_.substr(0, text_.size() - 1));
        return *this;
    }

    // Returns the name with every array, sized-array and optional suffix removed.
    [[nodiscard]] constexpr TypeName innermost_type() const noexcept {
        TypeName t = *this;
        for (;;) {
            TypeName f = t.fundamental_type();
            if (f.text_.size() == t.text_.size()) return t;
            t = f;
        }
    }

    // Returns whether more than `limit` levels of array, sized-array and
    // optional decoration can be removed from the name. Costs at most
    // limit + 1 removals, whatever the length of the text.
    [[nodiscard]] constexpr bool nested_deeper_than(std::size_t limit) const noexcept {
        TypeName t = *this;
        for (std::size_t level = 0; level <= limit; ++level) {
            TypeName f = t.fundamental_type();
            if (f.text_.size() == t.text_.size()) return false;
            t = f;
        }
        return true;
    }

    [[nodiscard]] Json to_json() const { return Json(std::string(text_)); }

    friend constexpr bool operator==(TypeName a, TypeName b) noexcept { return a.text_ == b.text_; }

private:
    std::string_view text_;
};

// Returns `type` without one trailing '$', if it has one.
[[nodiscard]] constexpr std::string_view without_extension(std::string_view type) noexcept {
    return type.ends_with('$') ? type.substr(0, type.size() - 1) : type;
}

// The 32 built-in type names, in the order of their AntelopeType cases.
inline constexpr std::array<std::string_view, 32> kBuiltinTypeNames = {
    "bool",        "int8",        "int16",          "int32",
    "int64",       "int128",      "uint8",          "uint16",
    "uint32",      "uint64",      "uint128",        "varint32",
    "varuint32",   "float32",     "float64",        "float128",
    "bytes",       "string",      "time_point",     "time_point_sec",
    "block_timestamp_type", "checksum160", "checksum256", "checksum512",
    "public_key",  "private_key", "signature",      "name",
    "symbol_code", "symbol",      "asset",          "extended_asset",
};

// Returns the index of `name` among the built-in type names (compared as
// whole, case-sensitive strings), or nothing.
[[nodiscard]] std::optional<std::size_t> builtin_type_index(std::string_view name) noexcept;

}  // namespace quor

template <>
struct std::formatter<quor::TypeName> : std::formatter<std::string_view> {
    auto format(quor::TypeName t, std::format_context& ctx) const {
        return std::formatter<std::string_view>::format(t.text(), ctx);
    }
};
