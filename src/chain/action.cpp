#include "action.hpp"

#include <format>

#include "../abi/registry.hpp"
#include "../abiserializable.hpp"

namespace quor {

namespace {

// The reader's wording for a value of the wrong JSON kind.
std::string json_kind(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_unsigned:
            return std::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_integer: return std::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_float: return std::format("floating point `{}`", to_compact_json(v));
        case Json::value_t::string: return std::format("string {}", to_compact_json(v));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Result<Name, JsonReadError> name_from_json(const Json& v) {
    if (!v.is_string())
        return std::unexpected(
            JsonReadError(std::format("invalid type: {}, expected a string", json_kind(v))));
    auto name = Name::new_(v.get_ref<const std::string&>());
    if (!name) return std::unexpected(JsonReadError(name.error().message()));
    return *name;
}

Result<std::vector<PermissionLevel>, JsonReadError> levels_from_json(const Json& v) {
    if (!v.is_array())
        return std::unexpected(
            JsonReadError(std::format("invalid type: {}, expected a sequence", json_kind(v))));
    std::vector<PermissionLevel> levels;
    levels.reserve(v.size());
    for (const Json& item : v) {
        auto level = PermissionLevel::from_json(item);
        if (!level) return std::unexpected(level.error());
        levels.push_back(*level);
    }
    return levels;
}

void append_debug(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "Null"; return;
        case Json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer:
        case Json::value_t::number_float:
            out += "Number(" + to_compact_json(v) + ")";
            return;
        case Json::value_t::string: out += "String(" + to_compact_json(v) + ")"; return;
        case Json::value_t::array: {
            out += "Array [";
            bool first = true;
            for (const Json& item : v) {
                if (!first) out += ", ";
                first = false;
                append_debug(out, item);
            }
            out += "]";
            return;
        }
        case Json::value_t::object: {
            out += "Object {";
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ", ";
                first = false;
                out += to_compact_json(Json(key));
                out += ": ";
                append_debug(out, item);
            }
            out += "}";
            return;
        }
        default: out += "Null"; return;
    }
}

const Json& member_or_null(const Json& obj, std::string_view key) {
    static const Json null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

Result<Bytes, ActionError> encode_args(std::string_view account, std::string_view action,
                                       const Json& args) {
    auto abi = get_abi(account);
    if (!abi) return std::unexpected(ActionError(action_error::ABI{std::move(abi.error())}));
    ByteStream out;
    if (auto ok = (*abi)->encode_variant_(action, args, out); !ok)
        return std::unexpected(ActionError(action_error::ABI{std::move(ok.error())}));
    return Bytes(std::move(out).take_data());
}

}  // namespace

std::string PermissionLevel::to_string() const {
    return actor.to_string() + "@" + permission.to_string();
}

Json PermissionLevel::to_json() const {
    Json out = Json::object();
    out["actor"] = actor.to_string();
    out["permission"] = permission.to_string();
    return out;
}

Result<PermissionLevel, JsonReadError> PermissionLevel::from_json(const Json& value) {
    if (value.is_array()) {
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
    if (actor_it == value.end()) return std::unexpected(JsonReadError("missing field `actor`"));
    auto actor = name_from_json(*actor_it);
    if (!actor) return std::unexpected(actor.error());
    auto permission_it = value.find("permission");
    if (permission_it == value.end())
        return std::unexpected(JsonReadError("missing field `permission`"));
    auto permission = name_from_json(*permission_it);
    if (!permission) return std::unexpected(permission.error());
    return PermissionLevel{*actor, *permission};
}

Result<PermissionLevel, SerializeError> PermissionLevel::from_bin(ByteStream& s) {
    auto actor = Name::from_bin(s);
    if (!actor) return std::unexpected(actor.error());
    auto permission = Name::from_bin(s);
    if (!permission) return std::unexpected(permission.error());
    return PermissionLevel{*actor, *permission};
}

std::string action_error::FieldType::message() const {
    return std::format("Cannot convert action['{}'] to str, actual type: {}", field_name,
                       json_debug_form(value));
}

std::string json_debug_form(const Json& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

Result<std::string, ActionError> conv_action_field_str(const Json& obj, std::string_view field) {
    const Json& v = member_or_null(obj, field);
    if (!v.is_string())
        return std::unexpected(ActionError(action_error::FieldType{std::string(field), v}));
    return v.get<std::string>();
}

Result<Action, ActionError> Action::from_json(const Json& value) {
    auto account = conv_action_field_str(value, "account");
    if (!account) return std::unexpected(account.error());
    auto name = conv_action_field_str(value, "name");
    if (!name) return std::unexpected(name.error());

    auto authorization = levels_from_json(member_or_null(value, "authorization"));
    if (!authorization)
        return std::unexpected(ActionError(action_error::FromJson{std::move(authorization.error())}));

    Bytes data;
    const Json& data_value = member_or_null(value, "data");
    if (data_value.is_string()) {
        auto bytes = Bytes::from_hex(data_value.get_ref<const std::string&>());
        if (!bytes) return std::unexpected(ActionError(action_error::FromHex{bytes.error()}));
        data = std::move(*bytes);
    } else {
        auto encoded = encode_args(*account, *name, data_value);
        if (!encoded) return std::unexpected(encoded.error());
        data = std::move(*encoded);
    }

    auto account_name = Name::new_(*account);
    if (!account_name) return std::unexpected(ActionError(action_error::Name{account_name.error()}));
    auto action_name = Name::new_(*name);
    if (!action_name) return std::unexpected(ActionError(action_error::Name{action_name.error()}));
    return Action{*account_name, *action_name, std::move(*authorization), std::move(data)};
}

Result<Action, ActionError> Action::with_data(Action action, const Json& args) {
    auto encoded = encode_args(action.account.to_string(), action.name.to_string(), args);
    if (!encoded) return std::unexpected(encoded.error());
    action.data = std::move(*encoded);
    return action;
}

Result<Json, ABIError> Action::decode_data() const {
    auto abi = get_abi(account.to_string());
    if (!abi) return std::unexpected(abi.error());
    return decode_data_with_abi(**abi);
}

Result<Json, ABIError> Action::decode_data_with_abi(const ABI& abi) const {
    ByteStream in(data.data);
    return abi.decode_variant_(in, name.to_string());
}

Result<Json, ABIError> Action::to_json() const {
    auto abi = get_abi(account.to_string());
    if (!abi) return std::unexpected(abi.error());
    return to_json_with_abi(**abi);
}

Result<Json, ABIError> Action::to_json_with_abi(const ABI& abi) const {
    auto decoded = decode_data_with_abi(abi);
    if (!decoded) return std::unexpected(decoded.error());
    Json out = to_plain_json();
    out["data"] = std::move(*decoded);
    return out;
}

Json Action::to_plain_json() const {
    Json out = Json::object();
    out["account"] = account.to_string();
    out["name"] = name.to_string();
    Json levels = Json::array();
    for (const auto& level : authorization) levels.push_back(level.to_json());
    out["authorization"] = std::move(levels);
    out["data"] = data.to_hex();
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
    account.to_bin(s);
    name.to_bin(s);
    write_sequence(s, authorization);
    s.write_sized_bytes(data.data);
}

Result<Action, SerializeError> Action::from_bin(ByteStream& s) {
    Action action;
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
