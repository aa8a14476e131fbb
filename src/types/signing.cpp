/*
 * Signs digests with one lazily created libsecp256k1 context that every caller shares. sign_digest
 * first rejects non-K1 keys and out-of-range secrets. It then signs with RFC 6979 nonces, retrying
 * with a new counter in the extra nonce data until is_canonical accepts r and s, and puts the
 * recovery byte in front. detail::sign_digest forwards to the same routine.
 */
#include "signing.hpp"

#include <secp256k1.h>
#include <secp256k1_preallocated.h>
#include <secp256k1_recovery.h>

#include <cstring>
#include <mutex>
#include <new>

#include "../abort.hpp"
#include "../hash.hpp"

namespace quor {

namespace {

// SIGN | VERIFY. libsecp256k1 no longer distinguishes them, but this is the
// flag value the context has always been made with.
constexpr unsigned int kContextFlags = SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY;
// Compilation stops if the library macros give any other value.
static_assert(kContextFlags == 769);

constexpr std::align_val_t kContextAlignment{16};

secp256k1_context* g_context = nullptr;
std::once_flag g_context_once;

// Runs once under g_context_once; when creation fails it frees the memory and aborts, leaving
// g_context null.
void create_context() {
    std::size_t size = secp256k1_context_preallocated_size(kContextFlags);
    // Kept for the life of the process, like the context it holds.
    void* memory = ::operator new(size, kContextAlignment);
    g_context = secp256k1_context_preallocated_create(memory, kContextFlags);
    if (g_context == nullptr) {
        ::operator delete(memory, kContextAlignment);
        abort_operation("cannot create the secp256k1 signing context");
    }
}

// Checks with the static context, so a bad key aborts before the shared context is ever created.
void check_signable(const PrivateKey& key) {
    if (key.key_type() != KeyType::K1)
        abort_operation("not implemented: can only call `PrivateKey::sign_digest()` on K1 key types");
    if (secp256k1_ec_seckey_verify(secp256k1_context_static, key.data().data()) != 1)
        abort_operation("32 bytes, within curve order: the secret is zero or not below the group order");
}

}  // namespace

const secp256k1_context_struct* signing_context() {
    // A failed creation throws, and call_once then lets the next caller retry.
    std::call_once(g_context_once, create_context);
    return g_context;
}

// r is the first 32 bytes and s the last 32. A half passes when its first byte is below 0x80 and,
// if that byte is zero, the next byte is 0x80 or more: 00 80 .. passes, 00 7f .. fails.
bool is_canonical(std::span<const std::uint8_t, 64> c) noexcept {
    return !(c[0] & 0x80) && !(c[0] == 0 && !(c[1] & 0x80)) && !(c[32] & 0x80) &&
           !(c[32] == 0 && !(c[33] & 0x80));
}

Signature sign_digest(const PrivateKey& key, std::span<const std::uint8_t, 32> digest) {
    check_signable(key);
    const secp256k1_context* ctx = signing_context();

    // Counter 0 means no extra data, so the first attempt is plain RFC 6979; only the low 8 bytes
    // of extra ever change.
    std::uint64_t counter = 0;
    std::uint8_t extra[32] = {};
    secp256k1_ecdsa_recoverable_signature sig;
    std::array<std::uint8_t, 65> out;
    for (;;) {
        if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key.data().data(),
                                             secp256k1_nonce_function_rfc6979,
                                             counter == 0 ? nullptr : extra) != 1)
            abort_operation("secp256k1_ecdsa_sign_recoverable failed");
        int recid = -1;
        if (secp256k1_ecdsa_recoverable_signature_serialize_compact(
                secp256k1_context_static, out.data() + 1, &recid, &sig) != 1 ||
            recid < 0 || recid > 3)
            abort_operation("secp256k1_ecdsa_recoverable_signature_serialize_compact failed");
        if (is_canonical(std::span<const std::uint8_t, 64>(out.data() + 1, 64))) {
            // The recovery id 0 to 3 becomes the header byte 31 to 34, so recid 1 gives 32.
            out[0] = static_cast<std::uint8_t>(recid + 31);
            return Signature(KeyType::K1, out);
        }
        ++counter;
        for (int i = 0; i < 8; ++i) extra[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
}

namespace detail {

Signature sign_digest(const PrivateKey& key, std::span<const std::uint8_t, 32> digest) {
    return quor::sign_digest(key, digest);
}

}  // namespace detail

}  // namespace quor
