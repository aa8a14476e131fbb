/*
 * Encodes Python objects straight into the ABI binary form by walking a TypePlan with Encoder, and
 * decodes binary straight into Python objects with Decoder. Both take only the shapes they handle
 * exactly; anything else makes them decline by returning false or nullptr. encode_direct remembers
 * the stream's size and truncates back to it on decline, so no partial bytes survive.
 * decode_direct clears any exception left by a decline and reports how many bytes the value took.
 * Recursion is bounded by abi::kMaxStraightDepth, and one Decoder shares a DecodeBudget and a
 * KeyCache across the whole value.
 */
#include "pyabi_direct.hpp"

#include <cmath>

#include "abi/serializer.hpp"
#include "log.hpp"
#include "pyjson.hpp"

namespace quor::py {

namespace {

using abi::FieldPlan;
using abi::Kind;
using abi::StructPlan;
using abi::TypePlan;

// A plan whose name has a decoration other than an array or optional suffix
// (a sized array such as uint8[4], whatever kind its plan has) is left to
// the usual way.
bool plain(const TypePlan& p) noexcept {
    // Example: resolved "uint8[]" passes as an array, while "uint8[4]" ends with "]" but not "[]"
    // and is declined. For the other kinds, a resolved name longer than the fundamental one
    // carries a decoration.
    if (p.nesting != abi::Nesting::None) return false;
    switch (p.kind) {
    case Kind::Array:
    case Kind::BuiltinArray: return p.resolved.ends_with("[]");
    case Kind::Optional:
    case Kind::BuiltinOptional: return p.resolved.ends_with('?');
    default: return p.fundamental.size() == p.resolved.size();
    }
}

// Returns the UTF-8 text of an exact str, or nothing (no exception left).
bool text_of(PyObject* obj, std::string_view& out) {
    // Subclasses of str are declined, since their conversion might differ.
    if (!PyUnicode_CheckExact(obj)) return false;
    Py_ssize_t len;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &len);
    // A str with lone surrogates has no UTF-8 form; the error is cleared because a decline must
    // leave no exception.
    if (!data) {
        PyErr_Clear();
        return false;
    }
    out = std::string_view(data, static_cast<std::size_t>(len));
    return true;
}

// Writes into the caller's stream as it goes; on a false return the stream holds partial bytes
// that encode_direct truncates away.
class Encoder {
public:
    explicit Encoder(ByteStream& out) : out_(out) {}

    bool value(const TypePlan& p, PyObject* v, std::size_t depth) {
        // Builtin leaves are written at the current depth; only nested element, member and field
        // plans add one level.
        if (depth >= abi::kMaxStraightDepth || !plain(p)) return false;
        switch (p.kind) {
        case Kind::Builtin: return leaf(p, v);
        case Kind::BuiltinOptional: return optional(v, [&] { return leaf(p, v); });
        case Kind::BuiltinArray: return array(v, [&](PyObject* e) { return leaf(p, e); });
        case Kind::Optional:
            return p.element && optional(v, [&] { return value(*p.element, v, depth + 1); });
        case Kind::Array:
            return p.element &&
                   array(v, [&](PyObject* e) { return value(*p.element, e, depth + 1); });
        case Kind::Variant: return variant(p, v, depth);
        case Kind::Struct: return p.struct_plan && object(*p.struct_plan, v, depth + 1);
        default: return false;
        }
    }

private:
    // The JSON value the conversion of Python objects makes of a leaf, for
    // the plain scalar types only.
    static bool scalar(PyObject* v, Json& out) {
        // Example: 2**63 overflows long long with overflow 1, fits unsigned long long, and becomes
        // an unsigned 9223372036854775808. A value below the int64 minimum, or above 2**64 - 1,
        // declines. bool is matched separately because its type is not exactly PyLong_Type. A
        // non-finite float becomes null, as ToJson::convert does.
        PyTypeObject* t = Py_TYPE(v);
        if (t == &PyLong_Type) {
            int overflow;
            long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
            if (overflow) {
                // Above the signed range: the unsigned 64-bit numbers.
                if (overflow < 0) return false;
                unsigned long long u = PyLong_AsUnsignedLongLong(v);
                if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                    PyErr_Clear();
                    return false;
                }
                out = static_cast<std::uint64_t>(u);
                return true;
            }
            if (n >= 0)
                out = static_cast<std::uint64_t>(n);
            else
                out = static_cast<std::int64_t>(n);
            return true;
        }
        if (t == &PyBool_Type) {
            out = v == Py_True;
            return true;
        }
        if (t == &PyFloat_Type) {
            double d = PyFloat_AS_DOUBLE(v);
            out = std::isfinite(d) ? Json(d) : Json();
            return true;
        }
        if (v == Py_None) {
            out = Json();
            return true;
        }
        return false;
    }

