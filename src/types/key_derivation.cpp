/*
 * Derives compressed public keys from private keys: derive_public_key picks the curve by key type,
 * K1 goes through libsecp256k1 and ends in k1_public_key, and R1 goes through OpenSSL's P-256. An
 * out-of-range secret is a KeyError, while library failures after the secret has been checked stop
 * the operation, and public_key_of reduces any error to none.
 */
#include "key_derivation.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <secp256k1.h>

#include "../abort.hpp"
#include "openssl_ptr.hpp"
#include "signing.hpp"

namespace quor {

namespace {

using GroupPtr = FreedPtr<EC_GROUP, EC_GROUP_free>;
using PointPtr = FreedPtr<EC_POINT, EC_POINT_free>;
// The scalar is a secret: cleared when freed.
using SecretPtr = FreedPtr<BIGNUM, BN_clear_free>;
using BnCtxPtr = FreedPtr<BN_CTX, BN_CTX_free>;

Result<PublicKey, KeyError> derive_k1(const PrivateKey& key) {
    // Checking first lets a bad secret come back as InvalidSecret, so the later create call can
    // only fail for reasons that abort.
    if (secp256k1_ec_seckey_verify(secp256k1_context_static, key.data().data()) != 1)
        return std::unexpected(KeyError(key_error::InvalidSecret{KeyType::K1}));
    secp256k1_pubkey pubkey;
    if (secp256k1_ec_pubkey_create(signing_context(), &pubkey, key.data().data()) != 1)
        abort_operation("secp256k1_ec_pubkey_create failed for a verified secret");
    return k1_public_key(pubkey);
}

Result<PublicKey, KeyError> derive_r1(const PrivateKey& key) {
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    // Secure-heap context and scalar: the intermediate values are secret too.
    BnCtxPtr ctx(BN_CTX_secure_new());
    SecretPtr secret(BN_secure_new());
    if (!group || !ctx || !secret) abort_operation("OpenSSL: cannot allocate the P-256 objects");
    // Reads the 32 secret bytes as one big-endian number.
    if (!BN_bin2bn(key.data().data(), static_cast<int>(key.data().size()), secret.get()))
        abort_operation("OpenSSL: cannot read the R1 secret");
    // Asks OpenSSL to use its constant-time code paths with this secret scalar.
    BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
    // Only 1 to order minus 1 is a valid P-256 secret, the same rule derive_k1 checks for K1.
    if (BN_is_zero(secret.get()) || BN_cmp(secret.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::unexpected(KeyError(key_error::InvalidSecret{KeyType::R1}));
    PointPtr point(EC_POINT_new(group.get()));
    // With the scalar in the generator slot and no extra point, this computes the secret times the
    // curve's generator.
    if (!point || EC_POINT_mul(group.get(), point.get(), secret.get(), nullptr, nullptr, ctx.get()) != 1)
        abort_operation("OpenSSL: P-256 point multiplication failed");
    PublicKey::Data data;
    // The compressed form is one prefix byte plus the 32-byte x coordinate, and it must fill the
    // 33-byte key exactly.
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, data.data(),
                           data.size(), ctx.get()) != data.size())
        abort_operation("OpenSSL: cannot write the compressed P-256 point");
    return PublicKey(KeyType::R1, data);
}

}  // namespace

Result<PublicKey, KeyError> derive_public_key(const PrivateKey& key) {
    switch (key.key_type()) {
        case KeyType::K1: return derive_k1(key);
        case KeyType::R1: return derive_r1(key);
        case KeyType::WebAuthn: break;
    }
    return std::unexpected(KeyError(key_error::UnsupportedKeyType{key.key_type()}));
}

namespace detail {

std::optional<PublicKey> public_key_of(const PrivateKey& key) {
    auto derived = derive_public_key(key);
    // Every KeyError, including an invalid secret, becomes none here.
    if (!derived) return std::nullopt;
    return *derived;
}

}  // namespace detail

PublicKey k1_public_key(const secp256k1_pubkey& point) {
    PublicKey::Data data;
    std::size_t len = data.size();
    if (secp256k1_ec_pubkey_serialize(secp256k1_context_static, data.data(), &len, &point,
                                      SECP256K1_EC_COMPRESSED) != 1 ||
        len != data.size())
        abort_operation("secp256k1_ec_pubkey_serialize failed");
    return PublicKey(KeyType::K1, data);
}

}  // namespace quor
