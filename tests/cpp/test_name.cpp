/*
 * Tests how names pack into 64-bit values: parsing with Name::new_, printing with to_string and
 * write_text, and the binary form written and read through ByteStream. Conformance vectors from
 * JSON files fix which texts are accepted and which are refused. Loops over every character
 * position and over random values check that printing and parsing invert each other. Every refused
 * text must report either TooLong or InvalidNormalization, and the latter carries the normalized
 * text.
 */
#include <gtest/gtest.h>

#include <random>

#include "alloc_counter.hpp"
#include "test_support.hpp"
#include "types/name.hpp"

namespace quor {
namespace {

TEST(Name, ConformanceVectorsPackPrintAndEncode) {
    const Json vectors = test::load_data("names.json");
    for (JsonView v : vectors.elements()) {
        const std::string text = test::string_at(v, "text");
        SCOPED_TRACE(text);
        auto name = Name::new_(text);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->value(), std::stoull(test::string_at(v, "value")));
        EXPECT_EQ(name->to_string(), text);
        ByteStream out;
        name->to_bin(out);
        EXPECT_EQ(to_hex(out.data()), test::string_at(v, "hex"));
        ByteStream in(test::unhex(test::string_at(v, "hex")));
        EXPECT_EQ(Name::from_bin(in).value(), *name);
    }
}

TEST(Name, ConformanceVectorsOfRefusedTexts) {
    const Json vectors = test::load_data("invalid_names.json");
    for (JsonView v : vectors.elements()) {
        const std::string text = test::string_at(v, "text");
        SCOPED_TRACE(text);
        auto name = Name::new_(text);
        ASSERT_FALSE(name.has_value());
        if (test::string_at(v, "case") == "TooLong") {
            ASSERT_TRUE(name.error().is<invalid_name::TooLong>());
            EXPECT_EQ(name.error().message(),
                      "Name is longer than 13 characters: \"" + text + "\"");
        } else {
            const auto* e = name.error().get<invalid_name::InvalidNormalization>();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->normalized, test::string_at(v, "normalized"));
            EXPECT_EQ(name.error().message(),
                      "Name not properly normalized (given name: \"" + text +
                          "\", normalized: \"" + test::string_at(v, "normalized") + "\")");
        }
    }
}

TEST(Name, EdgeCases) {
    struct Case {
        std::string text;
        std::string normalized;  // empty with ok: accepted
        bool ok;
    };
    // The refused cases show the normalization rules. A character outside the alphabet becomes
    // '.', as "Alice" gives ".lice". Trailing dots are dropped, as "a0" gives "a". The 13th
    // character keeps only its first 16 choices, so 'z' there becomes 'j'. Twelve bytes of
    // non-alphabet characters therefore normalize to the empty text while staying within the
    // length limit.
    const Case cases[] = {
        {"", "", true},
        {".a", "", true},
        {"a.b", "", true},
        {"aaaaaaaaaaaaa", "", true},
        {".", "", false},
        {"a.", "a", false},
        {"Alice", ".lice", false},
        {"a0", "a", false},
        {"a-b", "a.b", false},
        {"a_b", "a.b", false},
        {"zzzzzzzzzzzzz", "zzzzzzzzzzzzj", false},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "", false},  // six 2-byte characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto name = Name::new_(c.text);
        EXPECT_EQ(name.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(name->to_string(), c.text);
        } else {
            ASSERT_TRUE(name.error().is<invalid_name::InvalidNormalization>());
            EXPECT_EQ(name.error().get<invalid_name::InvalidNormalization>()->normalized,
                      c.normalized);
        }
    }
    // 14 bytes are too long whatever the characters, also seven 2-byte characters.
    EXPECT_TRUE(Name::new_("aaaaaaaaaaaaaa").error().is<invalid_name::TooLong>());
    EXPECT_TRUE(Name::new_("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
                    .error()
                    .is<invalid_name::TooLong>());
}

TEST(Name, KnownValueAndBinaryForm) {
    Name eosio = Name::new_("eosio").value();
    EXPECT_EQ(eosio.value(), 0x5530EA0000000000ull);
    ByteStream s;
    eosio.to_bin(s);
    // The binary form is the value's eight bytes in little-endian order, so 0x5530EA0000000000 is
    // written as 0000000000ea3055.
    EXPECT_EQ(to_hex(s.data()), "0000000000ea3055");
    // Zero prints as the empty text. With all bits set, all 13 positions are filled, and the last
    // one can only reach 'j'.
    EXPECT_EQ(Name(0).to_string(), "");
    std::string max = Name(~0ull).to_string();
    EXPECT_EQ(max.size(), 13u);
    EXPECT_EQ(max.back(), 'j');
}

TEST(Name, EveryCharacterInEveryPosition) {
    const std::string alphabet = ".12345abcdefghijklmnopqrstuvwxyz";
    for (std::size_t pos = 0; pos < 13; ++pos) {
        for (char c : alphabet) {
            std::string text(pos + 1, 'a');
            text[pos] = c;
            // The text ends at pos, so a '.' there is a trailing dot and must be refused.
            bool canonical = c != '.' || pos + 1 < text.size();
            // The 13th position holds only the 4 bits left after 12 five-bit symbols. Only the
            // first 16 symbols of the alphabet, '.' through 'j', are canonical there.
            if (pos == 12) canonical = canonical && alphabet.find(c) < 16;
            auto name = Name::new_(text);
            EXPECT_EQ(name.has_value(), canonical) << text;
            if (name) {
                EXPECT_EQ(name->to_string(), text);
            }
        }
    }
}

TEST(Name, EveryValuePrintsAndParsesBack) {
    // The fixed seed gives the same 20000 values on every run. Each must print to a text that
    // parses back to the same value and that is_normalized accepts for it.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t v = rng();
        Name n(v);
        std::string text = n.to_string();
        EXPECT_EQ(Name::new_(text).value(), n) << text;
        EXPECT_TRUE(n == text);
        EXPECT_TRUE(is_normalized(text, v));
    }
}

TEST(Name, EqualityWithTextDoesNotPack) {
    Name alice = Name::new_("alice").value();
    // Comparison with text uses the exact printed form, so a trailing-dot variant or a different
    // case compares unequal.
    EXPECT_TRUE(alice == std::string_view("alice"));
    EXPECT_FALSE(alice == std::string_view("alice."));
    EXPECT_FALSE(alice == std::string_view("Alice"));
    EXPECT_FALSE(Name::new_("alice.").has_value());
}

TEST(Name, PackingAndPrintingDoNotAllocate) {
    // The counter must see no allocation across packing, writing into the fixed buffer and
    // comparing with text. The string checks on buf run only after count() is read, so they cannot
    // add to it.
    test::AllocationCounter counter;
    auto name = Name::new_("eosio.token");
    char buf[kNameMaxLength];
    std::size_t len = name->write_text(buf);
    bool equal = *name == std::string_view("eosio.token");
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(std::string_view(buf, len), "eosio.token");
    EXPECT_TRUE(equal);
}

}  // namespace
}  // namespace quor
