/*
 * Parses, prints and serializes assets. Asset::from_str first tries parse_plain, a one-pass reader
 * for the common spelling. Only when that refuses does it take the general path: trim white space,
 * split at the first space, build the symbol from the decimals count and code, then scale the
 * whole and fraction parts with overflow checks. write_text fills a fixed buffer, using
 * write_digits_back for the amount and the symbol's decimals to place the point; to_string wraps
 * it. from_bin reads the amount and then the symbol, and applies the same ±(2^62 − 1) bound as the
 * text reader.
 */
#include "asset.hpp"

#include <format>

namespace quor {

namespace {

// Wraps an integer parse failure as the ParseAmount variant, so every amount parse error from
// from_str has this one form.
InvalidAsset parse_amount_error(ParseIntError e) {
    return InvalidAsset(invalid_asset::ParseAmount{std::move(e)});
}

// Writes the decimal digits of `v` right-aligned ending at `end`; returns the
// first digit's position.
char* write_digits_back(char* end, std::uint64_t v) noexcept {
    // Table of two-character decimal pairs: entry k sits at offsets 2k and 2k+1, so one lookup
    // gives two digits. For example, v % 100 == 7 yields "07".
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Emits two digits per pass from the low end. For 12345 it writes "45", then "23", and leaves
    // 1 for the final step.
    while (v >= 100) {
        const char* pair = kPairs + 2 * (v % 100);
        v /= 100;
        *--end = pair[1];
        *--end = pair[0];
    }
    // Handles the last one or two digits. A two-digit remainder comes from the table and a single
    // digit is written directly, so zero still yields "0" rather than nothing.
    if (v >= 10) {
        const char* pair = kPairs + 2 * v;
        *--end = pair[1];
        *--end = pair[0];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// The common spelling in one pass: [-+]digits[.digits] SPACE CODE with at
// most 18 digits in all (so nothing can overflow) and no surrounding white
// space. Anything else, valid or not, is left to the general reader, which
// gives the same value for every text this accepts.
bool parse_plain(std::string_view text, Asset& out) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // Unsigned, so that a long digit run wraps harmlessly before it is refused.
    std::uint64_t amount = 0;
    int digits = 0;
    int decimals = 0;
    const char* const first_digit = p;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) amount = amount * 10 + static_cast<unsigned>(*p++ - '0');
    // With no digit before the point or space, the text is not the plain form and goes to the
    // general reader.
    if (p == first_digit) return false;
    digits = static_cast<int>(p - first_digit);
    // A point needs at least one digit after it. Fraction digits accumulate into the same amount,
    // so "1.25" gives amount 125 with decimals 2.
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') <= 9) amount = amount * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = static_cast<int>(p - fraction);
        if (decimals == 0) return false;
        digits += decimals;
    }
    // At most 18 digits keeps the value below 10^18, under 2^62 − 1 (about 4.6·10^18). Exactly one
    // space must follow the number.
    if (digits > 18 || p == end || *p != ' ') return false;
    ++p;
    // The code is everything after the space; an empty or over-long code is refused here.
    const std::size_t code_len = static_cast<std::size_t>(end - p);
    if (code_len == 0 || code_len > kSymbolCodeMaxLength) return false;
    std::uint64_t code = 0;
    for (std::size_t i = 0; i < code_len; ++i) {
        unsigned c = static_cast<unsigned char>(p[i]);
        // The unsigned wrap lets one comparison refuse anything outside 'A'..'Z', including lower
        // case and trailing spaces.
        if (c - 'A' > 'Z' - 'A') return false;
        // Packs the letters with the first letter in the lowest byte: for "AB", 'A' lands in bits
        // 0–7 and 'B' in bits 8–15.
        code |= static_cast<std::uint64_t>(c) << (8 * i);
    }
    if (amount > static_cast<std::uint64_t>(kMaxAssetAmount)) return false;
    // The raw symbol value holds the decimals in its low byte and the code above it. If from_u64
    // rejects the value, the general reader reports the reason.
    auto symbol = Symbol::from_u64(static_cast<std::uint64_t>(decimals) | (code << 8));
    if (!symbol) return false;
    const auto signed_amount = static_cast<std::int64_t>(amount);
    // Negation cannot overflow, because the amount is at most 2^62 − 1.
    out = Asset{negative ? -signed_amount : signed_amount, *symbol};
    return true;
}

}  // namespace

std::string invalid_asset::AmountOverflow::message() const {
    return std::format("amount overflow for: {}", amount);
}

