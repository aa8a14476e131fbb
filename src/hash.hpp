// SHA-256 and RIPEMD-160 over byte strings, computed by OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct evp_md_ctx_st;

namespace quor {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ripemd160Digest = std::array<std::uint8_t, 20>;

// Returns the SHA-256 digest of `data`.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);

// Returns the RIPEMD-160 digest of `data`.
[[nodiscard]] Ripemd160Digest ripemd160(std::span<const std::uint8_t> data);

// Overwrites `bytes` with zeros in a way the compiler cannot elide. Used for
// buffers that held secrets.
void secure_wipe(std::span<std::uint8_t> bytes) noexcept;
void secure_wipe(void* data, std::size_t size) noexcept;

// Incremental SHA-256 over several pieces, for digests of data that is not
// contiguous (a chain id, a packed transaction and padding):
//   Sha256 h; h.update(a); h.update(b); Sha256Digest d = h.finish();
// finish() may be called once; the object cannot be updated afterwards.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Feeds `data` into the digest. Returns *this.
    Sha256& update(std::span<const std::uint8_t> data);
    // Returns the digest of everything fed so far.
    [[nodiscard]] Sha256Digest finish();

private:
    evp_md_ctx_st* ctx_;
};

}  // namespace quor
