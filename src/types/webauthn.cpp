/*
 * Converts the variable-length tails of WebAuthn keys and signatures between binary and Base58
 * text. to_text joins the fixed bytes and the tail, appends a four-byte checksum and encodes the
 * result with encode. parse_body reverses this: it bounds the text, decodes it, checks the
 * checksum, copies out the fixed prefix and has read_tail confirm that the remainder is exactly
 * one tail. The checksum is RIPEMD-160 over the bytes followed by "WA", cut to four bytes.
 */
#include "webauthn.hpp"

#include <algorithm>
#include <array>
#include <format>

#include "../bytes.hpp"
#include "../hash.hpp"
#include "crypto.hpp"

namespace quor::webauthn {

namespace {

constexpr std::size_t kChecksumSize = 4;

// The value of each Base58 character, -1 for other bytes.
constexpr auto kDigit = [] {
    // The table is built at compile time; a byte outside the alphabet keeps -1, which decode
    // reports as an invalid character.
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < base58::kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(base58::kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}();

std::array<std::uint8_t, kChecksumSize> checksum(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> buf(payload.begin(), payload.end());
    buf.push_back('W');
    buf.push_back('A');
    Ripemd160Digest digest = ripemd160(buf);
    std::array<std::uint8_t, kChecksumSize> out;
    std::copy_n(digest.begin(), kChecksumSize, out.begin());
    return out;
}

// Base58 of any number of bytes (the fixed-size codec stops at key sizes).
std::string encode(std::span<const std::uint8_t> bytes) {
    // Leading zero bytes carry no value in the number, so each one is written as a leading '1'
    // instead.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    std::vector<std::uint8_t> digits;  // base 58, least significant first
    digits.reserve(base58::max_encoded_length(bytes.size()));
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        // Each input byte multiplies the number so far by 256 and adds itself: every base-58 digit
        // absorbs the carry, and what remains spills into new digits. For example, bytes 01 00
        // (value 256) give digits 24 then 4, since 4*58+24 = 256, and these are output reversed.
        unsigned carry = bytes[i];
        for (auto& d : digits) {
            carry += static_cast<unsigned>(d) << 8;
            d = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += base58::kAlphabet[*it];
    return out;
}

Result<std::vector<std::uint8_t>, Base58DecodeError> decode(std::string_view text) {
    std::size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') ++ones;
    std::vector<std::uint8_t> bytes;  // base 256, least significant first
    for (std::size_t i = ones; i < text.size(); ++i) {
        int digit = kDigit[static_cast<unsigned char>(text[i])];
        if (digit < 0) return std::unexpected(base58::invalid_character(text, i));
        // This is the same long multiplication in the other direction: the number is multiplied by
        // 58 and the digit is added. Bytes are stored least significant first and reversed at the
        // end.
        unsigned carry = static_cast<unsigned>(digit);
        for (auto& b : bytes) {
            carry += static_cast<unsigned>(b) * 58;
            b = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    std::vector<std::uint8_t> out(ones, 0);
    out.insert(out.end(), bytes.rbegin(), bytes.rend());
    return out;
}

InvalidCryptoData bad_size(std::string_view name, std::string_view what) {
    return InvalidCryptoData(invalid_crypto_data::InvalidDataSize{
        std::format("invalid WebAuthn {}: {}", name, what)});
}

}  // namespace

Result<std::vector<std::uint8_t>, StreamError> read_tail(ByteStream& in, Shape shape) {
    const std::size_t start = in.read_pos();
    // Rewinding on every failure leaves the stream where the caller had it, so a failed read
    // consumes nothing.
    auto fail = [&](StreamError e) -> Result<std::vector<std::uint8_t>, StreamError> {
        in.rewind_to(start);
        return std::unexpected(std::move(e));
    };
    if (shape == Shape::PublicKey) {
        if (auto presence = in.read_byte(); !presence) return fail(presence.error());
    }
    // A public key has one length-prefixed part, a signature two.
    for (int part = 0; part < (shape == Shape::PublicKey ? 1 : 2); ++part) {
        auto n = in.read_var_u32();
        if (!n) return fail(n.error());
        if (auto bytes = in.read_bytes(*n); !bytes) return fail(bytes.error());
    }
    // The returned tail includes the presence byte and the length prefixes exactly as read, so
    // to_text can write it back unchanged.
    auto all = in.data().subspan(start, in.read_pos() - start);
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

Result<std::vector<std::uint8_t>, InvalidCryptoData> parse_body(std::string_view body, Shape shape,
                                                                 std::string_view name,
                                                                 std::span<std::uint8_t> fixed) {
    // The length is checked before decoding because decode's time grows with the square of the
    // text length.
    if (body.size() > kMaxBodyLength)
        return std::unexpected(bad_size(name, std::format("the text is longer than {} characters",
                                                          kMaxBodyLength)));
    auto decoded = decode(body);
    if (!decoded)
        return std::unexpected(InvalidCryptoData(invalid_crypto_data::Base58Error{decoded.error()}));
    if (decoded->size() < 5)
        return std::unexpected(InvalidCryptoData(invalid_crypto_data::NotCryptoData{std::format(
            "Invalid length for decoded base58 crypto data, needs to be at least 5, is {}",
            decoded->size())}));
    std::span<const std::uint8_t> payload(decoded->data(), decoded->size() - kChecksumSize);
    std::span<const std::uint8_t> stored(decoded->data() + payload.size(), kChecksumSize);
    auto computed = checksum(payload);
    if (!std::ranges::equal(computed, stored))
        return std::unexpected(
            InvalidCryptoData(invalid_crypto_data::InvalidHash{to_hex(computed), to_hex(stored)}));
    if (payload.size() < fixed.size())
        return std::unexpected(bad_size(name, std::format("needs at least {} bytes but has {}",
                                                          fixed.size(), payload.size())));
    // fixed is filled before the tail is checked, so it holds data even when an error follows.
    std::copy_n(payload.begin(), fixed.size(), fixed.begin());
    ByteStream rest = ByteStream::from_bytes(payload.subspan(fixed.size()));
    auto tail = read_tail(rest, shape);
    // The tail must use up every remaining byte. For example, a signature payload of 66 bytes with
    // a 65-byte fixed part leaves one byte. A 00 there reads as empty authenticator data, then the
    // client data length is missing, so InvalidDataSize is returned.
    if (!tail || !rest.leftover().empty())
        return std::unexpected(bad_size(
            name, shape == Shape::PublicKey
                      ? "the bytes after the key are no user-presence byte and relying party id"
                      : "the bytes after the signature are no authenticator data and client data"));
    return std::move(*tail);
}

std::string to_text(std::string_view prefix, std::span<const std::uint8_t> fixed,
                    std::span<const std::uint8_t> tail) {
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    auto sum = checksum(bytes);
    bytes.insert(bytes.end(), sum.begin(), sum.end());
    std::string text(prefix);
    text += "_WA_";
    text += encode(bytes);
    return text;
}

}  // namespace quor::webauthn
