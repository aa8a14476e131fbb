// The module tree: `quor` and its submodules abi, api, chain, crypto, time.
#include "common.hpp"
#include "logging.hpp"
#include "docstrings.hpp"

namespace quor::py {

namespace {

// The five submodule names, walked in this order by share_classes and register_submodules;
// exec_quor must have added each as an attribute of quor before either runs.
constexpr const char* kSubmodules[] = {"abi", "api", "chain", "crypto", "time"};

// Declared ahead because quor_slots names it before its definition below.
int exec_quor(PyObject* module);

// Every module gets the same slots: its exec function, a refusal to load in more than one
// interpreter, and a declaration that it needs no GIL; the zero entry ends the array.
#define QUOR_MODULE_SLOTS(exec_fn)                                                         \
    {                                                                                      \
        {Py_mod_exec, reinterpret_cast<void*>(exec_fn)},                                   \
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},        \
        {Py_mod_gil, Py_MOD_GIL_NOT_USED}, {0, nullptr},                                   \
    }

PyModuleDef_Slot quor_slots[] = QUOR_MODULE_SLOTS(exec_quor);
PyModuleDef_Slot abi_slots[] = QUOR_MODULE_SLOTS(exec_abi);
PyModuleDef_Slot api_slots[] = QUOR_MODULE_SLOTS(exec_api);
PyModuleDef_Slot chain_slots[] = QUOR_MODULE_SLOTS(exec_chain);
PyModuleDef_Slot crypto_slots[] = QUOR_MODULE_SLOTS(exec_crypto);
PyModuleDef_Slot time_slots[] = QUOR_MODULE_SLOTS(exec_time);

#undef QUOR_MODULE_SLOTS

// Creates the submodule `name` from `def`, runs its execution slot and adds it
// to `parent` under that name.
int add_submodule(PyObject* parent, const char* name, PyModuleDef* def) {
    // The spec carries the bare name with no loader, and PyModule_FromDefAndSpec takes the
    // module's name from that spec.
    PyObject* machinery = PyImport_ImportModule("importlib.machinery");
    if (!machinery) return -1;
    PyObject* spec = PyObject_CallMethod(machinery, "ModuleSpec", "sO", name, Py_None);
    Py_DECREF(machinery);
    if (!spec) return -1;
    PyObject* sub = PyModule_FromDefAndSpec(def, spec);
    Py_DECREF(spec);
    if (!sub) return -1;
    // Runs the def's Py_mod_exec slot; on failure the half-built submodule is released.
    if (PyModule_ExecDef(sub, def) < 0) {
        Py_DECREF(sub);
        return -1;
    }
    return add_name(parent, name, sub);
}

// Two separate passes: share_state is called with top and every submodule first, then with every
// submodule and top, so the second pass starts only after all five have been through the first.
int share_classes(PyObject* module) {
    ModuleState* top = module_state(module);
    for (const char* name : kSubmodules) {
        PyObject* sub = PyObject_GetAttrString(module, name);
        if (!sub) return -1;
        share_state(top, module_state(sub));
        Py_DECREF(sub);
    }
    for (const char* name : kSubmodules) {
        PyObject* sub = PyObject_GetAttrString(module, name);
        if (!sub) return -1;
        share_state(module_state(sub), top);
        Py_DECREF(sub);
    }
    return 0;
}

// Putting each submodule into sys.modules as "quor.<name>" lets "import quor.abi" find the module
// already built here instead of searching for a file.
int register_submodules(PyObject* module) {
    PyObject* sys = PyImport_ImportModule("sys");
    if (!sys) return -1;
    PyObject* modules = PyObject_GetAttrString(sys, "modules");
    Py_DECREF(sys);
    if (!modules) return -1;
    for (const char* name : kSubmodules) {
        PyObject* sub = PyObject_GetAttrString(module, name);
        if (!sub) {
            Py_DECREF(modules);
            return -1;
        }
        PyObject* key = PyUnicode_FromFormat("quor.%s", name);
        // PyObject_SetItem works on sys.modules whatever mapping it holds.
        int rc = key ? PyObject_SetItem(modules, key, sub) : -1;
        Py_XDECREF(key);
        Py_DECREF(sub);
        if (rc < 0) {
            Py_DECREF(modules);
            return -1;
        }
    }
    Py_DECREF(modules);
    return 0;
}

// The preset node clients; building them never touches the network.
int add_preset_clients(PyObject* module) {
    static const struct {
        const char* name;
        const char* endpoint;
    } presets[] = {
        {"local", "http://127.0.0.1:8888"},
        {"vaulta", "https://eos.greymass.com"},
        {"jungle", "https://jungle4.greymass.com"},
    };
    // Reads the api submodule back from quor, so this must run after add_submodule has added
    // "api".
    PyObject* api = PyObject_GetAttrString(module, "api");
    if (!api) return -1;
    PyObject* cls = PyObject_GetAttrString(api, "APIClient");
    Py_DECREF(api);
    if (!cls) return -1;
    // Each preset becomes a module attribute such as quor.local, built by calling APIClient with
    // the preset's endpoint.
    for (const auto& preset : presets) {
        PyObject* client = PyObject_CallFunction(cls, "s", preset.endpoint);
        if (add_name(module, preset.name, client) < 0) {
            Py_DECREF(cls);
            return -1;
        }
    }
    Py_DECREF(cls);
    return 0;
}

int exec_quor(PyObject* module) {
    ModuleState* state = module_state(module);
    // Deriving from BaseException keeps InternalError out of reach of a plain "except Exception".
    state->internal_error =
        PyErr_NewExceptionWithDoc("quor.InternalError", doc::kInternalError, PyExc_BaseException, nullptr);
    if (!state->internal_error) return -1;

    if (add_submodule(module, "abi", &abi_def) < 0) return -1;
    if (add_submodule(module, "api", &api_def) < 0) return -1;
    if (add_submodule(module, "chain", &chain_def) < 0) return -1;
    if (add_submodule(module, "crypto", &crypto_def) < 0) return -1;
    if (add_submodule(module, "time", &time_def) < 0) return -1;

    // The Name type is created after all submodules exist and before share_classes copies state
    // between them.
    state->Name = create_name_type(module);
    if (!state->Name) return -1;
    if (share_classes(module) < 0) return -1;

    if (add_name(module, "__version__", PyUnicode_FromString(QUOR_VERSION)) < 0) return -1;
    if (register_submodules(module) < 0) return -1;
    if (add_preset_clients(module) < 0) return -1;
    // Runs last and gives the exec result; on a repeated import it returns 0 without starting a
    // second forwarder.
    return start_log_forwarding();
}

}  // namespace

// Each def reserves a ModuleState per module with its traverse, clear and free hooks, and lists no
// methods of its own.
#define QUOR_MODULE_DEF(var, name, doc, slots)                                            \
    PyModuleDef var = {                                                                   \
        PyModuleDef_HEAD_INIT, name, doc, sizeof(ModuleState), nullptr, slots,            \
        traverse_state, clear_state, free_state,                                          \
    }

QUOR_MODULE_DEF(quor_def, "quor", doc::kQuor, quor_slots);
QUOR_MODULE_DEF(abi_def, "abi", doc::kAbiModule, abi_slots);
QUOR_MODULE_DEF(api_def, "api", doc::kApiModule, api_slots);
QUOR_MODULE_DEF(chain_def, "chain", doc::kChainModule, chain_slots);
QUOR_MODULE_DEF(crypto_def, "crypto", doc::kCryptoModule, crypto_slots);
QUOR_MODULE_DEF(time_def, "time", doc::kTimeModule, time_slots);

#undef QUOR_MODULE_DEF

}  // namespace quor::py

// Multi-phase init: the interpreter receives the def, creates the module and then runs exec_quor
// through its slots.
PyMODINIT_FUNC PyInit_quor() { return PyModuleDef_Init(&quor::py::quor_def); }
