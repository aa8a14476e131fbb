// The JSON value used at every boundary of the core.
//
// A number keeps its kind: unsigned 64-bit, signed 64-bit or double (the
// readers give non-negative integers the unsigned kind and negative ones the
// signed kind). Objects keep insertion order.
//
// `Json` owns a value; `JsonView` reads one owned elsewhere, the way
// std::string_view reads a string. Both offer the same read operations, and
// elements and members are handed out as views. The JSON library that stores,
// reads and writes the value is named in this header and in json.cpp only.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "error.hpp"

namespace quor {

// The kind of a JSON value.
enum class JsonKind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

class Json;
class JsonView;
struct JsonMember;

namespace detail {
// The library's own reader (json_reader.hpp), which builds Json from the
// stored value.
Result<Json, TextError> read_json_by_library(std::string_view text);
}  // namespace detail

namespace json_detail {

using Value = nlohmann::ordered_json;

inline const Value null_value;

// Destroys the elements or members of a container, depth-first, leaving it
// empty. The library's own destruction avoids recursion by moving every
// descendant to a heap-allocated stack first, which costs an allocation per
// container and a move per value; values nested up to kReleaseDepth levels
// are released here without that, deeper ones are left to the library.
inline constexpr int kReleaseDepth = 64;

inline void release_children(Value& v, int depth) noexcept {
    if (depth >= kReleaseDepth) return;
    if (auto* a = v.get_ptr<Value::array_t*>()) {
        for (Value& e : *a) release_children(e, depth + 1);
        a->clear();
    } else if (auto* o = v.get_ptr<Value::object_t*>()) {
        for (auto& member : *o) release_children(member.second, depth + 1);
        o->clear();
    }
}

using Member = std::pair<const std::string, Value>;

// The view of a stored element or member; defined below, once the view
// types are complete.
JsonView view_of(const Value& element) noexcept;
JsonMember view_of(const Member& member) noexcept;

// The contiguous elements or members of a container, handed out as views.
template <class Stored, class Item>
class ViewRange {
public:
    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Item;
        iterator() = default;
        explicit iterator(const Stored* at) noexcept : at_(at) {}
        Item operator*() const noexcept { return view_of(*at_); }
        iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        iterator operator++(int) noexcept {
            auto old = *this;
            ++at_;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        const Stored* at_ = nullptr;
    };

    ViewRange(const Stored* first, std::size_t n) noexcept : first_(first), n_(n) {}
    iterator begin() const noexcept { return iterator(first_); }
    iterator end() const noexcept { return iterator(first_ + n_); }
    std::size_t size() const noexcept { return n_; }
    // Item `i` (in insertion order); requires i < size().
    Item operator[](std::size_t i) const noexcept { return view_of(first_[i]); }

private:
    const Stored* first_;
    std::size_t n_;
};

using ElementRange = ViewRange<Value, JsonView>;
using MemberRange = ViewRange<Member, JsonMember>;

// The read operations shared by Json and JsonView; `Self::value()` gives the
// stored value.
template <class Self>
class Reader {
public:
    // Returns the kind of the value.
    [[nodiscard]] JsonKind kind() const noexcept {
        switch (v().type()) {
            case Value::value_t::boolean: return JsonKind::Bool;
            case Value::value_t::number_unsigned: return JsonKind::Unsigned;
            case Value::value_t::number_integer: return JsonKind::Signed;
            case Value::value_t::number_float: return JsonKind::Double;
            case Value::value_t::string: return JsonKind::String;
            case Value::value_t::array: return JsonKind::Array;
            case Value::value_t::object: return JsonKind::Object;
            default: return JsonKind::Null;
        }
    }

    [[nodiscard]] bool is_null() const noexcept { return v().is_null(); }
    [[nodiscard]] bool is_bool() const noexcept { return v().is_boolean(); }
    // Any of the three number kinds.
    [[nodiscard]] bool is_number() const noexcept { return v().is_number(); }
    // An unsigned or a signed integer.
    [[nodiscard]] bool is_integer() const noexcept { return v().is_number_integer(); }
    [[nodiscard]] bool is_unsigned() const noexcept { return v().is_number_unsigned(); }
    [[nodiscard]] bool is_double() const noexcept { return v().is_number_float(); }
    [[nodiscard]] bool is_string() const noexcept { return v().is_string(); }
    [[nodiscard]] bool is_array() const noexcept { return v().is_array(); }
    [[nodiscard]] bool is_object() const noexcept { return v().is_object(); }

