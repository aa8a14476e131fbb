// Shared pieces of the Python module: module state, argument binding, error
// mapping, the standard representation and the equality protocol.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "abort.hpp"
#include "borrow_flag.hpp"
#include "error.hpp"

namespace quor::py {

// Every module of the package (the top level and the five submodules) has
// this state. Each submodule fills in the classes it owns; the top level then
// shares all of them with every module, so that any method reaches any class
// through its own module's state.
struct ModuleState {
    PyTypeObject* Name;
    PyTypeObject* ABI;
    PyTypeObject* APIClient;
    PyTypeObject* PermissionLevel;
    PyTypeObject* Action;
    PyTypeObject* Transaction;
    PyTypeObject* SignedTransaction;
    PyTypeObject* PrivateKey;
    PyTypeObject* PublicKey;
    PyTypeObject* TimePoint;
    PyTypeObject* TimePointSec;
    // The class of internal aborts, derived from BaseException.
    PyObject* internal_error;
    // For the conversion of Python objects to JSON values: the ABCs
    // collections.abc.Sequence and Mapping, and the interned attribute name
    // "__dataclass_fields__".
    PyObject* abc_sequence;
    PyObject* abc_mapping;
    PyObject* dataclass_fields;
};

extern PyModuleDef quor_def;
extern PyModuleDef abi_def;
extern PyModuleDef api_def;
extern PyModuleDef chain_def;
extern PyModuleDef crypto_def;
extern PyModuleDef time_def;

int exec_abi(PyObject* module);
int exec_api(PyObject* module);
int exec_chain(PyObject* module);
int exec_crypto(PyObject* module);
int exec_time(PyObject* module);
// Creates the Name class in the top-level module.
PyTypeObject* create_name_type(PyObject* module);

[[nodiscard]] inline ModuleState* module_state(PyObject* module) {
    return static_cast<ModuleState*>(PyModule_GetState(module));
}
// Returns the state of the module that owns `type` (defined by `def`).
[[nodiscard]] ModuleState* state_of(PyTypeObject* type, PyModuleDef* def);

int traverse_state(PyObject* module, visitproc visit, void* arg);
int clear_state(PyObject* module);
void free_state(void* module);
// Copies the classes `src` holds and `dst` lacks.
void share_state(ModuleState* dst, const ModuleState* src);

// Appends `name` to the module's __all__ and sets the attribute; steals `value`.
int add_name(PyObject* module, const char* name, PyObject* value);

// Creates a class from `spec` owned by `module`, freezes it and adds it.
PyTypeObject* add_class(PyObject* module, PyType_Spec* spec);

// Binds vectorcall arguments to `names`: positional first, then by keyword.
// Fills `out` with borrowed references (nullptr for an optional parameter not
// given). Returns false with CPython's usual TypeError set.
bool bind_args(const char* func, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
               std::span<const char* const> names, PyObject** out,
               Py_ssize_t required = -1);

// Adds the note "while processing '{param}'" to the exception being raised.
void note_parameter(const char* param);

// Returns the UTF-8 text of a str argument, or raises TypeError with the
// parameter note.
bool text_arg(PyObject* obj, const char* param, std::string_view& out);

// tp_new for classes constructed through their vectorcall.
PyObject* new_via_vectorcall(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// Raise helpers; each returns nullptr.
PyObject* raise_error(PyObject* exc_type, const quor::Error& error);
PyObject* raise_text(PyObject* exc_type, std::string_view text);
PyObject* raise_internal(ModuleState* state, const char* message);

// Runs `body` and turns internal aborts (and C++ failures that must never
// escape) into Python exceptions. `body` returns a new reference or nullptr
// with an exception set.
template <class Body>
PyObject* guarded(ModuleState* state, Body&& body) noexcept {
    try {
        return body();
    } catch (const quor::Abort& e) {
        return raise_internal(state, e.what());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        return raise_internal(state, e.what());
    }
}

// Runs `work` with the interpreter released, for core calls that wait on the
// network: other Python threads keep running meanwhile. `work` must touch no
// Python object; arguments are converted before and results built after. The
// interpreter is taken back however `work` ends, exceptions included.
template <class Work>
decltype(auto) without_interpreter(Work&& work) {
    struct Reattach {
        PyThreadState* state;
        ~Reattach() { PyEval_RestoreThread(state); }
    } reattach{PyEval_SaveThread()};
    return work();
}

// Takes shared (or exclusive) access of an object's value; on a conflict with
// another thread raises RuntimeError ("Already mutably borrowed" or "Already
// borrowed") and returns nothing.
inline std::optional<BorrowFlag::Guard> borrow_or_raise(BorrowFlag& flag, bool exclusive = false) {
    auto guard = exclusive ? flag.borrow_mut() : flag.borrow();
    if (!guard) {
        raise_error(PyExc_RuntimeError, guard.error());
        return std::nullopt;
    }
    return std::move(*guard);
}

// "<{prefix}.{name}: {text}>" where prefix is the class's module name up to its
// first dot.
PyObject* standard_repr(PyObject* self, std::string_view text);

// The equality protocol: `eq` decides ==; != negates the general comparison;
// orderings are declined.
using EqualityRule = int (*)(PyObject* self, PyObject* other);  // 1, 0, or -1 on error
PyObject* rich_compare(PyObject* self, PyObject* other, int op, EqualityRule eq);

inline PyObject* ascii_str(const char* data, std::size_t len) {
    return PyUnicode_FromKindAndData(PyUnicode_1BYTE_KIND, data, static_cast<Py_ssize_t>(len));
}
inline PyObject* utf8_str(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace quor::py
