// Symbols: the code of a token (1 to 7 capital letters) and, with a number of
// decimals, the symbol that fixes how an amount is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bytestream.hpp"
#include "../convert.hpp"
#include "../error.hpp"
#include "../json.hpp"

namespace quor {

namespace invalid_symbol {
struct Empty {
    [[nodiscard]] std::string message() const { return "creating symbol from empty string"; }
};
struct TooLong {
    std::string name;
    [[nodiscard]] std::string message() const;
};
struct MissingComma {
    [[nodiscard]] std::string message() const { return "missing comma in symbol"; }
};
struct CharError {
    std::string symbol;
    char c;
    [[nodiscard]] std::string message() const;
};
struct ParsePrecisionError {
    ParseIntError source;
    [[nodiscard]] std::string message() const { return "could not parse precision for symbol"; }
};
struct PrecisionError {
    std::uint8_t given;
    std::uint8_t max;
    [[nodiscard]] std::string message() const;
};
struct InvalidU64Representation {
    std::uint64_t value;
    [[nodiscard]] std::string message() const;
};
}  // namespace invalid_symbol

class InvalidSymbol final
    : public ErrorEnum<InvalidSymbol, invalid_symbol::Empty, invalid_symbol::TooLong,
                       invalid_symbol::MissingComma, invalid_symbol::CharError,
                       invalid_symbol::ParsePrecisionError, invalid_symbol::PrecisionError,
                       invalid_symbol::InvalidU64Representation> {
public:
    using ErrorEnum::ErrorEnum;
};

// The most decimals a symbol can have.
inline constexpr std::uint8_t kMaxPrecision = 18;
// The longest symbol code.
inline constexpr std::size_t kSymbolCodeMaxLength = 7;

// The longest UTF-8 text of a code value (8 characters of 2 bytes).
inline constexpr std::size_t kSymbolCodeTextMax = 16;
// Writes the characters of a code value into `out` and returns the byte
// count: while v != 0, the character with code v & 0xff, then v >>= 8. A
// byte of 0x80 or more is the character U+0080..U+00FF (two bytes of UTF-8),
// so that any value read from binary prints as valid UTF-8.
std::size_t write_symbol_code(std::uint64_t value, char (&out)[kSymbolCodeTextMax]) noexcept;
// Returns the characters of a code value, as write_symbol_code writes them.
[[nodiscard]] std::string symbol_code_to_string(std::uint64_t value);

class SymbolCode {
public:
    constexpr SymbolCode() noexcept = default;
    constexpr explicit SymbolCode(std::uint64_t value) noexcept : value_(value) {}

    // Returns the code spelled by `text`: 1 to 7 bytes, each A-Z.
    [[nodiscard]] static Result<SymbolCode, InvalidSymbol> new_(std::string_view text);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    std::size_t write_text(char (&out)[kSymbolCodeTextMax]) const noexcept {
        return write_symbol_code(value_, out);
    }
    [[nodiscard]] std::string to_string() const { return symbol_code_to_string(value_); }
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const { s.write(value_); }
    // Reads 8 bytes without validation.
    [[nodiscard]] static Result<SymbolCode, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(SymbolCode, SymbolCode) noexcept = default;

private:
    std::uint64_t value_ = 0;
};

// Every Symbol is valid: at most 18 decimals and a code of A-Z letters.
class Symbol {
public:
    constexpr Symbol() noexcept = default;

    // Returns the symbol of text "decimals,CODE" (surrounding white space
    // removed), for example "4,EOS".
    [[nodiscard]] static Result<Symbol, InvalidSymbol> new_(std::string_view text);
    // Returns the symbol of a packed value: at most 18 decimals and a code of
    // letters A-Z only (a zero code is accepted).
    [[nodiscard]] static Result<Symbol, InvalidSymbol> from_u64(std::uint64_t value);
    // Returns the symbol of a number of decimals and a code text, checked as
    // new_ checks the two parts of its text.
    [[nodiscard]] static Result<Symbol, InvalidSymbol> from_parts(std::uint64_t decimals,
                                                                 std::string_view code);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    [[nodiscard]] constexpr std::uint8_t decimals() const noexcept {
        return static_cast<std::uint8_t>(value_ & 0xff);
    }
    [[nodiscard]] constexpr SymbolCode code() const noexcept { return SymbolCode(value_ >> 8); }
    // Returns 10 to the power of the decimals.
    [[nodiscard]] std::uint64_t precision() const noexcept;

    // The longest text: "18," and 7 letters.
    static constexpr std::size_t kMaxTextLength = 10;
    std::size_t write_text(char (&out)[kMaxTextLength]) const noexcept;
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const { s.write(value_); }
    // Reads 8 bytes and validates them as from_u64 does (InvalidSymbol).
    [[nodiscard]] static Result<Symbol, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(Symbol, Symbol) noexcept = default;

private:
    constexpr explicit Symbol(std::uint64_t value) noexcept : value_(value) {}
    std::uint64_t value_ = 0;
};

// decimals (symbol): the low byte.
[[nodiscard]] constexpr std::uint8_t decimals(Symbol s) noexcept { return s.decimals(); }

}  // namespace quor
