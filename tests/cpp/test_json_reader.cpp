/*
 * Checks the fast JSON reader against the library reader. On every text the fast one may give up,
 * but when it returns a value, that value must match the library's in kind and content at every
 * level. The inputs are fixed edge cases and 20000 random strings of tokens. parse_json is then
 * checked to pass on the library's error wording and to keep member order.
 */
#include <gtest/gtest.h>

#include <random>

#include "json_reader.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

// True when both values have the same kinds everywhere and the same content
// (stricter than ==, which takes 1 and 1.0 as equal).
bool same(JsonView a, JsonView b) {
    // A kind mismatch ends the comparison first, so 1 and 1.0 differ here even though == treats
    // them as equal.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JsonKind::Null: return true;
        case JsonKind::Bool: return a.as_bool() == b.as_bool();
        case JsonKind::Unsigned: return a.as_unsigned() == b.as_unsigned();
        case JsonKind::Signed: return a.as_signed() == b.as_signed();
        case JsonKind::Double: return a.as_double() == b.as_double();
        case JsonKind::String: return a.as_string() == b.as_string();
        case JsonKind::Array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        }
        case JsonKind::Object: {
            if (a.size() != b.size()) return false;
            // Members are compared by position, so the same pairs in another order, or duplicate
            // keys kept differently, count as different.
            auto members = b.members();
            std::size_t i = 0;
            for (auto [key, value] : a.members()) {
                if (key != members[i].key || !same(value, members[i].value)) return false;
                ++i;
            }
            return true;
        }
    }
    // Reached only if the kind is none of the enumerators handled above.
    return false;
}

// The fast reader either gives up or agrees exactly with the library.
void expect_agrees(std::string_view text) {
    auto fast = detail::read_json_fast(text);
    auto library = detail::read_json_by_library(text);
    // When the fast reader gives up, nothing is checked: the library may accept or refuse the
    // text.
    if (fast) {
        // A failing ASSERT returns from this helper only, so the calling loop goes on with the
        // next text.
        ASSERT_TRUE(library.has_value()) << text;
        EXPECT_TRUE(same(*fast, *library)) << text << " fast=" << to_compact_json(*fast)
                                           << " library=" << to_compact_json(*library);
    }
}

TEST(JsonReader, AgreesWithTheLibraryOrGivesUp) {
    const char* texts[] = {
        "", " ", "0", "-0", "1", "-1", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1.5", "-2.5e3", "1e400", "1E-5", "0.1",
        "01", "1.", ".5", "-", "+1", "1e", "true", "false", "null", "tru", "nul", "\"a\"",
        "\"\\u0041\"", "\"\\n\\t\\\"\\\\\\/\"", "\"\xc3\xa9\"", "\"\xff\"", "\"a\x01\"", "\"\\x\"",
        "[]", "[1,2,]", "[1 2]", "{}", "{\"a\":1,\"a\":2,\"b\":3}", "{\"a\" 1}", "{\"a\":1,}",
        "{1:2}", " {\"from\":\"alice\",\"to\":\"bob\",\"quantity\":\"1.0000 EOS\",\"memo\":\"hi\"} ",
        "\xef\xbb\xbf{}", "[[[[[[[[]]]]]]]]", "{\"a\":[{\"b\":null}]} x", "\"unterminated",
    };
    for (const char* t : texts) expect_agrees(t);
}

TEST(JsonReader, RandomTextsAgree) {
    const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"k\"", "\"v\\n\"", "1", "-2",
                                  "3.5", "true", "null", " ", "\"\xc3\"", "1e9", "0"};
    // The fixed seed makes the 20000 texts the same on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Each text joins 1 to 12 pieces, which gives both valid fragments and broken mixes such
        // as "\"k\"," or "\"\xc3\"".
        int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        expect_agrees(text);
    }
}

TEST(JsonReader, ParseJsonKeepsTheLibrarysMessages) {
    EXPECT_EQ(parse_json("{\"a\":1").error().message(),
              "parse error at line 1, column 7: syntax error while parsing object - unexpected end "
              "of input; expected '}'");
    // The round trip keeps "b" before "a", which shows that objects keep the text's member order
    // and are not sorted.
    EXPECT_EQ(to_compact_json(parse_json(R"({"b":[1,-2,3.5],"a":"x"})").value()), R"({"b":[1,-2,3.5],"a":"x"})");
}

}  // namespace
}  // namespace quor
