/*
 * Implements the helpers declared in common.hpp: module-state lifecycle, export of names and
 * classes, vectorcall argument binding, and raising errors. for_each_member visits the fifteen
 * state fields in one fixed order. Traversal, clearing and sharing all walk that order, so a field
 * added to ModuleState must also be added there. add_class builds, freezes and exports a type
 * through add_name, which keeps __all__ in step with the attributes. Argument failures get a
 * parameter note from note_parameter, and error text passes through quor::withhold_private_keys
 * before any exception is set.
 */
#include "common.hpp"

#include <cstring>
#include <format>
#include <type_traits>
#include <vector>

namespace quor::py {

namespace {

// Calls f(member) for every reference the state holds.
template <class State, class F>
void for_each_member(State* s, F&& f) {
    // share_state pairs fields by their position in this sequence, so source and destination must
    // be walked in the same order.
    f(s->Name);
    f(s->ABI);
    f(s->APIClient);
    f(s->PermissionLevel);
    f(s->Action);
    f(s->Transaction);
    f(s->SignedTransaction);
    f(s->PrivateKey);
    f(s->PublicKey);
    f(s->TimePoint);
    f(s->TimePointSec);
    f(s->internal_error);
    f(s->abc_sequence);
    f(s->abc_mapping);
    f(s->dataclass_fields);
}

}  // namespace

ModuleState* state_of(PyTypeObject* type, PyModuleDef* def) {
    PyObject* module = PyType_GetModuleByDef(type, def);
    // If `type` was not created from a module using `def`, PyType_GetModuleByDef fails with its
    // TypeError set, and the result is nullptr.
    return module ? module_state(module) : nullptr;
}

int traverse_state(PyObject* module, visitproc visit, void* arg) {
    ModuleState* s = module_state(module);
    // A module whose state block is not there has no references to report.
    if (!s) return 0;
    int result = 0;
    for_each_member(s, [&](auto* member) {
        // Null fields are skipped, and the first non-zero result from visit stops all later calls,
        // as Py_VISIT would.
        if (result == 0 && member) result = visit(reinterpret_cast<PyObject*>(member), arg);
    });
    return result;
}

int clear_state(PyObject* module) {
    ModuleState* s = module_state(module);
    // The lambda takes each field by reference, so Py_CLEAR nulls the field itself. A second
    // clear, such as free_state after a GC clear, then finds only nulls.
    if (s) for_each_member(s, [](auto*& member) { Py_CLEAR(member); });
    return 0;
}

void free_state(void* module) { clear_state(static_cast<PyObject*>(module)); }

void share_state(ModuleState* dst, const ModuleState* src) {
    // Walk both states in step: the k-th member of one is the k-th of the other.
    std::vector<PyObject*> from;
    // Source pointers are collected first so the second walk can index them by position.
    for_each_member(src, [&](auto* member) { from.push_back(reinterpret_cast<PyObject*>(member)); });
    std::size_t k = 0;
    for_each_member(dst, [&](auto*& member) {
        PyObject* source = from[k++];
        // Only empty slots are filled, and each gets its own new reference. Example: dst holds
        // Name and src holds Name and ABI, so dst gains only ABI.
        if (!member && source) member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(Py_NewRef(source));
    });
}

int add_name(PyObject* module, const char* name, PyObject* value) {
    if (!value) return -1;
    PyObject* all = nullptr;
    // A negative result is an error; zero with `all` still null means the module has no __all__
    // yet.
    if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) {
        Py_DECREF(value);
        return -1;
    }
    if (!all) {
        all = PyList_New(0);
        // PyModule_AddObjectRef does not steal, so this function still owns `all`, which the
        // decref below releases.
        if (!all || PyModule_AddObjectRef(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            Py_DECREF(value);
            return -1;
        }
    }
    PyObject* key = PyUnicode_FromString(name);
    int rc = key ? PyList_Append(all, key) : -1;
    Py_XDECREF(key);
    Py_DECREF(all);
    if (rc < 0) {
        Py_DECREF(value);
        return -1;
    }
    // PyModule_Add steals `value` whether it succeeds or fails, so no decref follows.
    return PyModule_Add(module, name, value);
}

PyTypeObject* add_class(PyObject* module, PyType_Spec* spec) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, spec, nullptr));
    if (!type) return nullptr;
    if (PyType_Freeze(type) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    // Only the part after the last dot is exported: "quor.chain.Action" becomes "Action".
    const char* dot = std::strrchr(spec->name, '.');
    // add_name steals a reference, so it gets a new one and the original goes back to the caller.
    if (add_name(module, dot ? dot + 1 : spec->name, Py_NewRef(type)) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;  // the caller keeps this reference in its module state
}

bool bind_args(const char* func, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
               std::span<const char* const> names, PyObject** out, Py_ssize_t required) {
    Py_ssize_t n = static_cast<Py_ssize_t>(names.size());
    // A negative `required` makes every name required.
    if (required < 0) required = n;
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (nargs > n) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given",
                     func, n, n == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
        return false;
    }
    // Slots not filled positionally start as nullptr, so the keyword loop can detect duplicates.
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = i < nargs ? args[i] : nullptr;
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t index = -1;
        for (Py_ssize_t i = 0; i < n; ++i)
            if (PyUnicode_EqualToUTF8(key, names[i])) index = i;
        if (index < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", func, key);
            return false;
        }
        if (out[index]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", func,
                         names[index]);
            return false;
        }
        // Keyword values follow the positionals in `args`. For f(1, b=2), nargs is 1 and "b" takes
        // args[1].
        out[index] = args[nargs + k];
    }
    // Only the first `required` names must be present; later ones stay nullptr when omitted.
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (!out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", func,
                         names[i], i + 1);
            return false;
        }
    }
    return true;
}