    // The scalar accessors require the value to be of the kind asked for; the
    // number accessors accept any number kind and convert it as a C++ cast
    // would.
    [[nodiscard]] bool as_bool() const noexcept { return *v().template get_ptr<const bool*>(); }
    [[nodiscard]] std::uint64_t as_unsigned() const { return v().template get<std::uint64_t>(); }
    [[nodiscard]] std::int64_t as_signed() const { return v().template get<std::int64_t>(); }
    [[nodiscard]] double as_double() const { return v().template get<double>(); }
    [[nodiscard]] const std::string& as_string() const noexcept {
        return *v().template get_ptr<const std::string*>();
    }

    // Returns the number of elements of an array or members of an object
    // (0 for any other kind).
    [[nodiscard]] std::size_t size() const noexcept {
        if (const auto* a = v().template get_ptr<const Value::array_t*>()) return a->size();
        if (const auto* o = v().template get_ptr<const Value::object_t*>()) return o->size();
        return 0;
    }

    // Returns element `i` of an array; requires is_array() and i < size().
    [[nodiscard]] JsonView operator[](std::size_t i) const noexcept;

    // Returns the elements of an array (none for any other kind).
    [[nodiscard]] ElementRange elements() const noexcept {
        const auto* a = v().template get_ptr<const Value::array_t*>();
        return a ? ElementRange(a->data(), a->size()) : ElementRange(nullptr, 0);
    }

    // Returns the members of an object (none for any other kind).
    [[nodiscard]] MemberRange members() const noexcept {
        const auto* o = v().template get_ptr<const Value::object_t*>();
        return o ? MemberRange(o->data(), o->size()) : MemberRange(nullptr, 0);
    }

    // Returns the value of member `key` of an object, or nothing when there is
    // no such member or the value is no object.
    [[nodiscard]] std::optional<JsonView> find(std::string_view key) const noexcept;

    [[nodiscard]] bool contains(std::string_view key) const noexcept {
        return find(key).has_value();
    }

    // Returns the value of member `key` of an object, or a null value when
    // there is no such member or the value is no object.
    [[nodiscard]] JsonView member_or_null(std::string_view key) const noexcept;

private:
    const Value& v() const noexcept { return static_cast<const Self&>(*this).value(); }
};

}  // namespace json_detail

// A read-only view of a JSON value; the value must outlive the view.
class JsonView : public json_detail::Reader<JsonView> {
public:
    JsonView(const Json& value) noexcept;  // NOLINT: views convert implicitly

private:
    explicit JsonView(const json_detail::Value* value) noexcept : value_(value) {}
    const json_detail::Value& value() const noexcept { return *value_; }

    const json_detail::Value* value_;

    friend class Json;
    friend class json_detail::Reader<JsonView>;
    friend class json_detail::Reader<Json>;
    friend JsonView json_detail::view_of(const json_detail::Value&) noexcept;
    friend JsonMember json_detail::view_of(const json_detail::Member&) noexcept;
    friend bool operator==(JsonView a, JsonView b) noexcept;
    friend std::string to_compact_json(JsonView value);
    friend std::string to_indented_json(JsonView value);
};

// One member of an object: its key and a view of its value.
struct JsonMember {
    std::string_view key;
    JsonView value;
};

// An owned JSON value (null when default-constructed).
class Json : public json_detail::Reader<Json> {
public:
    Json() noexcept = default;
    Json(Json&&) noexcept = default;
    Json& operator=(Json&&) noexcept = default;
    Json(const Json&) = default;
    Json& operator=(const Json&) = default;
    ~Json() { json_detail::release_children(value_, 0); }
    Json(std::nullptr_t) noexcept {}  // NOLINT: as in JSON text
    Json(bool b) noexcept : value_(b) {}  // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool> && std::is_signed_v<T>)
    Json(T n) noexcept : value_(static_cast<std::int64_t>(n)) {}  // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool> && std::is_unsigned_v<T>)
    Json(T n) noexcept : value_(static_cast<std::uint64_t>(n)) {}  // NOLINT
    Json(double d) noexcept : value_(d) {}                         // NOLINT
    Json(std::string s) : value_(std::move(s)) {}                  // NOLINT
    Json(std::string_view s) : value_(s) {}                        // NOLINT
    Json(const char* s) : value_(std::string_view(s)) {}           // NOLINT