Result<Asset, InvalidAsset> Asset::from_str(std::string_view text) {
    // On success the fast path's result is returned unchanged; its contract is to match what the
    // general reader would give.
    if (Asset fast; parse_plain(text, fast)) return fast;
    text = trim_whitespace(text);
    // Splits at the first space. The symbol part is trimmed again, so extra spaces between amount
    // and code are accepted.
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::unexpected(InvalidAsset(invalid_asset::MissingSpace{}));
    std::string_view amount_text = text.substr(0, space);
    std::string_view symbol_text = trim_whitespace(text.substr(space + 1));

    std::size_t point = amount_text.find('.');
    std::size_t decimals = 0;
    if (point != std::string_view::npos) {
        // A point with nothing after it is refused. Otherwise the decimals are the characters
        // after the point: "10.500" gives 3.
        if (point + 1 == amount_text.size())
            return std::unexpected(InvalidAsset(invalid_asset::MissingDecimal{}));
        decimals = amount_text.size() - point - 1;
    }
    // The symbol is built before the amount so that its precision() can scale the whole part
    // below.
    auto symbol = Symbol::from_parts(decimals, symbol_text);
    if (!symbol)
        return std::unexpected(InvalidAsset(invalid_asset::InvalidSymbol{std::move(symbol.error())}));

    std::int64_t amount = 0;
    if (point == std::string_view::npos) {
        auto whole = parse_int<std::int64_t>(amount_text);
        if (!whole) return std::unexpected(parse_amount_error(std::move(whole.error())));
        amount = *whole;
    } else {
        auto whole = parse_int<std::int64_t>(amount_text.substr(0, point));
        if (!whole) return std::unexpected(parse_amount_error(std::move(whole.error())));
        std::string_view fraction_text = amount_text.substr(point + 1);
        // The fraction is digits only: a sign there would change the value
        // while keeping the number of decimals ("1.-5" is not 0.95).
        for (char c : fraction_text)
            if (c < '0' || c > '9')
                return std::unexpected(
                    parse_amount_error(ParseIntError(parse_int_error::InvalidDigit{})));
        auto fraction = parse_int<std::int64_t>(fraction_text);
        if (!fraction) return std::unexpected(parse_amount_error(std::move(fraction.error())));
        const auto overflow = [&] {
            return std::unexpected(
                InvalidAsset(invalid_asset::AmountOverflow{std::string(amount_text)}));
        };
        // Computes whole × precision, then adds or subtracts the fraction. For "-1.50" with
        // precision 100: −1 × 100 = −100, then −100 − 50 = −150. The leading '-' of the text, not
        // the sign of whole, picks subtraction, so "-0.5" still gives −5 although whole parses as
        // 0.
        if (__builtin_mul_overflow(*whole, static_cast<std::int64_t>(symbol->precision()), &amount))
            return overflow();
        bool failed = amount_text.front() == '-'
                          ? __builtin_sub_overflow(amount, *fraction, &amount)
                          : __builtin_add_overflow(amount, *fraction, &amount);
        if (failed) return overflow();
    }
    // On this path the magnitude must stay within kMaxAssetAmount, the same bound from_bin
    // applies.
    if (amount < -kMaxAssetAmount || amount > kMaxAssetAmount)
        return std::unexpected(InvalidAsset(invalid_asset::AmountOutOfRange{}));
    return Asset{amount, *symbol};
}

std::size_t Asset::write_text(char (&out)[kMaxTextLength]) const noexcept {
    std::size_t n = 0;
    // Works on the magnitude as unsigned, so 0 − a yields |amount| by modular arithmetic for any
    // negative amount.
    std::uint64_t a = static_cast<std::uint64_t>(amount);
    if (amount < 0) {
        out[n++] = '-';
        a = 0 - a;
    }
    const std::size_t p = symbol.decimals();
    // Twenty characters hold the digits of any 64-bit magnitude.
    char digits[20];
    char* const end = digits + sizeof digits;
    char* first = write_digits_back(end, a);
    std::size_t count = static_cast<std::size_t>(end - first);
    // Zero padding puts a digit before the point: with 4 decimals, amount 5 becomes "00005" and
    // prints as "0.0005".
    if (p > 0) {
        // Pad so there is at least one digit before the point.
        while (count < p + 1) {
            *--first = '0';
            ++count;
        }
        std::size_t whole = count - p;
        for (std::size_t i = 0; i < whole; ++i) out[n++] = first[i];
        out[n++] = '.';
        for (std::size_t i = whole; i < count; ++i) out[n++] = first[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) out[n++] = first[i];
    }
    out[n++] = ' ';
    char code[kSymbolCodeTextMax];
    // The code text comes from the symbol's own encoding, written after the single space.
    std::size_t len = write_symbol_code(symbol.code().value(), code);
    for (std::size_t i = 0; i < len; ++i) out[n++] = code[i];
    return n;
}

std::string Asset::to_string() const {
    char buf[kMaxTextLength];
    return std::string(buf, write_text(buf));
}

// Reads in the order to_bin writes: the 8-byte amount, then the symbol. A symbol failure is
// already a SerializeError and passes through unchanged. The range check runs only after both
// reads succeed.
Result<Asset, SerializeError> Asset::from_bin(ByteStream& s) {
    auto amount = s.read<std::int64_t>();
    if (!amount) return std::unexpected(SerializeError(amount.error()));
    auto sym = Symbol::from_bin(s);
    if (!sym) return std::unexpected(std::move(sym.error()));
    if (*amount < -kMaxAssetAmount || *amount > kMaxAssetAmount)
        return std::unexpected(SerializeError(serialize_error::InvalidAsset{
            make_source(InvalidAsset(invalid_asset::AmountOutOfRange{}))}));
    return Asset{*amount, *sym};
}

// Both members are emitted as their text forms, not as nested numbers.
Json ExtendedAsset::to_json() const {
    Json out = Json::object();
    out.add_member("quantity", quantity.to_string());
    out.add_member("contract", contract.to_string());
    return out;
}

// Reads the quantity and then the contract, in to_bin order; the first failure ends the read.
Result<ExtendedAsset, SerializeError> ExtendedAsset::from_bin(ByteStream& s) {
    auto quantity = Asset::from_bin(s);
    if (!quantity) return std::unexpected(std::move(quantity.error()));
    auto contract = Name::from_bin(s);
    if (!contract) return std::unexpected(std::move(contract.error()));
    return ExtendedAsset{*quantity, *contract};
}

}  // namespace quor