    // A str goes first to write_text_leaf. If that does not take it, the text becomes a JSON
    // string and follows the same path as the scalars: write_leaf_directly, then the generic
    // AntelopeValue::from_variant and to_bin.
    bool leaf(const TypePlan& p, PyObject* v) {
        auto type = static_cast<AntelopeType>(p.builtin);
        Json j;
        std::string_view text;
        if (text_of(v, text)) {
            if (write_text_leaf(type, text, out_)) return true;
            j = text;
        } else if (!scalar(v, j)) {
            return false;
        }
        if (write_leaf_directly(type, j, out_)) return true;
        auto value = AntelopeValue::from_variant(type, j);
        if (!value) return false;
        value->to_bin(out_);
        return true;
    }

    template <class Item>
    bool optional(PyObject* v, Item&& item) {
        // Presence flag: 0 for None with nothing after it, else 1 followed by the item.
        if (v == Py_None) {
            out_.write_byte(0);
            return true;
        }
        out_.write_byte(1);
        return item();
    }

    template <class Item>
    bool array(PyObject* v, Item&& item) {
        // Only plain lists and tuples; nothing below runs user code, so the
        // list cannot change while it is walked.
        PyObject* const* items;
        Py_ssize_t n;
        if (PyList_CheckExact(v)) {
            // Items are read in place from the object's storage without new references; the
            // exact-type checks and the absence of user code keep them alive.
            items = reinterpret_cast<PyListObject*>(v)->ob_item;
            n = PyList_GET_SIZE(v);
        } else if (PyTuple_CheckExact(v)) {
            items = reinterpret_cast<PyTupleObject*>(v)->ob_item;
            n = PyTuple_GET_SIZE(v);
        } else {
            return false;
        }
        // The count is written as a varuint32, so a longer sequence declines.
        if (static_cast<std::size_t>(n) > 0xffffffffu) return false;
        out_.write_var_u32(static_cast<std::uint32_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!item(items[i])) return false;
        return true;
    }

    // Accepts a two-item list or tuple [type name, value]. The first entry among the variant's
    // type names that equals the tag is chosen, and its index is written before the value.
    bool variant(const TypePlan& p, PyObject* v, std::size_t depth) {
        PyObject* const* items;
        if (PyList_CheckExact(v) && PyList_GET_SIZE(v) == 2)
            items = reinterpret_cast<PyListObject*>(v)->ob_item;
        else if (PyTuple_CheckExact(v) && PyTuple_GET_SIZE(v) == 2)
            items = reinterpret_cast<PyTupleObject*>(v)->ob_item;
        else
            return false;
        std::string_view tag;
        if (!text_of(items[0], tag)) return false;
        const auto& types = p.variant->types;
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (types[i] != tag) continue;
            if (i >= p.members.size() || !p.members[i]) return false;
            out_.write_var_u32(static_cast<std::uint32_t>(i));
            return value(*p.members[i], items[1], depth + 1);
        }
        return false;
    }

    // A plain dict whose keys are the struct's fields in order; an optional
    // field may be left out, and trailing extension fields too. Every key
    // must be a field: the usual way converts every member, also one the
    // struct does not use, and would report its failures.
    bool object(const StructPlan& sp, PyObject* v, std::size_t depth) {
        // Structs with a base, or whose members are not distinct, are declined. The dict is then
        // walked in insertion order alongside the fields.
        if (!sp.record->base.empty() || !sp.distinct_members || !PyDict_CheckExact(v)) return false;
        Py_ssize_t pos = 0;
        PyObject *key, *member;
        std::string_view name;
        bool have = PyDict_Next(v, &pos, &key, &member);
        if (have && !text_of(key, name)) return false;
        const auto& fields = sp.fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldPlan& f = fields[i];
            // Example: fields a, b, c and dict {"a": 1, "c": 2}. a matches and is encoded; "c" is
            // not b, so omitted_field decides for b. If it gives Absent, a 0 byte is written, and
            // then c matches.
            if (have && name == f.name) {
                if (!f.plan || !value(*f.plan, member, depth + 1)) return false;
                have = PyDict_Next(v, &pos, &key, &member);
                if (have && !text_of(key, name)) return false;
                continue;
            }
            switch (abi::omitted_field(fields, i)) {
            // Rest: the remaining fields may all be left out, which succeeds only if the dict has
            // no entries left.
            case abi::OmittedField::Rest: return !have;
            case abi::OmittedField::Absent: out_.write_byte(0); continue;
            case abi::OmittedField::Decline: return false;
            }
        }
        // An entry left over is a key that is not a field, or one out of order.
        return !have;
    }

    ByteStream& out_;
};

