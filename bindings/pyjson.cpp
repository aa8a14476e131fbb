/*
 * Converts Python objects to Json values with ToJson, behind py_to_json, and Json values back to
 * Python objects with to_py, behind json_to_py. A ToJson failure is recorded in a
 * ConversionFailure as either a captured interpreter exception or a kind plus a message, and is
 * raised later as the caller chooses. ToJson stops at the first failure through its failed_ flag;
 * the partial containers it returns are dropped by py_to_json. Both directions stop at
 * kMaxJsonDepth. init_pyjson must fill the module state's ABC classes and attribute name before
 * any conversion.
 */
#include "pyjson.hpp"

#include <algorithm>
#include <cmath>
#include <format>
#include <string>
#include <string_view>
#include <utility>

namespace quor::py {

void ConversionFailure::take_raised() noexcept {
    // Any exception captured earlier is released and replaced by the one currently raised, which
    // also clears the error indicator.
    Py_XDECREF(exception_);
    exception_ = PyErr_GetRaisedException();
    kind_ = Kind::Interpreter;
    message_.clear();
}

void ConversionFailure::set(Kind kind, std::string message) {
    kind_ = kind;
    message_ = std::move(message);
}

// An interpreter failure hands its stored exception back to the interpreter and resets to None.
// UnsupportedType and DictKey become TypeError with the message; other kinds become Exception.
PyObject* ConversionFailure::raise() {
    switch (kind_) {
        case Kind::Interpreter:
            PyErr_SetRaisedException(exception_);
            exception_ = nullptr;
            kind_ = Kind::None;
            return nullptr;
        case Kind::UnsupportedType:
        case Kind::DictKey:
            return raise_text(PyExc_TypeError, message_);
        default:
            return raise_text(PyExc_Exception, message_);
    }
}

// The stored exception is kept, and only its str() is used as the message of `exc_type`. If str()
// fails, that new error is what is left set.
PyObject* ConversionFailure::raise_as(PyObject* exc_type) {
    if (kind_ != Kind::Interpreter) return raise_text(exc_type, message_);
    PyObject* text = exception_ ? PyObject_Str(exception_) : nullptr;
    if (!text) return nullptr;
    PyErr_SetObject(exc_type, text);
    Py_DECREF(text);
    return nullptr;
}

namespace {

using Kind = ConversionFailure::Kind;

// Upper bound of the elements reserved up front for a container whose length
// comes from user code.
constexpr Py_ssize_t kMaxReserve = 4096;

class ToJson {
public:
    ToJson(const ModuleState* state, ConversionFailure& failure)
        : state_(state), failure_(failure) {}

    // True once a conversion failed; the value it returned is to be dropped.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

