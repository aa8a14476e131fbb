#include "hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

#include "abort.hpp"

namespace quor {

namespace {

// The algorithms are fetched once: fetching by name on every call would cost
// a provider lookup per digest. The fetched objects live for the process.
const EVP_MD* fetch(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) abort_operation(std::string("OpenSSL does not provide ") + name);
    return md;
}

const EVP_MD* sha256_md() {
    static const EVP_MD* const md = fetch("SHA256");
    return md;
}

const EVP_MD* ripemd160_md() {
    static const EVP_MD* const md = fetch("RIPEMD160");
    return md;
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out;
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N) {
        // A one-shot digest fails only when OpenSSL cannot allocate its context.
        throw std::bad_alloc();
    }
    return out;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    return digest<32>(sha256_md(), data);
}

Ripemd160Digest ripemd160(std::span<const std::uint8_t> data) {
    return digest<20>(ripemd160_md(), data);
}

void secure_wipe(std::span<std::uint8_t> bytes) noexcept {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

void secure_wipe(void* data, std::size_t size) noexcept { OPENSSL_cleanse(data, size); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex2(ctx_, sha256_md(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
    if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1)
        abort_operation("SHA-256: update after finish");
    return *this;
}

Sha256Digest Sha256::finish() {
    Sha256Digest out;
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size())
        abort_operation("SHA-256: finish called twice");
    return out;
}

}  // namespace quor
