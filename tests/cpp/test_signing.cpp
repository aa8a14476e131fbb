/*
 * Tests K1 signing of 32-byte digests. RFC 6979 vectors fix the exact output, and each signature
 * is checked by recovering its public key through libsecp256k1 directly. A signature holds a
 * header byte followed by the 64-byte compact r and s, and the tests check both the header's range
 * and the canonical form of r and s. Other cases check that signing aborts for unsupported key
 * types and out-of-range secrets, and that concurrent threads share one signing context and sign
 * correctly.
 */
#include <gtest/gtest.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <thread>
#include <vector>

#include "abort.hpp"
#include "test_support.hpp"
#include "types/crypto.hpp"
#include "types/signing.hpp"

namespace quor {
namespace {

using test::load_data;
using test::unhex;

// Copies the first 32 bytes of the vector's "digest" hex into the fixed-size array that
// sign_digest takes.
std::array<std::uint8_t, 32> digest_of(JsonView v) {
    std::array<std::uint8_t, 32> d;
    auto bytes = unhex(test::string_at(v, "digest"));
    std::copy_n(bytes.begin(), 32, d.begin());
    return d;
}

// The compressed public key that `sig` over `digest` recovers to.
std::optional<PublicKey::Data> recover(const Signature& sig, std::span<const std::uint8_t, 32> digest) {
    // A fresh context is made for each call and destroyed before either return. The && chain stops
    // at the first failing step and leaves ok false.
    auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_ecdsa_recoverable_signature rsig;
    secp256k1_pubkey pub;
    PublicKey::Data out;
    std::size_t len = out.size();
    // The header byte minus 31 is the recovery id, so headers 31 to 34 give ids 0 to 3. The
    // compact r and s start right after the header.
    bool ok = secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &rsig, sig.data().data() + 1,
                                                                  sig.data()[0] - 31) == 1 &&
              secp256k1_ecdsa_recover(ctx, &pub, &rsig, digest.data()) == 1 &&
              secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pub, SECP256K1_EC_COMPRESSED) == 1;
    secp256k1_context_destroy(ctx);
    if (!ok) return std::nullopt;
    return out;
}

// Signs a fixed digest and returns the Abort message, or "signed" when no abort happens. Any other
// exception passes through.
std::string stop_message(const PrivateKey& key) {
    std::array<std::uint8_t, 32> digest{};
    try {
        (void)key.sign_digest(digest);
    } catch (const Abort& e) {
        return e.what();
    }
    return "signed";
}

// Skips the header byte to view the 64 bytes of r followed by s.
std::span<const std::uint8_t, 64> compact_of(const Signature& sig) {
    return std::span<const std::uint8_t, 64>(sig.data().data() + 1, 64);
}

TEST(Signing, ReproducesTheRfc6979VectorsAndRecoversTheKey) {
    const Json vectors = load_data("signatures.json");
    for (JsonView v : vectors.elements()) {
        auto key = PrivateKey::new_(test::string_at(v, "private")).value();
        auto pub = PublicKey::new_(test::string_at(v, "public")).value();
        auto digest = digest_of(v);
        Signature sig = key.sign_digest(digest);
        EXPECT_EQ(sig.to_string(), test::string_at(v, "rfc6979_signature")) << test::at(v, "digest");
        EXPECT_EQ(sig.key_type(), KeyType::K1);
        EXPECT_GE(sig.data()[0], 31);
        EXPECT_LE(sig.data()[0], 34);
        EXPECT_TRUE(is_canonical(compact_of(sig)));
        EXPECT_EQ(recover(sig, digest), pub.data());
        EXPECT_EQ(key.sign_digest(digest), sig);  // deterministic

        // The vectors' other signatures (another nonce scheme) recover too.
        auto given = Signature::new_(test::string_at(v, "signature")).value();
        EXPECT_EQ(recover(given, digest), pub.data());
        EXPECT_EQ(is_canonical(compact_of(given)), test::at(v, "canonical").as_bool());
    }
}

