/*
 * Converts permission levels and actions between JSON, a debug form and the binary wire form.
 * Action arguments are encoded and decoded through the registry's ABI for the account (get_abi),
 * as the variant named by the action. Action::from_json accepts the data either as hex or as JSON
 * arguments, and JSON errors are worded like the messages of a serde-style reader. to_plain_json
 * needs no ABI, while to_json decodes the data and then swaps it into the plain form.
 */
#include "action.hpp"

#include <format>

#include "../abi/registry.hpp"
#include "../abiserializable.hpp"

namespace quor {

namespace {

// The reader's wording for a value of the wrong JSON kind.
std::string json_kind(JsonView v) {
    // Doubles and strings are printed as compact JSON, so a string shows up quoted, as in `string
    // "x"`.
    switch (v.kind()) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return std::format("boolean `{}`", v.as_bool());
        case JsonKind::Unsigned:
            return std::format("integer `{}`", v.as_unsigned());
        case JsonKind::Signed: return std::format("integer `{}`", v.as_signed());
        case JsonKind::Double: return std::format("floating point `{}`", to_compact_json(v));
        case JsonKind::String: return std::format("string {}", to_compact_json(v));
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: return "map";
    }
    // Reached only for a kind outside the cases handled above.
    return "value";
}

Result<Name, JsonReadError> name_from_json(JsonView v) {
    if (!v.is_string())
        return std::unexpected(
            JsonReadError(std::format("invalid type: {}, expected a string", json_kind(v))));
    // A string that is not a valid name fails with the message of the name error.
    auto name = Name::new_(v.as_string());
    if (!name) return std::unexpected(JsonReadError(name.error().message()));
    return *name;
}

Result<std::vector<PermissionLevel>, JsonReadError> levels_from_json(JsonView v) {
    if (!v.is_array())
        return std::unexpected(
            JsonReadError(std::format("invalid type: {}, expected a sequence", json_kind(v))));
    std::vector<PermissionLevel> levels;
    levels.reserve(v.size());
    // Stops at the first bad element and returns that element's error unchanged.
    for (JsonView item : v.elements()) {
        auto level = PermissionLevel::from_json(item);
        if (!level) return std::unexpected(level.error());
        levels.push_back(*level);
    }
    return levels;
}

void append_debug(std::string& out, JsonView v) {
    switch (v.kind()) {
        case JsonKind::Null: out += "Null"; return;
        case JsonKind::Bool: out += v.as_bool() ? "Bool(true)" : "Bool(false)"; return;
        // All three numeric kinds print the same way, as Number(compact JSON).
        case JsonKind::Unsigned:
        case JsonKind::Signed:
        case JsonKind::Double:
            out += "Number(" + to_compact_json(v) + ")";
            return;
        case JsonKind::String: out += "String(" + to_compact_json(v) + ")"; return;
        case JsonKind::Array: {
            out += "Array [";
            bool first = true;
            // Recurses into each element; e.g. {"a":[1,null]} becomes Object {"a": Array
            // [Number(1), Null]}.
            for (JsonView item : v.elements()) {
                if (!first) out += ", ";
                first = false;
                append_debug(out, item);
            }
            out += "]";
            return;
        }
        case JsonKind::Object: {
            out += "Object {";
            bool first = true;
            for (auto [key, item] : v.members()) {
                if (!first) out += ", ";
                first = false;
                // The key is passed through compact JSON so that it appears quoted and escaped.
                out += to_compact_json(Json(key));
                out += ": ";
                append_debug(out, item);
            }
            out += "}";
            return;
        }
    }
}

Result<Bytes, ActionError> encode_args(std::string_view account, std::string_view action,
                                       JsonView args, abi::FieldPath* path) {
    // The account text is used for the lookup as given, and both a failed lookup and a failed
    // encoding become action_error::ABI.
    auto abi = get_abi(account);
    if (!abi) return std::unexpected(ActionError(action_error::ABI{std::move(abi.error())}));
    ByteStream out;
    // Encodes `args` as the variant named by the action, into a fresh stream whose bytes become
    // the data; `path` is passed along for error locations.
    if (auto ok = (*abi)->encode_variant_(action, args, out, path); !ok)
        return std::unexpected(ActionError(action_error::ABI{std::move(ok.error())}));
    return Bytes(std::move(out).take_data());
}

}  // namespace

