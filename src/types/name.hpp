// Name: the chain's 64-bit identifier of accounts, actions and permissions,
// written as up to 13 characters of ".12345abcdefghijklmnopqrstuvwxyz".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"

namespace quor {

namespace invalid_name {
struct TooLong {
    std::string name;
    [[nodiscard]] std::string message() const;
};
struct InvalidNormalization {
    std::string given;
    std::string normalized;
    [[nodiscard]] std::string message() const;
};
}  // namespace invalid_name

class InvalidName final
    : public ErrorEnum<InvalidName, invalid_name::TooLong, invalid_name::InvalidNormalization> {
public:
    using ErrorEnum::ErrorEnum;
};

// The longest text form of a name.
inline constexpr std::size_t kNameMaxLength = 13;

class Name {
public:
    constexpr Name() noexcept = default;
    constexpr explicit Name(std::uint64_t value) noexcept : value_(value) {}

    // Returns the name spelled by `text`, which must be the canonical spelling
    // of its value: TooLong above 13 bytes, InvalidNormalization otherwise.
    [[nodiscard]] static Result<Name, InvalidName> new_(std::string_view text);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }

    // Writes the text form into `out` and returns its length. No allocation.
    std::size_t write_text(char (&out)[kNameMaxLength]) const noexcept;
    [[nodiscard]] std::string to_string() const;

    // True exactly when the text form equals `text` byte for byte.
    [[nodiscard]] bool equals_text(std::string_view text) const noexcept;

    void to_bin(ByteStream& s) const { s.write(value_); }
    [[nodiscard]] static Result<Name, SerializeError> from_bin(ByteStream& s);
    [[nodiscard]] Json to_json() const { return to_string(); }

    friend constexpr bool operator==(Name a, Name b) noexcept { return a.value_ == b.value_; }
    friend bool operator==(Name a, std::string_view text) noexcept { return a.equals_text(text); }

private:
    std::uint64_t value_ = 0;
};

// True when `text` is exactly the text form of `value`.
[[nodiscard]] bool is_normalized(std::string_view text, std::uint64_t value) noexcept;

}  // namespace quor

template <>
struct std::hash<quor::Name> {
    std::size_t operator()(quor::Name n) const noexcept { return std::hash<std::uint64_t>{}(n.value()); }
};