    // A deep copy of `view`.
    explicit Json(JsonView view) : value_(view.value()) {}

    // Returns an empty array or object, or an array of `items`.
    [[nodiscard]] static Json array() {
        return Json(json_detail::Value(json_detail::Value::value_t::array));
    }
    [[nodiscard]] static Json array(std::initializer_list<Json> items) {
        Json out = array();
        out.reserve(items.size());
        for (const Json& item : items) out.push_back(item);
        return out;
    }
    [[nodiscard]] static Json object() {
        return Json(json_detail::Value(json_detail::Value::value_t::object));
    }

    // Makes room for `n` elements of an array or members of an object.
    void reserve(std::size_t n) {
        if (auto* a = value_.get_ptr<json_detail::Value::array_t*>())
            a->reserve(n);
        else if (auto* o = value_.get_ptr<json_detail::Value::object_t*>())
            o->reserve(n);
    }

    // Appends `item` to an array; requires is_array().
    void push_back(Json item) {
        value_.get_ptr<json_detail::Value::array_t*>()->push_back(std::move(item.value_));
    }

    // Appends member `key` to an object without looking for one of the same
    // name; requires is_object() and that `key` is new.
    void add_member(std::string&& key, Json item) {
        value_.get_ptr<json_detail::Value::object_t*>()->emplace_back(std::move(key),
                                                                      std::move(item.value_));
    }
    void add_member(std::string_view key, Json item) {
        value_.get_ptr<json_detail::Value::object_t*>()->emplace_back(
            std::piecewise_construct, std::forward_as_tuple(key),
            std::forward_as_tuple(std::move(item.value_)));
    }
    void add_member(const char* key, Json item) {
        add_member(std::string_view(key), std::move(item));
    }

    // Sets member `key` of an object: a member of the same name keeps its
    // position and takes the new value; otherwise the member is appended.
    // Requires is_object().
    void set_member(std::string key, Json item);

private:
    explicit Json(json_detail::Value v) noexcept : value_(std::move(v)) {}
    const json_detail::Value& value() const noexcept { return value_; }

    json_detail::Value value_;

    friend class JsonView;
    friend class json_detail::Reader<Json>;
    friend class json_detail::Reader<JsonView>;
    friend Result<Json, TextError> detail::read_json_by_library(std::string_view text);
};

inline JsonView::JsonView(const Json& value) noexcept : value_(&value.value_) {}

inline JsonView json_detail::view_of(const Value& element) noexcept { return JsonView(&element); }

inline JsonMember json_detail::view_of(const Member& member) noexcept {
    return {member.first, JsonView(&member.second)};
}

template <class Self>
JsonView json_detail::Reader<Self>::operator[](std::size_t i) const noexcept {
    return JsonView(&(*v().template get_ptr<const Value::array_t*>())[i]);
}

template <class Self>
std::optional<JsonView> json_detail::Reader<Self>::find(std::string_view key) const noexcept {
    const auto* o = v().template get_ptr<const Value::object_t*>();
    if (!o) return std::nullopt;
    for (const auto& [k, item] : *o)
        if (k == key) return JsonView(&item);
    return std::nullopt;
}

template <class Self>
JsonView json_detail::Reader<Self>::member_or_null(std::string_view key) const noexcept {
    return find(key).value_or(JsonView(&null_value));
}

// Deep equality; numbers of different kinds are equal when their values are.
[[nodiscard]] bool operator==(JsonView a, JsonView b) noexcept;
[[nodiscard]] inline bool operator==(const Json& a, const Json& b) noexcept {
    return JsonView(a) == JsonView(b);
}

// The JSON reader's error: its message carries the line and column.
using JsonParseError = TextError;

// Returns the character a one-letter JSON escape stands for ('n' gives '\n'),
// or -1 for a letter that is no such escape (including 'u').
[[nodiscard]] constexpr int json_escaped_char(char letter) noexcept {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return -1;
    }
}

// Returns the value of the JSON text `text` (exactly one value, surrounding
// white space allowed), or the reader's error.
[[nodiscard]] Result<Json, JsonParseError> parse_json(std::string_view text);

// Returns the compact JSON text of `value` (no white space).
[[nodiscard]] std::string to_compact_json(JsonView value);

// Returns the JSON text of `value` indented by two spaces per level.
[[nodiscard]] std::string to_indented_json(JsonView value);

}  // namespace quor
