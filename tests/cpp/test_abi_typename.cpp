/*
 * Checks how TypeName reads the suffixes on a type name, using tables of inputs and expected
 * results. fundamental_type removes one outer suffix and innermost_type removes all of them. The
 * is_* predicates, without_extension and builtin_type_index judge the text exactly as it is
 * written.
 */
#include <gtest/gtest.h>

#include "abi/typename.hpp"

namespace quor {
namespace {

TEST(TypeName, FundamentalType) {
    // Each pair is an input and its expected fundamental type. Only one outer suffix is removed,
    // so "a[]?[]" keeps "a[]?". A "$" is left alone. An input that is only a suffix, such as "[]"
    // or "?", gives empty text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"int8[]", "int8"}, {"int8[12]", "int8"}, {"int8?", "int8"},   {"int8", "int8"},
        {"int8$", "int8$"}, {"[]", ""},           {"x[3]y", "x"},      {"int8[]?", "int8[]"},
        {"a[]?[]", "a[]?"}, {"?", ""},            {"name[][]", "name[]"}, {"]", "]"},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(TypeName(text).fundamental_type().text(), expected) << text;
}

TEST(TypeName, InnermostTypeStripsEverySuffix) {
    // The suffix stripping repeats until no [], [N] or ? is left, but the third case shows that a
    // "$" survives it.
    EXPECT_EQ(TypeName("int8[]?[]").innermost_type().text(), "int8");
    EXPECT_EQ(TypeName("int8[3]?").innermost_type().text(), "int8");
    EXPECT_EQ(TypeName("int8$?").innermost_type().text(), "int8$");
}

TEST(TypeName, IsSizedArray) {
    // A bracket pair holding only decimal digits makes the result true, and leading zeros are
    // allowed. The outermost bracket pair decides, so "a[1][]" is false while "a[][2]" and even
    // "x[3]y" are true. Signs, spaces, letters and unmatched brackets give false.
    const std::pair<std::string_view, bool> cases[] = {
        {"a[0]", true},  {"a[007]", true}, {"x[3]y", true}, {"a[]", false},  {"a[3", false},
        {"a3]", false},  {"a]3[", false},  {"x[a]", false}, {"x[-1]", false}, {"x[ 3]", false},
        {"a[1][]", false}, {"a[][2]", true}, {"", false},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(TypeName(text).is_sized_array(), expected) << text;
}

TEST(TypeName, SuffixTests) {
    EXPECT_TRUE(TypeName("uint8[]").is_array());
    // A lone "[" is not an array, while "[]" with an empty base still is.
    EXPECT_FALSE(TypeName("[").is_array());
    EXPECT_TRUE(TypeName("[]").is_array());
    EXPECT_TRUE(TypeName("name?").is_optional());
    EXPECT_TRUE(TypeName("asset$").is_extension());
    // Only the outer suffix is tested, so an optional extension is not an extension, and
    // without_extension drops just one "$".
    EXPECT_FALSE(TypeName("asset$?").is_extension());
    EXPECT_EQ(without_extension("a$$"), "a$");
    EXPECT_EQ(without_extension("a"), "a");
}

TEST(TypeName, TextAndJson) {
    EXPECT_EQ(std::format("{}", TypeName("uint8[]")), "uint8[]");
    EXPECT_EQ(TypeName("shape").to_json(), Json("shape"));
}

TEST(TypeName, BuiltinNames) {
    // Builtin names match only exactly and with case, and the result is their position in the
    // builtin list. Padding, decorations and names outside the list give no value.
    EXPECT_EQ(builtin_type_index("bool"), 0u);
    EXPECT_EQ(builtin_type_index("extended_asset"), 31u);
    EXPECT_EQ(builtin_type_index("block_timestamp_type"), 20u);
    for (std::string_view text : {"UINT64", "uint64 ", "float", "", "uint8[]", "int"})
        EXPECT_FALSE(builtin_type_index(text)) << text;
}

}  // namespace
}  // namespace quor
