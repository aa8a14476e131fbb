// quor.crypto: PrivateKey and PublicKey
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common.hpp"
#include "crypto.hpp"
#include "docstrings.hpp"
#include "hash.hpp"
#include "types/crypto.hpp"
#include "types/key_derivation.hpp"
#include "types/key_generation.hpp"
#include "types/verify.hpp"

#include "value_copy.hpp"

namespace quor::py {

namespace {

// Layout of a key instance: the Python object header followed by the C++ key, stored in place.
// Python's allocator runs no C++ constructor or destructor, so make_key builds `value` with
// placement new and key_dealloc destroys it by hand.
template <class T>
struct KeyObject {
    // The header must stay the first member, so that a KeyObject<T>* and its PyObject* share one
    // address; the reinterpret_casts in value_of and make_key depend on this.
    PyObject_HEAD
    T value;
};
using PublicKeyObject = KeyObject<quor::PublicKey>;
using PrivateKeyObject = KeyObject<quor::PrivateKey>;

// True only for PrivateKey. In with_text it turns on the buffer wipe and removes the WebAuthn text
// path, both at compile time.
template <class T>
constexpr bool kSecret = std::is_same_v<T, quor::PrivateKey>;

// Passed as the function name to bind_args, so that a badly bound constructor call names the class
// that was called.
template <class T>
constexpr const char* kClassName = kSecret<T> ? "PrivateKey" : "PublicKey";

template <class T>
T& value_of(PyObject* self) {
    // There is no type check here: `self` must be an instance of the class built for T, because
    // any other object is read as a KeyObject<T> all the same.
    return reinterpret_cast<KeyObject<T>*>(self)->value;
}

// The classes are not subclassable, so `type` is the class itself and its
// module is quor.crypto.
ModuleState* crypto_state(PyTypeObject* type) {
    // Yields the state of the module that create_key_type passed to PyType_FromModuleAndSpec.
    // exec_crypto fills the PrivateKey and PublicKey fields of that same state.
    return static_cast<ModuleState*>(PyType_GetModuleState(type));
}

template <class T>
PyObject* make_key(PyTypeObject* type, const T& value) {
    // PyObject_New allocates the object and takes a reference to the heap type. If it fails, its
    // exception stands and nullptr goes back to the caller.
    auto* self = PyObject_New(KeyObject<T>, type);
    if (!self) return nullptr;
    // Copy-constructs the key into the raw storage; without this step `value` would be
    // uninitialised memory when dealloc later runs its destructor.
    new (&self->value) T(value);
    return reinterpret_cast<PyObject*>(self);
}

template <class T>
void key_dealloc(PyObject* self) {
    // The type is read before anything is freed, because the object's memory is gone after
    // PyObject_Free.
    PyTypeObject* type = Py_TYPE(self);
    // For a PrivateKey the destructor wipes the secret.
    value_of<T>(self).~T();
    PyObject_Free(self);
    // Releases the type reference that PyObject_New took for this instance. It is done last, so
    // the class outlives the teardown of its own object.
    Py_DECREF(type);
}

template <class T>
PyObject* key_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                         PyObject* kwnames) {
    PyObject* arg;
    // PyVectorcall_NARGS masks off the offset flag. PublicKey("PUB_K1_...") takes this fast path,
    // while PublicKey(key="...") or a wrong argument count goes to bind_args.
    if (kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
        arg = args[0];
    } else {
        static constexpr const char* names[] = {"key"};
        if (!bind_args(kClassName<T>, args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &arg))
            return nullptr;
    }
    std::string_view text;
    // Only a str passes text_arg; any other argument returns nullptr here, before the key is
    // parsed.
    if (!text_arg(arg, "key", text)) return nullptr;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    // The parse runs through guarded with this module's state, as every key operation in this file
    // does. A rejected text raises ValueError with the parser's message, and the new instance is
    // made of the very class that was called.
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
        // Only PublicKey compiles this branch. For PrivateKey it is discarded, so a private key
        // always goes through the fixed stack buffer below.
        if constexpr (!kSecret<T>) {
            // A WebAuthn text has no bound length: it is no secret either.
            if (value_of<T>(self).key_type() == quor::KeyType::WebAuthn)
                return f(std::string_view(value_of<T>(self).to_string()));
        }
        // Sized by the type's kMaxTextLength. write_text fills it and returns the number of
        // characters written, and the view below carries that count, so no terminator is needed.
        char buf[T::kMaxTextLength];
        std::size_t n = value_of<T>(self).write_text(buf);
        // f sees the text only during the call, so it must copy it into the object it returns, as
        // PyUnicode_FromFormat does.
        PyObject* result = f(std::string_view(buf, n));
        // Runs whether f succeeded or returned nullptr, so the secret text is cleared before this
        // frame is left; the result is returned only afterwards.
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
        // The length goes in as int because %.*s reads the counted view without a terminator.
        return PyUnicode_FromFormat("<quor.PublicKey: %.*s>", static_cast<int>(text.size()), text.data());
    });
}

