// quor.api: APIClient
#include <exception>
#include <format>
#include <memory>
#include <optional>

#include "abi.hpp"
#include "api.hpp"
#include "api_client.hpp"
#include "common.hpp"
#include "pyjson.hpp"

namespace quor::py {

namespace {

// The client is held through a shared_ptr so that api_client_value can hand out ownership that
// outlives this Python object.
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
    // The empty pointer is constructed before anything can fail, so the Py_DECREF below runs
    // client_dealloc on a valid shared_ptr.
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
    // The pointer member was placement-constructed, so it is destroyed explicitly; this drops this
    // object's share of the client.
    reinterpret_cast<APIClientObject*>(self)->client.~shared_ptr();
    PyObject_Free(self);
    Py_DECREF(type);
}

// Used for both str() and repr(); it shows the endpoint the client was built with.
PyObject* client_repr(PyObject* self) {
    return utf8_str(std::format("<quor.api.APIClient: {}>",
                                reinterpret_cast<APIClientObject*>(self)->client->endpoint()));
}

// The pointer is set whenever construction succeeded, so every method can dereference it.
const quor::APIClient& client_of(PyObject* self) {
    return *reinterpret_cast<APIClientObject*>(self)->client;
}

// The reply as Python objects, or the client's error raised with its own
// message (not the chain of its sources).
PyObject* reply_to_py(const quor::Result<quor::Json, quor::HttpError>& reply) {
    // A JSON failure becomes ValueError and any other client failure becomes RuntimeError. Each
    // message carries only the error's own text.
    if (reply) return json_to_py(*reply);
    const quor::HttpError& error = reply.error();
    if (error.is<quor::http_error::JsonError>())
        return raise_text(PyExc_ValueError, std::format("JSON error: {}", error.message()));
    return raise_text(PyExc_RuntimeError, std::format("HTTP error: {}", error.message()));
}

PyObject* client_get(PyObject* self, PyTypeObject* defining_class, PyObject* const* args,
                     Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr const char* names[] = {"path"};
    PyObject* arg;
    if (!bind_args("get", args, nargsf, kwnames, names, &arg)) return nullptr;
    std::string_view path;
    if (!text_arg(arg, "path", path)) return nullptr;
    // METH_METHOD passes the class that defined the method, and the module state is read from it.
    ModuleState* state = static_cast<ModuleState*>(PyType_GetModuleState(defining_class));
    // The request runs with the interpreter held, so other Python threads wait until it returns.
    return guarded(state, [&] { return reply_to_py(client_of(self).get(path)); });
}

PyObject* client_call(PyObject* self, PyTypeObject* defining_class, PyObject* const* args,
                      Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr const char* names[] = {"path", "params"};
    PyObject* argv[2];
    if (!bind_args("call", args, nargsf, kwnames, names, argv)) return nullptr;
    std::string_view path;
    if (!text_arg(argv[0], "path", path)) return nullptr;
    ModuleState* state = static_cast<ModuleState*>(PyType_GetModuleState(defining_class));
    return guarded(state, [&]() -> PyObject* {
        quor::Json params;
        ConversionFailure failure;
        // A value that cannot be converted to Json raises ValueError before any request is sent.
        if (!py_to_json(state, argv[1], params, failure))
            return failure.raise_as(PyExc_ValueError);
        return reply_to_py(client_of(self).call(path, params));
    });
}

PyObject* client_get_abi(PyObject* self, PyTypeObject* defining_class, PyObject* const* args,
                         Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr const char* names[] = {"account"};
    PyObject* arg;
    if (!bind_args("get_abi", args, nargsf, kwnames, names, &arg)) return nullptr;
    std::string_view account_text;
    if (!text_arg(arg, "account", account_text)) return nullptr;
    ModuleState* state = static_cast<ModuleState*>(PyType_GetModuleState(defining_class));
    return guarded(state, [&]() -> PyObject* {
        // The account name is validated before the request, so a malformed name never reaches the
        // node.
        auto account = quor::Name::new_(account_text);
        if (!account) return raise_error(PyExc_ValueError, account.error());
        quor::Json params = quor::Json::object();
        params.add_member("account_name", quor::Json(account->to_string()));
        // The request touches no Python object: other threads run meanwhile.
        std::optional<quor::Result<quor::Json, quor::HttpError>> reply;
        std::exception_ptr stopped;
        const quor::APIClient& client = client_of(self);
        Py_BEGIN_ALLOW_THREADS
        try {
            reply.emplace(client.call("/v1/chain/get_abi", params));
        } catch (...) {
            // An exception must not leave the released region. It is captured here and rethrown
            // once the interpreter is held again.
            stopped = std::current_exception();
        }
        Py_END_ALLOW_THREADS
        if (stopped) std::rethrow_exception(stopped);
        // A failed request raises exactly as call() would.
        if (!*reply) return reply_to_py(*reply);
        auto document = (*reply)->find("abi");
        // A missing "abi" member and a JSON null are both treated as an account with no ABI.
        if (!document || document->is_null())
            return raise_text(PyExc_ValueError,
                              std::format("account has no ABI: {}", account->to_string()));
        // The compact text is what the object keeps for pickling.
        const std::string text = quor::to_compact_json(*document);
        // The same compact text is compiled and then kept. ABI(text) from a pickle therefore
        // compiles the same document again.
        auto abi = quor::ABI::from_str(text);
        if (!abi) return raise_error(PyExc_ValueError, abi.error());
        PyObject* kept = utf8_str(text);
        if (!kept) return nullptr;
        // The ABI class comes from the module state that exec_abi filled in.
        return new_abi_object(state->ABI, std::move(*abi), kept);
    });
}

PyMethodDef client_methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(client_get)),
     METH_METHOD | METH_FASTCALL | METH_KEYWORDS, "get($self, path)\n--\n\n"},
    {"call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(client_call)),
     METH_METHOD | METH_FASTCALL | METH_KEYWORDS, "call($self, path, params)\n--\n\n"},
    {"get_abi", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(client_get_abi)),
     METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "get_abi($self, account)\n--\n\n"
     "Return the ABI of the contract on account, fetched from the node.\n\n"
     "POSTs {\"account_name\": account} to /v1/chain/get_abi and compiles the\n"
     "reply's \"abi\" member; nothing is cached. Raises ValueError \"account has\n"
     "no ABI: NAME\" when the account has none, ValueError when account is no\n"
     "valid name or the document does not compile, and fails as call() does\n"
     "when the node does."},
    {nullptr, nullptr, 0, nullptr},
};

// Construction is routed through client_vectorcall.
PyType_Slot client_slots[] = {
    {Py_tp_doc, const_cast<char*>("APIClient(endpoint)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(client_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(client_dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(client_repr)},
    {Py_tp_repr, reinterpret_cast<void*>(client_repr)},
    {Py_tp_methods, client_methods},
    {0, nullptr},
};

PyType_Spec client_spec = {
    "quor.api.APIClient", sizeof(APIClientObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, client_slots,
};

}  // namespace

int exec_api(PyObject* module) {
    ModuleState* state = module_state(module);
    // The conversion's cached objects live here and reach the other modules
    // with the classes.
    if (init_pyjson(state) < 0) return -1;
    state->APIClient = add_class(module, &client_spec);
    return state->APIClient ? 0 : -1;
}

}  // namespace quor::py

namespace quor::py {

std::shared_ptr<const quor::APIClient> api_client_value(PyObject* object) noexcept {
    // Returns a copy of the pointer, so the client stays alive as long as the caller holds it.
    // There is no type check on object.
    return reinterpret_cast<APIClientObject*>(object)->client;
}

}  // namespace quor::py
