// quor.Name
#include "common.hpp"
#include "docstrings.hpp"
#include "types/name.hpp"
#include "value_copy.hpp"

namespace quor::py {

namespace {

struct NameObject {
    PyObject_HEAD
    quor::Name value;
};

PyObject* make_name(PyTypeObject* type, quor::Name value) {
    auto* self = PyObject_New(NameObject, type);
    if (!self) return nullptr;
    self->value = value;
    return reinterpret_cast<PyObject*>(self);
}

PyObject* name_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                          PyObject* kwnames) {
    // The common call, Name("text"), skips the general binder.
    PyObject* arg;
    if (kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
        arg = args[0];
    } else {
        static constexpr const char* names[] = {"name"};
        if (!bind_args("Name", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &arg))
            return nullptr;
    }
    std::string_view text;
    if (!text_arg(arg, "name", text)) return nullptr;
    auto name = quor::Name::new_(text);
    if (!name) return raise_error(PyExc_ValueError, name.error());
    return make_name(reinterpret_cast<PyTypeObject*>(type), *name);
}

PyObject* name_str(PyObject* self) {
    char buf[kNameMaxLength];
    std::size_t len = reinterpret_cast<NameObject*>(self)->value.write_text(buf);
    return ascii_str(buf, len);
}

PyObject* name_repr(PyObject* self) {
    return standard_repr(self, reinterpret_cast<NameObject*>(self)->value.to_string());
}

PyObject* name_bytes(PyObject* self, PyObject*) {
    std::uint64_t v = reinterpret_cast<NameObject*>(self)->value.value();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(&v), sizeof v);
}

int name_equals(PyObject* self, PyObject* other) {
    quor::Name value = reinterpret_cast<NameObject*>(self)->value;
    if (PyUnicode_Check(other)) {
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(other, &len);
        if (!text) {
            // A text with lone surrogates has no UTF-8 form: it equals no value.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return -1;
            PyErr_Clear();
            return 0;
        }
        return value.equals_text(std::string_view(text, static_cast<std::size_t>(len)));
    }
    if (Py_TYPE(other) == Py_TYPE(self))
        return value == reinterpret_cast<NameObject*>(other)->value;
    return 0;
}

PyObject* name_richcompare(PyObject* self, PyObject* other, int op) {
    return rich_compare(self, other, op, name_equals);
}

PyObject* name_reduce(PyObject* self, PyObject*) {
    return reduce_to_constructor(self, Py_BuildValue("(N)", name_str(self)));
}

PyMethodDef name_methods[] = {
    {"__bytes__", name_bytes, METH_NOARGS, doc::kNameBytes},
    {"__reduce__", name_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the name's text, for pickle."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot name_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kName)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(name_vectorcall)},
    {Py_tp_str, reinterpret_cast<void*>(name_str)},
    {Py_tp_repr, reinterpret_cast<void*>(name_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(name_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, name_methods},
    {0, nullptr},
};

PyType_Spec name_spec = {
    "quor.Name", sizeof(NameObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, name_slots,
};

}  // namespace

PyTypeObject* create_name_type(PyObject* module) { return add_class(module, &name_spec); }

}  // namespace quor::py
