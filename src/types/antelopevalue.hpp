// AntelopeType: the chain's 32 built-in types by their ABI type names, and
// AntelopeValue: a tagged value holding one value of any of them, with its
// conversions from text and JSON, to JSON, and to and from binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "../bytes.hpp"
#include "../bytestream.hpp"
#include "../convert.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "asset.hpp"
#include "checksum.hpp"
#include "crypto.hpp"
#include "float128.hpp"
#include "name.hpp"
#include "symbol.hpp"
#include "time.hpp"
#include "varint.hpp"

namespace quor {

enum class AntelopeType : std::uint8_t {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    Int128,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Uint128,
    VarInt32,
    VarUint32,
    Float32,
    Float64,
    Float128,
    Bytes,
    String,
    TimePoint,
    TimePointSec,
    BlockTimestamp,
    Checksum160,
    Checksum256,
    Checksum512,
    PublicKey,
    PrivateKey,
    Signature,
    Name,
    SymbolCode,
    Symbol,
    Asset,
    ExtendedAsset,
};

inline constexpr std::size_t kAntelopeTypeCount = 32;

// Returns the type whose ABI name is exactly `type_name` (case-sensitive, no
// aliases, no surrounding spaces), or nothing.
[[nodiscard]] std::optional<AntelopeType> antelope_type_from_name(std::string_view type_name) noexcept;
// Returns the ABI type name: "bool", "int8", ..., "extended_asset".
[[nodiscard]] std::string_view antelope_type_name(AntelopeType type) noexcept;
// Returns the case name: "Bool", "Int8", ..., "ExtendedAsset" (used in logs).
[[nodiscard]] std::string_view antelope_type_case_name(AntelopeType type) noexcept;

// Failure of the bool text parser.
class ParseBoolError final : public Error {
public:
    [[nodiscard]] std::string message() const override {
        return "provided string was not `true` or `false`";
    }
};

namespace invalid_value {
struct IncompatibleVariantTypes {
    std::string typename_;
    Json value;
    [[nodiscard]] std::string message() const;
};
struct Bool {
    ParseBoolError source;
    [[nodiscard]] std::string message() const { return "invalid bool"; }
};
struct Conversion {
    ConversionError source;
    [[nodiscard]] std::string message() const { return "invalid conversion"; }
};
struct Name {
    InvalidName source;
    [[nodiscard]] std::string message() const { return "invalid name"; }
};
struct Symbol {
    InvalidSymbol source;
    [[nodiscard]] std::string message() const { return "invalid symbol"; }
};
struct Asset {
    std::string repr;
    InvalidAsset source;
    [[nodiscard]] std::string message() const { return "invalid asset"; }
};
struct FromHex {
    HexError source;
    [[nodiscard]] std::string message() const { return "invalid hex representation"; }
};
// The key layer's InvalidCryptoData, kept type-erased.
struct CryptoData {
    Source source;
    [[nodiscard]] std::string message() const { return "invalid crypto data"; }
};
struct Utf8Error {
    TextError source;
    [[nodiscard]] std::string message() const { return "cannot parse bytes as UTF-8"; }
};
struct JsonParse {
    JsonParseError source;
    [[nodiscard]] std::string message() const { return "cannot parse JSON string"; }
};
struct DateTimeParse {
    TimeParseError source;
    [[nodiscard]] std::string message() const { return "cannot parse date/time"; }
};
}  // namespace invalid_value

class InvalidValue final
    : public ErrorEnum<InvalidValue, invalid_value::IncompatibleVariantTypes, invalid_value::Bool,
                       invalid_value::Conversion, invalid_value::Name, invalid_value::Symbol,
                       invalid_value::Asset, invalid_value::FromHex, invalid_value::CryptoData,
                       invalid_value::Utf8Error, invalid_value::JsonParse,
                       invalid_value::DateTimeParse> {
public:
    using ErrorEnum::ErrorEnum;
};

// An owning pointer that copies its pointee: keeps large payloads out of line
// while the value keeps value semantics.
template <class T>
class Box {
public:
    explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    [[nodiscard]] const T& operator*() const noexcept { return *ptr_; }
    [[nodiscard]] const T* operator->() const noexcept { return ptr_.get(); }
    [[nodiscard]] const T* get() const noexcept { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) noexcept {
        if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

class AntelopeValue {
public:
    // One alternative per AntelopeType, in the same order: the variant index
    // is the type.
    using Payload = std::variant<
        bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t, int128, std::uint8_t,
        std::uint16_t, std::uint32_t, std::uint64_t, uint128, VarInt32, VarUint32, float, double,
        quor::Float128, quor::Bytes, std::string, quor::TimePoint, quor::TimePointSec,
        quor::BlockTimestamp, Box<quor::Checksum160>, Box<quor::Checksum256>,
        Box<quor::Checksum512>, Box<quor::PublicKey>, Box<quor::PrivateKey>,
        Box<quor::Signature>,
        quor::Name, quor::SymbolCode, quor::Symbol, quor::Asset, Box<quor::ExtendedAsset>>;
    static_assert(std::variant_size_v<Payload> == kAntelopeTypeCount);

    // The payload type of case T.
    template <AntelopeType T>
    using PayloadOf = std::variant_alternative_t<static_cast<std::size_t>(T), Payload>;

    // Builds the value of case T from its payload's constructor arguments.
    template <AntelopeType T, class... Args>
    [[nodiscard]] static AntelopeValue make(Args&&... args) {
        return AntelopeValue(
            Payload(std::in_place_index<static_cast<std::size_t>(T)>, std::forward<Args>(args)...));
    }

    // Returns the value of `type` read from text (the type's text rules).
    [[nodiscard]] static Result<AntelopeValue, InvalidValue> from_str(AntelopeType type,
                                                                      std::string_view text);
    // Returns the value of `type` read from a JSON value (borrowed, unchanged).
    [[nodiscard]] static Result<AntelopeValue, InvalidValue> from_variant(AntelopeType type,
                                                                          JsonView v);
    // Returns the JSON form. Never fails, except that a time point outside the
    // calendar's years (only reachable from binary) stops with an Abort.
    [[nodiscard]] Json to_variant() const&;
    // As above; a text payload moves into the JSON string instead of being
    // copied (for example std::move(*AntelopeValue::from_bin(t, s)).to_variant()).
    [[nodiscard]] Json to_variant() &&;

    // Appends the binary form. Never fails.
    void to_bin(ByteStream& s) const;
    // Reads one value of `type`, consuming exactly its bytes on success.
    [[nodiscard]] static Result<AntelopeValue, SerializeError> from_bin(AntelopeType type,
                                                                        ByteStream& s);
    // Reads one value of `type` into `out` as its JSON form: from_bin
    // followed by to_variant, with the same results, errors and logs, but the
    // common types are read without making the value when no one listens to
    // this layer's spans.
    [[nodiscard]] static Result<void, SerializeError> read_variant(AntelopeType type,
                                                                   ByteStream& s, Json& out);

    [[nodiscard]] AntelopeType type() const noexcept {
        return static_cast<AntelopeType>(payload_.index());
    }
    [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
    // Returns the payload of case T, or nullptr when the value is another case.
    template <AntelopeType T>
    [[nodiscard]] const PayloadOf<T>* get_if() const noexcept {
        return std::get_if<static_cast<std::size_t>(T)>(&payload_);
    }

    friend bool operator==(const AntelopeValue&, const AntelopeValue&) = default;

private:
    explicit AntelopeValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// The AntelopeType whose payload is V, for the value types read by the
// helpers below.
template <class V>
[[nodiscard]] consteval AntelopeType antelope_type_of() {
    if constexpr (std::same_as<V, quor::Float128>) return AntelopeType::Float128;
    else if constexpr (std::same_as<V, quor::Bytes>) return AntelopeType::Bytes;
    else if constexpr (std::same_as<V, quor::TimePoint>) return AntelopeType::TimePoint;
    else if constexpr (std::same_as<V, quor::TimePointSec>) return AntelopeType::TimePointSec;
    else if constexpr (std::same_as<V, quor::BlockTimestamp>) return AntelopeType::BlockTimestamp;
    else if constexpr (std::same_as<V, quor::Checksum160>) return AntelopeType::Checksum160;
    else if constexpr (std::same_as<V, quor::Checksum256>) return AntelopeType::Checksum256;
    else if constexpr (std::same_as<V, quor::Checksum512>) return AntelopeType::Checksum512;
    else if constexpr (std::same_as<V, quor::Name>) return AntelopeType::Name;
    else if constexpr (std::same_as<V, quor::SymbolCode>) return AntelopeType::SymbolCode;
    else if constexpr (std::same_as<V, quor::Symbol>) return AntelopeType::Symbol;
    else if constexpr (std::same_as<V, quor::Asset>) return AntelopeType::Asset;
    else {
        static_assert(std::same_as<V, quor::ExtendedAsset>, "not a value type");
        return AntelopeType::ExtendedAsset;
    }
}

namespace detail {
template <class V, class R>
Result<V, InvalidValue> unwrap_value(R&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    const auto& payload = *r->template get_if<antelope_type_of<V>()>();
    if constexpr (requires { *payload; }) return *payload;
    else return payload;
}
}  // namespace detail

// Returns the value of type V read from its JSON form, by the rules of
// AntelopeValue::from_variant (for example from_json<Asset>(Json("1.0000 EOS"))).
template <class V>
[[nodiscard]] Result<V, InvalidValue> from_json(JsonView v) {
    return detail::unwrap_value<V>(AntelopeValue::from_variant(antelope_type_of<V>(), v));
}

// Returns the value of type V read from text, by the rules of
// AntelopeValue::from_str (an extended asset is read from its JSON text).
template <class V>
[[nodiscard]] Result<V, InvalidValue> from_text(std::string_view text) {
    return detail::unwrap_value<V>(AntelopeValue::from_str(antelope_type_of<V>(), text));
}

}  // namespace quor
