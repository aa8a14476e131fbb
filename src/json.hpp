// The JSON value used at every boundary of the core.
//
// A number keeps its kind: unsigned 64-bit, signed 64-bit or double (the
// readers give non-negative integers the unsigned kind and negative ones the
// signed kind). Objects keep insertion order.
//
// `Json` owns a value; `JsonView` reads one owned elsewhere, the way
// std::string_view reads a string. Both offer the same read operations, and
// elements and members are handed out as views.
//
// The value is stored in place: a string in a std::string (short ones need no
// heap memory), an array in a vector of values and an object in a vector of
// members, so a decoded struct costs one allocation for its members and none
// for its short strings. Reading text with unusual content and writing
// doubles are left to the JSON library, named in json.cpp only.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace quor {

// The kind of a JSON value.
enum class JsonKind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

class Json;
class JsonView;
struct JsonMember;

namespace json_detail {

struct Member;
class TextWriter;
class EventBuilder;

// The view of a stored element or member; defined below, once the view
// types are complete.
JsonView view_of(const Json& element) noexcept;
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

using ElementRange = ViewRange<Json, JsonView>;
using MemberRange = ViewRange<Member, JsonMember>;

// The read operations shared by Json and JsonView; `Self::value()` gives the
// stored value.
template <class Self>
class Reader {
public:
    // Returns the kind of the value.
    [[nodiscard]] JsonKind kind() const noexcept;

    [[nodiscard]] bool is_null() const noexcept { return kind() == JsonKind::Null; }
    [[nodiscard]] bool is_bool() const noexcept { return kind() == JsonKind::Bool; }
    // Any of the three number kinds.
    [[nodiscard]] bool is_number() const noexcept {
        return kind() >= JsonKind::Unsigned && kind() <= JsonKind::Double;
    }
    // An unsigned or a signed integer.
    [[nodiscard]] bool is_integer() const noexcept {
        return kind() == JsonKind::Unsigned || kind() == JsonKind::Signed;
    }
    [[nodiscard]] bool is_unsigned() const noexcept { return kind() == JsonKind::Unsigned; }
    [[nodiscard]] bool is_double() const noexcept { return kind() == JsonKind::Double; }
    [[nodiscard]] bool is_string() const noexcept { return kind() == JsonKind::String; }
    [[nodiscard]] bool is_array() const noexcept { return kind() == JsonKind::Array; }
    [[nodiscard]] bool is_object() const noexcept { return kind() == JsonKind::Object; }

    // The scalar accessors require the value to be of the kind asked for; the
    // number accessors accept any number kind and convert it as a C++ cast
    // would (and give 0 for any other kind).
    [[nodiscard]] bool as_bool() const noexcept;
    [[nodiscard]] std::uint64_t as_unsigned() const noexcept { return as_number<std::uint64_t>(); }
    [[nodiscard]] std::int64_t as_signed() const noexcept { return as_number<std::int64_t>(); }
    [[nodiscard]] double as_double() const noexcept { return as_number<double>(); }
    [[nodiscard]] const std::string& as_string() const noexcept;

    // Returns the number of elements of an array or members of an object
    // (0 for any other kind).
    [[nodiscard]] std::size_t size() const noexcept;

    // Returns element `i` of an array; requires is_array() and i < size().
    [[nodiscard]] JsonView operator[](std::size_t i) const noexcept;

    // Returns the elements of an array (none for any other kind).
    [[nodiscard]] ElementRange elements() const noexcept;

    // Returns the members of an object (none for any other kind).
    [[nodiscard]] MemberRange members() const noexcept;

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
    const Json& v() const noexcept { return static_cast<const Self&>(*this).value(); }
    template <class T>
    T as_number() const noexcept;
};

}  // namespace json_detail

// A read-only view of a JSON value; the value must outlive the view.
class JsonView : public json_detail::Reader<JsonView> {
public:
    JsonView(const Json& value) noexcept : value_(&value) {}  // NOLINT: views convert implicitly

private:
    const Json& value() const noexcept { return *value_; }

    const Json* value_;

    friend class Json;
    friend class json_detail::Reader<JsonView>;
    friend class json_detail::Reader<Json>;
    friend class json_detail::TextWriter;
    friend bool operator==(JsonView a, JsonView b) noexcept;
};

// One member of an object: its key and a view of its value.
struct JsonMember {
    std::string_view key;
    JsonView value;
};

