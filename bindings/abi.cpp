// quor.abi: ABI
#include "abi.hpp"

#include <new>

#include "docstrings.hpp"

namespace quor::py {

namespace {

struct ABIObject {
    PyObject_HEAD
    alignas(quor::ABI) unsigned char storage[sizeof(quor::ABI)];

    quor::ABI& abi() noexcept { return *std::launder(reinterpret_cast<quor::ABI*>(storage)); }
};

PyObject* abi_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                         PyObject* kwnames) {
    static constexpr const char* names[] = {"abi_definition"};
    PyObject* arg;
    if (!bind_args("ABI", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &arg))
        return nullptr;
    std::string_view text;
    if (!text_arg(arg, "abi_definition", text)) return nullptr;
    auto* tp = reinterpret_cast<PyTypeObject*>(type);
    return guarded(state_of(tp, &abi_def), [&]() -> PyObject* {
        auto abi = quor::ABI::from_str(text);
        if (!abi) return raise_error(PyExc_ValueError, abi.error());
        auto* self = PyObject_New(ABIObject, tp);
        if (!self) return nullptr;
        new (self->storage) quor::ABI(std::move(*abi));
        return reinterpret_cast<PyObject*>(self);
    });
}

void abi_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<ABIObject*>(self)->abi().~ABI();
    PyObject_Free(self);
    Py_DECREF(type);
}

PyObject* abi_repr(PyObject* self) {
    auto* state = state_of(Py_TYPE(self), &abi_def);
    return guarded(state, [&] {
        return utf8_str("<quor.api.ABI: " + reinterpret_cast<ABIObject*>(self)->abi().debug_string() +
                        ">");
    });
}

PyType_Slot abi_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kAbi)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(abi_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(abi_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(abi_repr)},
    {0, nullptr},
};

PyType_Spec abi_spec = {
    "quor.abi.ABI", sizeof(ABIObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    abi_slots,
};

}  // namespace

const quor::ABI& abi_value(PyObject* object) noexcept {
    return reinterpret_cast<ABIObject*>(object)->abi();
}

int exec_abi(PyObject* module) {
    ModuleState* state = module_state(module);
    state->ABI = add_class(module, &abi_spec);
    return state->ABI ? 0 : -1;
}

}  // namespace quor::py
