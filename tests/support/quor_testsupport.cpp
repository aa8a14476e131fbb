// _quor_testsupport: the object conversion on its own, for the Python tests
// and benchmarks. Not installed.
//
//   to_json_text(obj)  the compact JSON text of obj, failures raised by the
//                      general mapping
//   roundtrip(obj)     obj converted to a JSON value and back
//   to_json(obj)       an opaque handle on the JSON value of obj
//   from_json(handle)  the Python objects of a handle's JSON value
//   borrow_conflict(held_exclusive, want_exclusive)
//                      takes an access of a fresh borrow flag, then asks for
//                      a second one through the bindings' borrow helper
//                      (which raises RuntimeError on a conflict)
#include <new>

#include "common.hpp"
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