// Python strings of the field names made during one decoding, so that the
// keys repeated by a list of similar structs are made (and hashed) once.
class KeyCache {
public:
    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() {
        for (auto& slot : slots_) Py_XDECREF(slot.str);
    }

    // A new reference to the str of `f`'s name, or nullptr with an
    // exception set. (New: decoding the field's value may evict the slot.)
    PyObject* get(const FieldPlan& f) {
        // Dividing the address by sizeof(FieldPlan) gives adjacent fields of one struct adjacent
        // slots, so up to 16 of them never evict each other.
        Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(&f) / sizeof(FieldPlan)) % kSlots];
        if (slot.field == &f) return Py_NewRef(slot.str);
        PyObject* str = utf8_str(f.name);
        if (!str) return nullptr;
        // The evicted string loses the cache's reference; callers still hold their own.
        Py_XDECREF(slot.str);
        slot.field = &f;
        slot.str = str;
        return Py_NewRef(str);
    }

private:
    static constexpr std::size_t kSlots = 16;
    struct Slot {
        const FieldPlan* field = nullptr;
        PyObject* str = nullptr;
    };
    Slot slots_[kSlots];
};

class Decoder {
public:
    // The budget is built from the same input stream and limits how many array items one decoding
    // may read.
    explicit Decoder(ByteStream& in) : in_(in), budget_(in) {}

    // Returns a new reference, or nullptr (an exception may be set).
    PyObject* value(const TypePlan& p, std::size_t depth) {
        // Same dispatch and depth rule as Encoder::value, so a value the encoder takes decodes to
        // the same shape.
        if (depth >= abi::kMaxStraightDepth || !plain(p)) return nullptr;
        switch (p.kind) {
        case Kind::Builtin: return leaf(p, "single `AntelopeValue`");
        case Kind::BuiltinOptional: return optional([&] { return leaf(p, "optional value"); });
        case Kind::BuiltinArray: return array([&] { return leaf(p, "array item"); });
        case Kind::Optional:
            return p.element ? optional([&] { return value(*p.element, depth + 1); }) : nullptr;
        case Kind::Array:
            return p.element ? array([&] { return value(*p.element, depth + 1); }) : nullptr;
        case Kind::Variant: return variant(p, depth);
        case Kind::Struct: return p.struct_plan ? object(*p.struct_plan, depth + 1) : nullptr;
        default: return nullptr;
        }
    }

private:
    PyObject* leaf(const TypePlan& p, std::string_view what) {
        const auto type = static_cast<AntelopeType>(p.builtin);
        switch (type) {
        // Name, Asset and String are turned into str directly; the other types are read into leaf_
        // and mapped from its kind.
        case AntelopeType::Name: {
            auto name = Name::from_bin(in_);
            if (!name) return nullptr;
            char buf[kNameMaxLength];
            return utf8_str(std::string_view(buf, name->write_text(buf)));
        }
        case AntelopeType::Asset: {
            auto asset = Asset::from_bin(in_);
            if (!asset) return nullptr;
            char buf[Asset::kMaxTextLength];
            return utf8_str(std::string_view(buf, asset->write_text(buf)));
        }
        case AntelopeType::String: {
            auto text = read_string(in_);
            return text ? utf8_str(*text) : nullptr;
        }
        default: break;
        }
        if (!read_value(in_, type, what, leaf_)) return nullptr;
        switch (leaf_.kind()) {
        case JsonKind::Unsigned: return PyLong_FromUnsignedLongLong(leaf_.as_unsigned());
        case JsonKind::Signed: return PyLong_FromLongLong(leaf_.as_signed());
        case JsonKind::String: return utf8_str(leaf_.as_string());
        case JsonKind::Bool: return PyBool_FromLong(leaf_.as_bool());
        // Kinds other than these four, such as a double, go through the generic Json conversion.
        default: return json_to_py(leaf_);
        }
    }

    template <class Item>
    PyObject* optional(Item&& item) {
        auto present = read_bool(in_);
        if (!present) return nullptr;
        if (!*present) Py_RETURN_NONE;
        return item();
    }