    // Returns the value of `obj`. Values are returned rather than filled in,
    // so that each one is made where its container receives it.
    Json convert(PyObject* obj, int depth) {
        // None, str and bool are tested by exact type. bool must come before PyLong_Check, since
        // bool is an int subclass and True would otherwise become 1.
        if (obj == Py_None) return nullptr;
        PyTypeObject* type = Py_TYPE(obj);
        // The commonest leaf first; an exact str matches none of the earlier tests.
        if (type == &PyUnicode_Type) return convert_str(obj);
        if (type == &PyBool_Type) return obj == Py_True;
        if (PyLong_Check(obj)) return convert_int(obj);
        if (PyList_Check(obj)) return enter(depth) ? convert_list(obj, depth + 1) : Json();
        if (PyTuple_Check(obj)) return enter(depth) ? convert_tuple(obj, depth + 1) : Json();
        if (PyDict_Check(obj)) {
            if (!enter(depth)) return {};
            // A dict subclass that is also a dataclass is converted by its fields, not by its
            // entries.
            if (type != &PyDict_Type) {
                int is_dataclass = has_dataclass_fields(obj);
                if (is_dataclass < 0) return interpreter_failed();
                if (is_dataclass) return convert_dataclass(obj, depth + 1);
            }
            return convert_dict(obj, depth + 1);
        }
        // str subclasses reach here after the exact-type tests and convert like str.
        if (PyUnicode_Check(obj)) return convert_str(obj);
        if (PyBytes_Check(obj) || PyByteArray_Check(obj))
            return fail(Kind::Message, "invalid type: byte array, expected any valid JSON value");
        if (PyFloat_Check(obj)) {
            double value = PyFloat_AS_DOUBLE(obj);
            // inf and nan become null.
            return std::isfinite(value) ? Json(value) : Json();
        }
        if (PyAnySet_Check(obj)) return enter(depth) ? convert_iterable(obj, depth + 1) : Json();

        // The fallbacks run user code, so an error from an isinstance check or an attribute lookup
        // is captured as an interpreter failure. A dataclass wins over a Mapping.
        int is_sequence = PyObject_IsInstance(obj, state_->abc_sequence);
        if (is_sequence < 0) return interpreter_failed();
        if (is_sequence) return enter(depth) ? convert_sequence(obj, depth + 1) : Json();

        int is_mapping = PyObject_IsInstance(obj, state_->abc_mapping);
        if (is_mapping < 0) return interpreter_failed();
        int is_dataclass = has_dataclass_fields(obj);
        if (is_dataclass < 0) return interpreter_failed();
        if (is_mapping || is_dataclass) {
            if (!enter(depth)) return {};
            return is_dataclass ? convert_dataclass(obj, depth + 1)
                                : convert_mapping(obj, depth + 1);
        }

        // Example message: "unsupported type Foo.Bar". If the qualified name cannot be encoded,
        // the encoding error is captured instead.
        PyObject* name = PyType_GetQualName(type);
        if (!name) return interpreter_failed();
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(name, &len);
        if (text)
            fail(Kind::UnsupportedType,
                 std::format("unsupported type {}",
                             std::string_view(text, static_cast<std::size_t>(len))));
        Py_DECREF(name);
        return text ? Json() : interpreter_failed();
    }

private:
    // The failures return a null value to be dropped.
    Json fail(Kind kind, std::string message) {
        failure_.set(kind, std::move(message));
        failed_ = true;
        return {};
    }
    Json interpreter_failed() {
        failure_.take_raised();
        failed_ = true;
        return {};
    }
    // The container at depth d is entered only while d is below kMaxJsonDepth; its elements are
    // converted at d + 1.
    bool enter(int depth) {
        if (depth < kMaxJsonDepth) return true;
        fail(Kind::Message, std::format("JSON nesting depth exceeds {}", kMaxJsonDepth));
        return false;
    }

    Json convert_str(PyObject* obj) {
        Py_ssize_t len;
        const char* data = PyUnicode_AsUTF8AndSize(obj, &len);
        // A str with lone surrogates fails with the interpreter's encoding error.
        if (!data) return interpreter_failed();
        return std::string(data, static_cast<std::size_t>(len));
    }

    // 1 when `obj` has the attribute "__dataclass_fields__", 0 when not, -1
    // on error.
    int has_dataclass_fields(PyObject* obj) {
        PyObject* fields = nullptr;
        // PyObject_GetOptionalAttr gives 1, 0 or -1 without raising AttributeError; only presence
        // matters, so the value is released at once.
        int found = PyObject_GetOptionalAttr(obj, state_->dataclass_fields, &fields);
        Py_XDECREF(fields);
        return found;
    }

    Json convert_int(PyObject* obj) {
        int overflow;
        long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (overflow == 0) {
            // A -1 result is ambiguous, and only a set error marks a failure.
            if (value == -1 && PyErr_Occurred()) return interpreter_failed();
            if (value >= 0) return static_cast<std::uint64_t>(value);
            return static_cast<std::int64_t>(value);
        }
        // Example: 2**64 fails as unsigned and its OverflowError is saved. PyLong_AsNativeBytes
        // reports 9 bytes, which fits the 16-byte buffer, so the result is "JSON number out of
        // range". 2**200 needs more than 16 bytes, so the saved OverflowError is raised again. A
        // negative value beyond 128 bits has no saved error, so PyLong_AsLongLong is called only
        // to raise its own.
        PyObject* reader_error = nullptr;
        if (overflow > 0) {
            unsigned long long u = PyLong_AsUnsignedLongLong(obj);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
                return static_cast<std::uint64_t>(u);
            reader_error = PyErr_GetRaisedException();
        }
        // Beyond 64 bits: out of range within the 128-bit ranges, otherwise
        // the interpreter's own error from reading the integer.
        unsigned char buffer[16];
        int flags = Py_ASNATIVEBYTES_NATIVE_ENDIAN |
                    (overflow > 0 ? Py_ASNATIVEBYTES_UNSIGNED_BUFFER : 0);
        Py_ssize_t needed = PyLong_AsNativeBytes(obj, buffer, sizeof buffer, flags);
        if (needed >= 0 && needed <= static_cast<Py_ssize_t>(sizeof buffer)) {
            Py_XDECREF(reader_error);
            return fail(Kind::Message, "JSON number out of range");
        }
        if (needed < 0) {
            Py_XDECREF(reader_error);
            return interpreter_failed();
        }
        if (!reader_error) {
            (void)PyLong_AsLongLong(obj);
            return interpreter_failed();
        }
        PyErr_SetRaisedException(reader_error);
        return interpreter_failed();
    }