void note_parameter(const char* param) {
    // The exception is taken out so that add_note runs with no exception pending.
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return;
    PyObject* note = PyUnicode_FromFormat("while processing '%s'", param);
    if (note) {
        PyObject* r = PyObject_CallMethod(exc, "add_note", "O", note);
        Py_XDECREF(r);
        Py_DECREF(note);
        if (!r) {  // keep the original exception, not the failure to annotate it
            PyErr_Clear();
        }
    } else {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exc);
}

bool text_arg(PyObject* obj, const char* param, std::string_view& out) {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'str'",
                     Py_TYPE(obj)->tp_name);
        note_parameter(param);
        return false;
    }
    Py_ssize_t len;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!data) {
        note_parameter(param);
        return false;
    }
    // The view points into the str's own UTF-8 buffer and is valid only while `obj` stays alive.
    out = std::string_view(data, static_cast<std::size_t>(len));
    return true;
}

PyObject* new_via_vectorcall(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    vectorcallfunc call = reinterpret_cast<vectorcallfunc>(PyType_GetSlot(type, Py_tp_vectorcall));
    if (!call) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    // PyVectorcall_Call unpacks the tuple and dict into the type's vectorcall, which does the
    // actual construction.
    return PyVectorcall_Call(reinterpret_cast<PyObject*>(type), args, kwargs);
}

PyObject* raise_error(PyObject* exc_type, const quor::Error& error) {
    return raise_text(exc_type, full_error_message(error));
}

PyObject* raise_text(PyObject* exc_type, std::string_view text) {
    PyObject* msg = utf8_str(quor::withhold_private_keys(std::string(text)));
    // If the message cannot be built, that failure's exception stays set, and nullptr is still
    // returned.
    if (msg) {
        PyErr_SetObject(exc_type, msg);
        Py_DECREF(msg);
    }
    return nullptr;
}

PyObject* raise_internal(ModuleState* state, const char* message) {
    // Before internal_error is created, or with no state, SystemError stands in.
    PyObject* type = state && state->internal_error ? state->internal_error : PyExc_SystemError;
    return raise_text(type, message);
}

PyObject* standard_repr(PyObject* self, std::string_view text) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    if (!module) return nullptr;
    Py_ssize_t len;
    const char* mod = PyUnicode_AsUTF8AndSize(module, &len);
    if (!mod) {
        Py_DECREF(module);
        return nullptr;
    }
    std::string_view prefix(mod, static_cast<std::size_t>(len));
    // With no dot, find returns npos and the whole name is kept; "quor.time" gives "quor".
    prefix = prefix.substr(0, prefix.find('.'));
    std::string repr = std::format("<{}.{}: {}>", prefix, _PyType_Name(Py_TYPE(self)), text);
    Py_DECREF(module);
    return utf8_str(repr);
}

PyObject* rich_compare(PyObject* self, PyObject* other, int op, EqualityRule eq) {
    switch (op) {
        case Py_EQ: {
            int r = eq(self, other);
            if (r < 0) return nullptr;
            return PyBool_FromLong(r);
        }
        case Py_NE: {
            // The general comparison is used so that `other`'s reflected __eq__ and NotImplemented
            // handling apply before the result is negated.
            PyObject* result = PyObject_RichCompare(self, other, Py_EQ);
            if (!result) return nullptr;
            int truth = PyObject_IsTrue(result);
            Py_DECREF(result);
            if (truth < 0) return nullptr;
            return PyBool_FromLong(!truth);
        }
        default:
            // Ordering operators decline, so Python raises TypeError unless the other operand
            // handles them.
            Py_RETURN_NOTIMPLEMENTED;
    }
}

}  // namespace quor::py
