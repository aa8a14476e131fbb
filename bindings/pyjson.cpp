#include "pyjson.hpp"

#include <algorithm>
#include <cmath>
#include <format>
#include <tuple>
#include <utility>

namespace quor::py {

void ConversionFailure::take_raised() noexcept {
    Py_XDECREF(exception_);
    exception_ = PyErr_GetRaisedException();
    kind_ = Kind::Interpreter;
    message_.clear();
}

void ConversionFailure::set(Kind kind, std::string message) {
    kind_ = kind;
    message_ = std::move(message);
}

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
// The vector under an ordered object: appending to it skips the search for a
// duplicate key, which a dict cannot have.
using ObjectItems = Json::object_t::Container;

// Upper bound of the elements reserved up front for a container whose length
// comes from user code.
constexpr Py_ssize_t kMaxReserve = 4096;

class ToJson {
public:
    ToJson(const ModuleState* state, ConversionFailure& failure)
        : state_(state), failure_(failure) {}

    bool convert(PyObject* obj, Json& out, int depth) {
        if (obj == Py_None) return true;
        PyTypeObject* type = Py_TYPE(obj);
        // The commonest leaf first; an exact str matches none of the earlier tests.
        if (type == &PyUnicode_Type) return convert_str(obj, out);
        if (type == &PyBool_Type) {
            out = obj == Py_True;
            return true;
        }
        if (PyLong_Check(obj)) return convert_int(obj, out);
        if (PyList_Check(obj)) return enter(depth) && convert_list(obj, out, depth + 1);
        if (PyTuple_Check(obj)) return enter(depth) && convert_tuple(obj, out, depth + 1);
        if (PyDict_Check(obj)) {
            if (!enter(depth)) return false;
            if (type != &PyDict_Type) {
                int is_dataclass = has_dataclass_fields(obj);
                if (is_dataclass < 0) return interpreter_failed();
                if (is_dataclass) return convert_dataclass(obj, out, depth + 1);
            }
            return convert_dict(obj, out, depth + 1);
        }
        if (PyUnicode_Check(obj)) return convert_str(obj, out);
        if (PyBytes_Check(obj) || PyByteArray_Check(obj))
            return fail(Kind::Message, "invalid type: byte array, expected any valid JSON value");
        if (PyFloat_Check(obj)) {
            double value = PyFloat_AS_DOUBLE(obj);
            if (std::isfinite(value)) out = value;
            return true;
        }
        if (PyAnySet_Check(obj)) return enter(depth) && convert_iterable(obj, out, depth + 1);

        int is_sequence = PyObject_IsInstance(obj, state_->abc_sequence);
        if (is_sequence < 0) return interpreter_failed();
        if (is_sequence) return enter(depth) && convert_sequence(obj, out, depth + 1);

        int is_mapping = PyObject_IsInstance(obj, state_->abc_mapping);
        if (is_mapping < 0) return interpreter_failed();
        int is_dataclass = has_dataclass_fields(obj);
        if (is_dataclass < 0) return interpreter_failed();
        if (is_mapping || is_dataclass) {
            if (!enter(depth)) return false;
            return is_dataclass ? convert_dataclass(obj, out, depth + 1)
                                : convert_mapping(obj, out, depth + 1);
        }

        PyObject* name = PyType_GetQualName(type);
        if (!name) return interpreter_failed();
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(name, &len);
        bool ok = text != nullptr;
        if (ok)
            fail(Kind::UnsupportedType,
                 std::format("unsupported type {}",
                             std::string_view(text, static_cast<std::size_t>(len))));
        Py_DECREF(name);
        return ok ? false : interpreter_failed();
    }

private:
    bool fail(Kind kind, std::string message) {
        failure_.set(kind, std::move(message));
        return false;
    }
    bool interpreter_failed() {
        failure_.take_raised();
        return false;
    }
    bool enter(int depth) {
        if (depth < kMaxJsonDepth) return true;
        return fail(Kind::Message, std::format("JSON nesting depth exceeds {}", kMaxJsonDepth));
    }

    bool convert_str(PyObject* obj, Json& out) {
        Py_ssize_t len;
        const char* data = PyUnicode_AsUTF8AndSize(obj, &len);
        if (!data) return interpreter_failed();
        out = Json::string_t(data, static_cast<std::size_t>(len));
        return true;
    }

    // 1 when `obj` has the attribute "__dataclass_fields__", 0 when not, -1
    // on error.
    int has_dataclass_fields(PyObject* obj) {
        PyObject* fields = nullptr;
        int found = PyObject_GetOptionalAttr(obj, state_->dataclass_fields, &fields);
        Py_XDECREF(fields);
        return found;
    }

