#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quor