// The representation of a private key never shows the secret: it names the
// matching public key (derived as public_key() derives it), or only the key
// type when there is none to compute (invalid secrets, WebAuthn).
PyObject* private_key_repr(PyObject* self) {
    return guarded(crypto_state(Py_TYPE(self)), [&]() -> PyObject* {
        const quor::PrivateKey& key = value_of<quor::PrivateKey>(self);
        // Any derivation failure is dropped here: instead of raising, the repr falls back to the
        // key type's name below.
        if (auto pub = quor::derive_public_key(key)) {
            // Holds public text only, so unlike with_text's buffer for a PrivateKey it is not
            // wiped.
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
    // A WebAuthn value's tail follows its data (empty for other values).
    auto tail = value.tail();
    // Allocates the bytes object uninitialised and fills it in place: one type byte, then T::kSize
    // data bytes, then the tail. With the 33 data bytes the PublicKey docstring gives and an empty
    // tail, that is 1 + 33 = 34 bytes.
    PyObject* bytes =
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(T::kSize + 1 + tail.size()));
    if (!bytes) return nullptr;
    char* out = PyBytes_AS_STRING(bytes);
    // The first byte is the KeyType's numeric value; the docstrings give 0 for K1 and 1 for R1.
    out[0] = static_cast<char>(value.key_type());
    std::memcpy(out + 1, value.data().data(), T::kSize);
    if (!tail.empty()) std::memcpy(out + 1 + T::kSize, tail.data(), tail.size());
    return bytes;
}

// The class a static method's function object is bound to (see
// add_static_methods).
PyTypeObject* bound_class(PyObject* cls, const char* func) {
    // `cls` is the self that create_key_type stored with PyCFunction_NewEx. Anything other than a
    // class raises SystemError here instead of being cast.
    if (!cls || !PyType_Check(cls)) {
        PyErr_Format(PyExc_SystemError, "%s() called without its class", func);
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(cls);
}

// PrivateKey.eosio_dev(): a static method whose function object is bound to
// the class (see add_static_methods), so `cls` is the class.
PyObject* private_key_eosio_dev(PyObject* cls, PyObject*) {
    PyTypeObject* type = bound_class(cls, "eosio_dev");
    if (!type) return nullptr;
    return guarded(crypto_state(type),
                   [&] { return make_key(type, quor::PrivateKey::eosio_dev()); });
}

// Reads a digest argument: a bytes-like object of exactly 32 bytes.
bool digest_arg(PyObject* obj, std::array<std::uint8_t, 32>& out) {
    Py_buffer view;
    // PyBUF_SIMPLE asks for one contiguous block, so bytes, bytearray and a contiguous memoryview
    // all pass. For an object without a buffer, note_parameter is called with the parameter's
    // name.
    if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) < 0) {
        note_parameter("digest");
        return false;
    }
    // The length must match exactly. A 31-byte digest raises "digest must be 32 bytes, got 31",
    // and `out` is left untouched.
    bool ok = view.len == static_cast<Py_ssize_t>(out.size());
    if (ok) std::memcpy(out.data(), view.buf, out.size());
    else PyErr_Format(PyExc_ValueError, "digest must be 32 bytes, got %zd", view.len);
    // Released on both paths, after the copy, so an exporter such as a bytearray is not left
    // holding an export.
    PyBuffer_Release(&view);
    return ok;
}

// Reads a signature argument: a str parsed as a signature text; a rejected
// text raises ValueError. Stops for the WebAuthn prefix, so call it guarded.
bool signature_arg(PyObject* obj, quor::Signature& out) {
    std::string_view text;
    if (!text_arg(obj, "signature", text)) return false;
    auto signature = quor::Signature::new_(text);
    if (!signature) {
        raise_error(PyExc_ValueError, signature.error());
        return false;
    }
    // `out` is written only after a successful parse.
    out = *signature;
    return true;
}

// Binds (digest, signature) and reads both.
bool digest_and_signature(const char* func, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, std::array<std::uint8_t, 32>& digest,
                          quor::Signature& signature) {
    static constexpr const char* names[] = {"digest", "signature"};
    PyObject* a[2];
    // Short-circuit order: the digest is read only after binding succeeds, and the signature only
    // after a valid digest. When both are bad, the digest error is the one raised.
    return bind_args(func, args, nargs, kwnames, names, a) && digest_arg(a[0], digest) &&
           signature_arg(a[1], signature);
}

PyObject* private_key_public_key(PyObject* self, PyObject*) {
    ModuleState* state = crypto_state(Py_TYPE(self));
    return guarded(state, [&]() -> PyObject* {
        // Uses the same derivation as private_key_repr. A secret that is no valid scalar of its
        // curve comes back as an error and raises ValueError.
        auto pub = quor::derive_public_key(value_of<quor::PrivateKey>(self));
        if (!pub) return raise_error(PyExc_ValueError, pub.error());
        // The key is made of the module's PublicKey class from the state, not of a class reached
        // through self.
        return make_key(state->PublicKey, *pub);
    });
}

PyObject* private_key_sign_digest(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
    static constexpr const char* names[] = {"digest"};
    PyObject* arg;
    std::array<std::uint8_t, 32> digest;
    // Arguments are read before guarded, since reading a digest needs no library call; only
    // signing runs inside it.
    if (!bind_args("sign_digest", args, nargs, kwnames, names, &arg) || !digest_arg(arg, digest))
        return nullptr;
    return guarded(crypto_state(Py_TYPE(self)), [&]() -> PyObject* {
        quor::Signature signature = value_of<quor::PrivateKey>(self).sign_digest(digest);
        // The signature text is public, so this buffer is not wiped.
        char buf[quor::Signature::kMaxTextLength];
        std::size_t n = signature.write_text(buf);
        return ascii_str(buf, n);
    });
}

PyObject* public_key_verify_digest(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    return guarded(crypto_state(Py_TYPE(self)), [&]() -> PyObject* {
        std::array<std::uint8_t, 32> digest;
        quor::Signature signature;
        // Unlike sign_digest, parsing runs inside guarded, because signature_arg may stop on a
        // WebAuthn prefix.
        if (!digest_and_signature("verify_digest", args, nargs, kwnames, digest, signature))
            return nullptr;
        // A signature that does not match gives False, not an exception; only bad arguments raise.
        return PyBool_FromLong(quor::verify_digest(value_of<quor::PublicKey>(self), digest, signature));
    });
}

// PublicKey.recover_digest(digest, signature), a static method.
PyObject* public_key_recover_digest(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
    PyTypeObject* type = bound_class(cls, "recover_digest");
    if (!type) return nullptr;
    return guarded(crypto_state(type), [&]() -> PyObject* {
        std::array<std::uint8_t, 32> digest;
        quor::Signature signature;
        if (!digest_and_signature("recover_digest", args, nargs, kwnames, digest, signature))
            return nullptr;
        // A signature that is not K1, or one that recovers no key, comes back as an error and
        // raises ValueError.
        auto pub = quor::recover_digest(digest, signature);
        if (!pub) return raise_error(PyExc_ValueError, pub.error());
        // The new key is made of the class the static method is bound to, which is PublicKey.
        return make_key(type, *pub);
    });
}

// PrivateKey.generate(), a static method.
PyObject* private_key_generate(PyObject* cls, PyObject*) {
    PyTypeObject* type = bound_class(cls, "generate");
    if (!type) return nullptr;
    return guarded(crypto_state(type), [&]() -> PyObject* {
        auto key = quor::generate_private_key();
        // A failed draw of randomness raises OSError, not ValueError like the other key failures.
        if (!key) return raise_error(PyExc_OSError, key.error());
        return make_key(type, *key);
    });
}

template <class T>
PyObject* key_reduce(PyObject* self, PyObject*) {
    // "(N)" moves key_str's new reference into a one-element tuple. Unpickling then calls the
    // class with the key's text and goes through key_vectorcall again; for a PrivateKey that text
    // is the full secret.
    return reduce_to_constructor(self, Py_BuildValue("(N)", key_str<T>(self)));
}

// The table ends with the all-null sentinel. The fastcall functions are cast through void(*)()
// because their signature differs from PyCFunction; METH_FASTCALL | METH_KEYWORDS tells Python how
// to call them.
PyMethodDef public_key_methods[] = {
    {"__bytes__", key_bytes<quor::PublicKey>, METH_NOARGS, doc::kPublicKeyBytes},
    {"verify_digest", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(public_key_verify_digest)),
     METH_FASTCALL | METH_KEYWORDS,
     "verify_digest($self, digest, signature)\n--\n\n"
     "Check a signature of a 32-byte digest.\n\n"
     "digest is a bytes-like object of 32 bytes; signature is a signature text\n"
     "(\"SIG_K1_...\" or \"SIG_R1_...\"). Return True when it is a signature of\n"
     "digest by this key (for K1: it recovers to this key), else False. Raise\n"
     "ValueError for a digest of another length or a text that is no signature."},

    {"__reduce__", key_reduce<quor::PublicKey>, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the key's text, for pickle."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

// Same layout as public_key_methods. eosio_dev and generate are not listed here, because
// METH_STATIC passes no class; create_key_type adds them separately.
PyMethodDef private_key_methods[] = {
    {"__bytes__", key_bytes<quor::PrivateKey>, METH_NOARGS, doc::kPrivateKeyBytes},
    {"public_key", private_key_public_key, METH_NOARGS,
     "public_key($self)\n--\n\n"
     "Return the matching PublicKey (K1 or R1).\n\n"
     "Raise ValueError when the secret is no valid scalar of its curve."},
    {"sign_digest", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(private_key_sign_digest)),
     METH_FASTCALL | METH_KEYWORDS,
     "sign_digest($self, digest)\n--\n\n"
     "Sign a 32-byte digest; return the signature text \"SIG_K1_...\".\n\n"
     "digest is a bytes-like object of 32 bytes (else ValueError). The\n"
     "signature is deterministic and canonical, the one Transaction.sign makes\n"
     "for the same digest. Only K1 keys sign."},

    {"__reduce__", key_reduce<quor::PrivateKey>, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the key's text, for pickle.\n\n"
     "The pickle holds the secret key in full, as the key object itself does:\n"
     "keep pickles of private keys as safe as the keys."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

// No comparison or hash slot is set, so instances compare and hash by identity, as the docstrings
// state. Py_tp_new points at new_via_vectorcall alongside the vectorcall slot.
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

// Differs from the PublicKey slots only in the template argument and in private_key_repr, which
// shows no secret.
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

// Both classes are made mutable, given their static methods, then frozen
// (which makes them immutable like the other classes).
PyType_Spec public_key_spec = {
    "quor.crypto.PublicKey", sizeof(PublicKeyObject), 0, Py_TPFLAGS_DEFAULT, public_key_slots,
};

// The basic size is the whole KeyObject and the item size is 0. Without Py_TPFLAGS_BASETYPE the
// class cannot be subclassed, which crypto_state's use of Py_TYPE(self) relies on.
PyType_Spec private_key_spec = {
    "quor.crypto.PrivateKey", sizeof(PrivateKeyObject), 0, Py_TPFLAGS_DEFAULT, private_key_slots,
};

// Not part of any spec: create_key_type wraps each entry as a staticmethod over a function bound
// to the class.
PyMethodDef private_key_static_methods[] = {
    {"eosio_dev", private_key_eosio_dev, METH_NOARGS, doc::kPrivateKeyEosioDev},
    {"generate", private_key_generate, METH_NOARGS,
     "generate()\n--\n\n"
     "Return a new K1 PrivateKey from the operating system's randomness.\n\n"
     "Raise OSError when the system gives no random bytes."},
    {nullptr, nullptr, 0, nullptr},
};

// Static because it builds a key from a digest and a signature alone; it uses the same fastcall
// cast as the method tables.
PyMethodDef public_key_static_methods[] = {
    {"recover_digest", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(public_key_recover_digest)),
     METH_FASTCALL | METH_KEYWORDS,
     "recover_digest(digest, signature)\n--\n\n"
     "Return the K1 PublicKey that made a signature of a 32-byte digest.\n\n"
     "digest is a bytes-like object of 32 bytes; signature is a signature text.\n"
     "Raise ValueError for a digest of another length, a text that is no\n"
     "signature, a signature that is not K1 or one that recovers no key."},
    {nullptr, nullptr, 0, nullptr},
};

// Creates a class from `spec`, adds `methods` as static methods and adds the
// class to `module` under `name`. A METH_STATIC method receives no class, so
// each is a staticmethod over a function bound to the class.
PyTypeObject* create_key_type(PyObject* module, PyType_Spec* spec, PyMethodDef* methods,
                              const char* name) {
    // The class is tied to `module`, so PyType_GetModuleState on it finds this module's state.
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, spec, nullptr));
    if (!type) return nullptr;
    // The functions report the module they live in, as the methods do.
    PyObject* module_name = PyUnicode_FromString("quor.crypto");
    if (!module_name) {
        Py_DECREF(type);
        return nullptr;
    }
    // Walks the table until the sentinel, whose ml_name is null.
    for (PyMethodDef* def = methods; def->ml_name; ++def) {
        // The class becomes the function's self, which bound_class later reads back as `cls`.
        PyObject* function = PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(type), module_name);
        // The staticmethod holds its own reference to the function, so the function's reference is
        // dropped right after. The Py_XDECREFs accept null when a step failed.
        PyObject* method = function ? PyStaticMethod_New(function) : nullptr;
        Py_XDECREF(function);
        // rc becomes -1 when the function or the staticmethod could not be made; the failing call
        // has already set the error.
        int rc = method ? PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), def->ml_name, method)
                        : -1;
        Py_XDECREF(method);
        // On any failure, both the module name and the half-built class are released, and nullptr
        // reports the error already set.
        if (rc < 0) {
            Py_DECREF(module_name);
            Py_DECREF(type);
            return nullptr;
        }
    }
    Py_DECREF(module_name);
    // Freezing comes after the attributes are set, because a frozen type refuses new attributes.
    // Py_NewRef gives add_name its own reference, so the one returned here stays with the caller.
    if (PyType_Freeze(type) < 0 || add_name(module, name, Py_NewRef(type)) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;
}

}  // namespace

// PrivateKey is created first, then PublicKey, and a failure of either returns -1.
// private_key_public_key reads state->PublicKey only at call time, so it does not depend on this
// order.
int exec_crypto(PyObject* module) {
    ModuleState* state = module_state(module);
    state->PrivateKey =
        create_key_type(module, &private_key_spec, private_key_static_methods, "PrivateKey");
    if (!state->PrivateKey) return -1;
    state->PublicKey =
        create_key_type(module, &public_key_spec, public_key_static_methods, "PublicKey");
    return state->PublicKey ? 0 : -1;
}

}  // namespace quor::py

namespace quor::py {

// There is no type check: value_of reinterprets whatever object it is given, so the caller's check
// of the class is the only guard.
const quor::PrivateKey& private_key_value(PyObject* object) noexcept {
    return value_of<quor::PrivateKey>(object);
}

}  // namespace quor::py
