// quor.api: APIClient
#include <format>
#include <memory>

#include "api.hpp"
#include "common.hpp"

namespace quor::py {

namespace {

struct APIClientObject {
    PyObject_HEAD
    std::shared_ptr<quor::APIClient> client;
};

PyObject* client_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"endpoint"};
    PyObject* arg;
    if (!bind_args("APIClient", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &arg))
        return nullptr;
    std::string_view endpoint;
    if (!text_arg(arg, "endpoint", endpoint)) return nullptr;
    auto* self = PyObject_New(APIClientObject, reinterpret_cast<PyTypeObject*>(type));
    if (!self) return nullptr;
    new (&self->client) std::shared_ptr<quor::APIClient>();
    try {
        self->client = quor::APIClient::new_(endpoint);
    } catch (const std::bad_alloc&) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

void client_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<APIClientObject*>(self)->client.~shared_ptr();
    PyObject_Free(self);
    Py_DECREF(type);
}

PyObject* client_repr(PyObject* self) {
    return utf8_str(std::format("<quor.api.APIClient: {}>",
                                reinterpret_cast<APIClientObject*>(self)->client->endpoint()));
}

PyType_Slot client_slots[] = {
    {Py_tp_doc, const_cast<char*>("APIClient(endpoint)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(client_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(client_dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(client_repr)},
    {Py_tp_repr, reinterpret_cast<void*>(client_repr)},
    {0, nullptr},
};

PyType_Spec client_spec = {
    "quor.api.APIClient", sizeof(APIClientObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, client_slots,
};

}  // namespace

int exec_api(PyObject* module) {
    ModuleState* state = module_state(module);
    state->APIClient = add_class(module, &client_spec);
    return state->APIClient ? 0 : -1;
}

}  // namespace quor::py
