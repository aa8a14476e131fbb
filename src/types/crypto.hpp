// Keys and signatures: PublicKey, PrivateKey and Signature, one generic
// container over a kind and a data length, with their text forms (prefixed
// "PUB_K1_..." etc., the legacy "EOS..." public key, the legacy WIF private
// key), binary forms and JSON forms.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <openssl/crypto.h>

#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "base58.hpp"
#include "webauthn.hpp"

namespace quor {

// The curve or scheme of a key or signature, stored as one byte (its index).
enum class KeyType : std::uint8_t { K1 = 0, R1 = 1, WebAuthn = 2 };

// Returns the tag of `type` in text forms: "K1", "R1" or "WA".
[[nodiscard]] std::string_view key_type_tag(KeyType type) noexcept;
// Returns the debug name of `type`: "K1", "R1" or "WebAuthn".
[[nodiscard]] std::string_view key_type_name(KeyType type) noexcept;

namespace invalid_crypto_data {
struct KeyTypeIndex {
    std::uint8_t index;
    [[nodiscard]] std::string message() const;
};
// `text` is rendered after "not crypto data: ".
struct NotCryptoData {
    std::string text;
    [[nodiscard]] std::string message() const { return "not crypto data: " + text; }
};
// `text` is the whole message.
struct InvalidDataSize {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
};
struct InvalidHash {
    std::string hash;
    std::string expected;
    [[nodiscard]] std::string message() const;
};
struct Base58Error {
    Base58DecodeError source;
    [[nodiscard]] std::string message() const { return "error while decoding base58 data"; }
};
}  // namespace invalid_crypto_data

class InvalidCryptoData final
    : public ErrorEnum<InvalidCryptoData, invalid_crypto_data::KeyTypeIndex,
                       invalid_crypto_data::NotCryptoData, invalid_crypto_data::InvalidDataSize,
                       invalid_crypto_data::InvalidHash, invalid_crypto_data::Base58Error> {
public:
    using ErrorEnum::ErrorEnum;
};

// The kinds: the text prefix, the name used in messages, and whether the data
// is a secret (wiped when the value is destroyed, never echoed in messages).
struct PublicKeyType {
    static constexpr std::string_view prefix = "PUB";
    static constexpr std::string_view name = "public key";
    static constexpr bool secret = false;
};
struct PrivateKeyType {
    static constexpr std::string_view prefix = "PVT";
    static constexpr std::string_view name = "private key";
    static constexpr bool secret = true;
};
struct SignatureType {
    static constexpr std::string_view prefix = "SIG";
    static constexpr std::string_view name = "signature";
    static constexpr bool secret = false;
};

template <class Kind, std::size_t N>
class CryptoData;

using PublicKey = CryptoData<PublicKeyType, 33>;
using PrivateKey = CryptoData<PrivateKeyType, 32>;
using Signature = CryptoData<SignatureType, 65>;

// The payload decoded from a Base58 body: a fixed buffer that is wiped when
// it goes away, since it may hold a secret.
class KeyPayload {
public:
    KeyPayload() = default;
    KeyPayload(const KeyPayload& other) : size_(other.size_) {
        std::copy_n(other.bytes_.begin(), size_, bytes_.begin());
    }
    KeyPayload& operator=(const KeyPayload&) = delete;
    ~KeyPayload() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.data(), size_}; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    friend Result<KeyPayload, InvalidCryptoData> string_to_key_data(std::string_view,
                                                                     std::optional<KeyType>);
    friend Result<KeyPayload, InvalidCryptoData> from_wif(std::string_view);
    std::array<std::uint8_t, base58::kMaxDecodedSize> bytes_{};
    std::size_t size_ = 0;
};

// Decodes a Base58 body and checks its checksum: the first 4 bytes of
// RIPEMD-160 over the payload followed by the ASCII of `tag` ("K1"/"R1"), or
// over the payload alone when `tag` is none. Returns the payload (all bytes
// but the 4-byte checksum), or Base58Error, NotCryptoData (fewer than 5
// bytes) or InvalidHash.
[[nodiscard]] Result<KeyPayload, InvalidCryptoData> string_to_key_data(std::string_view body,
                                                                       std::optional<KeyType> tag);

// Decodes a legacy WIF private-key text: Base58 of a version byte, the secret
// and a checksum that is the first 4 bytes of SHA-256 or of double SHA-256 of
// the bytes before it. Returns the bytes after the version byte (32 for a
// valid key), or the same errors as string_to_key_data. The version byte is
// not checked.
[[nodiscard]] Result<KeyPayload, InvalidCryptoData> from_wif(std::string_view text);

