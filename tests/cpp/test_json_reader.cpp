#include <gtest/gtest.h>

#include <random>

#include "json_reader.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

// True when both values have the same kinds everywhere and the same content.
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        auto ib = b.begin();
        for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// The fast reader either gives up or agrees exactly with the library.
void expect_agrees(std::string_view text) {
    auto fast = detail::read_json_fast(text);
    Json library;
    bool library_ok = true;
    try {
        library = Json::parse(text);
    } catch (const nlohmann::json::exception&) {
        library_ok = false;
    }
    if (fast) {
        ASSERT_TRUE(library_ok) << text;
        EXPECT_TRUE(same(*fast, library)) << text << " fast=" << fast->dump() << " library=" << library.dump();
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
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        expect_agrees(text);
    }
}

TEST(JsonReader, ParseJsonKeepsTheLibrarysMessages) {
    EXPECT_EQ(parse_json("{\"a\":1").error().message(),
              "parse error at line 1, column 7: syntax error while parsing object - unexpected end "
              "of input; expected '}'");
    EXPECT_EQ(parse_json(R"({"b":[1,-2,3.5],"a":"x"})").value().dump(), R"({"b":[1,-2,3.5],"a":"x"})");
}

}  // namespace
}  // namespace quor