    // The containers below return their own value on every path (a failed
    // one too), so that it is made in the caller's place.

    Json convert_list(PyObject* obj, int depth) {
        Json out = Json::array();
        // The critical section locks the list in free-threaded builds.
        Py_BEGIN_CRITICAL_SECTION(obj);
        out.reserve(static_cast<std::size_t>(PyList_GET_SIZE(obj)));
        // The size is read again each time: user code run by the conversion
        // of an element may change the list.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
            // A new reference keeps the element alive if converting another element removes it
            // from the list.
            PyObject* item = Py_NewRef(PyList_GET_ITEM(obj, i));
            out.push_back(convert(item, depth));
            Py_DECREF(item);
            if (failed_) break;
        }
        Py_END_CRITICAL_SECTION();
        return out;
    }

    // A tuple cannot change size, and its items stay alive while the caller holds the tuple, so
    // they are borrowed.
    Json convert_tuple(PyObject* obj, int depth) {
        Json out = Json::array();
        Py_ssize_t n = PyTuple_GET_SIZE(obj);
        out.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n && !failed_; ++i)
            out.push_back(convert(PyTuple_GET_ITEM(obj, i), depth));
        return out;
    }

    Json convert_dict(PyObject* obj, int depth) {
        Json out = Json::object();
        Py_BEGIN_CRITICAL_SECTION(obj);
        out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(obj)));
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(obj, &pos, &key, &value)) {
            // Only str keys are accepted, subclasses included; the first other key fails the whole
            // conversion.
            if (!PyUnicode_Check(key)) {
                fail(Kind::DictKey, "dict keys must have type str");
                break;
            }
            Py_ssize_t len;
            const char* text = PyUnicode_AsUTF8AndSize(key, &len);
            if (!text) {
                interpreter_failed();
                break;
            }
            // Made before the value: user code run by its conversion may
            // remove the key from the dict.
            std::string name(text, static_cast<std::size_t>(len));
            // Held across the conversion for the same reason.
            Py_INCREF(value);
            // A dict has no duplicate keys: the member is appended unsearched.
            out.add_member(std::move(name), convert(value, depth));
            Py_DECREF(value);
            if (failed_) break;
        }
        Py_END_CRITICAL_SECTION();
        return out;
    }

    // Sets member `key` of the object `out` to the converted `value`; a key
    // seen before keeps its place and takes the new value.
    void set_member(PyObject* key, PyObject* value, Json& out, int depth) {
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(key, &len);
        if (!text) {
            interpreter_failed();
            return;
        }
        Json member = convert(value, depth);
        if (!failed_)
            out.set_member(std::string(text, static_cast<std::size_t>(len)), std::move(member));
    }

    // Keys are listed first with PyMapping_Keys, then each value is fetched with PyObject_GetItem.
    // set_member lets distinct key objects with equal text collapse into one member.
    Json convert_mapping(PyObject* obj, int depth) {
        Json out = Json::object();
        PyObject* keys = PyMapping_Keys(obj);
        if (!keys) {
            interpreter_failed();
            return out;
        }
        for (Py_ssize_t i = 0; !failed_ && i < PyList_GET_SIZE(keys); ++i) {
            PyObject* key = PyList_GET_ITEM(keys, i);
            if (!PyUnicode_Check(key)) {
                fail(Kind::DictKey, "dict keys must have type str");
                break;
            }
            PyObject* value = PyObject_GetItem(obj, key);
            if (!value) {
                interpreter_failed();
                break;
            }
            set_member(key, value, out, depth);
            Py_DECREF(value);
        }
        Py_DECREF(keys);
        return out;
    }

    // The fields of a dataclass in declaration order, by dataclasses.fields
    // (which leaves out ClassVar and InitVar pseudo-fields). A dataclass
    // instance exists, so the module is already loaded.
    Json convert_dataclass(PyObject* obj, int depth) {
        // The fields function is looked up through the module on each call.
        Json out = Json::object();
        PyObject* fields = nullptr;
        PyObject* fields_of = PyImport_ImportModuleAttrString("dataclasses", "fields");
        if (fields_of) {
            fields = PyObject_CallOneArg(fields_of, obj);
            Py_DECREF(fields_of);
        }
        PyObject* seq = fields ? PySequence_Fast(fields, "dataclasses.fields() must return a sequence")
                               : nullptr;
        Py_XDECREF(fields);
        if (!seq) {
            interpreter_failed();
            return out;
        }
        for (Py_ssize_t i = 0; !failed_ && i < PySequence_Fast_GET_SIZE(seq); ++i) {
            // Each field's name attribute is read, and the same attribute is then read from the
            // instance.
            PyObject* name = PyObject_GetAttrString(PySequence_Fast_GET_ITEM(seq, i), "name");
            PyObject* value = name ? PyObject_GetAttr(obj, name) : nullptr;
            if (!value)
                interpreter_failed();
            else if (!PyUnicode_Check(name))
                fail(Kind::DictKey, "dict keys must have type str");
            else
                set_member(name, value, out, depth);
            Py_XDECREF(value);
            Py_XDECREF(name);
        }
        Py_DECREF(seq);
        return out;
    }

    // Used for sets and frozensets. The size serves only as a reserve hint capped at kMaxReserve,
    // and any error from it is discarded.
    Json convert_iterable(PyObject* obj, int depth) {
        Json out = Json::array();
        Py_ssize_t size = PyObject_Size(obj);
        if (size > 0) out.reserve(static_cast<std::size_t>(std::min(size, kMaxReserve)));
        PyErr_Clear();
        PyObject* iter = PyObject_GetIter(obj);
        if (!iter) {
            interpreter_failed();
            return out;
        }
        while (PyObject* item = PyIter_Next(iter)) {
            out.push_back(convert(item, depth));
            Py_DECREF(item);
            if (failed_) break;
        }
        Py_DECREF(iter);
        // PyIter_Next returns NULL both at the end and on error; only a set error marks a failure.
        if (!failed_ && PyErr_Occurred()) interpreter_failed();
        return out;
    }

    // Items by index, 0 to len(obj) - 1.
    Json convert_sequence(PyObject* obj, int depth) {
        Json out = Json::array();
        // The length is read once, so the items fetched are 0 to the starting length minus 1 even
        // if the object changes.
        Py_ssize_t n = PyObject_Size(obj);
        if (n < 0) {
            interpreter_failed();
            return out;
        }
        out.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
        PySequenceMethods* methods = Py_TYPE(obj)->tp_as_sequence;
        // Without an sq_item slot, each index is passed as an int object to PyObject_GetItem.
        bool by_slot = methods && methods->sq_item;
        for (Py_ssize_t i = 0; i < n && !failed_; ++i) {
            PyObject* item;
            if (by_slot) {
                item = PySequence_GetItem(obj, i);
            } else {
                PyObject* index = PyLong_FromSsize_t(i);
                item = index ? PyObject_GetItem(obj, index) : nullptr;
                Py_XDECREF(index);
            }
            if (!item) {
                interpreter_failed();
                break;
            }
            out.push_back(convert(item, depth));
            Py_DECREF(item);
        }
        return out;
    }

    const ModuleState* state_;
    ConversionFailure& failure_;
    bool failed_ = false;
};

