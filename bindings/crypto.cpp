// quor.crypto: PrivateKey and PublicKey
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common.hpp"
#include "crypto.hpp"
#include "docstrings.hpp"
#include "hash.hpp"
#include "types/crypto.hpp"

namespace quor::py {

namespace {

template <class T>
struct KeyObject {
    PyObject_HEAD
    T value;
};
using PublicKeyObject = KeyObject<quor::PublicKey>;
using PrivateKeyObject = KeyObject<quor::PrivateKey>;

template <class T>
constexpr bool kSecret = std::is_same_v<T, quor::PrivateKey>;

template <class T>
constexpr const char* kClassName = kSecret<T> ? "PrivateKey" : "PublicKey";

template <class T>
T& value_of(PyObject* self) {
    return reinterpret_cast<KeyObject<T>*>(self)->value;
}

// The classes are not subclassable, so `type` is the class itself and its
// module is quor.crypto.
ModuleState* crypto_state(PyTypeObject* type) {
    return static_cast<ModuleState*>(PyType_GetModuleState(type));
}

template <class T>
PyObject* make_key(PyTypeObject* type, const T& value) {
    auto* self = PyObject_New(KeyObject<T>, type);
    if (!self) return nullptr;
    new (&self->value) T(value);
    return reinterpret_cast<PyObject*>(self);
}

template <class T>
void key_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // For a PrivateKey the destructor wipes the secret.
    value_of<T>(self).~T();
    PyObject_Free(self);
    Py_DECREF(type);
}

template <class T>
PyObject* key_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                         PyObject* kwnames) {
    PyObject* arg;
    if (kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
        arg = args[0];
    } else {
        static constexpr const char* names[] = {"key"};
        if (!bind_args(kClassName<T>, args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &arg))
            return nullptr;
    }
    std::string_view text;
    if (!text_arg(arg, "key", text)) return nullptr;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    return guarded(crypto_state(cls), [&]() -> PyObject* {
        auto key = T::new_(text);
        if (!key) return raise_error(PyExc_ValueError, key.error());
        return make_key(cls, *key);
    });
}

// Calls `f(text)` with the key's text form in a stack buffer, which is wiped
// afterwards for a PrivateKey.
template <class T, class F>
PyObject* with_text(PyObject* self, F&& f) {
    return guarded(crypto_state(Py_TYPE(self)), [&]() -> PyObject* {
        char buf[T::kMaxTextLength];
        std::size_t n = value_of<T>(self).write_text(buf);
        PyObject* result = f(std::string_view(buf, n));
        if constexpr (kSecret<T>) secure_wipe(buf, sizeof buf);
        return result;
    });
}

template <class T>
PyObject* key_str(PyObject* self) {
    return with_text<T>(self, [](std::string_view text) { return ascii_str(text.data(), text.size()); });
}

PyObject* public_key_repr(PyObject* self) {
    return with_text<quor::PublicKey>(self, [](std::string_view text) {
        return PyUnicode_FromFormat("<quor.PublicKey: %.*s>", static_cast<int>(text.size()), text.data());
    });
}

// The representation of a private key never shows the secret: it names the
// matching public key, or only the key type when there is none to compute
// (R1 keys, invalid secrets).
PyObject* private_key_repr(PyObject* self) {
    return guarded(crypto_state(Py_TYPE(self)), [&]() -> PyObject* {
        const quor::PrivateKey& key = value_of<quor::PrivateKey>(self);
        if (auto pub = key.public_key()) {
            char buf[quor::PublicKey::kMaxTextLength];
            std::size_t n = pub->write_text(buf);
            return PyUnicode_FromFormat("<quor.PrivateKey: %.*s>", static_cast<int>(n), buf);
        }
        std::string_view name = key_type_name(key.key_type());
        return PyUnicode_FromFormat("<quor.PrivateKey: %.*s key, secret withheld>",
                                    static_cast<int>(name.size()), name.data());
    });
}