// An owned JSON value (null when default-constructed).
class Json : public json_detail::Reader<Json> {
public:
    Json() noexcept {}
    Json(Json&& other) noexcept { take(std::move(other)); }
    Json& operator=(Json&& other) noexcept {
        if (this != &other) {
            destroy();
            take(std::move(other));
        }
        return *this;
    }
    Json(const Json& other);
    Json& operator=(const Json& other) {
        if (this != &other) *this = Json(other);
        return *this;
    }
    ~Json() { destroy(); }

    Json(std::nullptr_t) noexcept {}  // NOLINT: as in JSON text
    Json(bool b) noexcept : kind_(JsonKind::Bool) { data_.b = b; }  // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool> && std::is_signed_v<T>)
    Json(T n) noexcept : kind_(JsonKind::Signed) {  // NOLINT
        data_.i = static_cast<std::int64_t>(n);
    }
    template <std::integral T>
        requires(!std::same_as<T, bool> && std::is_unsigned_v<T>)
    Json(T n) noexcept : kind_(JsonKind::Unsigned) {  // NOLINT
        data_.u = static_cast<std::uint64_t>(n);
    }
    Json(double d) noexcept : kind_(JsonKind::Double) { data_.d = d; }  // NOLINT
    Json(std::string s) noexcept : kind_(JsonKind::String) {            // NOLINT
        new (&data_.s) std::string(std::move(s));
    }
    Json(std::string_view s) : kind_(JsonKind::String) { new (&data_.s) std::string(s); }  // NOLINT
    Json(const char* s) : Json(std::string_view(s)) {}                                      // NOLINT

    // A deep copy of `view`.
    explicit Json(JsonView view) : Json(view.value()) {}

    // Returns an empty array or object, or an array of `items`.
    [[nodiscard]] static Json array() noexcept {
        Json out;
        out.kind_ = JsonKind::Array;
        new (&out.data_.a) std::vector<Json>();
        return out;
    }
    [[nodiscard]] static Json array(std::initializer_list<Json> items) {
        Json out = array();
        out.data_.a.assign(items.begin(), items.end());
        return out;
    }
    // (Defined below: the member type must be complete first.)
    [[nodiscard]] static Json object() noexcept;

    // Makes room for `n` elements of an array or members of an object.
    void reserve(std::size_t n);

    // Appends `item` to an array and returns the element; requires
    // is_array().
    Json& push_back(Json&& item) { return data_.a.emplace_back(std::move(item)); }

    // Appends member `key` to an object without looking for one of the same
    // name and returns the member's value; requires is_object() and that
    // `key` is new.
    Json& add_member(std::string&& key, Json&& item);
    Json& add_member(std::string_view key, Json&& item);
    Json& add_member(const char* key, Json&& item) {
        return add_member(std::string_view(key), std::move(item));
    }

    // Sets member `key` of an object: a member of the same name keeps its
    // position and takes the new value; otherwise the member is appended.
    // Requires is_object().
    void set_member(std::string key, Json&& item);

private:
    const Json& value() const noexcept { return *this; }

    // Returns the value of member `key` of an object, appended as null when
    // there is none; requires is_object().
    Json& member_value(std::string key);
    // Moves `other`'s value into this one (which holds nothing), leaving
    // `other` null.
    void take(Json&& other) noexcept;
    // Releases what the value holds; it is then to be treated as holding
    // nothing.
    void destroy() noexcept {
        if (kind_ >= JsonKind::String) destroy_stored();
    }
    void destroy_stored() noexcept;
    // Empties a container, releasing its descendants depth-first.
    static void release_children(Json& value, int depth) noexcept;

    JsonKind kind_ = JsonKind::Null;
    union Storage {
        Storage() noexcept {}
        ~Storage() {}
        bool b;
        std::uint64_t u;
        std::int64_t i;
        double d;
        std::string s;
        std::vector<Json> a;
        std::vector<json_detail::Member> o;
    } data_;

    friend class JsonView;
    friend class json_detail::Reader<Json>;
    friend class json_detail::Reader<JsonView>;
    friend bool operator==(JsonView a, JsonView b) noexcept;
    friend class json_detail::TextWriter;
    friend class json_detail::EventBuilder;
};

struct json_detail::Member {
    std::string key;
    Json value;
};

inline Json Json::object() noexcept {
    Json out;
    out.kind_ = JsonKind::Object;
    new (&out.data_.o) std::vector<json_detail::Member>();
    return out;
}

