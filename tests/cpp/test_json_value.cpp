#include <gtest/gtest.h>

#include <limits>

#include "json.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

TEST(JsonValue, NumbersKeepTheKindTheyAreMadeFrom) {
    struct Case {
        Json value;
        JsonKind kind;
        const char* text;
    };
    const Case cases[] = {
        {Json(std::uint8_t{7}), JsonKind::Unsigned, "7"},
        {Json(18446744073709551615ull), JsonKind::Unsigned, "18446744073709551615"},
        {Json(-1), JsonKind::Signed, "-1"},
        {Json(std::int64_t{5}), JsonKind::Signed, "5"},
        {Json(1.5), JsonKind::Double, "1.5"},
        {Json(true), JsonKind::Bool, "true"},
        {Json(nullptr), JsonKind::Null, "null"},
        {Json("a\"b\n"), JsonKind::String, R"("a\"b\n")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind) << c.text;
        EXPECT_EQ(to_compact_json(c.value), c.text);
    }
    // Equality compares numbers by value across kinds, like the library.
    EXPECT_EQ(Json(std::int64_t{5}), Json(std::uint64_t{5}));
    EXPECT_NE(Json(-1), Json(std::uint64_t{1}));
}

TEST(JsonValue, ObjectsKeepOrderAndSetMemberReplacesInPlace) {
    Json object = Json::object();
    object.add_member("b", 1u);
    object.add_member("a", Json::array({Json("x"), Json(2u)}));
    object.set_member("b", "replaced");
    object.set_member("c", nullptr);
    EXPECT_EQ(to_compact_json(object), R"({"b":"replaced","a":["x",2],"c":null})");
    EXPECT_EQ(object.size(), 3u);
    EXPECT_EQ(object.members()[1].key, "a");
    EXPECT_EQ(object.find("a")->elements().size(), 2u);
    EXPECT_FALSE(object.find("z").has_value());
    EXPECT_TRUE(object.member_or_null("z").is_null());
    // Not an object: lookups find nothing, ranges are empty.
    const Json text("b");
    EXPECT_TRUE(text.member_or_null("b").is_null());
    EXPECT_EQ(text.members().size(), 0u);
    EXPECT_EQ(text.elements().size(), 0u);

    // A view reads the same value; a copy made from it is independent.
    JsonView view = object;
    Json copy(view.find("a").value());
    copy.push_back(3u);
    EXPECT_EQ(to_compact_json(copy), R"(["x",2,3])");
    EXPECT_EQ(object.find("a")->size(), 2u);
}

// The text written is the JSON library's own form, byte for byte: messages,
// logs and stored documents keep their shape.
TEST(JsonValue, TextHasTheLibrarysForm) {
    struct Case {
        Json value;
        const char* compact;
    };
    const Case cases[] = {
        {Json(1.0), "1.0"},
        {Json(1e100), "1e+100"},
        {Json(-0.0), "-0.0"},
        {Json(1e-5), "1e-05"},
        {Json(123456789012345678.0), "1.2345678901234568e+17"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Json(-std::numeric_limits<double>::infinity()), "null"},
        {Json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {Json(std::string("\x01\x1f\x7f/\t\"\\\b\f\r\n")), "\"\\u0001\\u001f\x7f/\\t\\\"\\\\\\b\\f\\r\\n\""},
        {Json("\xc3\xa9"), "\"\xc3\xa9\""},
        // Invalid UTF-8 is replaced by U+FFFD, a truncated sequence too.
        {Json("a\xff" "b\xc3"), "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_compact_json(c.value), c.compact);

    Json nested = parse_json(R"({"a":[1,{}],"b":{},"c":[],"d\n":"x"})").value();
    EXPECT_EQ(to_compact_json(nested), R"({"a":[1,{}],"b":{},"c":[],"d\n":"x"})");
    EXPECT_EQ(to_indented_json(nested),
              "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\\n\": \"x\"\n}");
}

// Values nest as deep as memory allows when built in code; releasing them
// must not recurse once per level.
TEST(JsonValue, DeepValuesAreReleasedWithoutDeepRecursion) {
    Json value = Json::array();
    for (int i = 0; i < 1'000'000; ++i) {
        Json outer = (i % 2) ? Json::array() : Json::object();
        if (outer.is_array())
            outer.push_back(std::move(value));
        else
            outer.add_member("k", std::move(value));
        value = std::move(outer);
    }
    EXPECT_EQ(value.size(), 1u);
    value = nullptr;
    EXPECT_TRUE(value.is_null());
}

// Text nesting is bounded: copies, comparisons and writing recurse per level.
TEST(JsonValue, TextNestingIsBounded) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto ok = parse_json(nested(512));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(to_compact_json(*ok), nested(512));
    auto refused = parse_json(nested(513));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "JSON nesting depth exceeds 512");
    // The library's reader, used for text the fast one leaves, keeps a
    // repeated key at its first position with the last value.
    EXPECT_EQ(to_compact_json(parse_json(R"({"a":1,"b":"\u0041","a":[2]})").value()),
              R"({"a":[2],"b":"A"})");
}

}  // namespace
}  // namespace quor