// Returns `bytes` as the N data bytes of kind Kind, or InvalidDataSize.
template <class Kind, std::size_t N>
[[nodiscard]] Result<std::array<std::uint8_t, N>, InvalidCryptoData> vec_to_data(
    std::span<const std::uint8_t> bytes);

// Returns the tag of `type`, "_" and the Base58 text of `data` followed by
// its tagged checksum (no kind prefix). Stops for WebAuthn.
[[nodiscard]] std::string key_data_to_string(std::span<const std::uint8_t> data, KeyType type);

namespace detail {
// Returns InvalidDataSize unless `actual` equals `size`.
[[nodiscard]] Result<void, InvalidCryptoData> check_size(std::string_view name, std::size_t size,
                                                         std::size_t actual);
enum class LegacyForm { None, PublicEOS, PrivateWIF };
// Parses `text` into `out` (exactly the kind's data length). See
// CryptoData::new_ for the rules.
[[nodiscard]] Result<KeyType, InvalidCryptoData> parse_key_text(std::string_view text,
                                                                std::string_view prefix,
                                                                std::string_view name,
                                                                LegacyForm legacy, bool secret,
                                                                std::span<std::uint8_t> out);
// Writes prefix, "_", tag, "_" and the Base58 body into `out`; returns the
// length. Stops for WebAuthn.
std::size_t write_key_text(std::string_view prefix, KeyType type, std::span<const std::uint8_t> data,
                           std::span<char> out);
Signature sign_digest(const PrivateKey& key, std::span<const std::uint8_t, 32> digest);
std::optional<PublicKey> public_key_of(const PrivateKey& key);
PrivateKey eosio_dev();
}  // namespace detail

template <class Kind, std::size_t N>
class CryptoData {
public:
    using Data = std::array<std::uint8_t, N>;
    static constexpr std::size_t kSize = N;
    // The longest text form: prefix, "_K1_" and the Base58 of data and checksum.
    static constexpr std::size_t kMaxTextLength =
        Kind::prefix.size() + 4 + base58::max_encoded_length(N + 4);

    constexpr CryptoData() noexcept = default;
    constexpr CryptoData(KeyType type, const Data& data) noexcept : key_type_(type), data_(data) {}
    CryptoData(const CryptoData&) = default;
    CryptoData& operator=(const CryptoData&) = default;
    ~CryptoData()
        requires(!Kind::secret)
    = default;
    // A secret is wiped when its value goes away.
    ~CryptoData()
        requires(Kind::secret)
    {
        OPENSSL_cleanse(data_.data(), N);
    }

    // Parses a text form:
    //   public key:  "EOS" + Base58 (untagged checksum, K1), "PUB_K1_...", "PUB_R1_..."
    //   private key: a text without "_" as WIF (K1), "PVT_K1_...", "PVT_R1_..."
    //   signature:   "SIG_K1_...", "SIG_R1_..."
    // The WebAuthn prefix ("..._WA_") stops the operation with "not
    // implemented". Any other prefix is NotCryptoData; a payload of the wrong
    // length is InvalidDataSize. Errors about a private-key text never repeat it.
    [[nodiscard]] static Result<CryptoData, InvalidCryptoData> new_(std::string_view text) {
        CryptoData value;
        if constexpr (!Kind::secret) {
            // WebAuthn public keys and signatures (no private key has that form).
            if (text.size() >= Kind::prefix.size() + 4 && text.starts_with(Kind::prefix) &&
                text.substr(Kind::prefix.size()).starts_with("_WA_")) {
                auto tail = webauthn::parse_body(text.substr(Kind::prefix.size() + 4), shape(),
                                                 Kind::name, value.data_);
                if (!tail) return std::unexpected(std::move(tail.error()));
                value.key_type_ = KeyType::WebAuthn;
                value.tail_ = std::move(*tail);
                return value;
            }
        }
        auto type = detail::parse_key_text(text, Kind::prefix, Kind::name, legacy_form(),
                                           Kind::secret, value.data_);
        if (!type) return std::unexpected(std::move(type.error()));
        value.key_type_ = *type;
        return value;
    }

    [[nodiscard]] KeyType key_type() const noexcept { return key_type_; }
    [[nodiscard]] const Data& data() const noexcept { return data_; }
    // What a WebAuthn public key or signature holds after its data, in its
    // binary form (see webauthn.hpp); empty for other values.
    [[nodiscard]] std::span<const std::uint8_t> tail() const noexcept { return tail_; }