    template <class Item>
    PyObject* array(Item&& item) {
        // An empty or malformed count declines.
        auto n = decode_usize(in_, "item_count (as varuint32)");
        if (!n) return nullptr;
        // Made whole only for a count that cannot cost much memory before
        // the bytes run out; a larger one grows as items arrive.
        constexpr std::size_t kMaxReserve = 1024;
        // Example: a count of 10 gives PyList_New(10) filled by PyList_SET_ITEM; a count of 5000
        // starts empty and appends. The unfilled slots of a sized list are still NULL if decoding
        // stops, which list deallocation tolerates.
        const bool sized = *n <= kMaxReserve;
        PyObject* list = PyList_New(sized ? static_cast<Py_ssize_t>(*n) : 0);
        if (!list) return nullptr;
        for (std::size_t i = 0; i < *n; ++i) {
            // Out of budget: declined, so the usual way reports the error.
            PyObject* e = budget_.take() ? item() : nullptr;
            if (!e) {
                Py_DECREF(list);
                return nullptr;
            }
            if (sized) {
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), e);
            } else {
                int rc = PyList_Append(list, e);
                Py_DECREF(e);
                if (rc < 0) {
                    Py_DECREF(list);
                    return nullptr;
                }
            }
        }
        return list;
    }

    PyObject* variant(const TypePlan& p, std::size_t depth) {
        auto tag = decode_usize(in_, "variant tag (as varuint32)");
        // A tag out of range for the type names or the member plans, or one with no member plan,
        // declines.
        if (!tag || *tag >= p.variant->types.size() || *tag >= p.members.size() ||
            !p.members[*tag])
            return nullptr;
        PyObject* name = utf8_str(p.variant->types[*tag]);
        if (!name) return nullptr;
        PyObject* v = value(*p.members[*tag], depth + 1);
        if (!v) {
            Py_DECREF(name);
            return nullptr;
        }
        // The result is the [type name, value] list that Encoder::variant accepts.
        PyObject* pair = PyList_New(2);
        if (!pair) {
            Py_DECREF(name);
            Py_DECREF(v);
            return nullptr;
        }
        PyList_SET_ITEM(pair, 0, name);
        PyList_SET_ITEM(pair, 1, v);
        return pair;
    }

    PyObject* object(const StructPlan& sp, std::size_t depth) {
        if (!sp.record->base.empty() || !sp.distinct_members) return nullptr;
        PyObject* dict = PyDict_New();
        if (!dict) return nullptr;
        for (const FieldPlan& f : sp.fields) {
            // Running out of bytes is allowed only before extension fields; those are then simply
            // absent from the dict.
            if (in_.leftover().empty()) {
                if (f.extension) continue;
                Py_DECREF(dict);
                return nullptr;  // the usual way reports the missing field
            }
            // Each step runs only if the one before succeeded, so a single rc check handles every
            // failure. PyDict_SetItem keeps its own references, hence both are released
            // afterwards.
            PyObject* key = f.plan ? keys_.get(f) : nullptr;
            PyObject* v = key ? value(*f.plan, depth + 1) : nullptr;
            int rc = v ? PyDict_SetItem(dict, key, v) : -1;
            Py_XDECREF(key);
            Py_XDECREF(v);
            if (rc < 0) {
                Py_DECREF(dict);
                return nullptr;
            }
        }
        return dict;
    }

    ByteStream& in_;
    DecodeBudget budget_;
    Json leaf_;  // the leaf read last
    KeyCache keys_;
};

}  // namespace

bool encode_direct(const ModuleState*, const abi::TypePlan& plan, PyObject* obj, ByteStream& out) {
    // With Info logging on, only the usual way produces the logs.
    if (log::enabled(log::Level::Info)) return false;
    const std::size_t start = out.data().size();
    // A small first allocation for an empty stream; a non-empty stream keeps its capacity.
    if (start == 0) out.reserve(64);
    if (Encoder(out).value(plan, obj, 0)) return true;
    // Removes whatever the encoder wrote before it declined.
    out.truncate(start);
    return false;
}

bool encode_direct(const ModuleState* state, const ABI& abi, std::string_view type, PyObject* obj,
                   ByteStream& out) {
    // A type with no plan declines.
    const abi::TypePlan* plan = abi.data().find_plan(type);
    return plan && encode_direct(state, *plan, obj, out);
}

PyObject* decode_direct(const abi::TypePlan& plan, std::span<const std::uint8_t> data,
                        std::size_t* consumed) {
    // Declined for the same reason as encoding: only the usual way produces logs.
    if (log::enabled(log::Level::Info)) return nullptr;
    ByteStream in = ByteStream::from_bytes(data);
    PyObject* result = Decoder(in).value(plan, 0);
    // A decline must leave no exception, whatever the decoder raised. On success, consumed is the
    // input size minus the unread rest.
    if (!result) PyErr_Clear();
    else if (consumed) *consumed = data.size() - in.leftover().size();
    return result;
}

PyObject* decode_direct(const ABI& abi, std::string_view type, std::span<const std::uint8_t> data,
                        std::size_t* consumed) {
    const abi::TypePlan* plan = abi.data().find_plan(type);
    return plan ? decode_direct(*plan, data, consumed) : nullptr;
}

}  // namespace quor::py
