// ABI::encode and ABI::decode over whole values, the path to a failing
// field, and the action types an ABI declares.
#include <gtest/gtest.h>

#include <string>

#include "abi/abi.hpp"
#include "abi/field_path.hpp"
#include "abi/registry.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

using test::json_of;
using test::unhex;

const ABI& shapes() {
    // The ABI is compiled once on first call and shared by every test here. ext ends in a binary
    // extension, and top inherits items and grid from mid.
    static const ABI abi = ABI::from_str(R"({
      "version": "eosio::abi/1.2",
      "structs": [
        {"name": "ext", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"}]},
        {"name": "leaf", "base": "", "fields": [{"name": "n", "type": "name"}, {"name": "k", "type": "uint16"}]},
        {"name": "mid", "base": "", "fields": [{"name": "items", "type": "leaf[]"}, {"name": "grid", "type": "leaf[2]?"}]},
        {"name": "top", "base": "mid", "fields": [{"name": "v", "type": "pick"}, {"name": "tail", "type": "uint8"}]}
      ],
      "variants": [{"name": "pick", "types": ["uint8", "leaf"]}],
      "actions": [{"name": "doit", "type": "top"}, {"name": "ext", "type": "ext"}]
    })").value();
    return abi;
}

TEST(ABIWholeValues, EncodeAndDecodeTheWholeInput) {
    const ABI& abi = shapes();
    auto bytes = abi.encode("ext", json_of(R"({"a": 1, "b": 2})"));
    ASSERT_TRUE(bytes);
    // Each uint8 takes one byte, so a=1 and b=2 encode as 0102.
    EXPECT_EQ(to_hex(bytes->data), "0102");
    EXPECT_EQ(abi.decode("ext", bytes->data).value(), json_of(R"({"a": 1, "b": 2})"));
    // A trailing binary extension takes what is there.
    EXPECT_EQ(abi.decode("ext", unhex("01")).value(), json_of(R"({"a": 1})"));

    // Decoding one uint8 from three bytes leaves two unread, and the decode fails on them instead
    // of ignoring them.
    auto left = abi.decode("uint8", unhex("010203"));
    ASSERT_FALSE(left);
    EXPECT_TRUE(left.error().is<abi_error::LeftOver>());
    EXPECT_EQ(full_error_message(left.error()), "2 bytes left over after decoding uint8");

    // 300 does not fit in a uint8.
    auto failed = abi.encode("uint8", json_of("300"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<abi_error::VariantConversionError>());
}

TEST(ABIWholeValues, ActionTypes) {
    const ABI& abi = shapes();
    // action_type points to the declared type text, or is nullptr for an action that the ABI
    // lacks.
    ASSERT_NE(abi.action_type(Name::new_("doit").value()), nullptr);
    EXPECT_EQ(*abi.action_type(Name::new_("doit").value()), "top");
    EXPECT_EQ(abi.action_type(Name::new_("nothing").value()), nullptr);
}

struct PathCase {
    const char* type;
    const char* json;  // encoded; or nullptr to decode `hex`
    const char* hex;
    const char* path;  // "" when the failure names no inner field
};

TEST(ABIFieldPath, NamesTheFailingField) {
    // The path starts with the requested type, then lists fields and indexes from outer to inner.
    // "B" is not a valid name character. 70000 overflows the uint16 inside the optional sized
    // array. A leaf missing k inside the variant is reported at the variant. -1 does not fit a
    // uint8, and 256 is item 2 of uint8[]. A non-object value or an unknown type leaves the path
    // empty.
    const PathCase cases[] = {
        {"top", R"({"items": [{"n": "a", "k": 1}, {"n": "B", "k": 1}], "v": ["uint8", 1], "tail": 1})", nullptr,
         "top.items[1].n"},
        {"top", R"({"items": [], "grid": [{"n": "a", "k": 1}, {"n": "b", "k": 70000}], "v": ["uint8", 1], "tail": 1})",
         nullptr, "top.grid[1].k"},
        {"top", R"({"items": [], "v": ["leaf", {"n": "a"}], "tail": 1})", nullptr, "top.v"},
        {"top", R"({"items": [], "v": ["uint8", 1], "tail": -1})", nullptr, "top.tail"},
        {"uint8[]", "[1, 2, 256]", nullptr, "uint8[][2]"},
        {"top", "5", nullptr, ""},
        {"nope", "5", nullptr, ""},
        // Decoding: a name cut short in the second item, a leaf in the
        // variant that ends before its field k (the struct names the field
        // itself) or inside it, an array count that cannot be read.
        {"top", nullptr, "02" "0000000000000000" "0100" "00000000", "top.items[1].n"},
        {"top", nullptr, "00" "00" "01" "0000000000000000", "top.v"},
        {"top", nullptr, "00" "00" "01" "0000000000000000" "01", "top.v.k"},
        {"top", nullptr, "ffffffffff", "top.items"},
        {"ext", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        abi::FieldPath path;
        bool failed;
        if (c.json) {
            // The path is filled only when encoding or decoding fails.
            failed = !shapes().encode(c.type, json_of(c.json), &path);
        } else {
            failed = !shapes().decode(c.type, unhex(c.hex), &path);
        }
        EXPECT_TRUE(failed) << c.type << " " << (c.json ? c.json : c.hex);
        // An empty path is compared as "". Otherwise text() puts the type name in front of the
        // segments.
        EXPECT_EQ(path.empty() ? "" : path.text(c.type), c.path) << (c.json ? c.json : c.hex);
    }
}

TEST(ABIFieldPath, StaysEmptyOnSuccessAndTextJoinsSegments) {
    abi::FieldPath path;
    // A successful encode leaves the path empty.
    ASSERT_TRUE(shapes().encode("top", json_of(R"({"items": [], "v": ["uint8", 1], "tail": 1})"), &path));
    EXPECT_TRUE(path.empty());
    // Added innermost first.
    path.add_field("key");
    path.add_index(2);
    path.add_field("keys");
    path.add_field("auth");
    EXPECT_EQ(path.text("updateauth"), "updateauth.auth.keys[2].key");
    // After clear, text() gives just the type name.
    path.clear();
    EXPECT_EQ(path.text("x"), "x");
}

TEST(ABIFieldPath, UnderTheBuiltInABIs) {
    // get_abi gives the built-in ABI for the eosio account. The third key is invalid, so the path
    // points at keys[2] under auth.
    auto eosio = get_abi("eosio").value();
    const std::string key = "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M";
    const Json args = json_of(R"({"account": "alice", "permission": "owner", "parent": "", "auth": {
        "threshold": 1, "keys": [{"key": ")" + key + R"(", "weight": 1}, {"key": ")" + key +
                              R"(", "weight": 1}, {"key": "PUB_K1_x", "weight": 1}],
        "accounts": [], "waits": []}})");
    abi::FieldPath path;
    auto r = eosio->encode("updateauth", args, &path);
    ASSERT_FALSE(r);
    EXPECT_EQ(path.text("updateauth"), "updateauth.auth.keys[2].key");
}

}  // namespace
}  // namespace quor
