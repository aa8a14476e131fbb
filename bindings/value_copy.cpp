/*
 * reduce_to_constructor drops its reference to `args` even when packing fails, so callers must not
 * release it again; both copy hooks only add a reference to `self`.
 */
#include "value_copy.hpp"

namespace quor::py {

PyObject* reduce_to_constructor(PyObject* self, PyObject* args) {
    if (!args) return nullptr;
    PyObject* result = PyTuple_Pack(2, reinterpret_cast<PyObject*>(Py_TYPE(self)), args);
    Py_DECREF(args);
    return result;
}

PyObject* copy_self(PyObject* self, PyObject*) { return Py_NewRef(self); }

PyObject* deepcopy_self(PyObject* self, PyObject*) { return Py_NewRef(self); }

}  // namespace quor::py