std::string PermissionLevel::to_string() const {
    return actor.to_string() + "@" + permission.to_string();
}

Json PermissionLevel::to_json() const {
    // The member order is actor, then permission.
    Json out = Json::object();
    out.add_member("actor", actor.to_string());
    out.add_member("permission", permission.to_string());
    return out;
}

Result<PermissionLevel, JsonReadError> PermissionLevel::from_json(JsonView value) {
    if (value.is_array()) {
        // The array form must have exactly two elements, read in the order actor, permission.
        if (value.size() != 2)
            return std::unexpected(JsonReadError(std::format(
                "invalid length {}, expected struct PermissionLevel with 2 elements", value.size())));
        auto actor = name_from_json(value[0]);
        if (!actor) return std::unexpected(actor.error());
        auto permission = name_from_json(value[1]);
        if (!permission) return std::unexpected(permission.error());
        return PermissionLevel{*actor, *permission};
    }
    if (!value.is_object())
        return std::unexpected(JsonReadError(
            std::format("invalid type: {}, expected struct PermissionLevel", json_kind(value))));
    auto actor_it = value.find("actor");
    // Actor is looked up before permission, so an object missing both reports `actor`.
    if (!actor_it) return std::unexpected(JsonReadError("missing field `actor`"));
    auto actor = name_from_json(*actor_it);
    if (!actor) return std::unexpected(actor.error());
    auto permission_it = value.find("permission");
    if (!permission_it)
        return std::unexpected(JsonReadError("missing field `permission`"));
    auto permission = name_from_json(*permission_it);
    if (!permission) return std::unexpected(permission.error());
    return PermissionLevel{*actor, *permission};
}

Result<PermissionLevel, SerializeError> PermissionLevel::from_bin(ByteStream& s) {
    // Reads fields in the same order that to_bin writes them, actor then permission.
    auto actor = Name::from_bin(s);
    if (!actor) return std::unexpected(actor.error());
    auto permission = Name::from_bin(s);
    if (!permission) return std::unexpected(permission.error());
    return PermissionLevel{*actor, *permission};
}

std::string action_error::FieldType::message() const {
    // Shows the value in the debug form, so a missing field reads "actual type: Null".
    return std::format("Cannot convert action['{}'] to str, actual type: {}", field_name,
                       json_debug_form(value));
}

std::string json_debug_form(JsonView value) {
    std::string out;
    append_debug(out, value);
    return out;
}

Result<std::string, ActionError> conv_action_field_str(JsonView obj, std::string_view field) {
    // A missing field reads as null and therefore fails with FieldType rather than a lookup error.
    JsonView v = obj.member_or_null(field);
    if (!v.is_string())
        return std::unexpected(ActionError(action_error::FieldType{std::string(field), Json(v)}));
    return v.as_string();
}

Result<Action, ActionError> Action::from_json(JsonView value) {
    // The steps run in a fixed order: account and name text, then authorization, then data, and
    // name validity last. As a result, a malformed account name can first surface as an ABI lookup
    // failure.
    auto account = conv_action_field_str(value, "account");
    if (!account) return std::unexpected(account.error());
    auto name = conv_action_field_str(value, "name");
    if (!name) return std::unexpected(name.error());

    // A missing authorization reads as null and fails as "invalid type: null, expected a
    // sequence", wrapped in FromJson.
    auto authorization = levels_from_json(value.member_or_null("authorization"));
    if (!authorization)
        return std::unexpected(ActionError(action_error::FromJson{std::move(authorization.error())}));

    Bytes data;
    JsonView data_value = value.member_or_null("data");
    // Only a string is read as hex; anything else, including a missing data member (null), is
    // encoded as JSON arguments through the ABI.
    if (data_value.is_string()) {
        auto bytes = Bytes::from_hex(data_value.as_string());
        if (!bytes) return std::unexpected(ActionError(action_error::FromHex{bytes.error()}));
        data = std::move(*bytes);
    } else {
        auto encoded = encode_args(*account, *name, data_value, nullptr);
        if (!encoded) return std::unexpected(encoded.error());
        data = std::move(*encoded);
    }

    auto account_name = Name::new_(*account);
    if (!account_name) return std::unexpected(ActionError(action_error::Name{account_name.error()}));
    auto action_name = Name::new_(*name);
    if (!action_name) return std::unexpected(ActionError(action_error::Name{action_name.error()}));
    return Action{*account_name, *action_name, std::move(*authorization), std::move(data)};
}

