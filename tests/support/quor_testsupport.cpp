// _quor_testsupport: the object conversion on its own, for the Python tests
// and benchmarks. Not installed.
//
//   to_json_text(obj)  the compact JSON text of obj, failures raised by the
//                      general mapping
//   roundtrip(obj)     obj converted to a JSON value and back
//   to_json(obj)       an opaque handle on the JSON value of obj
//   from_json(handle)  the Python objects of a handle's JSON value
//   abi(text)          an opaque handle on a compiled ABI: the built-in one of
//                      that name, else the ABI of the JSON text
//   encode(handle, type, obj, direct)
//                      obj encoded under the type: direct=False the usual way
//                      (conversion to a JSON value, then the encoder; an
//                      encoding failure raised as ValueError), direct=True
//                      straight from the objects, or None when that way
//                      declines
//   decode(handle, type, data, direct)
//                      one value read from data: direct=False the usual way
//                      (ValueError on failure), as a 1-tuple; direct=True
//                      the straight way's 1-tuple, or None when it declines
//   core_seconds(handle, type, obj, n)
//                      seconds taken by n encodings of obj's JSON value and
//                      n decodings of the bytes back to a JSON value, in the
//                      core alone: a 2-tuple (for the benchmarks)
//   borrow_conflict(held_exclusive, want_exclusive)
//                      takes an access of a fresh borrow flag, then asks for
//                      a second one through the bindings' borrow helper
//                      (which raises RuntimeError on a conflict)
#include <new>

#include <chrono>
#include <memory>
#include <vector>

#include "abi/registry.hpp"
#include "common.hpp"
#include "pyabi_direct.hpp"
#include "pyjson.hpp"

namespace quor::py {
namespace {

constexpr const char* kCapsule = "quor.Json";

ModuleState* state(PyObject* module) { return module_state(module); }

PyObject* to_json_text(PyObject* module, PyObject* obj) {
    return guarded(state(module), [&]() -> PyObject* {
        Json value;
        if (!py_to_json_or_raise(state(module), obj, value)) return nullptr;
        return utf8_str(to_compact_json(value));
    });
}

PyObject* roundtrip(PyObject* module, PyObject* obj) {
    return guarded(state(module), [&]() -> PyObject* {
        Json value;
        if (!py_to_json_or_raise(state(module), obj, value)) return nullptr;
        return json_to_py(value);
    });
}

void free_json(PyObject* capsule) {
    delete static_cast<Json*>(PyCapsule_GetPointer(capsule, kCapsule));
}

PyObject* to_json(PyObject* module, PyObject* obj) {
    return guarded(state(module), [&]() -> PyObject* {
        auto* value = new Json();
        if (!py_to_json_or_raise(state(module), obj, *value)) {
            delete value;
            return nullptr;
        }
        PyObject* capsule = PyCapsule_New(value, kCapsule, free_json);
        if (!capsule) delete value;
        return capsule;
    });
}

PyObject* from_json(PyObject*, PyObject* capsule) {
    auto* value = static_cast<Json*>(PyCapsule_GetPointer(capsule, kCapsule));
    return value ? json_to_py(*value) : nullptr;
}

constexpr const char* kABICapsule = "quor.ABI";

void free_abi(PyObject* capsule) {
    delete static_cast<std::shared_ptr<const ABI>*>(PyCapsule_GetPointer(capsule, kABICapsule));
}

PyObject* abi(PyObject* module, PyObject* text_obj) {
    return guarded(state(module), [&]() -> PyObject* {
        std::string_view text;
        if (!text_arg(text_obj, "text", text)) return nullptr;
        std::shared_ptr<const ABI> compiled;
        if (auto builtin = get_abi(text)) {
            compiled = *builtin;
        } else {
            auto made = ABI::from_str(text);
            if (!made) return raise_error(PyExc_ValueError, made.error());
            compiled = std::make_shared<const ABI>(std::move(*made));
        }
        auto* held = new std::shared_ptr<const ABI>(std::move(compiled));
        PyObject* capsule = PyCapsule_New(held, kABICapsule, free_abi);
        if (!capsule) delete held;
        return capsule;
    });
}

const ABI* abi_of(PyObject* capsule) {
    auto* held = static_cast<std::shared_ptr<const ABI>*>(PyCapsule_GetPointer(capsule, kABICapsule));
    return held ? held->get() : nullptr;
}

PyObject* encode(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 4) return raise_text(PyExc_TypeError, "encode(handle, type, obj, direct)");
    const ABI* compiled = abi_of(args[0]);
    std::string_view type;
    int direct = PyObject_IsTrue(args[3]);
    if (!compiled || !text_arg(args[1], "type", type) || direct < 0) return nullptr;
    return guarded(state(module), [&]() -> PyObject* {
        ByteStream out;
        if (direct) {
            if (!encode_direct(state(module), *compiled, type, args[2], out)) Py_RETURN_NONE;
        } else {
            Json value;
            if (!py_to_json_or_raise(state(module), args[2], value)) return nullptr;
            if (auto r = compiled->encode_variant_(type, value, out); !r)
                return raise_error(PyExc_ValueError, r.error());
        }
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data().data()),
                                         static_cast<Py_ssize_t>(out.data().size()));
    });
}

