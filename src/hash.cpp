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

// A digest context per thread and algorithm, made once and reused: making
// one per call (as the one-shot EVP_Digest does) costs an allocation and a
// provider context each time, a third of a key checksum.
class ThreadContext {
public:
    ThreadContext() : ctx_(EVP_MD_CTX_new()) {}
    ~ThreadContext() { EVP_MD_CTX_free(ctx_); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    EVP_MD_CTX* get() const noexcept { return ctx_; }

private:
    EVP_MD_CTX* ctx_;
};

template <std::size_t N>
std::array<std::uint8_t, N> digest(EVP_MD_CTX* ctx, const EVP_MD* md,
                                   std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out;
    unsigned int len = 0;
    // Initialising again after the final step clears the context's state, so
    // no input (a private key's bytes, for a checksum) stays behind in it.
    if (ctx == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx, out.data(), &len) != 1 || len != N ||
        EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
        // These fail only when OpenSSL cannot allocate.
        throw std::bad_alloc();
    }
    return out;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    thread_local const ThreadContext ctx;
    return digest<32>(ctx.get(), sha256_md(), data);
}

Ripemd160Digest ripemd160(std::span<const std::uint8_t> data) {
    thread_local const ThreadContext ctx;
    return digest<20>(ctx.get(), ripemd160_md(), data);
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