    bool convert_int(PyObject* obj, Json& out) {
        int overflow;
        long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (overflow == 0) {
            if (value == -1 && PyErr_Occurred()) return interpreter_failed();
            if (value >= 0)
                out = static_cast<std::uint64_t>(value);
            else
                out = static_cast<std::int64_t>(value);
            return true;
        }
        PyObject* reader_error = nullptr;
        if (overflow > 0) {
            unsigned long long u = PyLong_AsUnsignedLongLong(obj);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                out = static_cast<std::uint64_t>(u);
                return true;
            }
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

    bool convert_list(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::array);
        auto& items = out.get_ref<Json::array_t&>();
        bool ok = true;
        Py_BEGIN_CRITICAL_SECTION(obj);
        items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(obj)));
        // The size is read again each time: user code run by the conversion
        // of an element may change the list.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
            PyObject* item = Py_NewRef(PyList_GET_ITEM(obj, i));
            ok = convert(item, items.emplace_back(), depth);
            Py_DECREF(item);
            if (!ok) break;
        }
        Py_END_CRITICAL_SECTION();
        return ok;
    }

    bool convert_tuple(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::array);
        auto& items = out.get_ref<Json::array_t&>();
        Py_ssize_t n = PyTuple_GET_SIZE(obj);
        items.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!convert(PyTuple_GET_ITEM(obj, i), items.emplace_back(), depth)) return false;
        return true;
    }

    bool convert_dict(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::object);
        auto& items = static_cast<ObjectItems&>(out.get_ref<Json::object_t&>());
        bool ok = true;
        Py_BEGIN_CRITICAL_SECTION(obj);
        items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(obj)));
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(obj, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                ok = fail(Kind::DictKey, "dict keys must have type str");
                break;
            }
            Py_ssize_t len;
            const char* text = PyUnicode_AsUTF8AndSize(key, &len);
            if (!text) {
                ok = interpreter_failed();
                break;
            }
            // Held across the conversion: user code may remove it from the dict.
            Py_INCREF(value);
            auto& member = items.emplace_back(
                std::piecewise_construct,
                std::forward_as_tuple(text, static_cast<std::size_t>(len)), std::tuple<>());
            ok = convert(value, member.second, depth);
            Py_DECREF(value);
            if (!ok) break;
        }
        Py_END_CRITICAL_SECTION();
        return ok;
    }

    // Adds `key` to the object `out` with the converted `value`; a key seen
    // before keeps its place and takes the new value.
    bool add_member(PyObject* key, PyObject* value, Json& out, int depth) {
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(key, &len);
        if (!text) return interpreter_failed();
        Json& member = out[std::string(text, static_cast<std::size_t>(len))];
        member = nullptr;
        return convert(value, member, depth);
    }

    bool convert_mapping(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::object);
        PyObject* keys = PyMapping_Keys(obj);
        if (!keys) return interpreter_failed();
        bool ok = true;
        for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(keys); ++i) {
            PyObject* key = PyList_GET_ITEM(keys, i);
            if (!PyUnicode_Check(key)) {
                ok = fail(Kind::DictKey, "dict keys must have type str");
                break;
            }
            PyObject* value = PyObject_GetItem(obj, key);
            if (!value) {
                ok = interpreter_failed();
                break;
            }
            ok = add_member(key, value, out, depth);
            Py_DECREF(value);
        }
        Py_DECREF(keys);
        return ok;
    }

    // The fields of a dataclass in declaration order, by dataclasses.fields
    // (which leaves out ClassVar and InitVar pseudo-fields). A dataclass
    // instance exists, so the module is already loaded.
    bool convert_dataclass(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::object);
        PyObject* fields = nullptr;
        PyObject* fields_of = PyImport_ImportModuleAttrString("dataclasses", "fields");
        if (fields_of) {
            fields = PyObject_CallOneArg(fields_of, obj);
            Py_DECREF(fields_of);
        }
        if (!fields) return interpreter_failed();
        PyObject* seq = PySequence_Fast(fields, "dataclasses.fields() must return a sequence");
        Py_DECREF(fields);
        if (!seq) return interpreter_failed();
        bool ok = true;
        for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(seq); ++i) {
            PyObject* name = PyObject_GetAttrString(PySequence_Fast_GET_ITEM(seq, i), "name");
            PyObject* value = name ? PyObject_GetAttr(obj, name) : nullptr;
            if (!value)
                ok = interpreter_failed();
            else if (!PyUnicode_Check(name))
                ok = fail(Kind::DictKey, "dict keys must have type str");
            else
                ok = add_member(name, value, out, depth);
            Py_XDECREF(value);
            Py_XDECREF(name);
        }
        Py_DECREF(seq);
        return ok;
    }

    bool convert_iterable(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::array);
        auto& items = out.get_ref<Json::array_t&>();
        Py_ssize_t size = PyObject_Size(obj);
        if (size > 0) items.reserve(static_cast<std::size_t>(std::min(size, kMaxReserve)));
        PyErr_Clear();
        PyObject* iter = PyObject_GetIter(obj);
        if (!iter) return interpreter_failed();
        bool ok = true;
        while (PyObject* item = PyIter_Next(iter)) {
            ok = convert(item, items.emplace_back(), depth);
            Py_DECREF(item);
            if (!ok) break;
        }
        Py_DECREF(iter);
        if (ok && PyErr_Occurred()) ok = interpreter_failed();
        return ok;
    }

    // Items by index, 0 to len(obj) - 1.
    bool convert_sequence(PyObject* obj, Json& out, int depth) {
        out = Json(Json::value_t::array);
        auto& items = out.get_ref<Json::array_t&>();
        Py_ssize_t n = PyObject_Size(obj);
        if (n < 0) return interpreter_failed();
        items.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
        PySequenceMethods* methods = Py_TYPE(obj)->tp_as_sequence;
        bool by_slot = methods && methods->sq_item;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item;
            if (by_slot) {
                item = PySequence_GetItem(obj, i);
            } else {
                PyObject* index = PyLong_FromSsize_t(i);
                item = index ? PyObject_GetItem(obj, index) : nullptr;
                Py_XDECREF(index);
            }
            if (!item) return interpreter_failed();
            bool ok = convert(item, items.emplace_back(), depth);
            Py_DECREF(item);
            if (!ok) return false;
        }
        return true;
    }

    const ModuleState* state_;
    ConversionFailure& failure_;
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
    PyObject* get(const std::string& key) {
        std::size_t h = key.size();
        if (!key.empty()) h = h * 31 + static_cast<unsigned char>(key[0]) * 7 + static_cast<unsigned char>(key.back());
        Slot& slot = slots_[h % kSlots];
        if (slot.str && *slot.key == key) return Py_NewRef(slot.str);
        PyObject* str = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
        if (!str) return nullptr;
        Py_XSETREF(slot.str, Py_NewRef(str));
        slot.key = &key;
        return str;
    }

