#include "json.hpp"

#include "json_reader.hpp"

namespace quor {

namespace {

// The library's message without its "[json.exception...] " tag.
std::string library_error_text(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

}  // namespace

void Json::set_member(std::string key, Json item) {
    auto& members = *value_.get_ptr<json_detail::Value::object_t*>();
    for (auto& [k, v] : members)
        if (k == key) {
            v = std::move(item.value_);
            return;
        }
    members.emplace_back(std::move(key), std::move(item.value_));
}

bool operator==(JsonView a, JsonView b) noexcept { return a.value() == b.value(); }

Result<Json, JsonParseError> detail::read_json_by_library(std::string_view text) {
    try {
        return Json(json_detail::Value::parse(text));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JsonParseError(library_error_text(e)));
    }
}

Result<Json, JsonParseError> parse_json(std::string_view text) {
    if (auto fast = detail::read_json_fast(text)) return std::move(*fast);
    return detail::read_json_by_library(text);
}

std::string to_compact_json(JsonView value) {
    return value.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_indented_json(JsonView value) {
    return value.value().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quor
