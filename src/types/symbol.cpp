/*
 * Parses, validates, packs and prints token codes and symbols. A code packs its letters into a u64
 * with the first letter in the low byte, and a Symbol puts a decimals byte below the code, so
 * value = decimals | code << 8. Symbols come only from checked text or from_u64, reaching the
 * private constructor after validation. SymbolCode's constructor and from_bin take any value, so
 * printing turns every byte into valid UTF-8.
 */
#include "symbol.hpp"

#include <format>

namespace quor {

namespace {

// Indexed by decimals 0 to 18, so its 19 entries cover every Symbol, which never holds more than
// kMaxPrecision decimals.
constexpr std::uint64_t kPowersOf10[] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull};

// Returns the packed value of a code text: 1 to 7 bytes, each A-Z.
Result<std::uint64_t, InvalidSymbol> pack_code(std::string_view code) {
    if (code.empty()) return std::unexpected(InvalidSymbol(invalid_symbol::Empty{}));
    if (code.size() > kSymbolCodeMaxLength)
        return std::unexpected(InvalidSymbol(invalid_symbol::TooLong{std::string(code)}));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        // Bytes of 0x80 and above fail whether char is signed or unsigned.
        if (c < 'A' || c > 'Z')
            return std::unexpected(InvalidSymbol(invalid_symbol::CharError{std::string(code), c}));
        // Character i lands in byte i: "EOS" packs to 0x534f45.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return value;
}

}  // namespace

std::string invalid_symbol::TooLong::message() const {
    return std::format("symbol name longer than 7 characters: \"{}\"", name);
}
std::string invalid_symbol::CharError::message() const {
    // The byte is shown as the character with its code, so that a byte of a
    // multi-byte character still gives a message in valid UTF-8.
    auto b = static_cast<unsigned char>(c);
    std::string shown;
    if (b < 0x80) {
        shown = c;
    } else {
        // The two-byte UTF-8 form of U+0080..U+00FF: byte 0xe9 gives 0xc3 0xa9.
        shown += static_cast<char>(0xc0 | (b >> 6));
        shown += static_cast<char>(0x80 | (b & 0x3f));
    }
    return std::format("invalid char '{}' in symbol \"{}\"", shown, symbol);
}
std::string invalid_symbol::PrecisionError::message() const {
    return std::format("given precision {} should be <= max precision {}", given, max);
}
std::string invalid_symbol::InvalidU64Representation::message() const {
    return std::format("invalid u64 representation: {} cannot be turned into a valid symbol", value);
}

std::size_t write_symbol_code(std::uint64_t value, char (&out)[kSymbolCodeTextMax]) noexcept {
    std::size_t n = 0;
    // Stops once the remaining higher bytes are all zero, so a zero value writes nothing; eight
    // bytes of at most two each fit the 16-byte buffer.
    while (value != 0) {
        auto c = static_cast<unsigned char>(value & 0xff);
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = static_cast<char>(0xc0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3f));
        }
        value >>= 8;
    }
    return n;
}

std::string symbol_code_to_string(std::uint64_t value) {
    char buf[kSymbolCodeTextMax];
    return std::string(buf, write_symbol_code(value, buf));
}

Result<SymbolCode, InvalidSymbol> SymbolCode::new_(std::string_view text) {
    auto v = pack_code(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return SymbolCode(*v);
}

// Any 8 bytes are accepted, so such a code may print characters other than A-Z.
Result<SymbolCode, SerializeError> SymbolCode::from_bin(ByteStream& s) {
    auto v = s.read<std::uint64_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    return SymbolCode(*v);
}

Result<Symbol, InvalidSymbol> Symbol::from_parts(std::uint64_t decimals, std::string_view code) {
    // A value above 255 is reported as a precision parse overflow; one from 19 to 255 as
    // PrecisionError, whose narrowing cast is then exact.
    if (decimals > 255)
        return std::unexpected(InvalidSymbol(
            invalid_symbol::ParsePrecisionError{ParseIntError(parse_int_error::PosOverflow{})}));
    if (decimals > kMaxPrecision)
        return std::unexpected(InvalidSymbol(invalid_symbol::PrecisionError{
            static_cast<std::uint8_t>(decimals), kMaxPrecision}));
    auto c = pack_code(code);
    if (!c) return std::unexpected(std::move(c.error()));
    // "4,EOS" gives 4 | 0x534f45 << 8 = 0x534f4504.
    return Symbol(decimals | (*c << 8));
}

Result<Symbol, InvalidSymbol> Symbol::new_(std::string_view text) {
    text = trim_whitespace(text);
    if (text.empty()) return std::unexpected(InvalidSymbol(invalid_symbol::Empty{}));
    // Only the first comma splits, so "4,E,S" hands "E,S" to pack_code, which rejects the second
    // comma.
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::unexpected(InvalidSymbol(invalid_symbol::MissingComma{}));
    auto decimals = parse_int<std::uint8_t>(text.substr(0, comma));
    if (!decimals)
        return std::unexpected(
            InvalidSymbol(invalid_symbol::ParsePrecisionError{std::move(decimals.error())}));
    return from_parts(*decimals, text.substr(comma + 1));
}

Result<Symbol, InvalidSymbol> Symbol::from_u64(std::uint64_t value) {
    bool valid = (value & 0xff) <= kMaxPrecision;
    // Scans code bytes from the low end until the remaining bits are zero, so high zero bytes pass
    // but a zero byte below a letter fails: code 0x4100 is rejected.
    for (std::uint64_t code = value >> 8; valid && code != 0; code >>= 8) {
        std::uint64_t c = code & 0xff;
        valid = c >= 'A' && c <= 'Z';
    }
    if (!valid)
        return std::unexpected(InvalidSymbol(invalid_symbol::InvalidU64Representation{value}));
    return Symbol(value);
}

// Every Symbol has at most 18 decimals, so the index stays within the table: 4 decimals give
// 10000.
std::uint64_t Symbol::precision() const noexcept { return kPowersOf10[decimals()]; }

std::size_t Symbol::write_text(char (&out)[kMaxTextLength]) const noexcept {
    std::size_t n = 0;
    std::uint8_t d = decimals();
    // Decimals never exceed 18, so one or two digits suffice: 18 writes '1' then '8'.
    if (d >= 10) out[n++] = static_cast<char>('0' + d / 10);
    out[n++] = static_cast<char>('0' + d % 10);
    out[n++] = ',';
    char code[kSymbolCodeTextMax];
    // A Symbol's code is A-Z only, so each byte writes one character and the text fits
    // kMaxTextLength.
    std::size_t len = write_symbol_code(value_ >> 8, code);
    for (std::size_t i = 0; i < len; ++i) out[n++] = code[i];
    return n;
}

std::string Symbol::to_string() const {
    char buf[kMaxTextLength];
    return std::string(buf, write_text(buf));
}

Result<Symbol, SerializeError> Symbol::from_bin(ByteStream& s) {
    auto v = s.read<std::uint64_t>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    // Unlike SymbolCode::from_bin, the read value must pass from_u64, whose error becomes the
    // source of a serialize error.
    auto sym = from_u64(*v);
    if (!sym)
        return std::unexpected(
            SerializeError(serialize_error::InvalidSymbol{make_source(std::move(sym.error()))}));
    return *sym;
}

}  // namespace quor
