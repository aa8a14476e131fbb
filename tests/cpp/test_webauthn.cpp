/*
 * Tests WebAuthn public keys and signatures through their PUB_WA_ and SIG_WA_ texts, their binary
 * form, and their decoding as action-data values. The binary form is a type byte, then the key or
 * signature, then a tail of extra fields. Golden values are checked both ways and against every
 * truncated binary prefix, and malformed texts and ill-formed tails must be refused with fixed
 * messages. WebAuthn private keys abort as unsupported.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "abort.hpp"
#include "hash.hpp"
#include "test_support.hpp"
#include "types/antelopevalue.hpp"
#include "types/crypto.hpp"

namespace quor {
namespace {

using test::full;
using test::hex_of;
using test::unhex;

// A P-256 key 02 01..20, user presence 1, relying party "example.com".
const std::string kKeyText = "PUB_WA_2S4Wg77pbLXtidU1LPNUVuntRiRkBcidyzxkX3KERKWrawgrGm6nZb17EFh3WSmoEe2L";
const std::string kKeyHex =
    "02" "020102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20" "01" "0b6578616d706c652e636f6d";
// A signature 1f 00..3f, authenticator data 00..24 and a client data JSON.
const std::string kSigText =
    "SIG_WA_FqPqYdB9dxnaa7BaGTpXFPXGHve537F4zuSV9Vc2UN93phFU4ky86vzomKjnZqHp5LGTFoL5p7RbZ6VuiuLXcfDuSDT4EhWJ"
    "xCFJ3au1YvP6zeWhEAAg3EZSxZPtVCXzZyAHaj4CykDfgVtQdba4cHRgzRPxFXFM86K1WB7TQjot6uDbu3VandUwnPoA3HzsJoFLvGB"
    "i4CsCno4EeqHmZFngPEaUpTyTdWWvUnvF2P1axmsUJSuUdQS";
const std::string kSigHex =
    "02" "1f000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
    "303132333435363738393a3b3c3d3e3f" "25000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021"
    "222324" "497b2274797065223a22776562617574686e2e676574222c226368616c6c656e6765223a2241414141222c226f72"
    "6967696e223a2268747470733a2f2f6578616d706c652e636f6d227d";

// Runs one golden pair through text parsing, printing, JSON and binary reading, and requires each
// path to reproduce the same text and bytes. tail_size counts the bytes after the key or
// signature.
template <class T>
void check_golden(const std::string& text, const std::string& hex, std::size_t tail_size) {
    auto parsed = T::new_(text);
    ASSERT_TRUE(parsed) << full(parsed);
    EXPECT_EQ(parsed->key_type(), KeyType::WebAuthn);
    EXPECT_EQ(parsed->tail().size(), tail_size);
    EXPECT_EQ(hex_of(*parsed), hex);
    EXPECT_EQ(parsed->to_string(), text);
    EXPECT_EQ(parsed->to_json(), Json(text));

    ByteStream in(unhex(hex));
    auto read = T::from_bin(in);
    ASSERT_TRUE(read) << full(read);
    EXPECT_TRUE(in.leftover().empty());
    EXPECT_EQ(*read, *parsed);
    EXPECT_EQ(read->to_string(), text);

    // Every shorter input fails with the stream's error and reads nothing.
    for (std::size_t n = 0; n + 2 <= hex.size(); n += 2) {
        // n counts hex characters, two per byte, so the loop tries each strict prefix from empty
        // up to one byte short.
        ByteStream cut(unhex(std::string_view(hex).substr(0, n)));
        auto r = T::from_bin(cut);
        ASSERT_FALSE(r) << n;
        EXPECT_TRUE(full(r).starts_with("stream error: stream ended")) << full(r);
    }
}

TEST(WebAuthn, PublicKeyTextAndBinary) { check_golden<PublicKey>(kKeyText, kKeyHex, 13); }
// The key's tail is a presence byte, a length byte and 11 id bytes, 13 in all. The signature's
// tail is a length byte with 37 authenticator bytes plus a length byte with 73 client-data bytes,
// giving 38 + 74.
TEST(WebAuthn, SignatureTextAndBinary) { check_golden<Signature>(kSigText, kSigHex, 38 + 74); }

TEST(WebAuthn, ValuesOfActionDataDecodeToTheirText) {
    for (auto [type, text, hex] : {std::tuple{AntelopeType::PublicKey, kKeyText, kKeyHex},
                                   std::tuple{AntelopeType::Signature, kSigText, kSigHex}}) {
        // The extra ff byte checks that decoding stops at the value's end and leaves that byte
        // unread.
        ByteStream in(unhex(hex + "ff"));
        auto value = AntelopeValue::from_bin(type, in);
        ASSERT_TRUE(value) << full(value);
        EXPECT_EQ(in.leftover().size(), 1u);
        EXPECT_EQ(value->to_variant(), Json(text));
        auto back = AntelopeValue::from_variant(type, Json(text));
        ASSERT_TRUE(back) << full(back);
        EXPECT_EQ(hex_of(*back), hex);
    }
    // The same bytes with another tail are another value.
    auto a = PublicKey::new_(kKeyText).value();
    std::string other = kKeyHex;
    // Changing the last hex digit changes the last byte of the relying party id, and the keys must
    // then differ, so equality covers the tail.
    other[other.size() - 1] = 'e';
    ByteStream in(unhex(other));
    EXPECT_NE(PublicKey::from_bin(in).value(), a);
}

TEST(WebAuthn, MalformedTexts) {
    // A truncated text fails the checksum, and '0' lies outside the base58 alphabet. An empty body
    // is too short to hold a checksum, and a text over 2048 characters is refused by its length.
    const std::pair<std::string, std::string> cases[] = {
        // The checksum covers the tag.
        {"PUB_WA_" + kKeyText.substr(7, 20), "Hashes don't match"},
        {"PUB_WA_0abc", "error while decoding base58 data: provided string contained invalid character '0' at byte 0"},
        {"PUB_WA_", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"},
        {"PUB_WA_" + std::string(2049, '2'),
         "invalid WebAuthn public key: the text is longer than 2048 characters"},
    };
    for (const auto& [text, message] : cases) {
        auto r = PublicKey::new_(text);
        ASSERT_FALSE(r) << text;
        // Only the start of each message is fixed.
        EXPECT_TRUE(full(r).starts_with(message)) << full(r);
    }
}

TEST(WebAuthn, TailsThatDoNotFitAreRefused) {
    // Bodies with a valid "WA" checksum over too few bytes, or over a tail
    // that is not one user-presence byte and one relying party id.
    auto body = [](const std::string& hex) {
        // Builds a body the checksum check accepts: the first four bytes of RIPEMD-160 over the
        // payload followed by "WA" are appended to the payload, and the result is base58-encoded.
        std::vector<std::uint8_t> payload = unhex(hex);
        std::vector<std::uint8_t> buf(payload);
        buf.push_back('W');
        buf.push_back('A');
        auto digest = ripemd160(buf);
        payload.insert(payload.end(), digest.begin(), digest.begin() + 4);
        return base58::encode(payload);
    };
    // Drops the leading type byte and keeps the 33 key bytes as 66 hex characters.
    const std::string key = kKeyHex.substr(2, 66);
    // The cases cut the key to 32 bytes, give no tail at all, give an id length of 5 followed by
    // only one byte, and leave an extra byte after an empty id.
    const std::pair<std::string, std::string> cases[] = {
        {"PUB_WA_" + body(key.substr(0, 64)), "invalid WebAuthn public key: needs at least 33 bytes but has 32"},
        {"PUB_WA_" + body(key),
         "invalid WebAuthn public key: the bytes after the key are no user-presence byte and relying party id"},
        {"PUB_WA_" + body(key + "01" "05" "61"),
         "invalid WebAuthn public key: the bytes after the key are no user-presence byte and relying party id"},
        {"PUB_WA_" + body(key + "01" "00" "00"),
         "invalid WebAuthn public key: the bytes after the key are no user-presence byte and relying party id"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(full(PublicKey::new_(text)), message) << text;
    // A key without a relying party id is a key.
    auto empty_id = PublicKey::new_("PUB_WA_" + body(key + "00" "00"));
    ASSERT_TRUE(empty_id) << full(empty_id);
    EXPECT_EQ(hex_of(*empty_id), "02" + key + "0000");
}

TEST(WebAuthn, PrivateKeysAndSigningStayUnsupported) {
    // Parsing a WebAuthn private key text throws Abort rather than returning an error.
    try {
        (void)PrivateKey::new_("PVT_WA_abc");
        ADD_FAILURE() << "no stop";
    } catch (const Abort& e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    // A type byte 02 and 32 bytes of 0x11 read as a private key without complaint; only printing
    // it aborts.
    ByteStream in(unhex("02" + std::string(64, '1')));
    auto key = PrivateKey::from_bin(in).value();
    try {
        (void)key.to_string();
        ADD_FAILURE() << "no stop";
    } catch (const Abort& e) {
        EXPECT_STREQ(e.what(), "not implemented: unsupported key type: WebAuthn");
    }
}

}  // namespace
}  // namespace quor