    // Writes the prefixed text form into `out`; returns its length. Stops for
    // WebAuthn with "not implemented: unsupported key type: WebAuthn".
    std::size_t write_text(std::span<char, kMaxTextLength> out) const {
        return detail::write_key_text(Kind::prefix, key_type_, data_, out);
    }
    // Returns the prefixed text form (never the legacy forms). Stops for
    // WebAuthn. For a PrivateKey the string holds the secret and is not wiped
    // when freed; write_text into a buffer the caller wipes avoids that.
    [[nodiscard]] std::string to_string() const {
        if constexpr (!Kind::secret)
            if (key_type_ == KeyType::WebAuthn) return webauthn::to_text(Kind::prefix, data_, tail_);
        char buf[kMaxTextLength];
        std::string text(buf, write_text(buf));
        if constexpr (Kind::secret) OPENSSL_cleanse(buf, sizeof buf);
        return text;
    }
    // Returns the JSON form: the text form as a JSON string.
    [[nodiscard]] Json to_json() const { return to_string(); }

    // The binary form: the key type's index, then the N data bytes.
    void to_bin(ByteStream& s) const {
        s.write_byte(static_cast<std::uint8_t>(key_type_));
        s.write_bytes(data_);
        s.write_bytes(tail_);
    }
    // Reads the binary form; a key type index above 2 is InvalidCryptoData
    // (KeyTypeIndex) with the byte read. WebAuthn (2) is accepted.
    [[nodiscard]] static Result<CryptoData, SerializeError> from_bin(ByteStream& s) {
        auto index = s.read_byte();
        if (!index) return std::unexpected(SerializeError(index.error()));
        if (*index > 2)
            return std::unexpected(SerializeError(serialize_error::InvalidCryptoData{
                make_source(InvalidCryptoData(invalid_crypto_data::KeyTypeIndex{*index}))}));
        auto bytes = s.read_bytes(N);
        if (!bytes) return std::unexpected(SerializeError(bytes.error()));
        CryptoData value;
        value.key_type_ = static_cast<KeyType>(*index);
        std::copy_n(bytes->begin(), N, value.data_.begin());
        if constexpr (!Kind::secret) {
            if (value.key_type_ == KeyType::WebAuthn) {
                auto tail = webauthn::read_tail(s, shape());
                if (!tail) return std::unexpected(SerializeError(tail.error()));
                value.tail_ = std::move(*tail);
            }
        }
        return value;
    }

    // PrivateKey only. Returns the development key: the chain's published
    // development key pair (public EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV),
    // a test key and no secret.
    [[nodiscard]] static CryptoData eosio_dev()
        requires(Kind::secret)
    {
        return detail::eosio_dev();
    }

    // PrivateKey only. Returns the canonical K1 signature of `digest` (see
    // signing.hpp). Stops for non-K1 keys and for secrets that are no valid
    // secp256k1 scalar.
    [[nodiscard]] Signature sign_digest(std::span<const std::uint8_t, 32> digest) const
        requires(Kind::secret)
    {
        return detail::sign_digest(*this, digest);
    }

    // PrivateKey only. Returns the matching public key of a K1 or R1 key, or
    // none for WebAuthn keys and secrets that are no valid scalar
    // (derive_public_key in key_derivation.hpp says which).
    [[nodiscard]] std::optional<PublicKey> public_key() const
        requires(Kind::secret)
    {
        return detail::public_key_of(*this);
    }

    friend bool operator==(const CryptoData& a, const CryptoData& b) noexcept {
        if (a.key_type_ != b.key_type_) return false;
        if constexpr (Kind::secret) return CRYPTO_memcmp(a.data_.data(), b.data_.data(), N) == 0;
        else return a.data_ == b.data_ && a.tail_ == b.tail_;
    }

private:
    static constexpr detail::LegacyForm legacy_form() {
        if constexpr (std::is_same_v<Kind, PublicKeyType>) return detail::LegacyForm::PublicEOS;
        else if constexpr (std::is_same_v<Kind, PrivateKeyType>) return detail::LegacyForm::PrivateWIF;
        else return detail::LegacyForm::None;
    }

    static constexpr webauthn::Shape shape() {
        return std::is_same_v<Kind, SignatureType> ? webauthn::Shape::Signature
                                                   : webauthn::Shape::PublicKey;
    }

    KeyType key_type_ = KeyType::K1;
    Data data_{};
    std::vector<std::uint8_t> tail_;  // WebAuthn only
};

template <class Kind, std::size_t N>
Result<std::array<std::uint8_t, N>, InvalidCryptoData> vec_to_data(
    std::span<const std::uint8_t> bytes) {
    auto checked = detail::check_size(Kind::name, N, bytes.size());
    if (!checked) return std::unexpected(std::move(checked.error()));
    std::array<std::uint8_t, N> out;
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

}  // namespace quor
