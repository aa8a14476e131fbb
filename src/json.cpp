#include "json.hpp"

#include "json_reader.hpp"

namespace quor {

std::string json_error_text(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Result<Json, JsonParseError> parse_json(std::string_view text) {
    if (auto fast = detail::read_json_fast(text)) return std::move(*fast);
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JsonParseError(json_error_text(e)));
    }
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_indented_json(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quor
