#include "json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <format>

#include "bytestream.hpp"
#include "json_reader.hpp"

namespace quor {

namespace {

// Containers nested up to this many levels are released by recursion; deeper
// ones through a heap-allocated list, so no value can exhaust the stack.
constexpr int kReleaseDepth = 64;

// Text nesting deeper than this is refused: copies, comparisons and the
// writers recurse once per level.
constexpr std::size_t kMaxReadDepth = 512;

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

// Builds a Json from the library's reading events, the way its own document
// builder would: a repeated key keeps its first position and takes the last
// value.
class json_detail::EventBuilder {
public:
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(Json()); }
    bool boolean(bool b) { return put(Json(b)); }
    bool number_integer(std::int64_t n) { return put(Json(n)); }
    bool number_unsigned(std::uint64_t n) { return put(Json(n)); }
    bool number_float(double d, const std::string&) { return put(Json(d)); }
    bool string(std::string& s) { return put(Json(std::move(s))); }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key) {
        member_ = &open_.back()->member_value(std::move(key));
        *member_ = Json();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        error_ = library_error_text(e);
        return false;
    }

    // The value read, or the error; `read` is what the library's reader
    // returned.
    Result<Json, JsonParseError> result(bool read) && {
        if (read && error_.empty()) return std::move(root_);
        if (error_.empty()) error_ = "JSON text not read";
        return std::unexpected(JsonParseError(std::move(error_)));
    }

private:
    // Where the next value goes: the document, the next element of the open
    // array, or the value of the member just named.
    Json* slot() {
        if (open_.empty()) return &root_;
        Json& container = *open_.back();
        if (container.kind_ == JsonKind::Array) return &container.data_.a.emplace_back();
        return member_;
    }

    bool put(Json value) {
        *slot() = std::move(value);
        return true;
    }

    bool open(Json container) {
        if (open_.size() >= kMaxReadDepth) {
            error_ = std::format("JSON nesting depth exceeds {}", kMaxReadDepth);
            return false;
        }
        Json* at = slot();
        *at = std::move(container);
        open_.push_back(at);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::string error_;
};

// Writes JSON text the way the library does: compact, or indented by a number
// of spaces per level with ": " after keys; strings escaped with the short
// escapes where JSON has them and \u00XX for other control characters.
class json_detail::TextWriter {
public:
    TextWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

    void write(JsonView v) { write(*v.value_, 0); }

    void write_string(std::string_view s) {
        unsigned char high = 0;
        bool plain = true;
        for (char ch : s) {
            auto c = static_cast<unsigned char>(ch);
            high |= c;
            plain &= c >= 0x20 && c != '"' && c != '\\';
        }
        if (high >= 0x80 &&
            !validate_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()})) {
            // Invalid UTF-8: the library's replacement of the bad bytes.
            out_ += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        if (plain) {
            // The common case, in one step.
            out_.resize_and_overwrite(out_.size() + s.size() + 2, [&](char* d, std::size_t n) {
                d[n - s.size() - 2] = '"';
                std::memcpy(d + n - s.size() - 1, s.data(), s.size());
                d[n - 1] = '"';
                return n;
            });
            return;
        }
        out_ += '"';
        const char* run = s.data();
        const char* end = s.data() + s.size();
        for (const char* p = run; p != end; ++p) {
            auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(run, p);
            run = p + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: {
                    constexpr char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
                }
            }
        }
        out_.append(run, end);
        out_ += '"';
    }

private:
    void write(const Json& v, int level) {
        switch (v.kind_) {
            case JsonKind::Null: out_ += "null"; return;
            case JsonKind::Bool: out_ += v.data_.b ? "true" : "false"; return;
            case JsonKind::Unsigned: return write_integer(v.data_.u);
            case JsonKind::Signed: return write_integer(v.data_.i);
            case JsonKind::Double:
                // The library's shortest round-trip form ("1.0", "1e+100",
                // null for NaN and infinities).
                out_ += nlohmann::json(v.data_.d).dump();
                return;
            case JsonKind::String: return write_string(v.data_.s);
            case JsonKind::Array:
                return write_container(v.data_.a, '[', ']', level,
                                       [&](const Json& item) { write(item, level + 1); });
            case JsonKind::Object:
                return write_container(v.data_.o, '{', '}', level, [&](const auto& member) {
                    write_string(member.key);
                    out_ += indent_ < 0 ? ":" : ": ";
                    write(member.value, level + 1);
                });
        }
    }

    // An empty container as its two brackets; otherwise each item on a line
    // of its own when indenting, separated by commas.
    template <class Items, class WriteItem>
    void write_container(const Items& items, char open, char close, int level,
                         WriteItem&& write_item) {
        out_ += open;
        if (items.empty()) {
            out_ += close;
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out_ += ',';
            new_line(level + 1);
            write_item(items[i]);
        }
        new_line(level);
        out_ += close;
    }

    void new_line(int level) {
        if (indent_ < 0) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent_ * level), ' ');
    }

    template <class T>
    void write_integer(T n) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        out_.append(buffer, end);
    }

    std::string& out_;
    int indent_;
};