private:
    static constexpr std::size_t kSlots = 32;
    struct Slot {
        const std::string* key = nullptr;
        PyObject* str = nullptr;
    };
    Slot slots_[kSlots];
};

PyObject* to_py(const Json& value, int depth, KeyCache& keys) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return Py_NewRef(Py_None);
        case Json::value_t::boolean:
            return PyBool_FromLong(value.get<bool>());
        case Json::value_t::number_unsigned:
            return PyLong_FromUnsignedLongLong(value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return PyLong_FromLongLong(value.get<std::int64_t>());
        case Json::value_t::number_float:
            return PyFloat_FromDouble(value.get<double>());
        case Json::value_t::string: {
            const auto& text = value.get_ref<const Json::string_t&>();
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
        case Json::value_t::binary: {
            const auto& data = value.get_binary();
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                             static_cast<Py_ssize_t>(data.size()));
        }
        default:
            break;
    }
    if (depth >= kMaxJsonDepth) {
        PyErr_Format(PyExc_Exception, "JSON nesting depth exceeds %d", kMaxJsonDepth);
        return nullptr;
    }
    if (value.is_array()) {
        const auto& items = value.get_ref<const Json::array_t&>();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
        if (!list) return nullptr;
        Py_ssize_t i = 0;
        for (const Json& item : items) {
            PyObject* converted = to_py(item, depth + 1, keys);
            if (!converted) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i++, converted);
        }
        return list;
    }
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        PyObject* k = keys.get(key);
        PyObject* v = k ? to_py(item, depth + 1, keys) : nullptr;
        int rc = v ? PyDict_SetItem(dict, k, v) : -1;
        Py_XDECREF(k);
        Py_XDECREF(v);
        if (rc < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

}  // namespace

bool py_to_json(const ModuleState* state, PyObject* obj, Json& out, ConversionFailure& failure) {
    return ToJson(state, failure).convert(obj, out, 0);
}

bool py_to_json_or_raise(const ModuleState* state, PyObject* obj, Json& out) {
    ConversionFailure failure;
    if (py_to_json(state, obj, out, failure)) return true;
    failure.raise();
    return false;
}

PyObject* json_to_py(const Json& value) {
    KeyCache keys;
    return to_py(value, 0, keys);
}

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
