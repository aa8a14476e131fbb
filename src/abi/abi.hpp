// ABI: an ABI document compiled into lookup maps, validated once, and then
// used read-only to encode JSON values into the chain's binary form and to
// decode them back.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "../bytes.hpp"
#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "../types/name.hpp"
#include "definition.hpp"
#include "error.hpp"
#include "typename.hpp"

namespace quor {

namespace abi {
// Hashing that lets string-keyed maps be searched with a string_view.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct Plan;
class FieldPath;
}  // namespace abi

// The largest element count or variant tag that decoding accepts.
inline constexpr std::size_t MAX_ARRAY_SIZE = 1'000'000;

// How deeply encoding and decoding may nest (one level per nested type,
// struct base or array/optional suffix), so that a struct that contains
// itself ends in an error instead of exhausting the stack.
inline constexpr std::size_t MAX_NESTING_DEPTH = 64;

class ABI {
public:
    ABI(ABI&&) noexcept;
    ABI& operator=(ABI&&) noexcept;
    ABI(const ABI&) = delete;
    ABI& operator=(const ABI&) = delete;
    ~ABI();

    // Returns the ABI of the JSON document `text`: JsonError when it cannot
    // be read, otherwise as from_definition.
    [[nodiscard]] static Result<ABI, ABIError> from_str(std::string_view text);

    // Returns the compiled and validated ABI of `definition`: VersionError
    // for a version not starting with "eosio::abi/1.", IntegrityError for a
    // duplicate or inconsistent definition.
    [[nodiscard]] static Result<ABI, ABIError> from_definition(ABIDefinition definition);

    // Checks that every referenced type exists and that aliases and struct
    // bases form no cycles. Returns the first IntegrityError found.
    [[nodiscard]] Result<void, ABIError> validate() const;

    // Returns true when `name`, stripped of its array, sized-array and
    // optional suffixes, is a built-in type, an alias of a type, a struct or
    // a variant.
    [[nodiscard]] bool is_type(std::string_view name) const;

    // Returns `name` with aliases followed until it is no alias.
    [[nodiscard]] std::string_view resolve_type(std::string_view name) const;

    // The six maps.
    [[nodiscard]] const abi::StringMap<std::string>& typedefs() const noexcept;
    [[nodiscard]] const abi::StringMap<abi::Struct>& structs() const noexcept;
    [[nodiscard]] const std::unordered_map<Name, std::string>& actions() const noexcept;
    [[nodiscard]] const std::unordered_map<Name, std::string>& tables() const noexcept;
    [[nodiscard]] const abi::StringMap<abi::Variant>& variants() const noexcept;
    [[nodiscard]] const std::unordered_map<Name, std::string>& action_results() const noexcept;

    // Returns the diagnostic dump "ABI { typedefs: {…}, structs: {…}, … }".
    [[nodiscard]] std::string debug_string() const;

    // Returns the type the action `name` takes, or nullptr when the ABI has
    // no such action.
    [[nodiscard]] const std::string* action_type(Name name) const noexcept;

    // Returns the binary form of `value` under the type `type`. On failure
    // inside the value, `path` (when given) says where.
    [[nodiscard]] Result<Bytes, ABIError> encode(std::string_view type, JsonView value,
                                                 abi::FieldPath* path = nullptr) const;

    // Returns the value of type `type` that fills `data` exactly: LeftOver
    // when bytes remain after it (a trailing binary extension takes what is
    // there). On failure inside the value, `path` (when given) says where.
    [[nodiscard]] Result<Json, ABIError> decode(std::string_view type,
                                                std::span<const std::uint8_t> data,
                                                abi::FieldPath* path = nullptr) const;

    // Appends the binary form of `value` under the type `type` to `out`.
    // Bytes appended before a failure stay in `out`. On failure inside the
    // value, `path` (when given) says where.
    [[nodiscard]] Result<void, ABIError> encode_variant_(std::string_view type, JsonView value,
                                                         ByteStream& out,
                                                         abi::FieldPath* path = nullptr) const;
    // Appends the binary form of `value` (an object, or an array of the
    // fields by position) under the struct `record`.
    [[nodiscard]] Result<void, ABIError> encode_struct(ByteStream& out, const abi::Struct& record,
                                                       JsonView value) const;

    // Appends the binary form of the value given as JSON text under the type
    // `type`: the same bytes and errors as parsing the text and encoding the
    // value, but text that lists struct members in field order is encoded as
    // it is read, without building the value. Text that is no JSON gives
    // EncodeError with the reader's message.
    [[nodiscard]] Result<void, ABIError> encode_json_text(std::string_view type,
                                                          std::string_view text,
                                                          ByteStream& out) const;

    // Reads one value of type `type` and returns its compact JSON text: the
    // same text and errors as decoding the value and writing it, but written
    // as it is read, without building the value.
    [[nodiscard]] Result<std::string, ABIError> decode_to_json_text(ByteStream& in,
                                                                    std::string_view type) const;

    // Reads one value of type `type` from the read position of `in`. On
    // failure inside the value, `path` (when given) says where.
    [[nodiscard]] Result<Json, ABIError> decode_variant_(ByteStream& in, std::string_view type,
                                                         abi::FieldPath* path = nullptr) const;
    // Reads the fields of the struct `record` into an object.
    [[nodiscard]] Result<Json, ABIError> decode_struct(ByteStream& in,
                                                       const abi::Struct& record) const;

    struct Data;

private:
    explicit ABI(std::unique_ptr<Data> data) noexcept;
    std::unique_ptr<Data> data_;
};

}  // namespace quor
