/*
 * Checks signatures of 32-byte digests and recovers K1 signers. verify_digest rejects mismatched
 * key types and first bytes outside 27 to 34. It then sends K1 to recover_k1, whose recovered key
 * must equal the given key byte for byte, and R1 to verify_r1, which rebuilds the P-256 key and a
 * DER signature for OpenSSL. Failures to set up OpenSSL stop through abort_operation, while bad
 * input gives false or a KeyError.
 */
#include "verify.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "../abort.hpp"
#include "key_derivation.hpp"
#include "openssl_ptr.hpp"

namespace quor {

namespace {

using PkeyPtr = FreedPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = FreedPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EcdsaSigPtr = FreedPtr<ECDSA_SIG, ECDSA_SIG_free>;

// Returns the recovery id (0 to 3) of a signature's first byte, or -1.
int recovery_id(std::uint8_t byte) noexcept {
    // The range folds both offsets onto ids 0 to 3: 27 to 30 for a plain key and 31 to 34 for a
    // compressed one. For example, 33 gives (33 - 27) & 3 = 2, the same id as 29.
    if (byte < 27 || byte > 34) return -1;
    return (byte - 27) & 3;
}

Result<PublicKey, KeyError> recover_k1(std::span<const std::uint8_t, 32> digest,
                                       const Signature& signature) {
    const auto& sig = signature.data();
    int recid = recovery_id(sig[0]);
    if (recid < 0) return std::unexpected(KeyError(key_error::InvalidRecoveryId{sig[0]}));
    secp256k1_ecdsa_recoverable_signature parsed;
    secp256k1_pubkey pubkey;
    // Recovery needs no precomputed signing tables: the static context serves.
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(secp256k1_context_static, &parsed,
                                                            sig.data() + 1, recid) != 1 ||
        secp256k1_ecdsa_recover(secp256k1_context_static, &pubkey, &parsed, digest.data()) != 1)
        return std::unexpected(KeyError(key_error::NotRecoverable{}));
    return k1_public_key(pubkey);
}

// The P-256 public key as an OpenSSL key; none when the bytes are no point
// of the curve.
PkeyPtr r1_public_key(const PublicKey& key) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        abort_operation("OpenSSL: cannot prepare a P-256 key");
    // This is a writable array because OSSL_PARAM_construct_utf8_string takes a non-const buffer,
    // and the size 0 lets OpenSSL measure the string itself.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<std::uint8_t*>(key.data().data()),
                                          key.data().size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        // Not left on the thread's queue for the next OpenSSL user to find.
        ERR_clear_error();
        return nullptr;
    }
    return PkeyPtr(pkey);
}

bool verify_r1(const PublicKey& key, std::span<const std::uint8_t, 32> digest,
               const Signature& signature) {
    const auto& sig = signature.data();
    PkeyPtr pkey = r1_public_key(key);
    if (!pkey) return false;
    EcdsaSigPtr ecdsa(ECDSA_SIG_new());
    // r and s are read as unsigned big-endian numbers from bytes 1..32 and 33..64, skipping the
    // recovery byte.
    BIGNUM* r = BN_bin2bn(sig.data() + 1, 32, nullptr);
    BIGNUM* s = BN_bin2bn(sig.data() + 33, 32, nullptr);
    // On success ECDSA_SIG_set0 takes ownership of r and s, so they are freed here only on the
    // failure path, before the operation stops.
    if (!ecdsa || !r || !s || ECDSA_SIG_set0(ecdsa.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        abort_operation("OpenSSL: cannot build an ECDSA signature");
    }
    // DER: sequence of two integers of at most 33 bytes each.
    unsigned char der[80];
    unsigned char* end = der;
    // i2d_ECDSA_SIG writes into der and advances end; der_len is the encoded length handed to
    // verification.
    int der_len = i2d_ECDSA_SIG(ecdsa.get(), &end);
    if (der_len <= 0 || static_cast<std::size_t>(der_len) > sizeof der)
        abort_operation("OpenSSL: cannot encode an ECDSA signature");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1)
        abort_operation("OpenSSL: cannot prepare P-256 verification");
    // 1 is a valid signature; 0 an invalid one; below 0 a malformed one.
    int verified = EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(der_len), digest.data(),
                                   digest.size());
    // Any result other than 1 counts as not verified, and the error queue is cleared so later
    // OpenSSL users on this thread don't find these entries.
    if (verified != 1) ERR_clear_error();
    return verified == 1;
}

}  // namespace

bool verify_digest(const PublicKey& key, std::span<const std::uint8_t, 32> digest,
                   const Signature& signature) {
    // Checking the recovery byte here also rejects R1 signatures with a bad first byte, even
    // though verify_r1 never reads that byte.
    if (key.key_type() != signature.key_type()) return false;
    if (recovery_id(signature.data()[0]) < 0) return false;
    switch (key.key_type()) {
        case KeyType::K1: {
            auto recovered = recover_k1(digest, signature);
            // A failed recovery counts as not signed by key, as does recovery to any other key.
            return recovered && recovered->data() == key.data();
        }
        case KeyType::R1:
            return verify_r1(key, digest, signature);
        case KeyType::WebAuthn:
            break;
    }
    // WebAuthn reaches this stop, and so does any key type value outside the three cases.
    abort_operation("not implemented: cannot verify WebAuthn signatures");
}

Result<PublicKey, KeyError> recover_digest(std::span<const std::uint8_t, 32> digest,
                                           const Signature& signature) {
    if (signature.key_type() != KeyType::K1)
        return std::unexpected(KeyError(key_error::UnsupportedKeyType{signature.key_type()}));
    return recover_k1(digest, signature);
}

}  // namespace quor