// Python strings of object keys made during one conversion, so that the
// keys repeated by a list of similar objects are made (and hashed) once.
class KeyCache {
public:
    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() {
        for (auto& slot : slots_) Py_XDECREF(slot.str);
    }

    // Returns a new reference to the str of `key`, or nullptr with an exception set.
    // `key` must outlive the cache (it is a key of the value converted).
    PyObject* get(std::string_view key) {
        // Example: "name" gives 4 * 31 + 'n' * 7 + 'e' = 124 + 770 + 101 = 995, and 995 % 32 = 3,
        // so it lands in slot 3. An empty key always lands in slot 0.
        std::size_t h = key.size();
        if (!key.empty()) h = h * 31 + static_cast<unsigned char>(key[0]) * 7 + static_cast<unsigned char>(key.back());
        Slot& slot = slots_[h % kSlots];
        // The stored text is compared in full, so keys that share a slot only evict each other and
        // are never confused.
        if (slot.str && slot.key == key) return Py_NewRef(slot.str);
        PyObject* str = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
        if (!str) return nullptr;
        if (slot.str) Py_DECREF(slot.str);
        slot.str = Py_NewRef(str);
        // The slot views the caller's key text without copying it, hence the lifetime rule above.
        slot.key = key;
        return str;
    }

private:
    static constexpr std::size_t kSlots = 32;
    struct Slot {
        std::string_view key;
        PyObject* str = nullptr;
    };
    Slot slots_[kSlots];
};

