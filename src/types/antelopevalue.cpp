/*
 * Converts values of the chain's built-in types between text, JSON and binary forms, with
 * AntelopeType choosing the conversion rules. Text parsing (from_str_impl) and JSON reading
 * (from_variant_impl) dispatch per type to small templated helpers. JSON reading falls back to the
 * text rules for any type held as a JSON string. The public entry points open an Info span before
 * delegating, so their log fields are built only when a subscriber listens at Info. read_variant
 * relies on that same check: with nobody listening, it turns the common types straight from bytes
 * into JSON without building an AntelopeValue.
 */
#include "antelopevalue.hpp"

#include <array>
#include <cmath>
#include <format>

#include "../abort.hpp"
#include "../log.hpp"

namespace quor {

namespace {

// Logging target shared by every span opened in this file.
constexpr std::string_view kTarget = "quor::types::antelopevalue";

// Indexed by the AntelopeType value, so the order must match the enum exactly.
// antelope_type_from_name casts the matching index straight back to the enum.
constexpr std::array<std::string_view, kAntelopeTypeCount> kTypeNames = {
    "bool",        "int8",        "int16",          "int32",       "int64",       "int128",
    "uint8",       "uint16",      "uint32",         "uint64",      "uint128",     "varint32",
    "varuint32",   "float32",     "float64",        "float128",    "bytes",       "string",
    "time_point",  "time_point_sec", "block_timestamp_type", "checksum160", "checksum256",
    "checksum512", "public_key",  "private_key",    "signature",   "name",        "symbol_code",
    "symbol",      "asset",       "extended_asset"};

// Same order as kTypeNames. These names only appear in the "typename" log field.
constexpr std::array<std::string_view, kAntelopeTypeCount> kCaseNames = {
    "Bool",        "Int8",        "Int16",          "Int32",       "Int64",       "Int128",
    "Uint8",       "Uint16",      "Uint32",         "Uint64",      "Uint128",     "VarInt32",
    "VarUint32",   "Float32",     "Float64",        "Float128",    "Bytes",       "String",
    "TimePoint",   "TimePointSec", "BlockTimestamp", "Checksum160", "Checksum256",
    "Checksum512", "PublicKey",   "PrivateKey",     "Signature",   "Name",        "SymbolCode",
    "Symbol",      "Asset",       "ExtendedAsset"};

using T = AntelopeType;
using ValueResult = Result<AntelopeValue, InvalidValue>;

// Copies the borrowed JSON into an owned Json, so the error stays valid after the caller's input
// is gone.
InvalidValue incompatible(AntelopeType type, JsonView v) {
    return InvalidValue(
        invalid_value::IncompatibleVariantTypes{std::string(antelope_type_name(type)), Json(v)});
}

// `r` must already hold an error; that error is moved out and wrapped as a Conversion.
template <class R>
InvalidValue conversion(R&& r) {
    return InvalidValue(invalid_value::Conversion{std::move(r.error())});
}

// A public key, private key or signature from its text form.
template <AntelopeType K>
ValueResult key_from_str(std::string_view text) {
    using P = AntelopeValue::PayloadOf<K>;
    using Key = std::remove_cvref_t<decltype(*std::declval<P>())>;
    // Key is the pointee of the Box payload for K, so one template serves public keys, private
    // keys and signatures. A parse failure is type-erased through make_source before it goes into
    // CryptoData.
    auto key = Key::new_(text);
    if (!key)
        return std::unexpected(
            InvalidValue(invalid_value::CryptoData{make_source(std::move(key.error()))}));
    // The parsed key is moved into a fresh Box, which keeps this large payload out of line.
    return AntelopeValue::make<K>(P(std::move(*key)));
}

template <AntelopeType K, class I>
ValueResult int_from_str(std::string_view text) {
    auto v = str_to_int<I>(text);
    if (!v) return std::unexpected(conversion(v));
    if constexpr (K == T::VarInt32) return AntelopeValue::make<K>(VarInt32{*v});
    else if constexpr (K == T::VarUint32) return AntelopeValue::make<K>(VarUint32{*v});
    else return AntelopeValue::make<K>(*v);
}

template <AntelopeType K, class F>
ValueResult float_from_str(std::string_view text) {
    // On failure the error keeps a copy of the rejected text next to the parser's error.
    auto v = parse_float<F>(text);
    if (!v)
        return std::unexpected(InvalidValue(invalid_value::Conversion{
            conversion_error::Float{std::string(text), std::move(v.error())}}));
    return AntelopeValue::make<K>(*v);
}

template <AntelopeType K, class I>
ValueResult int_from_variant(JsonView j) {
    // The lambda picks the signed or unsigned converter at compile time. The declared Result type
    // gives both branches the same type.
    Result<I, ConversionError> v = [&] {
        if constexpr (SignedTarget<I>) return variant_to_int<I>(j);
        else return variant_to_uint<I>(j);
    }();
    if (!v) return std::unexpected(conversion(v));
    if constexpr (K == T::VarInt32) return AntelopeValue::make<K>(VarInt32{*v});
    else if constexpr (K == T::VarUint32) return AntelopeValue::make<K>(VarUint32{*v});
    else return AntelopeValue::make<K>(*v);
}

template <AntelopeType K, class F>
ValueResult float_from_variant(JsonView j) {
    auto v = variant_to_float<F>(j);
    if (!v) return std::unexpected(conversion(v));
    return AntelopeValue::make<K>(*v);
}

template <AntelopeType K, class Time>
ValueResult time_from_str(std::string_view text) {
    // Time::from_str supplies the text rules; a failure becomes DateTimeParse.
    auto v = Time::from_str(text);
    if (!v) return std::unexpected(InvalidValue(invalid_value::DateTimeParse{std::move(v.error())}));
    return AntelopeValue::make<K>(*v);
}

template <AntelopeType K, class Sum>
ValueResult checksum_from_str(std::string_view text) {
    // The checksum is read from hex text, then boxed like the other large payloads.
    auto v = Sum::from_hex(text);
    if (!v) return std::unexpected(InvalidValue(invalid_value::FromHex{std::move(v.error())}));
    return AntelopeValue::make<K>(Box<Sum>(*v));
}

// Expects an object such as {"quantity":"1.0000 EOS","contract":"eosio.token"}. The quantity is
// parsed with the Asset text rules and the contract with the Name rules.
ValueResult extended_asset_from_variant(JsonView v) {
    if (!v.is_object()) return std::unexpected(incompatible(T::ExtendedAsset, v));
    // A missing member reads as null and fails like a member of the wrong kind.
    auto quantity_text = variant_to_str(v.member_or_null("quantity"));
    if (!quantity_text) return std::unexpected(conversion(quantity_text));
    auto quantity = Asset::from_str(*quantity_text);
    if (!quantity)
        return std::unexpected(InvalidValue(
            invalid_value::Asset{std::string(*quantity_text), std::move(quantity.error())}));
    JsonView contract_json = v.member_or_null("contract");
    // A contract that is absent or not a string is reported as the whole object being
    // incompatible, not as a name error.
    if (!contract_json.is_string()) return std::unexpected(incompatible(T::ExtendedAsset, v));
    auto contract = Name::new_(contract_json.as_string());
    if (!contract) return std::unexpected(InvalidValue(invalid_value::Name{std::move(contract.error())}));
    return AntelopeValue::make<T::ExtendedAsset>(Box<ExtendedAsset>(ExtendedAsset{*quantity, *contract}));
}

ValueResult from_str_impl(AntelopeType type, std::string_view text) {
    // Every case returns. Reaching the abort below takes an enum value outside the 32 cases.
    switch (type) {
        case T::Bool:
            // Exact and case-sensitive: "True" or " true" gives a Bool error.
            if (text == "true") return AntelopeValue::make<T::Bool>(true);
            if (text == "false") return AntelopeValue::make<T::Bool>(false);
            return std::unexpected(InvalidValue(invalid_value::Bool{}));
        case T::Int8: return int_from_str<T::Int8, std::int8_t>(text);
        case T::Int16: return int_from_str<T::Int16, std::int16_t>(text);
        case T::Int32: return int_from_str<T::Int32, std::int32_t>(text);
        case T::Int64: return int_from_str<T::Int64, std::int64_t>(text);
        case T::Int128: return int_from_str<T::Int128, int128>(text);
        case T::Uint8: return int_from_str<T::Uint8, std::uint8_t>(text);
        case T::Uint16: return int_from_str<T::Uint16, std::uint16_t>(text);
        case T::Uint32: return int_from_str<T::Uint32, std::uint32_t>(text);
        case T::Uint64: return int_from_str<T::Uint64, std::uint64_t>(text);
        case T::Uint128: return int_from_str<T::Uint128, uint128>(text);
        // Text for a VarInt32 goes through the int32 parser, and text for a VarUint32 through the
        // uint32 parser.
        case T::VarInt32: return int_from_str<T::VarInt32, std::int32_t>(text);
        case T::VarUint32: return int_from_str<T::VarUint32, std::uint32_t>(text);
        case T::Float32: return float_from_str<T::Float32, float>(text);
        case T::Float64: return float_from_str<T::Float64, double>(text);
        case T::Float128: abort_operation("not implemented: no native f128 support");
        case T::Bytes: {
            auto v = Bytes::from_hex(text);
            if (!v) return std::unexpected(InvalidValue(invalid_value::FromHex{std::move(v.error())}));
            return AntelopeValue::make<T::Bytes>(std::move(*v));
        }
        // Any text is accepted verbatim and copied into the payload.
        case T::String: return AntelopeValue::make<T::String>(text);
        case T::TimePoint: return time_from_str<T::TimePoint, TimePoint>(text);
        case T::TimePointSec: return time_from_str<T::TimePointSec, TimePointSec>(text);
        case T::BlockTimestamp: return time_from_str<T::BlockTimestamp, BlockTimestamp>(text);
        case T::Checksum160: return checksum_from_str<T::Checksum160, Checksum160>(text);
        case T::Checksum256: return checksum_from_str<T::Checksum256, Checksum256>(text);
        case T::Checksum512: return checksum_from_str<T::Checksum512, Checksum512>(text);
        case T::PublicKey: return key_from_str<T::PublicKey>(text);
        case T::PrivateKey: return key_from_str<T::PrivateKey>(text);
        case T::Signature: return key_from_str<T::Signature>(text);
        case T::Name: {
            auto v = Name::new_(text);
            if (!v) return std::unexpected(InvalidValue(invalid_value::Name{std::move(v.error())}));
            return AntelopeValue::make<T::Name>(*v);
        }
        case T::SymbolCode: {
            auto v = SymbolCode::new_(text);
            if (!v) return std::unexpected(InvalidValue(invalid_value::Symbol{std::move(v.error())}));
            return AntelopeValue::make<T::SymbolCode>(*v);
        }
        case T::Symbol: {
            auto v = Symbol::new_(text);
            if (!v) return std::unexpected(InvalidValue(invalid_value::Symbol{std::move(v.error())}));
            return AntelopeValue::make<T::Symbol>(*v);
        }
        case T::Asset: {
            auto v = Asset::from_str(text);
            if (!v)
                return std::unexpected(
                    InvalidValue(invalid_value::Asset{std::string(text), std::move(v.error())}));
            return AntelopeValue::make<T::Asset>(*v);
        }
        case T::ExtendedAsset: {
            // An extended asset has no plain text form; its text must be JSON and is then read by
            // the object rules.
            auto json = parse_json(text);
            if (!json)
                return std::unexpected(InvalidValue(invalid_value::JsonParse{std::move(json.error())}));
            return extended_asset_from_variant(*json);
        }
    }
    // Reached only for an AntelopeType value that no case matches, for example a byte cast to the
    // enum.
    abort_operation(std::format("unknown value type {}", static_cast<int>(type)));
}

ValueResult from_variant_impl(AntelopeType type, JsonView v) {
    // Only types whose JSON form is not a string are handled here. Every other type falls through
    // the default case.
    switch (type) {
        case T::Bool:
            // Only a JSON bool is accepted; the string "true" is rejected as incompatible, unlike
            // with from_str.
            if (v.is_bool()) return AntelopeValue::make<T::Bool>(v.as_bool());
            return std::unexpected(incompatible(type, v));
        case T::Int8: return int_from_variant<T::Int8, std::int8_t>(v);
        case T::Int16: return int_from_variant<T::Int16, std::int16_t>(v);
        case T::Int32: return int_from_variant<T::Int32, std::int32_t>(v);
        case T::Int64: return int_from_variant<T::Int64, std::int64_t>(v);
        case T::Int128: return int_from_variant<T::Int128, int128>(v);
        case T::Uint8: return int_from_variant<T::Uint8, std::uint8_t>(v);
        case T::Uint16: return int_from_variant<T::Uint16, std::uint16_t>(v);
        case T::Uint32: return int_from_variant<T::Uint32, std::uint32_t>(v);
        case T::Uint64: return int_from_variant<T::Uint64, std::uint64_t>(v);
        case T::Uint128: return int_from_variant<T::Uint128, uint128>(v);
        case T::VarInt32: return int_from_variant<T::VarInt32, std::int32_t>(v);
        case T::VarUint32: return int_from_variant<T::VarUint32, std::uint32_t>(v);
        case T::Float32: return float_from_variant<T::Float32, float>(v);
        case T::Float64: return float_from_variant<T::Float64, double>(v);
        case T::Float128: {
            auto f = Float128::from_variant(v);
            if (!f) return std::unexpected(conversion(f));
            return AntelopeValue::make<T::Float128>(*f);
        }
        // Read directly from a JSON object, skipping the JSON text parse that from_str_impl does
        // first.
        case T::ExtendedAsset: return extended_asset_from_variant(v);
        default: break;
    }
    // Every other type is read from a JSON string by its text rules.
    if (!v.is_string()) return std::unexpected(incompatible(type, v));
    // For example, Name from the JSON string "eosio" uses the Name text rules, while the number 5
    // for a Name fails as incompatible.
    return from_str_impl(type, v.as_string());
}

// The text form written into a stack buffer, then into the JSON string.
template <std::size_t N, class V>
Json text_json(const V& v) {
    // N must cover the longest text form, since write_text writes into this buffer and its return
    // value is taken as the length written.
    char buf[N];
    return Json(std::string_view(buf, v.write_text(buf)));
}

// A JSON integer of the kind its sign calls for: unsigned when not negative.
Json int_json(std::int64_t v) {
    // Example: -5 becomes a signed JSON integer and 5 an unsigned one, so non-negative values
    // always use the unsigned kind.
    return v < 0 ? Json(v) : Json(static_cast<std::uint64_t>(v));
}

// JSON has no NaN or infinity, so non-finite floats are written as null.
Json float_json(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

}  // namespace

std::optional<AntelopeType> antelope_type_from_name(std::string_view type_name) noexcept {
    // Linear scan over 32 names. Example: "uint64" matches at index 9, which casts to
    // AntelopeType::Uint64.
    for (std::size_t i = 0; i < kAntelopeTypeCount; ++i)
        if (kTypeNames[i] == type_name) return static_cast<AntelopeType>(i);
    return std::nullopt;
}

std::string_view antelope_type_name(AntelopeType type) noexcept {
    auto i = static_cast<std::size_t>(type);
    // An out-of-range enum value yields "?" rather than reading past the table.
    return i < kAntelopeTypeCount ? kTypeNames[i] : std::string_view("?");
}

std::string_view antelope_type_case_name(AntelopeType type) noexcept {
    auto i = static_cast<std::size_t>(type);
    return i < kAntelopeTypeCount ? kCaseNames[i] : std::string_view("?");
}

std::string invalid_value::IncompatibleVariantTypes::message() const {
    // Example message: cannot convert given variant 5 to Antelope type "bool".
    return std::format("cannot convert given variant {} to Antelope type \"{}\"",
                       to_compact_json(value), typename_);
}

ValueResult AntelopeValue::from_str(AntelopeType type, std::string_view text) {
    // The span lives until the function returns, so its exit is logged after parsing. The lambda,
    // and so the copy of the text, runs only when Info is enabled.
    log::Span span(log::Level::Info, kTarget, "from_str", [&] {
        return std::array{log::Field{"typename", std::string(antelope_type_case_name(type))},
                          log::Field{"repr", std::string(text)}};
    });
    return from_str_impl(type, text);
}

ValueResult AntelopeValue::from_variant(AntelopeType type, JsonView v) {
    // The whole input is serialized to compact JSON for the "v" field, but only when Info is
    // enabled.
    log::Span span(log::Level::Info, kTarget, "from_variant", [&] {
        return std::array{log::Field{"typename", std::string(antelope_type_case_name(type))},
                          log::Field{"v", to_compact_json(v)}};
    });
    return from_variant_impl(type, v);
}

Json AntelopeValue::to_variant() && {
    // Only the String case benefits from the rvalue overload, because its text moves into the
    // JSON. Every other case goes through the const overload.
    if (auto* text = std::get_if<static_cast<std::size_t>(T::String)>(&payload_))
        return Json(std::move(*text));
    return std::as_const(*this).to_variant();
}

namespace {

// The JSON form of one payload, boxed or not.
template <class P>
Json payload_json(const P& p) {
    // Branch order matters: the earlier exact-type checks win over the to_json fallbacks. 128-bit
    // integers are written as decimal text rather than JSON numbers.
    if constexpr (std::same_as<P, bool> || std::same_as<P, std::string>) return Json(p);
    else if constexpr (std::same_as<P, int128>) return int128_to_string(p);
    else if constexpr (std::same_as<P, uint128>) return uint128_to_string(p);
    else if constexpr (std::is_integral_v<P> && std::is_signed_v<P>) return int_json(p);
    else if constexpr (std::is_integral_v<P>) return Json(static_cast<std::uint64_t>(p));
    else if constexpr (std::same_as<P, VarInt32>) return int_json(p.value);
    else if constexpr (std::same_as<P, VarUint32>) return Json(static_cast<std::uint64_t>(p.value));
    else if constexpr (std::is_floating_point_v<P>) return float_json(static_cast<double>(p));
    else if constexpr (std::same_as<P, Bytes>) return p.to_hex();
    else if constexpr (std::same_as<P, Asset>) return text_json<Asset::kMaxTextLength>(p);
    else if constexpr (std::same_as<P, Name>) return text_json<kNameMaxLength>(p);
    else if constexpr (std::same_as<P, Symbol>) return text_json<Symbol::kMaxTextLength>(p);
    else if constexpr (std::same_as<P, SymbolCode>) return text_json<kSymbolCodeTextMax>(p);
    else if constexpr (std::same_as<P, TimePoint> || std::same_as<P, TimePointSec> ||
                       std::same_as<P, BlockTimestamp>)
        return text_json<kTimeTextMaxLength>(p);
    else if constexpr (requires { p->to_json(); }) return p->to_json();
    else if constexpr (requires { p.to_json(); }) return p.to_json();
}

}  // namespace

Json AntelopeValue::to_variant() const& {
    // Shared with read_variant through payload_json, so both paths produce identical JSON for the
    // same payload.
    return std::visit([](const auto& p) { return payload_json(p); }, payload_);
}

void AntelopeValue::to_bin(ByteStream& s) const {
    std::visit(
        [&s](const auto& p) {
            using P = std::remove_cvref_t<decltype(p)>;
            // bool and FixedScalar types use dedicated writers. Bytes are written with a size
            // prefix, and the remaining types write themselves; Box payloads are reached through
            // ->.
            if constexpr (std::same_as<P, bool>) s.write_bool(p);
            else if constexpr (FixedScalar<P>) s.write(p);
            else if constexpr (std::same_as<P, Bytes>) s.write_sized_bytes(p.span());
            else if constexpr (std::same_as<P, std::string>) s.write_string(p);
            else if constexpr (requires { p->to_bin(s); }) p->to_bin(s);
            else if constexpr (requires { p.to_bin(s); }) p.to_bin(s);
        },
        payload_);
}

namespace {

template <AntelopeType K, class R>
Result<AntelopeValue, SerializeError> wrap(R&& r) {
    // The read error is passed on unchanged as a SerializeError.
    if (!r) return std::unexpected(std::move(r.error()));
    using P = AntelopeValue::PayloadOf<K>;
    // A payload type exposing element_type is built from a copy of the read value; any other takes
    // the read value by move.
    if constexpr (requires { typename P::element_type; }) return AntelopeValue::make<K>(*r);
    else return AntelopeValue::make<K>(std::move(*r));
}

template <AntelopeType K>
Result<AntelopeValue, SerializeError> read_boxed(ByteStream& s) {
    using P = AntelopeValue::PayloadOf<K>;
    using Inner = std::remove_cvref_t<decltype(*std::declval<P>())>;
    // Reads the unboxed inner type, then wraps it in the Box payload.
    auto r = Inner::from_bin(s);
    if (!r) return std::unexpected(std::move(r.error()));
    return AntelopeValue::make<K>(P(std::move(*r)));
}

}  // namespace

Result<AntelopeValue, SerializeError> AntelopeValue::from_bin(AntelopeType type, ByteStream& s) {
    // Only the case name is logged; the bytes themselves are not.
    log::Span span(log::Level::Info, kTarget, "from_bin", [&] {
        return std::array{log::Field{"typename", std::string(antelope_type_case_name(type))}};
    });
    // Each case consumes exactly its value's bytes. On failure the error comes from the inner
    // reader.
    switch (type) {
        case T::Bool: return wrap<T::Bool>(read_bool(s));
        case T::Int8: return wrap<T::Int8>(read_scalar<std::int8_t>(s));
        case T::Int16: return wrap<T::Int16>(read_scalar<std::int16_t>(s));
        case T::Int32: return wrap<T::Int32>(read_scalar<std::int32_t>(s));
        case T::Int64: return wrap<T::Int64>(read_scalar<std::int64_t>(s));
        case T::Int128: return wrap<T::Int128>(read_scalar<int128>(s));
        case T::Uint8: return wrap<T::Uint8>(read_scalar<std::uint8_t>(s));
        case T::Uint16: return wrap<T::Uint16>(read_scalar<std::uint16_t>(s));
        case T::Uint32: return wrap<T::Uint32>(read_scalar<std::uint32_t>(s));
        case T::Uint64: return wrap<T::Uint64>(read_scalar<std::uint64_t>(s));
        case T::Uint128: return wrap<T::Uint128>(read_scalar<uint128>(s));
        case T::VarInt32: return wrap<T::VarInt32>(VarInt32::from_bin(s));
        case T::VarUint32: return wrap<T::VarUint32>(VarUint32::from_bin(s));
        case T::Float32: return wrap<T::Float32>(read_scalar<float>(s));
        case T::Float64: return wrap<T::Float64>(read_scalar<double>(s));
        case T::Float128: return wrap<T::Float128>(Float128::from_bin(s));
        case T::Bytes: return wrap<T::Bytes>(read_sized_bytes(s));
        case T::String: return wrap<T::String>(read_string(s));
        case T::TimePoint: return wrap<T::TimePoint>(TimePoint::from_bin(s));
        case T::TimePointSec: return wrap<T::TimePointSec>(TimePointSec::from_bin(s));
        case T::BlockTimestamp: return wrap<T::BlockTimestamp>(BlockTimestamp::from_bin(s));
        case T::Checksum160: return read_boxed<T::Checksum160>(s);
        case T::Checksum256: return read_boxed<T::Checksum256>(s);
        case T::Checksum512: return read_boxed<T::Checksum512>(s);
        case T::PublicKey: return read_boxed<T::PublicKey>(s);
        case T::PrivateKey: return read_boxed<T::PrivateKey>(s);
        case T::Signature: return read_boxed<T::Signature>(s);
        case T::Name: return wrap<T::Name>(Name::from_bin(s));
        case T::SymbolCode: return wrap<T::SymbolCode>(SymbolCode::from_bin(s));
        case T::Symbol: return wrap<T::Symbol>(Symbol::from_bin(s));
        case T::Asset: return wrap<T::Asset>(Asset::from_bin(s));
        case T::ExtendedAsset: return read_boxed<T::ExtendedAsset>(s);
    }
    // Reached only for an enum value outside the 32 cases.
    abort_operation(std::format("unknown value type {}", static_cast<int>(type)));
}

namespace {

// Sets `out` to the JSON form of what the read `r` gave.
template <class R>
Result<void, SerializeError> json_of_read(R&& r, Json& out) {
    // The read error is converted into a SerializeError. `out` is written only on success.
    if (!r) return std::unexpected(SerializeError(std::move(r.error())));
    out = payload_json(*r);
    return {};
}

}  // namespace

Result<void, SerializeError> AntelopeValue::read_variant(AntelopeType type, ByteStream& s,
                                                         Json& out) {
    // from_bin's span would log at Info. So the direct path runs only when Info is disabled, which
    // keeps the logs identical either way. Types not listed here, for example Int128 or VarInt32,
    // always go through from_bin.
    if (!log::enabled(log::Level::Info)) {
        // The very reads from_bin makes, the payload kept on the stack.
        switch (type) {
            case T::Bool: return json_of_read(read_bool(s), out);
            case T::Int8: return json_of_read(read_scalar<std::int8_t>(s), out);
            case T::Int16: return json_of_read(read_scalar<std::int16_t>(s), out);
            case T::Int32: return json_of_read(read_scalar<std::int32_t>(s), out);
            case T::Int64: return json_of_read(read_scalar<std::int64_t>(s), out);
            case T::Uint8: return json_of_read(read_scalar<std::uint8_t>(s), out);
            case T::Uint16: return json_of_read(read_scalar<std::uint16_t>(s), out);
            case T::Uint32: return json_of_read(read_scalar<std::uint32_t>(s), out);
            case T::Uint64: return json_of_read(read_scalar<std::uint64_t>(s), out);
            case T::VarUint32: return json_of_read(VarUint32::from_bin(s), out);
            case T::String: {
                auto text = read_string(s);
                if (!text) return std::unexpected(std::move(text.error()));
                // The string read from the stream moves into the JSON, matching what the rvalue
                // to_variant would produce.
                out = std::move(*text);
                return {};
            }
            case T::TimePoint: return json_of_read(TimePoint::from_bin(s), out);
            case T::TimePointSec: return json_of_read(TimePointSec::from_bin(s), out);
            case T::Checksum256: return json_of_read(Checksum256::from_bin(s), out);
            case T::PublicKey: return json_of_read(PublicKey::from_bin(s), out);
            case T::Signature: return json_of_read(Signature::from_bin(s), out);
            case T::Name: return json_of_read(Name::from_bin(s), out);
            case T::Symbol: return json_of_read(Symbol::from_bin(s), out);
            case T::Asset: return json_of_read(Asset::from_bin(s), out);
            default: break;
        }
    }
    // The slow path calls to_variant on an rvalue so a String payload is moved, not copied. In
    // both paths `out` stays untouched when the read fails.
    auto value = from_bin(type, s);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value).to_variant();
    return {};
}

}  // namespace quor
