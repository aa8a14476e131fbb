/*
 * Converts key and signature bytes to and from their text forms. decode_body Base58-decodes and
 * enforces a minimum length; the payload is then verified either by a RIPEMD-160 checksum,
 * optionally salted with a two-letter type tag, or by the WIF SHA-256 checksum. parse_key_text
 * chooses among the WIF, legacy-prefix and "prefix_TAG_body" forms, checks the payload size and
 * copies it out. write_key_text and key_data_to_string build the reverse. Decoded bytes stay in
 * stack buffers that WipeOnExit or explicit secure_wipe calls clear before return.
 */
#include "crypto.hpp"

#include <cstring>
#include <format>

#include "../abort.hpp"
#include "../bytes.hpp"
#include "../hash.hpp"

namespace quor {

namespace {

// The chain's published development key (public key
// EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV). It is a well-known
// test key that local development chains are started with, not a secret.
constexpr std::string_view kDevelopmentKeyWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";

// What a NotCryptoData error about a private-key text says instead of
// quoting the text, which may be a secret in a form this parser does not know.
constexpr std::string_view kNotAPrivateKey = "the given text is not a private key";

// Every checked body ends with this many checksum bytes after the payload.
constexpr std::size_t kChecksumSize = 4;

using Buffer = std::array<std::uint8_t, base58::kMaxDecodedSize>;

// Wipes a stack buffer that held decoded key bytes when the scope ends.
struct WipeOnExit {
    // Only views the buffer. In each use here the buffer is declared first in the same scope, so
    // it outlives the guard.
    std::span<std::uint8_t> bytes;
    ~WipeOnExit() { secure_wipe(bytes); }
};

// The checksum of `payload`: the first 4 bytes of RIPEMD-160 over the payload
// followed by the tag's two ASCII bytes (or over the payload alone).
std::array<std::uint8_t, kChecksumSize> key_checksum(std::span<const std::uint8_t> payload,
                                                     std::optional<KeyType> tag) {
    // Two spare bytes leave room for the tag after a payload of up to kMaxDecodedSize bytes.
    std::array<std::uint8_t, base58::kMaxDecodedSize + 2> buf;
    WipeOnExit wipe{buf};
    std::memcpy(buf.data(), payload.data(), payload.size());
    std::size_t n = payload.size();
    if (tag) {
        std::string_view t = key_type_tag(*tag);
        buf[n++] = static_cast<std::uint8_t>(t[0]);
        buf[n++] = static_cast<std::uint8_t>(t[1]);
    }
    Ripemd160Digest digest = ripemd160(std::span(buf.data(), n));
    std::array<std::uint8_t, kChecksumSize> out;
    std::memcpy(out.data(), digest.data(), kChecksumSize);
    return out;
}

// Reports the computed and stored checksums as hex, in that order.
InvalidCryptoData hash_mismatch(std::span<const std::uint8_t> computed,
                                std::span<const std::uint8_t> stored) {
    return InvalidCryptoData(invalid_crypto_data::InvalidHash{to_hex(computed), to_hex(stored)});
}

// Base58-decodes `text` into `buf` and applies the minimum length of 5.
// Returns the decoded length.
Result<std::size_t, InvalidCryptoData> decode_body(std::string_view text, Buffer& buf) {
    auto n = base58::decode(text, buf);
    if (!n) return std::unexpected(InvalidCryptoData(invalid_crypto_data::Base58Error{n.error()}));
    // Five bytes is the smallest body that holds the 4-byte checksum plus at least one payload
    // byte.
    if (*n < 5)
        return std::unexpected(InvalidCryptoData(invalid_crypto_data::NotCryptoData{std::format(
            "Invalid length for decoded base58 crypto data, needs to be at least 5, is {}", *n)}));
    return *n;
}

// Decodes a Base58 body with its RIPEMD-160 checksum into `buf`. Returns the
// payload length (the payload starts at buf[0]).
Result<std::size_t, InvalidCryptoData> decode_checked(std::string_view body,
                                                      std::optional<KeyType> tag, Buffer& buf) {
    auto n = decode_body(body, buf);
    if (!n) return n;
    // The last four decoded bytes are the stored checksum and the rest is payload; 37 decoded
    // bytes give 33 of payload.
    std::size_t len = *n - kChecksumSize;
    auto computed = key_checksum(std::span(buf.data(), len), tag);
    std::span<const std::uint8_t> stored(buf.data() + len, kChecksumSize);
    if (std::memcmp(computed.data(), stored.data(), kChecksumSize) != 0)
        return std::unexpected(hash_mismatch(computed, stored));
    return len;
}

// Decodes a WIF text into `buf`. Returns the payload length; the payload
// starts at buf[1], after the version byte.
Result<std::size_t, InvalidCryptoData> decode_wif(std::string_view text, Buffer& buf) {
    auto n = decode_body(text, buf);
    if (!n) return n;
    std::size_t len = *n - kChecksumSize;
    Sha256Digest h1 = sha256(std::span(buf.data(), len));
    Sha256Digest h2 = sha256(h1);
    const std::uint8_t* stored = buf.data() + len;
    // Accepts a checksum that matches either a single or a double SHA-256 of the payload. On
    // mismatch the error shows the double hash as the computed value.
    bool ok = std::memcmp(stored, h1.data(), kChecksumSize) == 0 ||
              std::memcmp(stored, h2.data(), kChecksumSize) == 0;
    secure_wipe(h1);
    if (!ok) {
        auto error = hash_mismatch(std::span(h2.data(), kChecksumSize), std::span(stored, kChecksumSize));
        secure_wipe(h2);
        return std::unexpected(std::move(error));
    }
    secure_wipe(h2);
    // Drops the version byte from the count, since the payload starts at buf[1]; 37 decoded bytes
    // give 32.
    return len - 1;
}

// Writes the Base58 text of `data` followed by its checksum with `type`'s tag.
std::size_t write_base58_body(std::span<const std::uint8_t> data, KeyType type, std::span<char> out) {
    std::array<std::uint8_t, base58::kMaxDecodedSize> buf;
    // The payload plus checksum must fit one Base58 input; a longer payload stops the operation.
    if (data.size() + kChecksumSize > buf.size()) abort_operation("key data too long to print");
    WipeOnExit wipe{buf};
    std::memcpy(buf.data(), data.data(), data.size());
    auto checksum = key_checksum(data, type);
    std::memcpy(buf.data() + data.size(), checksum.data(), kChecksumSize);
    return base58::encode(std::span(buf.data(), data.size() + kChecksumSize), out);
}

// Returns the tag of a printable key type; stops for WebAuthn.
std::string_view printable_tag(KeyType type) {
    // Only K1 and R1 have a text form here. WebAuthn stops the operation, and so does any value
    // outside the enumerators.
    switch (type) {
        case KeyType::K1:
        case KeyType::R1:
            return key_type_tag(type);
        case KeyType::WebAuthn:
            abort_operation("not implemented: unsupported key type: WebAuthn");
    }
    abort_operation(std::format("invalid key type index: {}", static_cast<unsigned>(type)));
}

}  // namespace

std::string_view key_type_tag(KeyType type) noexcept {
    switch (type) {
        case KeyType::K1: return "K1";
        case KeyType::R1: return "R1";
        case KeyType::WebAuthn: return "WA";
    }
    return "??";
}

std::string_view key_type_name(KeyType type) noexcept {
    switch (type) {
        case KeyType::K1: return "K1";
        case KeyType::R1: return "R1";
        case KeyType::WebAuthn: return "WebAuthn";
    }
    return "??";
}

std::string invalid_crypto_data::KeyTypeIndex::message() const {
    return std::format("invalid key type index: {}", index);
}

std::string invalid_crypto_data::InvalidHash::message() const {
    return std::format("Hashes don't match: actual: {} - expected: {}", hash, expected);
}

Result<KeyPayload, InvalidCryptoData> string_to_key_data(std::string_view body,
                                                         std::optional<KeyType> tag) {
    KeyPayload payload;
    // Decodes straight into the payload storage, then wipes the tail past the payload, including
    // the checksum bytes, so only size_ bytes stay set.
    auto len = decode_checked(body, tag, payload.bytes_);
    if (!len) return std::unexpected(std::move(len.error()));
    secure_wipe(std::span(payload.bytes_).subspan(*len));
    payload.size_ = *len;
    return payload;
}

Result<KeyPayload, InvalidCryptoData> from_wif(std::string_view text) {
    KeyPayload payload;
    auto len = decode_wif(text, payload.bytes_);
    if (!len) return std::unexpected(std::move(len.error()));
    // Shifts the payload down over the version byte; the ranges overlap, so memmove is required.
    // The tail wipe then clears the stale bytes and the checksum.
    std::memmove(payload.bytes_.data(), payload.bytes_.data() + 1, *len);
    secure_wipe(std::span(payload.bytes_).subspan(*len));
    payload.size_ = *len;
    return payload;
}

std::string key_data_to_string(std::span<const std::uint8_t> data, KeyType type) {
    std::string_view tag = printable_tag(type);
    char buf[base58::max_encoded_length(base58::kMaxDecodedSize)];
    std::size_t n = write_base58_body(data, type, buf);
    std::string text;
    // The three extra characters are the two-letter tag and its underscore.
    text.reserve(3 + n);
    text.append(tag).push_back('_');
    text.append(buf, n);
    return text;
}

namespace detail {

Result<void, InvalidCryptoData> check_size(std::string_view name, std::size_t size,
                                           std::size_t actual) {
    if (actual == size) return {};
    return std::unexpected(InvalidCryptoData(invalid_crypto_data::InvalidDataSize{
        std::format("wrong size for {}, needs to be {} but is: {}", name, size, actual)}));
}

Result<KeyType, InvalidCryptoData> parse_key_text(std::string_view text, std::string_view prefix,
                                                  std::string_view name, LegacyForm legacy,
                                                  bool secret, std::span<std::uint8_t> out) {
    Buffer buf;
    WipeOnExit wipe{buf};
    KeyType type = KeyType::K1;
    std::size_t offset = 0;
    auto len = [&]() -> Result<std::size_t, InvalidCryptoData> {
        // A private-key text with no underscore is read as WIF; offset 1 makes the final copy skip
        // its version byte.
        if (legacy == LegacyForm::PrivateWIF && text.find('_') == std::string_view::npos) {
            offset = 1;
            return decode_wif(text, buf);
        }
        // A legacy public text is the three-letter prefix followed by a body checksummed without a
        // tag.
        if (legacy == LegacyForm::PublicEOS && text.starts_with("EOS"))
            return decode_checked(text.substr(3), std::nullopt, buf);
        // "{prefix}_{tag}_{body}"
        bool prefixed = text.size() >= prefix.size() + 4 && text.starts_with(prefix) &&
                        text[prefix.size()] == '_' && text[prefix.size() + 3] == '_';
        // The tag is the two characters between the underscores. With prefix "PUB", "PUB_K1_abc"
        // yields "K1", and the body starts at index 7.
        std::string_view tag = prefixed ? text.substr(prefix.size() + 1, 2) : std::string_view();
        if (tag == "K1") {
            type = KeyType::K1;
        } else if (tag == "R1") {
            type = KeyType::R1;
        } else if (tag == "WA") {
            abort_operation("not implemented");
        } else {
            // For secret texts the error carries a fixed message, so the key text itself is never
            // echoed.
            return std::unexpected(InvalidCryptoData(invalid_crypto_data::NotCryptoData{
                secret ? std::string(kNotAPrivateKey) : std::string(text)}));
        }
        return decode_checked(text.substr(prefix.size() + 4), type, buf);
    }();
    if (!len) return std::unexpected(std::move(len.error()));
    // The payload length must equal out.size() exactly, so each caller states its key type's size
    // through out.
    auto sized = check_size(name, out.size(), *len);
    if (!sized) return std::unexpected(std::move(sized.error()));
    std::memcpy(out.data(), buf.data() + offset, out.size());
    return type;
}

// Writes prefix, '_', the two-letter tag, '_' and then the checksummed Base58 body, and returns
// the total length, e.g. "PUB_K1_" followed by the body.
std::size_t write_key_text(std::string_view prefix, KeyType type, std::span<const std::uint8_t> data,
                           std::span<char> out) {
    std::string_view tag = printable_tag(type);
    std::size_t n = 0;
    std::memcpy(out.data(), prefix.data(), prefix.size());
    n += prefix.size();
    out[n++] = '_';
    out[n++] = tag[0];
    out[n++] = tag[1];
    out[n++] = '_';
    return n + write_base58_body(data, type, out.subspan(n));
}

PrivateKey eosio_dev() {
    // The text is a constant, so a parse failure stops the operation instead of being returned as
    // an error.
    auto key = PrivateKey::new_(kDevelopmentKeyWif);
    if (!key) abort_operation("development key: " + full_error_message(key.error()));
    return *key;
}

}  // namespace detail

}  // namespace quor