Result<Action, ActionError> Action::with_data(Action action, JsonView args, abi::FieldPath* path) {
    // Only data is replaced; account, name and authorization are kept as passed in.
    auto encoded = encode_args(action.account.to_string(), action.name.to_string(), args, path);
    if (!encoded) return std::unexpected(encoded.error());
    action.data = std::move(*encoded);
    return action;
}

Result<Json, ABIError> Action::decode_data(abi::FieldPath* path) const {
    auto abi = get_abi(account.to_string());
    if (!abi) return std::unexpected(abi.error());
    return decode_data_with_abi(**abi, path);
}

Result<Json, ABIError> Action::decode_data_with_abi(const ABI& abi, abi::FieldPath* path) const {
    // The stream is built from a copy of the data, because this method is const.
    ByteStream in(data.data);
    // The action name selects the ABI variant to decode.
    return abi.decode_variant_(in, name.to_string(), path);
}

Result<Json, ABIError> Action::to_json(abi::FieldPath* path) const {
    auto abi = get_abi(account.to_string());
    if (!abi) return std::unexpected(abi.error());
    return to_json_with_abi(**abi, path);
}

Result<Json, ABIError> Action::to_json_with_abi(const ABI& abi, abi::FieldPath* path) const {
    auto decoded = decode_data_with_abi(abi, path);
    if (!decoded) return std::unexpected(decoded.error());
    // Starts from the ABI-free form and sets data to the decoded arguments instead of the hex.
    Json out = to_plain_json();
    out.set_member("data", std::move(*decoded));
    return out;
}

Json Action::to_plain_json() const {
    Json out = Json::object();
    out.add_member("account", account.to_string());
    out.add_member("name", name.to_string());
    Json levels = Json::array();
    levels.reserve(authorization.size());
    for (const auto& level : authorization) levels.push_back(level.to_json());
    out.add_member("authorization", std::move(levels));
    out.add_member("data", data.to_hex());
    return out;
}

std::string authorization_debug_string(const std::vector<PermissionLevel>& levels) {
    std::string out = "[";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i) out += ", ";
        out += levels[i].to_string();
    }
    out += "]";
    return out;
}

std::string Action::debug_string() const {
    return std::format("Action({}::{} {} data={})", account.to_string(), name.to_string(),
                       authorization_debug_string(authorization), data.to_hex());
}

void Action::to_bin(ByteStream& s) const {
    // from_bin must read these fields in this same order: account, name, authorization, then data
    // with its varuint32 length.
    account.to_bin(s);
    name.to_bin(s);
    write_sequence(s, authorization);
    s.write_sized_bytes(data.data);
}

Result<Action, SerializeError> Action::from_bin(ByteStream& s) {
    Action action;
    // Reads in to_bin's order and stops at the first failing field.
    auto account = Name::from_bin(s);
    if (!account) return std::unexpected(account.error());
    auto name = Name::from_bin(s);
    if (!name) return std::unexpected(name.error());
    auto levels = read_sequence<PermissionLevel>(s);
    if (!levels) return std::unexpected(levels.error());
    auto data = read_sized_bytes(s);
    if (!data) return std::unexpected(data.error());
    return Action{*account, *name, std::move(*levels), std::move(*data)};
}

}  // namespace quor
