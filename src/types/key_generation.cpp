#include "key_generation.hpp"

#include <secp256k1.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "../hash.hpp"

namespace quor {

namespace {

// Fills `out` from the kernel's random source (blocking only until it is
// seeded at boot), resuming after interruptions and short reads.
Result<void, KeyError> fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(KeyError(key_error::Randomness{std::strerror(errno)}));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<PrivateKey, KeyError> generate_private_key() {
    PrivateKey::Data secret;
    // A draw is refused with probability about 2^-128, so this ends.
    for (;;) {
        auto filled = fill_random(secret);
        if (!filled) {
            secure_wipe(secret);
            return std::unexpected(std::move(filled.error()));
        }
        if (secp256k1_ec_seckey_verify(secp256k1_context_static, secret.data()) == 1) break;
    }
    PrivateKey key(KeyType::K1, secret);
    secure_wipe(secret);
    return key;
}

}  // namespace quor
