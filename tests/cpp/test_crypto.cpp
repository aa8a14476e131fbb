/*
 * Tests the hash functions, the Base58 codec and the key, private key and signature types. Hashes
 * are checked against known digests and incremental use. Base58 is checked against a plain
 * digit-by-digit encoder and for its rejection messages. Keys and signatures are parsed from
 * prefixed, legacy and WIF text using JSON vector files, and their binary form is read with its
 * leading key-type index byte. The helpers body_of and wif_of build encoded text by hand, so a
 * checksum can be made right, wrong or absent on purpose, and the error tables then fix which
 * check fires first. parse_ok records a failure but still returns a default value, so the
 * remaining checks in a loop still run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "abiserializable.hpp"
#include "abort.hpp"
#include "hash.hpp"
#include "test_support.hpp"
#include "types/base58.hpp"
#include "types/crypto.hpp"

namespace quor {
namespace {

using test::load_data;
using test::unhex;

// Checks at compile time that all three crypto types meet the serialization concept the binary
// round trips depend on.
static_assert(ABISerializable<PublicKey> && ABISerializable<PrivateKey> && ABISerializable<Signature>);

// Writes the value's binary form into a fresh stream and returns the hex of every byte written.
std::string hex_of_bin(const auto& value) {
    ByteStream s;
    value.to_bin(s);
    return to_hex(s.data());
}

// On a parse failure this adds a test failure with the full error chain. It then returns a
// default-constructed T, so the later comparisons still run and fail instead of stopping the test.
template <class T>
T parse_ok(const std::string& text) {
    auto value = T::new_(text);
    EXPECT_TRUE(value.has_value()) << text << ": "
                                   << (value ? "" : full_error_message(value.error()));
    return value.value_or(T());
}

// Returns "parsed" on success, so the case tables can mark accepted texts in the same column as
// the error messages.
template <class T>
std::string parse_error(const std::string& text) {
    auto value = T::new_(text);
    if (value) return "parsed";
    return full_error_message(value.error());
}

// Returns the Abort text, or "no stop" when f returns normally; any other exception passes
// through.
std::string abort_message(auto&& f) {
    try {
        f();
    } catch (const Abort& e) {
        return e.what();
    }
    return "no stop";
}

// Base58 text of `payload` followed by its checksum: RIPEMD-160 over the
// payload and `tag`, or `checksum` when given.
std::string body_of(std::vector<std::uint8_t> payload, std::string_view tag,
                    std::optional<std::vector<std::uint8_t>> checksum = std::nullopt) {
    // A given checksum is appended verbatim, and an empty one leaves the payload with no checksum
    // at all. Otherwise the checksum is the first 4 bytes of RIPEMD-160 over the payload plus the
    // tag, and an empty tag gives the untagged legacy checksum.
    std::vector<std::uint8_t> bytes = payload;
    if (checksum) {
        bytes.insert(bytes.end(), checksum->begin(), checksum->end());
    } else {
        std::vector<std::uint8_t> hashed = payload;
        hashed.insert(hashed.end(), tag.begin(), tag.end());
        auto digest = ripemd160(hashed);
        bytes.insert(bytes.end(), digest.begin(), digest.begin() + 4);
    }
    return base58::encode(bytes);
}

// A WIF text: Base58 of version, secret and a 4-byte SHA-256 (single or
// double) checksum.
std::string wif_of(std::uint8_t version, const std::vector<std::uint8_t>& secret, bool double_hash) {
    // The checksum covers the version byte as well as the secret, and only its first 4 bytes are
    // kept.
    std::vector<std::uint8_t> bytes{version};
    bytes.insert(bytes.end(), secret.begin(), secret.end());
    Sha256Digest h = sha256(bytes);
    if (double_hash) h = sha256(h);
    bytes.insert(bytes.end(), h.begin(), h.begin() + 4);
    return base58::encode(bytes);
}

// --- hashes ---------------------------------------------------------------

TEST(Hash, KnownDigests) {
    // Builds bytes from the characters alone, with no terminator, so "" hashes as empty input.
    auto bytes = [](std::string_view s) {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    EXPECT_EQ(to_hex(sha256(bytes(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(sha256(bytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(ripemd160(bytes(""))), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(to_hex(ripemd160(bytes("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Hash, IncrementalSha256EqualsOneShot) {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    Sha256 h;
    std::span<const std::uint8_t> all(data);
    // The chunks of 1, 64 and 235 bytes make one update straddle the 64-byte block boundary.
    // update returns the hasher, so the calls chain, and a hasher that received nothing must
    // finish to the digest of empty input.
    h.update(all.first(1)).update(all.subspan(1, 64)).update(all.subspan(65));
    EXPECT_EQ(h.finish(), sha256(data));
    Sha256 empty;
    EXPECT_EQ(empty.finish(), sha256({}));
}

// --- Base58 ---------------------------------------------------------------

// The number of the bytes written in base 58 one digit at a time: the plain
// algorithm the limb-wise codec must agree with.
std::string naive_base58(const std::vector<std::uint8_t>& bytes) {
    // Digits are kept least significant first. Each byte multiplies the number by 256 and adds
    // itself: carry = b + d*256 stays below 58*256, so int holds it, and any carry left over
    // appends new digits.
    std::vector<std::uint8_t> digits;
    for (std::uint8_t b : bytes) {
        int carry = b;
        for (auto& d : digits) {
            carry += d * 256;
            d = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string out;
    // Leading zero bytes vanish from the number, so each one is written as a '1', stopping at the
    // first non-zero byte.
    for (std::uint8_t b : bytes) {
        if (b != 0) break;
        out += '1';
    }
    // The digits are reversed to most significant first and mapped through the alphabet.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += base58::kAlphabet[*it];
    return out;
}

TEST(Base58, KnownVectorsBothWays) {
    struct Case {
        const char* hex;
        const char* text;
    };
    // The vectors cover empty input, all-zero input and the one-digit boundary: 0x39 is 57 and
    // fits one digit, while 0x3a is 58 and needs two ("21").
    const Case cases[] = {
        {"", ""},
        {"00", "1"},
        {"0000000000", "11111"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"39", "z"},
        {"3a", "21"},
    };
    for (const auto& c : cases) {
        auto bytes = unhex(c.hex);
        EXPECT_EQ(base58::encode(bytes), c.text) << c.hex;
        // decode writes into a caller buffer of kMaxDecodedSize bytes and returns how many bytes
        // it wrote.
        std::uint8_t out[base58::kMaxDecodedSize];
        auto n = base58::decode(c.text, out);
        ASSERT_TRUE(n.has_value()) << c.text;
        EXPECT_EQ(to_hex(std::span(out, *n)), c.hex) << c.text;
    }
}

TEST(Base58, AgreesWithTheDigitWiseAlgorithmOnEveryLength) {
    // The fixed seed makes the runs repeatable. Every length up to kMaxDecodedSize gets 8 rounds,
    // and rounds 1 to 3 replace the random bytes with leading zeros, all 0xff and all zero.
    std::mt19937 rng(58);
    for (std::size_t len = 0; len <= base58::kMaxDecodedSize; ++len) {
        for (int round = 0; round < 8; ++round) {
            std::vector<std::uint8_t> bytes(len);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            // Leading zeros and 0xff runs exercise the carries and the "1"s.
            if (round == 1 && len > 0) std::fill(bytes.begin(), bytes.begin() + len / 3, 0);
            if (round == 2) std::fill(bytes.begin(), bytes.end(), 0xff);
            if (round == 3) std::fill(bytes.begin(), bytes.end(), 0);
            std::string text = base58::encode(bytes);
            ASSERT_EQ(text, naive_base58(bytes)) << to_hex(bytes);
            // Texts longer than kMaxEncodedLength are not decoded, because the decoder refuses
            // over-long input by length.
            ASSERT_LE(text.size(), base58::max_encoded_length(len));
            if (text.size() > base58::kMaxEncodedLength) continue;
            std::uint8_t out[base58::kMaxDecodedSize];
            auto n = base58::decode(text, out);
            ASSERT_TRUE(n.has_value());
            ASSERT_EQ(to_hex(std::span(out, *n)), to_hex(bytes)) << text;
        }
    }
}

TEST(Base58, RejectsCharactersOutsideTheAlphabet) {
    struct Case {
        std::string text;
        const char* message;
    };
    // Offsets count bytes, not characters. Control bytes, quotes and bytes not valid as UTF-8 are
    // escaped, while a valid multi-byte character is shown whole. Characters are checked before
    // length, so 200 'z's followed by '0' reports the '0' rather than the length.
    const Case cases[] = {
        {"0", "provided string contained invalid character '0' at byte 0"},
        {"abO", "provided string contained invalid character 'O' at byte 2"},
        {"1I", "provided string contained invalid character 'I' at byte 1"},
        {"l", "provided string contained invalid character 'l' at byte 0"},
        {"a b", "provided string contained invalid character ' ' at byte 1"},
        {"ab\xc3\xa9z", "provided string contained invalid character '\xc3\xa9' at byte 2"},
        {"a\n", "provided string contained invalid character '\\n' at byte 1"},
        {"a'", "provided string contained invalid character '\\'' at byte 1"},
        {std::string("a\0", 2), "provided string contained invalid character '\\0' at byte 1"},
        {"\xff", "provided string contained invalid character '\\xff' at byte 0"},
        {std::string(129, 'z'),
         "provided string is 129 characters long, more than the 128 a key text can have"},
        // A bad character is reported before the length.
        {std::string(200, 'z') + "0", "provided string contained invalid character '0' at byte 200"},
    };
    for (const auto& c : cases) {
        std::uint8_t out[base58::kMaxDecodedSize];
        auto n = base58::decode(c.text, out);
        ASSERT_FALSE(n.has_value()) << c.text;
        EXPECT_EQ(n.error().message(), c.message);
    }
    std::uint8_t out[base58::kMaxDecodedSize];
    // A text of exactly 128 characters passes the length check.
    EXPECT_TRUE(base58::decode(std::string(128, '1'), out).has_value());
}

// --- vectors --------------------------------------------------------------

TEST(CryptoVectors, PublicKeysParseFromEveryFormToTheSameBytes) {
    // For each vector, the prefixed text must give the listed binary bytes, print back identically
    // and serialize to JSON as the same string. A legacy text must parse to an equal key but print
    // in the prefixed form, and a binary read must consume every byte.
    const Json vectors = load_data("keys.json");
    for (JsonView v : vectors.elements()) {
        auto text = test::string_at(v, "public");
        auto key = parse_ok<PublicKey>(text);
        EXPECT_EQ(hex_of_bin(key), test::string_at(v, "public_hex")) << text;
        EXPECT_EQ(key.to_string(), text);
        EXPECT_EQ(key.to_json(), Json(text));
        // Any type other than "K1" in the vector file is expected to be R1.
        EXPECT_EQ(key.key_type(), test::string_at(v, "type") == "K1" ? KeyType::K1 : KeyType::R1);
        if (v.contains("public_legacy")) {
            auto legacy = parse_ok<PublicKey>(test::string_at(v, "public_legacy"));
            EXPECT_EQ(legacy, key);
            EXPECT_EQ(legacy.to_string(), text);  // printed in the prefixed form only
        }
        ByteStream s(unhex(test::string_at(v, "public_hex")));
        auto read = PublicKey::from_bin(s);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, key);
        EXPECT_TRUE(s.leftover().empty());
    }
}

// Private keys follow the same pattern: prefixed text, an optional WIF form that must parse to an
// equal key, and a binary round trip.
TEST(CryptoVectors, PrivateKeysParseFromEveryFormToTheSameBytes) {
    const Json vectors = load_data("keys.json");
    for (JsonView v : vectors.elements()) {
        auto text = test::string_at(v, "private");
        auto key = parse_ok<PrivateKey>(text);
        EXPECT_EQ(hex_of_bin(key), test::string_at(v, "private_hex")) << text;
        EXPECT_EQ(key.to_string(), text);
        if (v.contains("private_wif")) {
            auto wif = parse_ok<PrivateKey>(test::string_at(v, "private_wif"));
            EXPECT_EQ(wif, key);
            EXPECT_EQ(wif.to_string(), text);
        }
        ByteStream s(unhex(test::string_at(v, "private_hex")));
        auto read = PrivateKey::from_bin(s);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, key);
    }
}

// A signature must print back exactly and round-trip its binary form; the vector's alternative
// signature only has to round-trip as text.
TEST(CryptoVectors, SignaturesParseAndPrintBack) {
    const Json vectors = load_data("signatures.json");
    for (JsonView v : vectors.elements()) {
        auto text = test::string_at(v, "signature");
        auto sig = parse_ok<Signature>(text);
        EXPECT_EQ(hex_of_bin(sig), test::string_at(v, "signature_hex"));
        EXPECT_EQ(sig.to_string(), text);
        auto rfc = test::string_at(v, "rfc6979_signature");
        EXPECT_EQ(parse_ok<Signature>(rfc).to_string(), rfc);
        ByteStream s(unhex(test::string_at(v, "signature_hex")));
        auto read = Signature::from_bin(s);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, sig);
    }
}

// Deriving the public key must reproduce the vector's public text for K1 and R1 keys alike.
TEST(CryptoVectors, PublicKeyOfAPrivateKey) {
    const Json vectors = load_data("keys.json");
    for (JsonView v : vectors.elements()) {
        auto key = parse_ok<PrivateKey>(test::string_at(v, "private"));
        auto pub = key.public_key();  // K1 and R1 alike
        ASSERT_TRUE(pub.has_value());
        EXPECT_EQ(pub->to_string(), test::string_at(v, "public"));
    }
    EXPECT_FALSE(PrivateKey(KeyType::K1, {}).public_key().has_value());  // zero is no secret
}

// The built-in development key must equal the parsed WIF text, be K1 and derive the listed public
// key.
TEST(Crypto, DevelopmentKeyIsThePublishedPair) {
    PrivateKey dev = PrivateKey::eosio_dev();
    EXPECT_EQ(dev, parse_ok<PrivateKey>("5KVfyNngiW6IyNibhN93JFOIL4PstvFW2drAuOdxNcR60egvLV7"));
    EXPECT_EQ(dev.key_type(), KeyType::K1);
    EXPECT_EQ(dev.public_key(),
              parse_ok<PublicKey>("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"));
}

// --- text forms and errors ------------------------------------------------

TEST(CryptoText, LegacyBodyFailsAfterTheTaggedPrefix) {
    // A legacy body carries a checksum over the key bytes alone. Put behind the "PUB_K1_" prefix,
    // the parser computes the checksum over the key plus "K1" instead, so the message names the
    // tagged digest as actual and the stored untagged one as expected, 4 bytes each.
    const std::string legacy = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV";
    auto key = parse_ok<PublicKey>(legacy);
    std::vector<std::uint8_t> data(key.data().begin(), key.data().end());
    auto untagged = ripemd160(data);
    std::vector<std::uint8_t> tagged_input = data;
    tagged_input.push_back('K');
    tagged_input.push_back('1');
    auto tagged = ripemd160(tagged_input);
    EXPECT_EQ(parse_error<PublicKey>("PUB_K1_" + legacy.substr(3)),
              "Hashes don't match: actual: " + to_hex(std::span(tagged.data(), 4)) +
                  " - expected: " + to_hex(std::span(untagged.data(), 4)));
    // The printed form carries the tagged checksum.
    EXPECT_EQ(key.to_string(), "PUB_K1_" + body_of(data, "K1"));
}

TEST(CryptoText, RejectionsCarryExactMessages) {
    // Each text is parsed both as a public key and as a signature. The prefix must be uppercase
    // with a known type, and a prefix of the other kind gives "not crypto data" with the whole
    // text. Size is checked after decoding, so a 32-byte payload is wrong for both. Fewer than 5
    // decoded bytes gives a length message, and for signatures the prefix is checked before the
    // body is decoded.
    std::vector<std::uint8_t> b32(32, 0x42), b33(33, 0x02), b65(65, 0x1f), b4{1, 2, 3, 4};
    std::string body32 = body_of(b32, "K1");
    struct Case {
        std::string text;
        std::string public_key;
        std::string signature;
    };
    const Case cases[] = {
        {"", "not crypto data: ", "not crypto data: "},
        {"PUB_K2_" + body32, "not crypto data: PUB_K2_" + body32, "not crypto data: PUB_K2_" + body32},
        {"pub_k1_" + body32, "not crypto data: pub_k1_" + body32, "not crypto data: pub_k1_" + body32},
        {"PUB_K1", "not crypto data: PUB_K1", "not crypto data: PUB_K1"},
        {"SIG_K1_" + body32, "not crypto data: SIG_K1_" + body32,
         "wrong size for signature, needs to be 65 but is: 32"},
        {"PUB_K1_" + body32, "wrong size for public key, needs to be 33 but is: 32",
         "not crypto data: PUB_K1_" + body32},
        {"PUB_R1_" + body_of(b33, "R1"), "parsed", "not crypto data: PUB_R1_" + body_of(b33, "R1")},
        {"SIG_R1_" + body_of(b65, "R1"), "not crypto data: SIG_R1_" + body_of(b65, "R1"), "parsed"},
        {"PUB_K1_" + body_of(b4, "", std::vector<std::uint8_t>{}),
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 4",
         "not crypto data: PUB_K1_" + body_of(b4, "", std::vector<std::uint8_t>{})},
        {"PUB_K1_", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0",
         "not crypto data: PUB_K1_"},
        {"EOS", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0",
         "not crypto data: EOS"},
        {"SIG_K1_0abc", "not crypto data: SIG_K1_0abc",
         "error while decoding base58 data: provided string contained invalid character '0' at byte 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error<PublicKey>(c.text), c.public_key) << c.text;
        EXPECT_EQ(parse_error<Signature>(c.text), c.signature) << c.text;
    }
    // Offsets for bad Base58 characters count from the start of the body, after any prefix:
    // "PUB_K1_ab0c" reports byte 2.
    for (std::string bad : {"0", "O", "I", "l"}) {
        EXPECT_EQ(parse_error<PublicKey>("PUB_K1_ab" + bad + "c"),
                  "error while decoding base58 data: provided string contained invalid character '" +
                      bad + "' at byte 2");
        EXPECT_EQ(parse_error<PublicKey>("EOS" + bad),
                  "error while decoding base58 data: provided string contained invalid character '" +
                      bad + "' at byte 0");
    }
}

// The 32-byte payload would also fail the size check, but the checksum mismatch is reported, so
// the checksum is tested first.
TEST(CryptoText, ChecksumIsTestedBeforeTheSize) {
    std::vector<std::uint8_t> b32(32, 0x42);
    std::vector<std::uint8_t> tagged = b32;
    tagged.push_back('K');
    tagged.push_back('1');
    auto digest = ripemd160(tagged);
    EXPECT_EQ(parse_error<PublicKey>("PUB_K1_" + body_of(b32, "", std::vector<std::uint8_t>{1, 2, 3, 4})),
              "Hashes don't match: actual: " + to_hex(std::span(digest.data(), 4)) +
                  " - expected: 01020304");
}

// The length limit fires before decoding. A private key text without an underscore is read as WIF
// and hits the same limit.
TEST(CryptoText, OverlongBodiesAreRefusedByLength) {
    std::string body(300, 'z');
    EXPECT_EQ(parse_error<PublicKey>("PUB_K1_" + body),
              "error while decoding base58 data: provided string is 300 characters long, more than "
              "the 128 a key text can have");
    EXPECT_EQ(parse_error<PrivateKey>(body),
              "error while decoding base58 data: provided string is 300 characters long, more than "
              "the 128 a key text can have");
}

// No private key message may contain the input text; every case longer than one character checks
// this. Any underscore text that is not an accepted private prefix gets one fixed message. A text
// without an underscore is WIF, which has no prefix, so its Base58 offset of 48 counts from the
// very start.
TEST(CryptoText, PrivateKeyErrorsNeverRepeatTheText) {
    std::vector<std::uint8_t> secret(32, 0x5a);
    const std::string secret_body = body_of(secret, "K1");
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"PVT_K2_" + secret_body, "not crypto data: the given text is not a private key"},
        {"pvt_k1_" + secret_body, "not crypto data: the given text is not a private key"},
        {"PUB_K1_" + secret_body, "not crypto data: the given text is not a private key"},
        {"_", "not crypto data: the given text is not a private key"},
        // Without an underscore a text is WIF.
        {"", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"},
        {"5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkv0D3",
         "error while decoding base58 data: provided string contained invalid character '0' at byte 48"},
        {"PVT_K1_" + body_of(std::vector<std::uint8_t>(33, 1), "K1"),
         "wrong size for private key, needs to be 32 but is: 33"},
        {"PVT_K1_" + secret_body, "parsed"},
    };
    for (const auto& c : cases) {
        std::string message = parse_error<PrivateKey>(c.text);
        EXPECT_EQ(message, c.message) << c.text;
        if (c.text.size() > 1) EXPECT_EQ(message.find(c.text), std::string::npos);
    }
}

// The WIF version byte is not checked, and a checksum made from either one or two SHA-256 passes
// is accepted. The result is always K1 holding the secret bytes as given.
TEST(CryptoText, WifAcceptsSingleAndDoubleChecksumsWithAnyVersion) {
    std::vector<std::uint8_t> secret(32);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i + 1);
    for (std::uint8_t version : {0x80, 0x00, 0x17}) {
        for (bool double_hash : {true, false}) {
            auto key = parse_ok<PrivateKey>(wif_of(version, secret, double_hash));
            EXPECT_EQ(key.key_type(), KeyType::K1);
            EXPECT_EQ(to_hex(key.data()), to_hex(secret));
        }
    }
    // A wrong checksum reports the double hash against the stored bytes.
    std::vector<std::uint8_t> bytes{0x80};
    bytes.insert(bytes.end(), secret.begin(), secret.end());
    Sha256Digest h2 = sha256(sha256(bytes));
    bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef});
    EXPECT_EQ(parse_error<PrivateKey>(base58::encode(bytes)),
              "Hashes don't match: actual: " + to_hex(std::span(h2.data(), 4)) +
                  " - expected: deadbeef");
    // Five decoded bytes leave an empty secret.
    EXPECT_EQ(parse_error<PrivateKey>(wif_of(0x80, {}, true)),
              "wrong size for private key, needs to be 32 but is: 0");
}

// The WebAuthn private prefix stops with an Abort rather than returning an error, while the public
// and signature prefixes go on to decode the body.
TEST(CryptoText, WebAuthnPrivateKeyPrefixStops) {
    EXPECT_EQ(abort_message([] { (void)PrivateKey::new_("PVT_WA_abc"); }), "not implemented");
    // Public keys and signatures read it (test_webauthn.cpp); this body is too short.
    const std::string short_body =
        "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 3";
    EXPECT_EQ(parse_error<PublicKey>("PUB_WA_abc"), short_body);
    EXPECT_EQ(parse_error<Signature>("SIG_WA_abc"), short_body);
}

// key_data_to_string gives the type, an underscore and the body with a tagged checksum.
// string_to_key_data checks the checksum with the type's tag, or untagged when given nullopt.
// vec_to_data then requires the exact size for the target type.
TEST(CryptoText, KeyDataHelpers) {
    std::vector<std::uint8_t> b33(33, 0x03);
    EXPECT_EQ(key_data_to_string(b33, KeyType::R1), "R1_" + body_of(b33, "R1"));
    auto payload = string_to_key_data(body_of(b33, "R1"), KeyType::R1);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(to_hex(payload->bytes()), to_hex(b33));
    auto untagged = string_to_key_data(body_of(b33, ""), std::nullopt);
    ASSERT_TRUE(untagged.has_value());
    EXPECT_EQ(untagged->size(), 33u);
    auto data = vec_to_data<PublicKeyType, 33>(payload->bytes());
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(full_error_message(vec_to_data<SignatureType, 65>(payload->bytes()).error()),
              "wrong size for signature, needs to be 65 but is: 33");
    auto wif = from_wif("5KVfyNngiW6IyNibhN93JFOIL4PstvFW2drAuOdxNcR60egvLV7");
    ASSERT_TRUE(wif.has_value());
    EXPECT_EQ(to_hex(wif->bytes()), to_hex(PrivateKey::eosio_dev().data()));
}

// --- binary form ----------------------------------------------------------

TEST(CryptoBinary, KeyTypeIndexAboveTwoFails) {
    // An index byte above 2 fails after only that byte has been read, as read_pos of 1 shows.
    for (std::uint8_t index : {3, 4, 255}) {
        std::vector<std::uint8_t> bytes(34, 0);
        bytes[0] = index;
        ByteStream s(bytes);
        auto key = PublicKey::from_bin(s);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(full_error_message(key.error()),
                  "invalid crypto data: invalid key type index: " + std::to_string(index));
        EXPECT_EQ(s.read_pos(), 1u);
    }
}

// A 65-byte stream is one index byte short of a full signature, so it fails as a stream error
// rather than a data error.
TEST(CryptoBinary, ShortInputIsAStreamError) {
    ByteStream s(std::vector<std::uint8_t>(65, 0));
    auto sig = Signature::from_bin(s);
    ASSERT_FALSE(sig.has_value());
    EXPECT_TRUE(sig.error().is<serialize_error::StreamError>());
    ByteStream empty;
    EXPECT_FALSE(PrivateKey::from_bin(empty).has_value());
}

TEST(CryptoBinary, WebAuthnReadsWithItsTail) {
    // The key, then user presence 1 and an empty relying party id.
    std::vector<std::uint8_t> bytes(34, 7);
    bytes[0] = 2;
    ByteStream without_tail(bytes);
    auto cut = PublicKey::from_bin(without_tail);
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().is<serialize_error::StreamError>());
    bytes.insert(bytes.end(), {1, 0});
    ByteStream s(bytes);
    auto key = PublicKey::from_bin(s);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->key_type(), KeyType::WebAuthn);
    EXPECT_EQ(hex_of_bin(*key), to_hex(bytes));
    EXPECT_TRUE(key->to_string().starts_with("PUB_WA_"));
    EXPECT_EQ(parse_ok<PublicKey>(key->to_string()), *key);
}

// Each byte is changed by +1 and by +0x80, wrapping. A first byte above 2 must fail as a bad type
// index. Any other change must still decode to a different signature, and it must round-trip as
// text unless it became WebAuthn, which skips that check.
TEST(CryptoBinary, EverySingleByteChangeDecodesOrFailsCleanly) {
    auto sig = parse_ok<Signature>(test::string_at(load_data("signatures.json")[0], "signature"));
    ByteStream original;
    sig.to_bin(original);
    auto bytes = std::vector<std::uint8_t>(original.data().begin(), original.data().end());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int delta : {1, 0x80}) {
            auto mutated = bytes;
            mutated[i] = static_cast<std::uint8_t>(mutated[i] + delta);
            ByteStream s(mutated);
            auto read = Signature::from_bin(s);
            if (i == 0 && mutated[0] > 2) {
                EXPECT_FALSE(read.has_value());
                continue;
            }
            ASSERT_TRUE(read.has_value());
            EXPECT_NE(*read, sig);
            if (read->key_type() != KeyType::WebAuthn) {
                EXPECT_EQ(parse_ok<Signature>(read->to_string()), *read);
            }
        }
    }
}

}  // namespace
}  // namespace quor