template <class T>
PyObject* key_bytes(PyObject* self, PyObject*) {
    const T& value = value_of<T>(self);
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(T::kSize + 1));
    if (!bytes) return nullptr;
    char* out = PyBytes_AS_STRING(bytes);
    out[0] = static_cast<char>(value.key_type());
    std::memcpy(out + 1, value.data().data(), T::kSize);
    return bytes;
}

// PrivateKey.eosio_dev(): a static method whose function object is bound to
// the class (see create_private_key_type), so `cls` is the class.
PyObject* private_key_eosio_dev(PyObject* cls, PyObject*) {
    if (!cls || !PyType_Check(cls)) {
        PyErr_SetString(PyExc_SystemError, "eosio_dev() called without its class");
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    return guarded(crypto_state(type),
                   [&] { return make_key(type, quor::PrivateKey::eosio_dev()); });
}

PyMethodDef public_key_methods[] = {
    {"__bytes__", key_bytes<quor::PublicKey>, METH_NOARGS, doc::kPublicKeyBytes},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef private_key_methods[] = {
    {"__bytes__", key_bytes<quor::PrivateKey>, METH_NOARGS, doc::kPrivateKeyBytes},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot public_key_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kPublicKey)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(key_vectorcall<quor::PublicKey>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(key_dealloc<quor::PublicKey>)},
    {Py_tp_str, reinterpret_cast<void*>(key_str<quor::PublicKey>)},
    {Py_tp_repr, reinterpret_cast<void*>(public_key_repr)},
    {Py_tp_methods, public_key_methods},
    {0, nullptr},
};

PyType_Slot private_key_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kPrivateKey)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(key_vectorcall<quor::PrivateKey>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(key_dealloc<quor::PrivateKey>)},
    {Py_tp_str, reinterpret_cast<void*>(key_str<quor::PrivateKey>)},
    {Py_tp_repr, reinterpret_cast<void*>(private_key_repr)},
    {Py_tp_methods, private_key_methods},
    {0, nullptr},
};

PyType_Spec public_key_spec = {
    "quor.crypto.PublicKey", sizeof(PublicKeyObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, public_key_slots,
};

PyMethodDef eosio_dev_def = {"eosio_dev", private_key_eosio_dev, METH_NOARGS, doc::kPrivateKeyEosioDev};

// Made mutable, given its static method, then frozen (which makes it
// immutable like the other classes).
PyType_Spec private_key_spec = {
    "quor.crypto.PrivateKey", sizeof(PrivateKeyObject), 0, Py_TPFLAGS_DEFAULT, private_key_slots,
};

// Creates PrivateKey and adds it to `module`. A METH_STATIC method receives
// no class, so eosio_dev is a staticmethod over a function bound to the class.
PyTypeObject* create_private_key_type(PyObject* module) {
    auto* type = reinterpret_cast<PyTypeObject*>(
        PyType_FromModuleAndSpec(module, &private_key_spec, nullptr));
    if (!type) return nullptr;
    PyObject* module_name = PyUnicode_FromString("quor.crypto");
    if (!module_name) {
        Py_DECREF(type);
        return nullptr;
    }
    PyObject* function = PyCFunction_NewEx(&eosio_dev_def, reinterpret_cast<PyObject*>(type), module_name);
    Py_DECREF(module_name);
    PyObject* method = function ? PyStaticMethod_New(function) : nullptr;
    Py_XDECREF(function);
    int rc = method ? PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "eosio_dev", method) : -1;
    Py_XDECREF(method);
    if (rc < 0 || PyType_Freeze(type) < 0 || add_name(module, "PrivateKey", Py_NewRef(type)) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;
}

}  // namespace

int exec_crypto(PyObject* module) {
    ModuleState* state = module_state(module);
    state->PrivateKey = create_private_key_type(module);
    if (!state->PrivateKey) return -1;
    state->PublicKey = add_class(module, &public_key_spec);
    return state->PublicKey ? 0 : -1;
}

}  // namespace quor::py

namespace quor::py {

const quor::PrivateKey& private_key_value(PyObject* object) noexcept {
    return value_of<quor::PrivateKey>(object);
}

}  // namespace quor::py