TEST(Signing, TheCanonicalTest) {
    struct Case {
        std::uint8_t r0, r1, s0, s1;
        bool canonical;
    };
    // The cases encode one rule applied to both r and s. The first byte must be below 0x80, and a
    // zero first byte is allowed only when the second byte is 0x80 or above.
    const Case cases[] = {
        {0x7f, 0xff, 0x7f, 0xff, true},  {0x00, 0x80, 0x00, 0x80, true},
        {0x01, 0x00, 0x01, 0x00, true},  {0x80, 0x00, 0x01, 0x00, false},
        {0x01, 0x00, 0x80, 0x00, false}, {0x00, 0x7f, 0x01, 0x00, false},
        {0x01, 0x00, 0x00, 0x7f, false}, {0x00, 0x00, 0x00, 0x00, false},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 64> compact{};
        // Only the first two bytes of r and of s change between cases; every other byte is 0x55.
        compact.fill(0x55);
        compact[0] = c.r0;
        compact[1] = c.r1;
        compact[32] = c.s0;
        compact[33] = c.s1;
        EXPECT_EQ(is_canonical(compact), c.canonical)
            << int(c.r0) << " " << int(c.r1) << " " << int(c.s0) << " " << int(c.s1);
    }
}

TEST(Signing, ManyDigestsGiveCanonicalRecoverableSignatures) {
    PrivateKey key = PrivateKey::eosio_dev();
    PublicKey pub = key.public_key().value();
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 64; ++i) {
        digest[0] = static_cast<std::uint8_t>(i);
        // Setting the first byte to i makes the 64 digests distinct. The cast reduces i * 37
        // modulo 256.
        digest[31] = static_cast<std::uint8_t>(i * 37);
        Signature sig = key.sign_digest(digest);
        ASSERT_TRUE(is_canonical(compact_of(sig)));
        ASSERT_EQ(recover(sig, digest), pub.data());
        ASSERT_TRUE(sig.to_string().starts_with("SIG_K1_"));
    }
}

TEST(Signing, StopsForNonK1KeysAndInvalidSecrets) {
    const Json vectors = load_data("keys.json");
    for (JsonView v : vectors.elements()) {
        if (test::string_at(v, "type") != "R1") continue;
        // Only the R1 entries of keys.json are used here, and each must abort because signing
        // supports only K1.
        auto key = PrivateKey::new_(test::string_at(v, "private")).value();
        EXPECT_EQ(stop_message(key),
                  "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types");
    }
    auto order = unhex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    PrivateKey::Data at_order;
    std::copy_n(order.begin(), 32, at_order.begin());
    PrivateKey::Data all_ones;
    all_ones.fill(0xff);
    // Each of these K1 secrets, including the value the test names order and the all-0xff one,
    // must abort with the range message instead of signing.
    for (const auto& data : {PrivateKey::Data{}, at_order, all_ones}) {
        EXPECT_TRUE(stop_message(PrivateKey(KeyType::K1, data)).starts_with("32 bytes, within curve order"));
    }
    EXPECT_EQ(stop_message(PrivateKey(KeyType::WebAuthn, at_order)),
              "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types");
}

TEST(Signing, ThreadsShareTheContext) {
    const Json vectors = load_data("signatures.json");
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // Each thread writes only its own slot, and the results are read only after every join.
        // signatures.json must hold at least four entries.
        threads.emplace_back([&, t] {
            JsonView v = vectors[t];
            auto key = PrivateKey::new_(test::string_at(v, "private")).value();
            results[t] = key.sign_digest(digest_of(v)).to_string();
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(results[t], test::string_at(vectors[t], "rfc6979_signature"));
    // signing_context() must return the same context on every call.
    EXPECT_EQ(signing_context(), signing_context());
}

}  // namespace
}  // namespace quor
