/*
 * Tests key derivation, key generation, signature verification and public-key recovery for K1 and
 * R1 keys. The inputs are JSON data files, hand-made edge cases and, for R1, signatures made by
 * OpenSSL. Members of the data files are read through test::string_at, and failures are compared
 * as whole message chains through test::full. OpenSslR1 turns a P-256 key generated by OpenSSL
 * into the project's compressed PublicKey, and turns its DER signatures into a Signature with a
 * header byte followed by r and s.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <set>

#include "abort.hpp"
#include "hash.hpp"
#include "test_support.hpp"
#include "types/crypto.hpp"
#include "types/key_derivation.hpp"
#include "types/key_generation.hpp"
#include "types/verify.hpp"

namespace quor {
namespace {

using Digest = std::array<std::uint8_t, 32>;

Digest digest_of(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Decodes the hex "digest" member and copies its first 32 bytes, so each entry must hold at least
// 32 bytes of hex.
Digest digest_at(JsonView v) {
    Digest d;
    auto bytes = test::unhex(test::string_at(v, "digest"));
    std::copy_n(bytes.begin(), 32, d.begin());
    return d;
}

// Rebuilds a signature of the same key type with byte index set to value, for making near-miss
// signatures.
Signature with_byte(Signature sig, std::size_t index, std::uint8_t value) {
    auto data = sig.data();
    data[index] = value;
    return Signature(sig.key_type(), data);
}

// Each entry's public key must match the text in the file and also PrivateKey::public_key(). The
// count of R1 entries must reach 3, so the R1 path is surely covered.
TEST(KeyDerivation, EveryKnownPairK1AndR1) {
    const Json keys = test::load_data("keys.json");
    int r1 = 0;
    for (JsonView v : keys.elements()) {
        auto key = PrivateKey::new_(test::string_at(v, "private")).value();
        auto pub = derive_public_key(key);
        ASSERT_TRUE(pub.has_value()) << full_error_message(pub.error());
        EXPECT_EQ(pub->to_string(), test::string_at(v, "public"));
        EXPECT_EQ(key.public_key(), *pub);  // the same derivation
        r1 += key.key_type() == KeyType::R1;
    }
    EXPECT_GE(r1, 3);
}

// Zero and all-0xff secrets are refused for both curves with the group-order message, while
// WebAuthn is refused as unsupported.
TEST(KeyDerivation, SecretsOutsideTheGroupAndWebAuthn) {
    PrivateKey::Data zero{};
    PrivateKey::Data all_ones;
    all_ones.fill(0xff);
    struct Case {
        PrivateKey key;
        const char* message;
    };
    const Case cases[] = {
        {PrivateKey(KeyType::K1, zero), "private key is no valid K1 secret: zero or not below the group order"},
        {PrivateKey(KeyType::K1, all_ones), "private key is no valid K1 secret: zero or not below the group order"},
        {PrivateKey(KeyType::R1, zero), "private key is no valid R1 secret: zero or not below the group order"},
        {PrivateKey(KeyType::R1, all_ones), "private key is no valid R1 secret: zero or not below the group order"},
        {PrivateKey(KeyType::WebAuthn, all_ones), "unsupported key type for this operation: WebAuthn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::full(derive_public_key(c.key)), c.message);
        // public_key() returns no value in the same cases in which derive_public_key fails.
        EXPECT_FALSE(c.key.public_key().has_value());
    }
}

// Sixteen generated keys must all be K1 and must pass a sign-and-verify round trip. A set size of
// 16 shows that no key repeated.
TEST(KeyGeneration, ValidDistinctK1Keys) {
    std::set<PrivateKey::Data> seen;
    for (int i = 0; i < 16; ++i) {
        auto key = generate_private_key();
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->key_type(), KeyType::K1);
        auto pub = derive_public_key(*key);
        ASSERT_TRUE(pub.has_value());
        Digest d = digest_of("generated");
        EXPECT_TRUE(verify_digest(*pub, d, key->sign_digest(d)));
        seen.insert(key->data());
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(Verify, SigningVectorsVerifyAndRecover) {
    const Json vectors = test::load_data("signatures.json");
    for (JsonView v : vectors.elements()) {
        auto pub = PublicKey::new_(test::string_at(v, "public")).value();
        Digest d = digest_at(v);
        // Both signatures of each vector must verify and recover to the listed key, and must fail
        // once the last digest byte is flipped.
        for (const char* member : {"signature", "rfc6979_signature"}) {
            auto sig = Signature::new_(test::string_at(v, member)).value();
            EXPECT_TRUE(verify_digest(pub, d, sig)) << test::string_at(v, member);
            auto recovered = recover_digest(d, sig);
            ASSERT_TRUE(recovered.has_value());
            EXPECT_EQ(*recovered, pub);
            Digest other = d;
            other[31] ^= 1;
            EXPECT_FALSE(verify_digest(pub, other, sig));
        }
    }
}

TEST(Verify, K1SignaturesThatAreNotTheKeys) {
    PrivateKey key = PrivateKey::eosio_dev();
    PublicKey pub = derive_public_key(key).value();
    Digest d = digest_of("quor");
    Signature sig = key.sign_digest(d);
    // v is the header byte, which the error messages below bound to 27 to 34.
    std::uint8_t v = sig.data()[0];
    struct Case {
        Signature sig;
        bool valid;
        const char* recover_message;  // nullptr: recovers to the key
    };
    // Lowering the header by 4 must still verify and give the same key. Flipping the low bit of v
    // - 31 must recover a different key. 26 and 35 lie just outside the allowed range, and a bit
    // flipped in byte 50 breaks the signature. A signature with only its first byte given recovers
    // no key. Retyping the signature as R1 makes recovery unsupported.
    const Case cases[] = {
        {sig, true, nullptr},
        {with_byte(sig, 0, static_cast<std::uint8_t>(v - 4)), true, nullptr},
        {with_byte(sig, 0, static_cast<std::uint8_t>(31 + ((v - 31) ^ 1))), false, "<another key>"},
        {with_byte(sig, 0, 26), false, "invalid recovery id in signature: 26, needs to be 27 to 34"},
        {with_byte(sig, 0, 35), false, "invalid recovery id in signature: 35, needs to be 27 to 34"},
        {with_byte(sig, 50, static_cast<std::uint8_t>(sig.data()[50] ^ 0x10)), false, "<another key>"},
        {Signature(KeyType::K1, {31}), false, "the signature recovers no public key"},
        {Signature(KeyType::R1, sig.data()), false, "unsupported key type for this operation: R1"},
    };
    for (const auto& c : cases) {
        // Puts the signature text into every failure message from this iteration.
        SCOPED_TRACE(c.sig.to_string());
        EXPECT_EQ(verify_digest(pub, d, c.sig), c.valid);
        auto recovered = recover_digest(d, c.sig);
        if (c.recover_message == nullptr) {
            ASSERT_TRUE(recovered.has_value());
            EXPECT_EQ(*recovered, pub);
        } else if (std::string_view(c.recover_message) == "<another key>") {
            ASSERT_TRUE(recovered.has_value());
            EXPECT_NE(*recovered, pub);
        } else {
            EXPECT_EQ(test::full(recovered), c.recover_message);
        }
    }
    // A fresh random key must not verify a signature made by the dev key.
    EXPECT_FALSE(verify_digest(derive_public_key(generate_private_key().value()).value(), d, sig));
}

// Verifying a WebAuthn key throws Abort. A K1 key given the same WebAuthn signature returns false
// without throwing.
TEST(Verify, WebAuthnStops) {
    PublicKey key(KeyType::WebAuthn, {});
    Signature sig(KeyType::WebAuthn, {31});
    Digest d{};
    EXPECT_THROW((void)verify_digest(key, d, sig), Abort);
    EXPECT_FALSE(verify_digest(PublicKey(KeyType::K1, {}), d, sig));
}

// ------------------------------------------------------------ R1 with OpenSSL

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// A new P-256 key made by OpenSSL, its compressed public key, and signing
// with it.
struct OpenSslR1 {
    // Generates a new P-256 key. The result is null if generation fails, which the test checks
    // before using it.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};

    PublicKey public_key() const {
        // OpenSSL gives the uncompressed point: 65 bytes, that is 0x04, then x, then y.
        std::uint8_t point[65];
        std::size_t len = 0;
        EXPECT_EQ(EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                                  sizeof point, &len),
                  1);
        EXPECT_EQ(len, 65u);  // 04, x, y
        PublicKey::Data data;
        // The compressed prefix is 0x02 for an even y and 0x03 for an odd y, taken from y's last
        // byte at point[64]. x fills bytes 1 to 32.
        data[0] = static_cast<std::uint8_t>(0x02 | (point[64] & 1));
        std::copy_n(point + 1, 32, data.begin() + 1);
        return PublicKey(KeyType::R1, data);
    }

    Signature sign(const Digest& d) const {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
        EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
        // A DER ECDSA signature on P-256 takes at most 72 bytes, so 80 bytes is enough.
        unsigned char der[80];
        // der_len goes in as the buffer size and comes back as the length written.
        std::size_t der_len = sizeof der;
        EXPECT_EQ(EVP_PKEY_sign(ctx.get(), der, &der_len, d.data(), d.size()), 1);
        const unsigned char* p = der;
        // Parses the DER sequence into r and s; p is advanced past the bytes read.
        std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len)));
        Signature::Data data{};
        data[0] = 31;
        // BN_bn2binpad writes r big-endian, left-padded to exactly 32 bytes, at offsets 1 to 32,
        // and s at 33 to 64. It returns the count written.
        EXPECT_EQ(BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), data.data() + 1, 32), 32);
        EXPECT_EQ(BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), data.data() + 33, 32), 32);
        return Signature(KeyType::R1, data);
    }
};

// R1 signatures verify but cannot be recovered. Each near miss must fail: a changed digest,
// another key, a flipped byte of s at offset 40, a zero header, the key retyped as K1, or an x
// that is no point on the curve.
TEST(Verify, R1SignaturesMadeByOpenSsl) {
    OpenSslR1 signer;
    ASSERT_TRUE(signer.pkey);
    PublicKey pub = signer.public_key();
    Digest d = digest_of("quor");
    Signature sig = signer.sign(d);
    EXPECT_EQ(sig.to_string().substr(0, 7), "SIG_R1_");
    EXPECT_TRUE(verify_digest(pub, d, sig));

    Digest other = d;
    other[0] ^= 1;
    EXPECT_FALSE(verify_digest(pub, other, sig));
    EXPECT_FALSE(verify_digest(OpenSslR1().public_key(), d, sig));
    EXPECT_FALSE(verify_digest(pub, d, with_byte(sig, 40, static_cast<std::uint8_t>(sig.data()[40] ^ 1))));
    EXPECT_FALSE(verify_digest(pub, d, with_byte(sig, 0, 0)));
    EXPECT_FALSE(verify_digest(PublicKey(KeyType::K1, pub.data()), d, sig));
    PublicKey::Data not_a_point{};
    not_a_point[0] = 0x02;  // x = 0 is not on P-256
    EXPECT_FALSE(verify_digest(PublicKey(KeyType::R1, not_a_point), d, sig));
    EXPECT_EQ(test::full(recover_digest(d, sig)), "unsupported key type for this operation: R1");
}

}  // namespace
}  // namespace quor