inline void Json::take(Json&& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
        case JsonKind::Null: break;
        case JsonKind::Bool: data_.b = other.data_.b; break;
        case JsonKind::Unsigned: data_.u = other.data_.u; break;
        case JsonKind::Signed: data_.i = other.data_.i; break;
        case JsonKind::Double: data_.d = other.data_.d; break;
        case JsonKind::String:
            new (&data_.s) std::string(std::move(other.data_.s));
            other.data_.s.~basic_string();
            break;
        case JsonKind::Array:
            new (&data_.a) std::vector<Json>(std::move(other.data_.a));
            other.data_.a.~vector();
            break;
        case JsonKind::Object:
            new (&data_.o) std::vector<json_detail::Member>(std::move(other.data_.o));
            other.data_.o.~vector();
            break;
    }
    other.kind_ = JsonKind::Null;
}

inline void Json::reserve(std::size_t n) {
    if (kind_ == JsonKind::Array)
        data_.a.reserve(n);
    else if (kind_ == JsonKind::Object)
        data_.o.reserve(n);
}

inline Json& Json::add_member(std::string&& key, Json&& item) {
    return data_.o.emplace_back(std::move(key), std::move(item)).value;
}

inline Json& Json::add_member(std::string_view key, Json&& item) {
    return data_.o.emplace_back(std::string(key), std::move(item)).value;
}

inline JsonView json_detail::view_of(const Json& element) noexcept { return JsonView(element); }

inline JsonMember json_detail::view_of(const Member& member) noexcept {
    return {member.key, JsonView(member.value)};
}

template <class Self>
JsonKind json_detail::Reader<Self>::kind() const noexcept {
    return v().kind_;
}

template <class Self>
bool json_detail::Reader<Self>::as_bool() const noexcept {
    return v().data_.b;
}

template <class Self>
template <class T>
T json_detail::Reader<Self>::as_number() const noexcept {
    const Json& j = v();
    switch (j.kind_) {
        case JsonKind::Unsigned: return static_cast<T>(j.data_.u);
        case JsonKind::Signed: return static_cast<T>(j.data_.i);
        case JsonKind::Double: return static_cast<T>(j.data_.d);
        default: return T{};
    }
}

template <class Self>
const std::string& json_detail::Reader<Self>::as_string() const noexcept {
    return v().data_.s;
}

template <class Self>
std::size_t json_detail::Reader<Self>::size() const noexcept {
    const Json& j = v();
    if (j.kind_ == JsonKind::Array) return j.data_.a.size();
    if (j.kind_ == JsonKind::Object) return j.data_.o.size();
    return 0;
}

template <class Self>
JsonView json_detail::Reader<Self>::operator[](std::size_t i) const noexcept {
    return JsonView(v().data_.a[i]);
}

template <class Self>
json_detail::ElementRange json_detail::Reader<Self>::elements() const noexcept {
    const Json& j = v();
    if (j.kind_ != JsonKind::Array) return ElementRange(nullptr, 0);
    return ElementRange(j.data_.a.data(), j.data_.a.size());
}

template <class Self>
json_detail::MemberRange json_detail::Reader<Self>::members() const noexcept {
    const Json& j = v();
    if (j.kind_ != JsonKind::Object) return MemberRange(nullptr, 0);
    return MemberRange(j.data_.o.data(), j.data_.o.size());
}

template <class Self>
std::optional<JsonView> json_detail::Reader<Self>::find(std::string_view key) const noexcept {
    const Json& j = v();
    if (j.kind_ != JsonKind::Object) return std::nullopt;
    for (const Member& m : j.data_.o)
        if (m.key == key) return JsonView(m.value);
    return std::nullopt;
}

namespace json_detail {
inline const Json null_value;
}  // namespace json_detail

template <class Self>
JsonView json_detail::Reader<Self>::member_or_null(std::string_view key) const noexcept {
    return find(key).value_or(JsonView(null_value));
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
// Appends the compact JSON text of `value` to `out`.
void append_compact_json(std::string& out, JsonView value);
// Appends `text` as a JSON string to `out`, as the writers write strings.
void append_json_string(std::string& out, std::string_view text);

// Returns the JSON text of `value` indented by two spaces per level.
[[nodiscard]] std::string to_indented_json(JsonView value);

}  // namespace quor
