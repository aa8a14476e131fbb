// Assets: an amount in the smallest unit together with its symbol, and the
// extended asset that adds the token contract's account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bytestream.hpp"
#include "../convert.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "name.hpp"
#include "symbol.hpp"

namespace quor {

namespace invalid_asset {
struct MissingSpace {
    [[nodiscard]] std::string message() const {
        return "asset amount and symbol should be separated with space";
    }
};
struct MissingDecimal {
    [[nodiscard]] std::string message() const { return "missing decimal fraction after decimal point"; }
};
struct ParseAmount {
    ParseIntError source;
    [[nodiscard]] std::string message() const { return "could not parse amount for asset"; }
};
struct AmountOverflow {
    std::string amount;
    [[nodiscard]] std::string message() const;
};
struct AmountOutOfRange {
    [[nodiscard]] std::string message() const { return "amount out of range, max is 2^62-1"; }
};
struct InvalidSymbol {
    quor::InvalidSymbol source;
    [[nodiscard]] std::string message() const { return "could not parse symbol from asset string"; }
};
}  // namespace invalid_asset

class InvalidAsset final
    : public ErrorEnum<InvalidAsset, invalid_asset::MissingSpace, invalid_asset::MissingDecimal,
                       invalid_asset::ParseAmount, invalid_asset::AmountOverflow,
                       invalid_asset::AmountOutOfRange, invalid_asset::InvalidSymbol> {
public:
    using ErrorEnum::ErrorEnum;
};

// The largest magnitude of an asset amount: 2^62 - 1.
inline constexpr std::int64_t kMaxAssetAmount = (std::int64_t{1} << 62) - 1;

struct Asset {
    std::int64_t amount = 0;
    Symbol symbol;

    // Returns the asset of text such as "1.0000 EOS": the amount, one space,
    // the code; the decimals are the digits written after the point.
    [[nodiscard]] static Result<Asset, InvalidAsset> from_str(std::string_view text);

    // The longest text: sign, 19 digits, point, space, 7 letters.
    static constexpr std::size_t kMaxTextLength = 32;
    // Writes the text form into `out`; returns its length. No allocation.
    std::size_t write_text(char (&out)[kMaxTextLength]) const noexcept;
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] Json to_json() const { return to_string(); }

    void to_bin(ByteStream& s) const {
        s.write(amount);
        s.write(symbol.value());
    }
    // Reads the amount and symbol; the symbol must be valid (InvalidSymbol)
    // and the amount within +-(2^62 - 1) (InvalidAsset).
    [[nodiscard]] static Result<Asset, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(const Asset&, const Asset&) noexcept = default;
};

struct ExtendedAsset {
    Asset quantity;
    Name contract;

    // {"quantity": asset text, "contract": name text}
    [[nodiscard]] Json to_json() const;

    void to_bin(ByteStream& s) const {
        quantity.to_bin(s);
        contract.to_bin(s);
    }
    [[nodiscard]] static Result<ExtendedAsset, SerializeError> from_bin(ByteStream& s);

    friend constexpr bool operator==(const ExtendedAsset&, const ExtendedAsset&) noexcept = default;
};

}  // namespace quor