// Declared ahead because the list and dict helpers recurse through it.
PyObject* to_py(JsonView value, int depth, KeyCache& keys);

PyObject* too_deep() {
    PyErr_Format(PyExc_Exception, "JSON nesting depth exceeds %d", kMaxJsonDepth);
    return nullptr;
}

PyObject* list_to_py(JsonView value, int depth, KeyCache& keys) {
    // The list is sized to the array up front, and every slot is filled in order. On failure the
    // partly filled list is destroyed.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(value.size()));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (JsonView item : value.elements()) {
        PyObject* converted = to_py(item, depth, keys);
        if (!converted) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i++, converted);
    }
    return list;
}

PyObject* dict_to_py(JsonView value, int depth, KeyCache& keys) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    // Py_DECREF rather than Py_XDECREF: only the former is always inlined.
    for (auto [key, item] : value.members()) {
        PyObject* k = keys.get(key);
        if (!k) {
            Py_DECREF(dict);
            return nullptr;
        }
        PyObject* v = to_py(item, depth, keys);
        // A missing value skips the insertion and still takes the common cleanup path through rc.
        int rc = v ? PyDict_SetItem(dict, k, v) : -1;
        Py_DECREF(k);
        if (v) Py_DECREF(v);
        if (rc < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

PyObject* to_py(JsonView value, int depth, KeyCache& keys) {
    switch (value.kind()) {
        case JsonKind::Null:
            return Py_NewRef(Py_None);
        case JsonKind::Bool:
            return PyBool_FromLong(value.as_bool());
        case JsonKind::Unsigned:
            return PyLong_FromUnsignedLongLong(value.as_unsigned());
        case JsonKind::Signed:
            return PyLong_FromLongLong(value.as_signed());
        case JsonKind::Double:
            return PyFloat_FromDouble(value.as_double());
        case JsonKind::String: {
            const std::string& text = value.as_string();
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
        case JsonKind::Array:
            // Depth counts nested containers, mirroring ToJson::enter.
            return depth < kMaxJsonDepth ? list_to_py(value, depth + 1, keys) : too_deep();
        case JsonKind::Object:
            return depth < kMaxJsonDepth ? dict_to_py(value, depth + 1, keys) : too_deep();
    }
    return nullptr;
}

}  // namespace

// `out` is left untouched on failure, and the partial value is discarded.
bool py_to_json(const ModuleState* state, PyObject* obj, Json& out, ConversionFailure& failure) {
    ToJson converter(state, failure);
    Json value = converter.convert(obj, 0);
    if (converter.failed()) return false;
    out = std::move(value);
    return true;
}

// On failure the recorded failure is raised as a Python exception before false is returned.
bool py_to_json_or_raise(const ModuleState* state, PyObject* obj, Json& out) {
    ConversionFailure failure;
    if (py_to_json(state, obj, out, failure)) return true;
    failure.raise();
    return false;
}

// Each conversion gets its own key cache, so the cached views never outlive the value converted.
PyObject* json_to_py(JsonView value) {
    KeyCache keys;
    return to_py(value, 0, keys);
}

// Returns -1 with the exception set if any step fails. Mapping is looked up only after Sequence
// has been found.
int init_pyjson(ModuleState* state) {
    PyObject* abc = PyImport_ImportModule("collections.abc");
    if (!abc) return -1;
    state->abc_sequence = PyObject_GetAttrString(abc, "Sequence");
    state->abc_mapping = state->abc_sequence ? PyObject_GetAttrString(abc, "Mapping") : nullptr;
    Py_DECREF(abc);
    if (!state->abc_mapping) return -1;
    state->dataclass_fields = PyUnicode_InternFromString("__dataclass_fields__");
    return state->dataclass_fields ? 0 : -1;
}

}  // namespace quor::py