Json::Json(const Json& other) {
    switch (other.kind_) {
        case JsonKind::Null: break;
        case JsonKind::Bool: data_.b = other.data_.b; break;
        case JsonKind::Unsigned: data_.u = other.data_.u; break;
        case JsonKind::Signed: data_.i = other.data_.i; break;
        case JsonKind::Double: data_.d = other.data_.d; break;
        case JsonKind::String: new (&data_.s) std::string(other.data_.s); break;
        case JsonKind::Array: new (&data_.a) std::vector<Json>(other.data_.a); break;
        case JsonKind::Object: new (&data_.o) std::vector<json_detail::Member>(other.data_.o); break;
    }
    kind_ = other.kind_;
}

void Json::destroy_stored() noexcept {
    switch (kind_) {
        case JsonKind::String: data_.s.~basic_string(); break;
        case JsonKind::Array:
            release_children(*this, 0);
            data_.a.~vector();
            break;
        case JsonKind::Object:
            release_children(*this, 0);
            data_.o.~vector();
            break;
        default: break;
    }
    kind_ = JsonKind::Null;
}

void Json::release_children(Json& value, int depth) noexcept {
    if (depth < kReleaseDepth) {
        if (value.kind_ == JsonKind::Array) {
            for (Json& e : value.data_.a)
                if (e.kind_ >= JsonKind::Array) release_children(e, depth + 1);
            value.data_.a.clear();
        } else if (value.kind_ == JsonKind::Object) {
            for (auto& m : value.data_.o)
                if (m.value.kind_ >= JsonKind::Array) release_children(m.value, depth + 1);
            value.data_.o.clear();
        }
        return;
    }
    // Move every descendant to a list and release them one by one; each is
    // then an empty container or a leaf.
    std::vector<Json> pending;
    auto move_children = [&pending](Json& v) {
        if (v.kind_ == JsonKind::Array) {
            for (Json& e : v.data_.a) pending.push_back(std::move(e));
            v.data_.a.clear();
        } else if (v.kind_ == JsonKind::Object) {
            for (auto& m : v.data_.o) pending.push_back(std::move(m.value));
            v.data_.o.clear();
        }
    };
    move_children(value);
    while (!pending.empty()) {
        Json item = std::move(pending.back());
        pending.pop_back();
        move_children(item);
    }
}

Json& Json::member_value(std::string key) {
    for (auto& member : data_.o)
        if (member.key == key) return member.value;
    return data_.o.emplace_back(std::move(key), Json()).value;
}

void Json::set_member(std::string key, Json&& item) { member_value(std::move(key)) = std::move(item); }

bool operator==(JsonView a, JsonView b) noexcept {
    const Json& x = *a.value_;
    const Json& y = *b.value_;
    JsonKind kx = x.kind_;
    JsonKind ky = y.kind_;
    if (kx != ky) {
        // Numbers of different kinds compare by value: integers with each
        // other as signed, with doubles as doubles.
        if (!a.is_number() || !b.is_number()) return false;
        if (kx == JsonKind::Double || ky == JsonKind::Double) return a.as_double() == b.as_double();
        return a.as_signed() == b.as_signed();
    }
    switch (kx) {
        case JsonKind::Null: return true;
        case JsonKind::Bool: return x.data_.b == y.data_.b;
        case JsonKind::Unsigned: return x.data_.u == y.data_.u;
        case JsonKind::Signed: return x.data_.i == y.data_.i;
        case JsonKind::Double: return x.data_.d == y.data_.d;
        case JsonKind::String: return x.data_.s == y.data_.s;
        case JsonKind::Array: {
            if (x.data_.a.size() != y.data_.a.size()) return false;
            for (std::size_t i = 0; i < x.data_.a.size(); ++i)
                if (!(JsonView(x.data_.a[i]) == JsonView(y.data_.a[i]))) return false;
            return true;
        }
        case JsonKind::Object: {
            // Members compare in order, key and value.
            if (x.data_.o.size() != y.data_.o.size()) return false;
            for (std::size_t i = 0; i < x.data_.o.size(); ++i)
                if (x.data_.o[i].key != y.data_.o[i].key ||
                    !(JsonView(x.data_.o[i].value) == JsonView(y.data_.o[i].value)))
                    return false;
            return true;
        }
    }
    return false;
}

Result<Json, JsonParseError> detail::read_json_by_library(std::string_view text) {
    // The library skips a leading UTF-8 byte-order mark; JSON text has none.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(JsonParseError(
            "parse error at line 1, column 1: syntax error while parsing value - "
            "a byte-order mark is no JSON"));
    json_detail::EventBuilder builder;
    bool read = nlohmann::json::sax_parse(text, &builder);
    return std::move(builder).result(read);
}

Result<Json, JsonParseError> parse_json(std::string_view text) {
    if (auto fast = detail::read_json_fast(text)) return std::move(*fast);
    return detail::read_json_by_library(text);
}

std::string to_compact_json(JsonView value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

void append_compact_json(std::string& out, JsonView value) {
    json_detail::TextWriter(out, -1).write(value);
}

void append_json_string(std::string& out, std::string_view text) {
    json_detail::TextWriter(out, -1).write_string(text);
}

std::string to_indented_json(JsonView value) {
    std::string out;
    json_detail::TextWriter(out, 2).write(value);
    return out;
}

}  // namespace quor
