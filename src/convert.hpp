// Number conversions: decimal text, `0x` hexadecimal strings and JSON numbers
// to integers and floats of every width, with the chain's accepted forms.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "bytes.hpp"
#include "bytestream.hpp"
#include "error.hpp"
#include "json.hpp"

namespace quor {

// Failure of reading decimal integer text.
namespace parse_int_error {
struct Empty {
    [[nodiscard]] std::string message() const { return "cannot parse integer from empty string"; }
};
struct InvalidDigit {
    [[nodiscard]] std::string message() const { return "invalid digit found in string"; }
};
struct PosOverflow {
    [[nodiscard]] std::string message() const { return "number too large to fit in target type"; }
};
struct NegOverflow {
    [[nodiscard]] std::string message() const { return "number too small to fit in target type"; }
};
}  // namespace parse_int_error

class ParseIntError final
    : public ErrorEnum<ParseIntError, parse_int_error::Empty, parse_int_error::InvalidDigit,
                       parse_int_error::PosOverflow, parse_int_error::NegOverflow> {
public:
    using ErrorEnum::ErrorEnum;
};

// Failure of narrowing an integer to a smaller type.
class TryFromIntError final : public Error {
public:
    [[nodiscard]] std::string message() const override {
        return "out of range integral type conversion attempted";
    }
};

// Failure of reading float text.
namespace parse_float_error {
struct Empty {
    [[nodiscard]] std::string message() const { return "cannot parse float from empty string"; }
};
struct Invalid {
    [[nodiscard]] std::string message() const { return "invalid float literal"; }
};
}  // namespace parse_float_error

class ParseFloatError final
    : public ErrorEnum<ParseFloatError, parse_float_error::Empty, parse_float_error::Invalid> {
public:
    using ErrorEnum::ErrorEnum;
};

namespace conversion_error {
struct Int {
    std::string repr;
    std::string target;
    ParseIntError source;
    [[nodiscard]] std::string message() const;
};
struct HexInt {
    std::string repr;
    std::string target;
    [[nodiscard]] std::string message() const;
};
struct HexDecode {
    std::string repr;
    HexError source;
    [[nodiscard]] std::string message() const { return "invalid hex representation"; }
};
struct IntPrecision {
    int128 value;
    std::string target_type;
    TryFromIntError source;
    [[nodiscard]] std::string message() const;
};
struct Float {
    std::string repr;
    ParseFloatError source;
    [[nodiscard]] std::string message() const;
};
struct FloatPrecision {
    double value;
    [[nodiscard]] std::string message() const;
};
struct IncompatibleVariantTypes {
    std::string typename_;
    Json value;
    [[nodiscard]] std::string message() const;
};
}  // namespace conversion_error

class ConversionError final
    : public ErrorEnum<ConversionError, conversion_error::Int, conversion_error::HexInt,
                       conversion_error::HexDecode, conversion_error::IntPrecision,
                       conversion_error::Float, conversion_error::FloatPrecision,
                       conversion_error::IncompatibleVariantTypes> {
public:
    using ErrorEnum::ErrorEnum;
};

// The integer and float targets of the conversions.
template <class T>
concept SignedTarget = std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
                       std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
                       std::same_as<T, int128>;
template <class T>
concept UnsignedTarget = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                         std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> ||
                         std::same_as<T, uint128>;
template <class T>
concept IntTarget = SignedTarget<T> || UnsignedTarget<T>;
template <class T>
concept FloatTarget = std::same_as<T, float> || std::same_as<T, double>;

// Returns the short name of a target as used in messages ("i8", "u128", "f32").
template <class T>
[[nodiscard]] constexpr std::string_view target_name() noexcept {
    if constexpr (std::same_as<T, std::int8_t>) return "i8";
    else if constexpr (std::same_as<T, std::int16_t>) return "i16";
    else if constexpr (std::same_as<T, std::int32_t>) return "i32";
    else if constexpr (std::same_as<T, std::int64_t>) return "i64";
    else if constexpr (std::same_as<T, int128>) return "i128";
    else if constexpr (std::same_as<T, std::uint8_t>) return "u8";
    else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
    else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
    else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
    else if constexpr (std::same_as<T, uint128>) return "u128";
    else if constexpr (std::same_as<T, float>) return "f32";
    else return "f64";
}

// Returns the integer of decimal text: an optional '+' (or '-' for signed
// targets), then digits only; the value must fit T.
template <IntTarget T>
[[nodiscard]] Result<T, ParseIntError> parse_int(std::string_view text) noexcept;

// Returns the float of decimal text: optional sign, digits with an optional
// point (at least one digit), optional exponent; or inf, infinity, nan in any
// case. No range check: text beyond the range gives infinity.
template <FloatTarget T>
[[nodiscard]] Result<T, ParseFloatError> parse_float(std::string_view text) noexcept;

// Returns the integer of decimal text, or Int carrying the text and target.
template <IntTarget T>
[[nodiscard]] Result<T, ConversionError> str_to_int(std::string_view text);

// Returns the signed integer of a JSON value: a decimal or `0x` hex string, or
// a JSON integer within the signed 64-bit range that fits T.
template <SignedTarget T>
[[nodiscard]] Result<T, ConversionError> variant_to_int(JsonView v);

// Returns the unsigned integer of a JSON value: a decimal or `0x` hex string,
// or a non-negative JSON integer that fits T.
template <UnsignedTarget T>
[[nodiscard]] Result<T, ConversionError> variant_to_uint(JsonView v);

// Returns the float of a JSON number or string. For f32 a number beyond the
// f32 range fails with FloatPrecision; a string is not range-checked.
template <FloatTarget T>
[[nodiscard]] Result<T, ConversionError> variant_to_float(JsonView v);

// Returns the text of a JSON string, borrowed from `v`.
[[nodiscard]] Result<std::string_view, ConversionError> variant_to_str(JsonView v);

// Two's complement hex reading for signed targets: the digits (without `0x`)
// are an N-bit pattern.
template <SignedTarget T>
struct NegativeHex {
    [[nodiscard]] static Result<T, ConversionError> from_hex_str(std::string_view text);
};

// Returns `text` without leading and trailing white space (the Unicode
// White_Space characters, read as UTF-8).
[[nodiscard]] std::string_view trim_whitespace(std::string_view text) noexcept;

// Returns the decimal digits of a 128-bit integer (leading '-' when negative).
[[nodiscard]] std::string int128_to_string(int128 v);
[[nodiscard]] std::string uint128_to_string(uint128 v);

// Returns `v` in plain decimal notation without an exponent (3.5e38 gives
// "350000000000000000000000000000000000000").
[[nodiscard]] std::string plain_decimal(double v);

}  // namespace quor
