// Permission levels and actions: one call of a contract with its
// authorisations and its arguments in binary, bridged to JSON through the
// ABI of the contract account.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../abi/abi.hpp"
#include "../abi/error.hpp"
#include "../bytes.hpp"
#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "../types/name.hpp"

namespace quor {

// The error of reading a value of a fixed JSON shape (the reader's own words).
using JsonReadError = TextError;

struct PermissionLevel {
    Name actor;
    Name permission;

    // "actor@permission"
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] Json to_json() const;
    // Reads {"actor": name, "permission": name} (other keys ignored) or
    // [actor, permission].
    [[nodiscard]] static Result<PermissionLevel, JsonReadError> from_json(JsonView value);

    void to_bin(ByteStream& s) const {
        actor.to_bin(s);
        permission.to_bin(s);
    }
    [[nodiscard]] static Result<PermissionLevel, SerializeError> from_bin(ByteStream& s);

    friend bool operator==(const PermissionLevel&, const PermissionLevel&) = default;
};

namespace action_error {
struct FieldType {
    std::string field_name;
    Json value;
    [[nodiscard]] std::string message() const;
};
struct Name {
    InvalidName source;
    [[nodiscard]] std::string message() const { return "Invalid name"; }
};
struct FromHex {
    HexError source;
    [[nodiscard]] std::string message() const { return "invalid hex representation"; }
};
struct FromJson {
    JsonReadError source;
    [[nodiscard]] std::string message() const { return "could not match JSON object to action"; }
};
struct ABI {
    ABIError source;
    [[nodiscard]] std::string message() const { return "ABI error"; }
};
struct InvalidValue {
    std::string message_text;
    [[nodiscard]] std::string message() const { return "Invalid value: " + message_text; }
};
}  // namespace action_error

class ActionError final
    : public ErrorEnum<ActionError, action_error::FieldType, action_error::Name,
                       action_error::FromHex, action_error::FromJson, action_error::ABI,
                       action_error::InvalidValue> {
public:
    using ErrorEnum::ErrorEnum;
};

// The debug form of a JSON value used in messages: Null, Bool(true),
// Number(5), String("x"), Array [..], Object {"k": ..}.
[[nodiscard]] std::string json_debug_form(JsonView value);

struct Action {
    Name account;
    Name name;
    std::vector<PermissionLevel> authorization;
    Bytes data;

    // Reads {"account", "name", "authorization", "data"}; data is hex text or
    // the arguments as JSON, encoded with the registry's ABI of the account.
    [[nodiscard]] static Result<Action, ActionError> from_json(JsonView value);

    // Returns the action with its data replaced by `args` encoded under the
    // registry's ABI of the account, as the type named like the action. On
    // failure inside the arguments, `path` (when given) says where.
    [[nodiscard]] static Result<Action, ActionError> with_data(Action action, JsonView args,
                                                              abi::FieldPath* path = nullptr);

    // Returns the arguments decoded with the registry's ABI of the account.
    // On failure inside the arguments, `path` (when given) says where.
    [[nodiscard]] Result<Json, ABIError> decode_data(abi::FieldPath* path = nullptr) const;
    [[nodiscard]] Result<Json, ABIError> decode_data_with_abi(const ABI& abi,
                                                              abi::FieldPath* path = nullptr) const;
    // Returns {"account", "name", "authorization", "data": decoded arguments}.
    [[nodiscard]] Result<Json, ABIError> to_json(abi::FieldPath* path = nullptr) const;
    [[nodiscard]] Result<Json, ABIError> to_json_with_abi(const ABI& abi,
                                                          abi::FieldPath* path = nullptr) const;
    // Returns {"account", "name", "authorization", "data": hex}; needs no ABI.
    [[nodiscard]] Json to_plain_json() const;
    // "Action(account::name [a@p, ...] data=hex)"
    [[nodiscard]] std::string debug_string() const;

    void to_bin(ByteStream& s) const;
    [[nodiscard]] static Result<Action, SerializeError> from_bin(ByteStream& s);

    friend bool operator==(const Action&, const Action&) = default;
};

// Returns the text of obj[field] (a missing field reads as null), or FieldType.
[[nodiscard]] Result<std::string, ActionError> conv_action_field_str(JsonView obj,
                                                                     std::string_view field);

// "[a@p, b@q]"
[[nodiscard]] std::string authorization_debug_string(const std::vector<PermissionLevel>& levels);

}  // namespace quor