PyObject* decode(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 4) return raise_text(PyExc_TypeError, "decode(handle, type, data, direct)");
    const ABI* compiled = abi_of(args[0]);
    std::string_view type;
    int direct = PyObject_IsTrue(args[3]);
    if (!compiled || !text_arg(args[1], "type", type) || direct < 0) return nullptr;
    if (!PyBytes_Check(args[2])) return raise_text(PyExc_TypeError, "data must be bytes");
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(args[2])),
                                       static_cast<std::size_t>(PyBytes_GET_SIZE(args[2])));
    return guarded(state(module), [&]() -> PyObject* {
        PyObject* value = nullptr;
        if (direct) {
            value = decode_direct(*compiled, type, data);
            if (!value) Py_RETURN_NONE;
        } else {
            ByteStream in = ByteStream::from_bytes(data);
            auto json = compiled->decode_variant_(in, type);
            if (!json) return raise_error(PyExc_ValueError, json.error());
            value = json_to_py(*json);
            if (!value) return nullptr;
        }
        PyObject* one = PyTuple_Pack(1, value);
        Py_DECREF(value);
        return one;
    });
}

PyObject* core_seconds(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 4) return raise_text(PyExc_TypeError, "core_seconds(handle, type, obj, n)");
    const ABI* compiled = abi_of(args[0]);
    std::string_view type;
    Py_ssize_t n = PyLong_AsSsize_t(args[3]);
    if (!compiled || !text_arg(args[1], "type", type) || (n < 0 && PyErr_Occurred())) return nullptr;
    return guarded(state(module), [&]() -> PyObject* {
        Json value;
        if (!py_to_json_or_raise(state(module), args[2], value)) return nullptr;
        using Clock = std::chrono::steady_clock;
        std::vector<std::uint8_t> data;
        auto t0 = Clock::now();
        for (Py_ssize_t i = 0; i < n; ++i) {
            ByteStream out;
            if (auto r = compiled->encode_variant_(type, value, out); !r)
                return raise_error(PyExc_ValueError, r.error());
            if (i == 0) data.assign(out.data().begin(), out.data().end());
        }
        auto t1 = Clock::now();
        for (Py_ssize_t i = 0; i < n; ++i) {
            ByteStream in(data);
            if (auto r = compiled->decode_variant_(in, type); !r)
                return raise_error(PyExc_ValueError, r.error());
        }
        auto t2 = Clock::now();
        return Py_BuildValue("(dd)", std::chrono::duration<double>(t1 - t0).count(),
                             std::chrono::duration<double>(t2 - t1).count());
    });
}

PyObject* borrow_conflict(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) return raise_text(PyExc_TypeError, "borrow_conflict(held_exclusive, want_exclusive)");
    int held_exclusive = PyObject_IsTrue(args[0]);
    int want_exclusive = PyObject_IsTrue(args[1]);
    if (held_exclusive < 0 || want_exclusive < 0) return nullptr;
    BorrowFlag flag;
    auto held = held_exclusive ? flag.borrow_mut() : flag.borrow();
    if (!held) return raise_text(PyExc_AssertionError, "a fresh flag refused an access");
    auto second = borrow_or_raise(flag, want_exclusive != 0);
    if (!second) return nullptr;
    Py_RETURN_NONE;
}

int exec_support(PyObject* module) { return init_pyjson(state(module)); }

PyMethodDef methods[] = {
    {"to_json_text", to_json_text, METH_O, nullptr},
    {"roundtrip", roundtrip, METH_O, nullptr},
    {"to_json", to_json, METH_O, nullptr},
    {"from_json", from_json, METH_O, nullptr},
    {"abi", abi, METH_O, nullptr},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(encode)), METH_FASTCALL, nullptr},
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decode)), METH_FASTCALL, nullptr},
    {"core_seconds", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(core_seconds)), METH_FASTCALL, nullptr},
    {"borrow_conflict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(borrow_conflict)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_support)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef support_def = {
    PyModuleDef_HEAD_INIT, "_quor_testsupport", nullptr, sizeof(ModuleState), methods, slots,
    traverse_state, clear_state, free_state,
};

}  // namespace
}  // namespace quor::py

PyMODINIT_FUNC PyInit__quor_testsupport() { return PyModuleDef_Init(&quor::py::support_def); }
