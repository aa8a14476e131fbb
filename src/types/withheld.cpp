// Keeping private keys out of error messages.
#include "../error.hpp"
#include "../hash.hpp"
#include "crypto.hpp"

namespace quor {

namespace {

// The lengths of the private-key texts: 50 or 51 characters of WIF, and
// "PVT_K1_" or "PVT_R1_" before 48 to 50 characters of Base58.
constexpr std::size_t kShortestKeyText = 50;
constexpr std::size_t kLongestKeyText = 57;

constexpr bool is_word_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_private_key_text(std::string_view word) {
    if (word.size() < kShortestKeyText || word.size() > kLongestKeyText) return false;
    // A WebAuthn prefix stops the parser instead of failing; no private key
    // has that form.
    if (word.find("_WA_") != std::string_view::npos) return false;
    return PrivateKey::new_(word).has_value();
}

}  // namespace

std::string withhold_private_keys(std::string message) {
    if (message.size() < kShortestKeyText) return message;
    std::string out;
    std::size_t copied = 0;  // message[0, copied) is in `out` (once it is used)
    std::size_t i = 0;
    while (i < message.size()) {
        if (!is_word_char(message[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < message.size() && is_word_char(message[i])) ++i;
        std::string_view word(message.data() + start, i - start);
        if (!is_private_key_text(word)) continue;
        out.append(message, copied, start - copied);
        out.append(kPrivateKeyWithheld);
        copied = i;
    }
    if (copied == 0) return message;
    out.append(message, copied, std::string::npos);
    secure_wipe(message.data(), message.size());
    return out;
}

}  // namespace quor
