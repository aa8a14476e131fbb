// quor.chain: PermissionLevel, Action, push_action, Transaction, SignedTransaction
#include <atomic>
#include <format>
#include <memory>
#include <new>

#include "abi.hpp"
#include "api_client.hpp"
#include "chain/action.hpp"
#include "chain/trace.hpp"
#include "chain/transaction.hpp"
#include "common.hpp"
#include "crypto.hpp"
#include "abi/plan.hpp"
#include "abi/registry.hpp"
#include "pyabi_direct.hpp"
#include "docstrings.hpp"
#include "pyjson.hpp"
#include "time.hpp"
#include "value_copy.hpp"

namespace quor::py {

namespace {

// ---------------------------------------------------------------- objects

struct PermissionLevelObject {
    // PyObject_HEAD comes first so the object can be cast to and from PyObject*. The value member
    // is raw memory until wrap builds it with placement new, since PyObject_New runs no C++
    // constructors.
    PyObject_HEAD
    quor::PermissionLevel value;
};

// Pairs an action with a cache of its data as a bytes object. The cache starts null, the data
// getter fills it once, and dealloc_action drops its reference before the action is destroyed.
struct ActionObject {
    PyObject_HEAD
    quor::Action value;
    // The bytes object of `value.data`, made on the first read of `data`
    // and handed out from then on (the data never changes).
    std::atomic<PyObject*> data_bytes;
};

// The reading getters and methods go through read_transaction under a shared borrow of flag. link
// and link_with take an exclusive borrow, so fields are never replaced while a read is running.
struct TransactionObject {
    PyObject_HEAD
    BorrowFlag flag;
    // Constructed after flag and destroyed before it in transaction_dealloc, the reverse of
    // construction.
    quor::Transaction value;
};

// Has no borrow flag: in this file it is created only by sign and afterwards only read.
struct SignedTransactionObject {
    PyObject_HEAD
    quor::SignedTransaction value;
};

// Finds this module's state from the object's type, so a method reaches the other classes of the
// same module instance (ABI, APIClient, PrivateKey, SignedTransaction).
ModuleState* chain_state(PyObject* self) { return state_of(Py_TYPE(self), &chain_def); }

// Allocates an object of `type` and stores `value` in it. Returns null with MemoryError when
// building the C++ value runs out of memory.
template <class Object, class Value>
PyObject* wrap(PyTypeObject* type, Value&& value) {
    // PyObject_New only sets up the header; the C++ members stay uninitialised until the placement
    // new below.
    auto* self = PyObject_New(Object, type);
    if (!self) return nullptr;
    try {
        // remove_cvref_t makes the stored type the plain value type, so a const reference argument
        // is copied and an rvalue is moved.
        new (&self->value) std::remove_cvref_t<Value>(std::forward<Value>(value));
        // Only ActionObject has data_bytes; the requires check starts its cache at null, which
        // dealloc_action and the data getter rely on.
        if constexpr (requires { self->data_bytes; })
            new (&self->data_bytes) decltype(self->data_bytes)(nullptr);
    } catch (const std::bad_alloc&) {
        // Undoes PyObject_New by hand: the value was never built, so the dealloc slot must not
        // run. The reference to the heap type taken at allocation is released here, as
        // dealloc_value does.
        PyObject_Free(self);
        Py_DECREF(type);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

// The dealloc slot for objects whose only C++ member is value. The type is read before the memory
// is freed because the instance owns a reference to its heap type.
template <class Object>
void dealloc_value(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    using Value = decltype(Object::value);
    // Explicit destructor call, pairing the placement new in wrap.
    reinterpret_cast<Object*>(self)->value.~Value();
    PyObject_Free(self);
    Py_DECREF(type);
}

// Precondition: self really is an Object. No check is made, so callers pass only self or an object
// whose type they have already tested.
template <class Object>
auto& value_of(PyObject* self) {
    return reinterpret_cast<Object*>(self)->value;
}

// Reads a name argument that must be a str; a bad text raises ValueError.
bool name_arg(PyObject* obj, const char* param, quor::Name& out) {
    // Reading the text first means a non-str is reported by text_arg's own error before any name
    // parsing.
    std::string_view text;
    if (!text_arg(obj, param, text)) return false;
    // A text that is not a valid name becomes a ValueError carrying the core error's message.
    auto name = quor::Name::new_(text);
    if (!name) {
        raise_error(PyExc_ValueError, name.error());
        return false;
    }
    out = *name;
    return true;
}

// Compares a Python str with a name without building a Name. Returns false with an exception set
// when the str cannot be encoded as UTF-8 (for example, a lone surrogate); otherwise it stores 0
// or 1 in result.
bool text_equals(PyObject* obj, quor::Name name, int& result) {
    Py_ssize_t len;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) return false;
    result = name.equals_text(std::string_view(text, static_cast<std::size_t>(len)));
    return true;
}

// ---------------------------------------------------------------- PermissionLevel

PyObject* new_permission_level(ModuleState* state, const quor::PermissionLevel& level) {
    // Uses the module state's class, so objects built from C++ values have the same type as those
    // made by the constructor.
    return wrap<PermissionLevelObject>(state->PermissionLevel, level);
}

// Constructor: both arguments are required and must be str. A str that is not a valid name raises
// ValueError from name_arg.
PyObject* permission_level_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                                      PyObject* kwnames) {
    static constexpr const char* names[] = {"actor", "permission"};
    PyObject* a[2];
    // bind_args fills `a` in the order of `names`, whether the arguments came positionally or by
    // keyword.
    if (!bind_args("PermissionLevel", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, a))
        return nullptr;
    std::string_view actor_text, permission_text;
    // Both type checks run before any name is parsed, so PermissionLevel("x", 5) raises the type
    // error for permission without ever parsing "x".
    if (!text_arg(a[0], "actor", actor_text) || !text_arg(a[1], "permission", permission_text))
        return nullptr;
    quor::PermissionLevel level;
    if (!name_arg(a[0], "actor", level.actor) || !name_arg(a[1], "permission", level.permission))
        return nullptr;
    return wrap<PermissionLevelObject>(reinterpret_cast<PyTypeObject*>(type), level);
}

// PermissionLevel.from_py: a PermissionLevel, or a tuple of two str.
bool permission_level_from_py(ModuleState* state, PyObject* other, quor::PermissionLevel& out) {
    // An existing PermissionLevel is copied by value into out.
    if (Py_IS_TYPE(other, state->PermissionLevel)) {
        out = value_of<PermissionLevelObject>(other);
        return true;
    }
    // A tuple is accepted only with exactly two str items. ("a", "b", "c") or ("a", 1) goes to the
    // ValueError below instead of to name parsing.
    if (PyTuple_Check(other) && PyTuple_GET_SIZE(other) == 2 &&
        PyUnicode_Check(PyTuple_GET_ITEM(other, 0)) && PyUnicode_Check(PyTuple_GET_ITEM(other, 1))) {
        return name_arg(PyTuple_GET_ITEM(other, 0), "actor", out.actor) &&
               name_arg(PyTuple_GET_ITEM(other, 1), "permission", out.permission);
    }
    // Formatted first, so that raise_text can withhold a private key's text.
    PyObject* message = PyUnicode_FromFormat("Cannot create PermissionLevel from object: %S [%S]",
                                             other, reinterpret_cast<PyObject*>(Py_TYPE(other)));
    // If building the message fails (for example, because str() of other raises), that exception
    // is left in place and false is returned.
    if (!message) return false;
    Py_ssize_t len;
    const char* text = PyUnicode_AsUTF8AndSize(message, &len);
    if (text)
        raise_text(PyExc_ValueError, std::string_view(text, static_cast<std::size_t>(len)));
    else if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
        PyErr_Clear();
        PyErr_SetObject(PyExc_ValueError, message);
    }
    Py_DECREF(message);
    // Every path past the two accepted shapes returns false with an exception set.
    return false;
}

// Classmethod form: cls is the class itself, so the module state is found from it rather than from
// an instance.
PyObject* permission_level_from_py_method(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
    static constexpr const char* names[] = {"other"};
    PyObject* other;
    if (!bind_args("from_py", args, nargs, kwnames, names, &other)) return nullptr;
    ModuleState* state = state_of(reinterpret_cast<PyTypeObject*>(cls), &chain_def);
    quor::PermissionLevel level;
    if (!permission_level_from_py(state, other, level)) return nullptr;
    // Always builds a new object, even when other is already a PermissionLevel.
    return new_permission_level(state, level);
}

// Each read builds a new str from the name's text form.
PyObject* permission_level_actor(PyObject* self, void*) {
    return utf8_str(value_of<PermissionLevelObject>(self).actor.to_string());
}
PyObject* permission_level_permission(PyObject* self, void*) {
    return utf8_str(value_of<PermissionLevelObject>(self).permission.to_string());
}
// str() gives the level's own text form; repr wraps the same text through standard_repr.
PyObject* permission_level_str(PyObject* self) {
    return utf8_str(value_of<PermissionLevelObject>(self).to_string());
}
PyObject* permission_level_repr(PyObject* self) {
    return standard_repr(self, value_of<PermissionLevelObject>(self).to_string());
}
// Serialises with the core to_bin into a fresh stream, then copies the stream's bytes into a new
// bytes object.
PyObject* permission_level_bytes(PyObject* self, PyObject*) {
    ByteStream s;
    value_of<PermissionLevelObject>(self).to_bin(s);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(s.data().data()),
                                     static_cast<Py_ssize_t>(s.data().size()));
}

// Returns 1 for equal, 0 for unequal or an unsupported type, and -1 with an exception set; this is
// the callback handed to rich_compare.
int permission_level_equals(PyObject* self, PyObject* other) {
    const auto& level = value_of<PermissionLevelObject>(self);
    int eq = 0;
    // ("alice", "active") is compared item by item against the two names' texts. A tuple of
    // another length, or one with a non-str item, is simply unequal and raises nothing.
    if (PyTuple_Check(other)) {
        if (PyTuple_GET_SIZE(other) != 2) return 0;
        PyObject* actor = PyTuple_GET_ITEM(other, 0);
        PyObject* permission = PyTuple_GET_ITEM(other, 1);
        if (!PyUnicode_Check(actor) || !PyUnicode_Check(permission)) return 0;
        // The permission is compared only when the actor matched, so a mismatched actor skips the
        // second comparison.
        if (!text_equals(actor, level.actor, eq)) return -1;
        if (!eq) return 0;
        if (!text_equals(permission, level.permission, eq)) return -1;
        return eq;
    }
    // A dict must have exactly two entries, so {"actor": "a", "permission": "p", "x": 1} is
    // unequal without any lookup.
    if (PyDict_Check(other)) {
        if (PyDict_GET_SIZE(other) != 2) return 0;
        PyObject* actor = nullptr;
        PyObject* permission = nullptr;
        // GetItemStringRef gives new references (or null for a missing key), so both are released
        // on every path below, including the error path.
        if (PyDict_GetItemStringRef(other, "actor", &actor) < 0) return -1;
        if (PyDict_GetItemStringRef(other, "permission", &permission) < 0) {
            Py_XDECREF(actor);
            return -1;
        }
        int result = 0;
        // A missing key or a non-str value leaves result at 0, meaning unequal.
        if (actor && permission && PyUnicode_Check(actor) && PyUnicode_Check(permission)) {
            if (!text_equals(actor, level.actor, eq)) result = -1;
            else if (eq && !text_equals(permission, level.permission, eq)) result = -1;
            else result = eq;
        }
        Py_XDECREF(actor);
        Py_XDECREF(permission);
        return result;
    }
    // Two PermissionLevel objects compare by the core equality operator.
    if (Py_IS_TYPE(other, Py_TYPE(self))) return level == value_of<PermissionLevelObject>(other);
    return 0;
}

// Because this equality reaches tuples and dicts, a level can compare equal to ("alice",
// "active").
PyObject* permission_level_richcompare(PyObject* self, PyObject* other, int op) {
    return rich_compare(self, other, op, permission_level_equals);
}

// Both fields have null setters, so assigning to them raises AttributeError.
PyGetSetDef permission_level_getset[] = {
    {"actor", permission_level_actor, nullptr, doc::kPermissionLevelActor, nullptr},
    {"permission", permission_level_permission, nullptr, doc::kPermissionLevelPermission, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Pickles as the constructor call PermissionLevel(actor, permission). The "N" format hands the two
// new str to the tuple without adding a reference.
PyObject* permission_level_reduce(PyObject* self, PyObject*) {
    return reduce_to_constructor(self, Py_BuildValue("(NN)", permission_level_actor(self, nullptr),
                                                     permission_level_permission(self, nullptr)));
}

// from_py is a classmethod called through fast call, so it receives the class rather than an
// instance.
PyMethodDef permission_level_methods[] = {
    {"__reduce__", permission_level_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the actor and permission, for pickle."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {"from_py", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(permission_level_from_py_method)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, doc::kPermissionLevelFromPy},
    {"__bytes__", permission_level_bytes, METH_NOARGS, doc::kPermissionLevelBytes},
    {nullptr, nullptr, 0, nullptr},
};

// Hashing raises TypeError through PyObject_HashNotImplemented, so instances are unhashable; their
// equality also holds against tuples and dicts.
PyType_Slot permission_level_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kPermissionLevel)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(permission_level_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<PermissionLevelObject>)},
    {Py_tp_str, reinterpret_cast<void*>(permission_level_str)},
    {Py_tp_repr, reinterpret_cast<void*>(permission_level_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(permission_level_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_getset, permission_level_getset},
    {Py_tp_methods, permission_level_methods},
    {0, nullptr},
};

// The type is immutable and lacks Py_TPFLAGS_BASETYPE, so Python code can neither change it nor
// subclass it.
PyType_Spec permission_level_spec = {
    "quor.chain.PermissionLevel", sizeof(PermissionLevelObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, permission_level_slots,
};

// ---------------------------------------------------------------- Action

template <class Value>
PyObject* wrap_action(PyTypeObject* type, Value&& action) {
    return wrap<ActionObject>(type, std::forward<Value>(action));
}

// The cached bytes, if any, hold a reference of their own, which is released before the action's
// memory is freed.
void dealloc_action(PyObject* self) {
    // The acquire load pairs with the acq_rel exchange in action_data, so a stored pointer is seen
    // together with the object it points to.
    Py_XDECREF(reinterpret_cast<ActionObject*>(self)->data_bytes.load(std::memory_order_acquire));
    dealloc_value<ActionObject>(self);
}

PyObject* new_action(ModuleState* state, const quor::Action& action) {
    return wrap_action(state->Action, action);
}

// Encodes `data` straight from the Python objects under the registry's plan
// of the action into `action` (whose names it sets) and returns true, or
// returns false with no exception set and `action` unchanged, leaving it to
// the usual way (which then reports any failure in its own order).
bool action_data_direct(ModuleState* state, std::string_view account_text,
                        std::string_view name_text, PyObject* data, quor::Action& action) {
    // Any miss along the way returns false so the constructor tries the JSON path: a bad name, no
    // built-in ABI for the account, no plan for the action, or data that does not fit the plan.
    auto account = quor::Name::new_(account_text);
    if (!account) return false;
    auto name = quor::Name::new_(name_text);
    if (!name) return false;
    const quor::ABI* abi = quor::find_builtin_abi(*account);
    if (!abi) return false;
    const quor::abi::TypePlan* plan = abi->data().find_plan(*name);
    if (!plan) return false;
    // Encodes into a local stream, so action stays unchanged if encode_direct stops partway.
    ByteStream out;
    if (!encode_direct(state, *plan, data, out)) return false;
    // The names and data are stored only after encoding succeeded.
    action.account = *account;
    action.name = *name;
    action.data.data = std::move(out).take_data();
    return true;
}

// A new list holding a new object for each item.
template <class Item, class Make>
PyObject* list_of(const std::vector<Item>& items, Make&& make) {
    // PyList_New leaves every slot null. Each slot is then set once with a reference the list
    // takes over; on failure, Py_DECREF(list) releases the items already set and skips the null
    // slots.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // make must return a new reference, or null with an exception set.
        PyObject* item = make(items[i]);
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

PyObject* permission_list(ModuleState* state, const std::vector<quor::PermissionLevel>& levels) {
    return list_of(levels, [&](const auto& level) { return new_permission_level(state, level); });
}

// Reads an action's authorization: one permission level, or a list of them.
bool authorization_arg(ModuleState* state, PyObject* obj, std::vector<quor::PermissionLevel>& out) {
    // First tries the input as a single level: a PermissionLevel or a tuple of two str.
    quor::PermissionLevel level;
    if (permission_level_from_py(state, obj, level)) {
        out.push_back(level);
        return true;
    }
    // A failed single-level attempt always leaves an exception. It is cleared because a list is
    // still an accepted input.
    PyErr_Clear();
    // A two-str tuple whose names do not parse also ends here, with this generic message instead
    // of the name error.
    if (!PyList_Check(obj)) {
        raise_text(PyExc_ValueError, "invalid value for PermissionLevel: 23");
        return false;
    }
    // The size is read again on each step, since Python code run while formatting an item's error
    // may shrink the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
        // The item is held by a new reference while from_py runs, because formatting its error
        // calls str(), which may change the list and drop the list's own reference.
        PyObject* item = Py_NewRef(PyList_GET_ITEM(obj, i));
        bool ok = permission_level_from_py(state, item, level);
        Py_DECREF(item);
        // On a bad item, the levels already read stay in out; the caller then returns null and
        // discards the whole action.
        if (!ok) return false;
        out.push_back(level);
    }
    // An empty list gives an action with no authorization.
    return true;
}

// All four arguments are required and taken in the order account, name, authorization, data.
PyObject* action_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"account", "name", "authorization", "data"};
    PyObject* a[4];
    if (!bind_args("Action", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, a)) return nullptr;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    ModuleState* state = state_of(cls, &chain_def);
    std::string_view account_text, name_text;
    // account and name are type-checked before the guarded call; their values are parsed as names
    // later.
    if (!text_arg(a[0], "account", account_text) || !text_arg(a[1], "name", name_text)) return nullptr;

    return guarded(state, [&]() -> PyObject* {
        quor::Action action;
        // Authorization is read first, so a bad authorization is reported before a bad data value.
        if (!authorization_arg(state, a[2], action.authorization)) return nullptr;

        // Raw bytes are taken as data that is already encoded: no ABI is consulted, and only the
        // names are checked.
        if (PyBytes_Check(a[3])) {
            if (!name_arg(a[0], "account", action.account) || !name_arg(a[1], "name", action.name))
                return nullptr;
            auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(a[3]));
            action.data.data.assign(data, data + PyBytes_GET_SIZE(a[3]));
            return wrap_action(cls, std::move(action));
        }
        // The direct encoder takes the raw texts because it parses the names itself and returns
        // false, raising nothing, on a bad name; the name errors are then raised below.
        if (action_data_direct(state, account_text, name_text, a[3], action))
            return wrap_action(cls, std::move(action));
        // Fallback: data goes through JSON and the registry's ABI via Action::with_data.
        Json args_json;
        if (!py_to_json_or_raise(state, a[3], args_json)) return nullptr;
        // Names are parsed after the data conversion, so a data value that cannot become JSON is
        // reported before an invalid name.
        if (!name_arg(a[0], "account", action.account) || !name_arg(a[1], "name", action.name))
            return nullptr;
        abi::FieldPath path;
        // path receives the field where encoding stopped, so the raised error's note can name that
        // field. The error is labelled with the action name text.
        auto encoded = quor::Action::with_data(std::move(action), args_json, &path);
        if (!encoded) return raise_abi_error(encoded.error(), path, "encoding", name_text);
        return wrap_action(cls, std::move(*encoded));
    });
}

// Action.from_abi(abi, account, name, authorization, data): as the
// constructor, with the arguments encoded under `abi`.
PyObject* action_from_abi(PyObject* cls_object, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static constexpr const char* names[] = {"abi", "account", "name", "authorization", "data"};
    PyObject* a[5];
    if (!bind_args("from_abi", args, nargs, kwnames, names, a)) return nullptr;
    auto* cls = reinterpret_cast<PyTypeObject*>(cls_object);
    ModuleState* state = state_of(cls, &chain_def);
    // The abi argument is checked before anything else, so a wrong type raises TypeError noted
    // with the parameter name.
    if (!PyObject_TypeCheck(a[0], state->ABI)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'ABI'", Py_TYPE(a[0])->tp_name);
        note_parameter("abi");
        return nullptr;
    }
    std::string_view account_text, name_text;
    if (!text_arg(a[1], "account", account_text) || !text_arg(a[2], "name", name_text)) return nullptr;

    return guarded(state, [&]() -> PyObject* {
        // Same order as the constructor (authorization, bytes, conversion, names), but with no
        // direct-encoding shortcut, since that shortcut only uses built-in ABIs.
        quor::Action action;
        if (!authorization_arg(state, a[3], action.authorization)) return nullptr;
        if (PyBytes_Check(a[4])) {
            if (!name_arg(a[1], "account", action.account) || !name_arg(a[2], "name", action.name))
                return nullptr;
            auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(a[4]));
            action.data.data.assign(data, data + PyBytes_GET_SIZE(a[4]));
            return wrap_action(cls, std::move(action));
        }
        Json args_json;
        if (!py_to_json_or_raise(state, a[4], args_json)) return nullptr;
        if (!name_arg(a[1], "account", action.account) || !name_arg(a[2], "name", action.name))
            return nullptr;
        // The type the ABI gives the action; an action it does not list is
        // looked up as a type of the same name, as the registry's ABIs are.
        const quor::ABI& abi = abi_value(a[0]);
        // An action listed in the ABI maps to its declared type. For an action "transfer" that the
        // ABI does not list, the type named "transfer" is tried instead.
        const std::string* listed = abi.action_type(action.name);
        std::string_view type = listed ? std::string_view(*listed) : name_text;
        abi::FieldPath path;
        auto encoded = abi.encode(type, args_json, &path);
        // The encoder's error is wrapped as an ActionError so raise_abi_error reports it like the
        // constructor's errors, labelled with the type name instead of the action name.
        if (!encoded)
            return raise_abi_error(
                quor::ActionError(quor::action_error::ABI{std::move(encoded.error())}), path,
                "encoding", type);
        action.data = std::move(*encoded);
        return wrap_action(cls, std::move(action));
    });
}

PyObject* action_account(PyObject* self, void*) {
    return utf8_str(value_of<ActionObject>(self).account.to_string());
}
PyObject* action_name(PyObject* self, void*) {
    return utf8_str(value_of<ActionObject>(self).name.to_string());
}
// Each read builds a new list of new PermissionLevel objects, so changing the list does not change
// the action.
PyObject* action_authorization(PyObject* self, void*) {
    return permission_list(chain_state(self), value_of<ActionObject>(self).authorization);
}
// After the first read, every read returns the same bytes object.
PyObject* action_data(PyObject* self, void*) {
    auto& cached = reinterpret_cast<ActionObject*>(self)->data_bytes;
    // Fast path: the cached object goes to the caller with a new reference, while the cache keeps
    // its own.
    if (PyObject* bytes = cached.load(std::memory_order_acquire)) return Py_NewRef(bytes);
    const auto& data = value_of<ActionObject>(self).data.data;
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                                static_cast<Py_ssize_t>(data.size()));
    if (!bytes) return nullptr;
    // Two threads may both make one; the first stored is kept by all.
    PyObject* expected = nullptr;
    // On success the cache keeps the reference made above and the caller gets a second one. On
    // failure, expected holds the object another thread stored, and this thread's copy is dropped.
    if (cached.compare_exchange_strong(expected, bytes, std::memory_order_acq_rel)) return Py_NewRef(bytes);
    Py_DECREF(bytes);
    return Py_NewRef(expected);
}

// Returns the decoded JSON converted to Python, or raises ValueError with the
// note naming the failing field of the arguments.
template <class Decode>
PyObject* decoded_to_python(PyObject* self, Decode&& decode) {
    // self must be an Action: the error label reads its name.
    return guarded(chain_state(self), [&]() -> PyObject* {
        abi::FieldPath path;
        auto json = decode(&path);
        if (!json)
            return raise_abi_error(json.error(), path, "decoding",
                                   value_of<ActionObject>(self).name.to_string());
        return json_to_py(*json);
    });
}

// Decodes through the core to_json of the whole action, with failures reported by
// decoded_to_python.
PyObject* action_decoded(PyObject* self, PyObject*) {
    return decoded_to_python(
        self, [&](abi::FieldPath* path) { return value_of<ActionObject>(self).to_json(path); });
}
// First tries a direct decode into Python objects under the built-in ABI's plan. If there is no
// ABI, no plan, or the direct decode returns null, the general JSON decoder runs.
PyObject* action_decode_data(PyObject* self, PyObject*) {
    const auto& action = value_of<ActionObject>(self);
    return guarded(chain_state(self), [&]() -> PyObject* {
        if (const quor::ABI* abi = quor::find_builtin_abi(action.account))
            if (const quor::abi::TypePlan* plan = abi->data().find_plan(action.name))
                if (PyObject* decoded = decode_direct(*plan, action.data.data)) return decoded;
        return decoded_to_python(self, [&](abi::FieldPath* path) { return action.decode_data(path); });
    });
}
PyObject* action_decode_data_with_abi(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
    static constexpr const char* names[] = {"abi"};
    PyObject* abi;
    if (!bind_args("decode_data_with_abi", args, nargs, kwnames, names, &abi)) return nullptr;
    ModuleState* state = chain_state(self);
    // The type is checked on every call. The compiled ABI is then used by reference for the length
    // of the decode.
    if (!PyObject_TypeCheck(abi, state->ABI)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'ABI'", Py_TYPE(abi)->tp_name);
        note_parameter("abi");
        return nullptr;
    }
    const quor::ABI& compiled = abi_value(abi);
    return decoded_to_python(self, [&](abi::FieldPath* path) {
        return value_of<ActionObject>(self).decode_data_with_abi(compiled, path);
    });
}
// Returns the plain JSON form; action_equals uses the same form for a dict whose "data" is a str.
PyObject* action_to_dict(PyObject* self, PyObject*) {
    return guarded(chain_state(self),
                   [&] { return json_to_py(value_of<ActionObject>(self).to_plain_json()); });
}
// Serialisation runs under guarded, so a C++ failure becomes a Python exception.
PyObject* action_bytes(PyObject* self, PyObject*) {
    return guarded(chain_state(self), [&] {
        ByteStream s;
        value_of<ActionObject>(self).to_bin(s);
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(s.data().data()),
                                         static_cast<Py_ssize_t>(s.data().size()));
    });
}
// The data is printed as "(...)" and never decoded, so the repr does not depend on any ABI.
PyObject* action_repr(PyObject* self) {
    const auto& a = value_of<ActionObject>(self);
    return utf8_str(std::format("<quor.Action: {}::{}(...) {}>", a.account.to_string(),
                                a.name.to_string(), authorization_debug_string(a.authorization)));
}

// Compares `dict` with the Python form of `json`.
int dict_equals_json(PyObject* dict, JsonView json) {
    // json is converted back to Python and compared with ==, so the result follows Python dict
    // equality; for example, key order does not matter.
    PyObject* mine = json_to_py(json);
    if (!mine) return -1;
    int eq = PyObject_RichCompareBool(mine, dict, Py_EQ);
    Py_DECREF(mine);
    return eq;
}

// A dict holding "data" is compared by form: str data against the to_dict() form, other data
// against the decoded form.
int action_equals(PyObject* self, PyObject* other) {
    const auto& action = value_of<ActionObject>(self);
    if (PyDict_Check(other)) {
        PyObject* data = nullptr;
        if (PyDict_GetItemStringRef(other, "data", &data) < 0) return -1;
        if (data) {
            // Only the type of data matters here, so its reference is released at once.
            bool hex = PyUnicode_Check(data);
            Py_DECREF(data);
            int eq = 0;
            if (hex) {
                eq = dict_equals_json(other, action.to_plain_json());
            } else if (auto decoded = action.to_json()) {
                eq = dict_equals_json(other, *decoded);
            }
            // A result of 1, or -1 for an error, is final. A 0 falls through to the same-type
            // check, which a dict never passes, so it ends as unequal.
            if (eq != 0) return eq;
        }
        // A dict without "data" cannot be compared: it is not equal.
    }
    // Two Action objects compare by the core equality operator.
    if (Py_IS_TYPE(other, Py_TYPE(self))) return action == value_of<ActionObject>(other);
    return 0;
}

// action_equals can throw from the core conversions. Those C++ exceptions are turned into Python
// errors here instead of crossing the C API boundary.
PyObject* action_richcompare(PyObject* self, PyObject* other, int op) {
    PyObject* result = nullptr;
    try {
        result = rich_compare(self, other, op, action_equals);
    } catch (const quor::Abort& e) {
        return raise_internal(chain_state(self), e.what());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return result;
}

// All four fields have null setters, so each is read-only.
PyGetSetDef action_getset[] = {
    {"account", action_account, nullptr, doc::kActionAccount, nullptr},
    {"name", action_name, nullptr, doc::kActionName, nullptr},
    {"authorization", action_authorization, nullptr, doc::kActionAuthorization, nullptr},
    {"data", action_data, nullptr, doc::kActionData, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Rebuilt from raw bytes, so unpickling needs no ABI; the authorization
// travels as (actor, permission) pairs.
PyObject* action_reduce(PyObject* self, PyObject*) {
    // Pickles as Action(account, name, [(actor, permission), ...], data_bytes). The constructor's
    // bytes branch and the tuple form of authorization rebuild it.
    return guarded(chain_state(self), [&] {
        const auto& levels = value_of<ActionObject>(self).authorization;
        // Plain tuples stand in for PermissionLevel objects; authorization_arg accepts them as
        // list items.
        PyObject* authorization = list_of(levels, [](const quor::PermissionLevel& level) {
            return Py_BuildValue("(NN)", utf8_str(level.actor.to_string()),
                                 utf8_str(level.permission.to_string()));
        });
        return reduce_to_constructor(
            self, Py_BuildValue("(NNNN)", action_account(self, nullptr), action_name(self, nullptr),
                                authorization, action_data(self, nullptr)));
    });
}

// from_abi is flagged METH_CLASS, so its first argument is the class, which it uses to find the
// module state and to build the result.
PyMethodDef action_methods[] = {
    {"from_abi", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(action_from_abi)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_abi($cls, abi, account, name, authorization, data)\n--\n\n"
     "Return an action whose arguments are encoded under abi.\n\n"
     "As Action(account, name, authorization, data), but a data value other\n"
     "than bytes is encoded under the type abi gives the action (or the type\n"
     "named like the action when abi lists no such action) instead of the\n"
     "registry's ABI. Raises TypeError when abi is not an ABI, and ValueError\n"
     "\"ABI error: ...\" when the arguments do not fit, with the note\n"
     "\"while encoding TYPE.field...\" naming the failing field."},

    {"__reduce__", action_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the action's fields, for pickle.\n\n"
     "The fields are the account, name, authorization and raw data, so\n"
     "unpickling needs no ABI."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {"decoded", action_decoded, METH_NOARGS, doc::kActionDecoded},
    {"decode_data", action_decode_data, METH_NOARGS, doc::kActionDecodeData},
    {"decode_data_with_abi",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(action_decode_data_with_abi)),
     METH_FASTCALL | METH_KEYWORDS, doc::kActionDecodeDataWithAbi},
    {"to_dict", action_to_dict, METH_NOARGS, doc::kActionToDict},
    {"__bytes__", action_bytes, METH_NOARGS, doc::kActionBytes},
    {nullptr, nullptr, 0, nullptr},
};

// There is no Py_tp_str slot, so str() of an action falls back to this repr.
PyType_Slot action_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kAction)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(action_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_action)},
    {Py_tp_repr, reinterpret_cast<void*>(action_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(action_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_getset, action_getset},
    {Py_tp_methods, action_methods},
    {0, nullptr},
};

PyType_Spec action_spec = {
    "quor.chain.Action", sizeof(ActionObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    action_slots,
};

// ---------------------------------------------------------------- push_action

PyObject* push_action_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
    // All six parameters are required. client must be an APIClient and signing_key a PrivateKey.
    static constexpr const char* names[] = {"client", "actor", "signing_key", "contract", "action", "args"};
    PyObject* a[6];
    if (!bind_args("push_action", args, nargs, kwnames, names, a)) return nullptr;
    // As a module function, it gets the module bound by PyCMethod_New in exec_chain, and takes the
    // state from it.
    ModuleState* state = module_state(module);
    if (!PyObject_TypeCheck(a[0], state->APIClient)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'APIClient'", Py_TYPE(a[0])->tp_name);
        note_parameter("client");
        return nullptr;
    }
    if (!PyObject_TypeCheck(a[2], state->PrivateKey)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'PrivateKey'", Py_TYPE(a[2])->tp_name);
        note_parameter("signing_key");
        return nullptr;
    }
    // The three texts are only type-checked here; they are parsed as names later, after args has
    // been converted.
    std::string_view unused;
    if (!text_arg(a[1], "actor", unused) || !text_arg(a[3], "contract", unused) ||
        !text_arg(a[4], "action", unused))
        return nullptr;
    return guarded(state, [&]() -> PyObject* {
        Json args_json;
        // args is converted first, so a bad args value is reported before an invalid name.
        if (!py_to_json_or_raise(state, a[5], args_json)) return nullptr;
        quor::Name actor, contract, action;
        if (!name_arg(a[1], "actor", actor) || !name_arg(a[3], "contract", contract) ||
            !name_arg(a[4], "action", action))
            return nullptr;
        // Holds a shared owner of the core client for the length of the push.
        auto client = api_client_value(a[0]);
        const quor::PrivateKey& key = private_key_value(a[2]);
        // The push runs inside without_interpreter and uses only the C++ values gathered above.
        auto pushed = without_interpreter([&] {
            return quor::push_action(client, actor, key, contract, action, args_json);
        });
        // Failure becomes ValueError; on success the node's result is dropped and None is
        // returned.
        if (!pushed) return raise_error(PyExc_ValueError, pushed.error());
        Py_RETURN_NONE;
    });
}

// ---------------------------------------------------------------- Transaction

PyObject* action_list(ModuleState* state, const std::vector<quor::Action>& actions) {
    return list_of(actions, [&](const auto& action) { return new_action(state, action); });
}

// Runs `read` with shared access to the transaction.
template <class Read>
PyObject* read_transaction(PyObject* self, Read&& read) {
    // The borrow guard lives until the function returns, covering both the read and the conversion
    // of its result.
    auto* object = reinterpret_cast<TransactionObject*>(self);
    auto guard = borrow_or_raise(object->flag);
    // When the borrow cannot be taken, the helper's exception is left set and null is returned.
    if (!guard) return nullptr;
    return guarded(chain_state(self), [&] { return read(object->value); });
}

PyObject* transaction_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                                 PyObject* kwnames) {
    // Takes one argument, tx, which is converted to JSON and parsed by Transaction::from_json.
    static constexpr const char* names[] = {"tx"};
    PyObject* tx;
    if (!bind_args("Transaction", args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &tx))
        return nullptr;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    ModuleState* state = state_of(cls, &chain_def);
    return guarded(state, [&]() -> PyObject* {
        Json json;
        if (!py_to_json_or_raise(state, tx, json)) return nullptr;
        auto transaction = quor::Transaction::from_json(json);
        if (!transaction) return raise_error(PyExc_ValueError, transaction.error());
        // The object is allocated only after parsing succeeded, so a bad tx leaves nothing to
        // clean up.
        auto* self = PyObject_New(TransactionObject, cls);
        if (!self) return nullptr;
        // flag is built before value, and transaction_dealloc destroys them in reverse order.
        new (&self->flag) BorrowFlag();
        new (&self->value) quor::Transaction(std::move(*transaction));
        return reinterpret_cast<PyObject*>(self);
    });
}

// Unlike dealloc_value, two C++ members need their destructors run.
void transaction_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto* object = reinterpret_cast<TransactionObject*>(self);
    object->value.~Transaction();
    object->flag.~BorrowFlag();
    PyObject_Free(self);
    // The instance's reference to its heap type is released last, after the instance memory is
    // freed.
    Py_DECREF(type);
}

// Expiration comes back as the module's time point object, built from the stored value.
PyObject* transaction_expiration(PyObject* self, void*) {
    return read_transaction(self, [&](const quor::Transaction& tx) {
        return make_time_point_sec(chain_state(self), tx.expiration);
    });
}

// Member is a pointer to a numeric field. For example,
// transaction_number<&quor::Transaction::delay_sec> reads tx.delay_sec and returns it as a Python
// int through unsigned long long.
template <auto Member>
PyObject* transaction_number(PyObject* self, void*) {
    return read_transaction(self, [](const quor::Transaction& tx) {
        return PyLong_FromUnsignedLongLong(tx.*Member);
    });
}

// Each read copies the actions into new Action objects.
PyObject* transaction_actions(PyObject* self, void*) {
    return read_transaction(self, [&](const quor::Transaction& tx) {
        return action_list(chain_state(self), tx.actions);
    });
}
PyObject* transaction_context_free_actions(PyObject* self, void*) {
    return read_transaction(self, [&](const quor::Transaction& tx) {
        return action_list(chain_state(self), tx.context_free_actions);
    });
}

// A list of (type, data) tuples, data as bytes or as hex text.
PyObject* extension_list(const std::vector<quor::Extension>& extensions, bool hex) {
    // With hex true, each item is (type, hex text), as to_dict uses; with hex false it is (type,
    // bytes), as the getter uses.
    return list_of(extensions, [&](const quor::Extension& extension) {
        const auto& [type, data] = extension;
        // type is cast to int to match the "i" format.
        return hex ? Py_BuildValue("(is)", static_cast<int>(type), data.to_hex().c_str())
                   // (An empty vector's data() may be null, which "y#" makes None.)
                   : Py_BuildValue("(iy#)", static_cast<int>(type),
                                   data.empty() ? "" : reinterpret_cast<const char*>(data.data.data()),
                                   static_cast<Py_ssize_t>(data.size()));
    });
}

PyObject* transaction_extensions(PyObject* self, void*) {
    return read_transaction(self, [](const quor::Transaction& tx) {
        return extension_list(tx.transaction_extensions, false);
    });
}

// link(client) needs an APIClient and holds the transaction exclusively for the whole call.
PyObject* transaction_link(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"client"};
    PyObject* client;
    if (!bind_args("link", args, nargs, kwnames, names, &client)) return nullptr;
    ModuleState* state = chain_state(self);
    if (!PyObject_TypeCheck(client, state->APIClient)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'APIClient'", Py_TYPE(client)->tp_name);
        note_parameter("client");
        return nullptr;
    }
    auto* object = reinterpret_cast<TransactionObject*>(self);
    // Linking replaces fields: nobody else may use the object meanwhile. The
    // exclusive borrow is what keeps other threads out while the interpreter
    // is released for the request.
    auto guard = borrow_or_raise(object->flag, true);
    if (!guard) return nullptr;
    return guarded(state, [&]() -> PyObject* {
        auto shared_client = api_client_value(client);
        // link runs without the interpreter while the exclusive borrow stays held.
        auto linked = without_interpreter([&] { return object->value.link(shared_client); });
        // Failure raises RuntimeError with the core message; link_with's docstring notes that such
        // failures can leave partial updates.
        if (!linked) return raise_error(PyExc_RuntimeError, linked.error());
        Py_RETURN_NONE;
    });
}

// link_with(info, client=None): links with a get_info reply given as a dict.
PyObject* transaction_link_with(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    static constexpr const char* names[] = {"info", "client"};
    PyObject* a[2];
    if (!bind_args("link_with", args, nargs, kwnames, names, a, 1)) return nullptr;
    ModuleState* state = chain_state(self);
    // info must be a dict; PyDict_Check also accepts dict subclasses.
    if (!PyDict_Check(a[0])) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'dict'", Py_TYPE(a[0])->tp_name);
        note_parameter("info");
        return nullptr;
    }
    // An explicit None means no client, so handle stays empty and the transaction is linked
    // without one.
    PyObject* client = a[1] == Py_None ? nullptr : a[1];
    if (client && !PyObject_TypeCheck(client, state->APIClient)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'APIClient'", Py_TYPE(client)->tp_name);
        note_parameter("client");
        return nullptr;
    }
    auto* object = reinterpret_cast<TransactionObject*>(self);
    return guarded(state, [&]() -> PyObject* {
        // Converted before the object is borrowed: the conversion runs Python code.
        Json info;
        if (!py_to_json_or_raise(state, a[0], info)) return nullptr;
        std::shared_ptr<const quor::APIClient> handle;
        if (client) handle = api_client_value(client);
        // The exclusive borrow is taken only now, after the conversion and the client lookup.
        auto guard = borrow_or_raise(object->flag, true);
        if (!guard) return nullptr;
        // Unlike link, this call stays in the interpreter: it takes the reply from info rather
        // than from a node.
        auto linked = object->value.link_with(info, std::move(handle));
        if (!linked) return raise_error(PyExc_RuntimeError, linked.error());
        Py_RETURN_NONE;
    });
}

// The digest is computed under a shared borrow; a core error, such as an unlinked transaction,
// becomes ValueError.
PyObject* transaction_digest(PyObject* self, PyObject*) {
    return read_transaction(self, [](const quor::Transaction& tx) -> PyObject* {
        auto digest = tx.signing_digest();
        if (!digest) return raise_error(PyExc_ValueError, digest.error());
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(digest->data()),
                                         static_cast<Py_ssize_t>(digest->size()));
    });
}

// The transaction id as lowercase hexadecimal text.
PyObject* id_text(const quor::Transaction& tx) {
    // The core id is rendered as lowercase hexadecimal text.
    auto id = tx.id();
    return utf8_str(to_hex(id));
}

// id is a getter that reads under the shared borrow, like the other fields.
PyObject* transaction_id(PyObject* self, void*) { return read_transaction(self, id_text); }

// sign(key) reads the transaction as const under a shared borrow, so the source is unchanged and
// the signature goes into a new SignedTransaction.
PyObject* transaction_sign(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"key"};
    PyObject* key;
    if (!bind_args("sign", args, nargs, kwnames, names, &key)) return nullptr;
    ModuleState* state = chain_state(self);
    // The key type is checked before the borrow, so a wrong type never touches the transaction.
    if (!PyObject_TypeCheck(key, state->PrivateKey)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'PrivateKey'", Py_TYPE(key)->tp_name);
        note_parameter("key");
        return nullptr;
    }
    return read_transaction(self, [&](const quor::Transaction& tx) -> PyObject* {
        auto signed_tx = tx.sign(private_key_value(key));
        if (!signed_tx) return raise_error(PyExc_ValueError, signed_tx.error());
        // Built with the module state's SignedTransaction class; this is the only place in the
        // file that creates one.
        return wrap<SignedTransactionObject>(state->SignedTransaction, std::move(*signed_tx));
    });
}

PyObject* transaction_to_dict(PyObject* self, PyObject*) {
    return read_transaction(self, [](const quor::Transaction& tx) -> PyObject* {
        PyObject* dict = json_to_py(tx.to_json());
        if (!dict) return nullptr;
        // Removed, then added again in the Python form of the extensions.
        if (PyDict_PopString(dict, "transaction_extensions", nullptr) < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
        // The hex form keeps to_dict() text-only for extensions, unlike the getter's bytes.
        PyObject* extensions = extension_list(tx.transaction_extensions, true);
        // SetItemString does not steal the reference, so extensions is released on both the
        // failure and the success path.
        if (!extensions || PyDict_SetItemString(dict, "transaction_extensions", extensions) < 0) {
            Py_XDECREF(extensions);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(extensions);
        return dict;
    });
}

// The nine fields as to_dict() gives them; the chain id and client of a
// linked transaction stay behind.
PyObject* transaction_reduce(PyObject* self, PyObject*) {
    // Pickles as Transaction(to_dict()), so the dict form must stay one that the constructor's
    // from_json parses.
    return reduce_to_constructor(self, Py_BuildValue("(N)", transaction_to_dict(self, nullptr)));
}

// A new object with the same fields, linked to the same client when `self`
// is linked: the client is shared in any case, never copied.
PyObject* transaction_copy(PyObject* self, PyObject*) {
    // The copy is taken under a shared borrow, so no link can replace fields in the middle of
    // copying.
    return read_transaction(self, [&](const quor::Transaction& tx) -> PyObject* {
        PyTypeObject* cls = Py_TYPE(self);
        auto* copy = PyObject_New(TransactionObject, cls);
        if (!copy) return nullptr;
        // The copy's flag starts fresh: the new object is not borrowed, whatever the state of
        // self.
        new (&copy->flag) BorrowFlag();
        try {
            new (&copy->value) quor::Transaction(tx);
        } catch (const std::bad_alloc&) {
            // Cleanup mirrors transaction_dealloc for an object whose value was never built.
            copy->flag.~BorrowFlag();
            PyObject_Free(copy);
            Py_DECREF(cls);
            return PyErr_NoMemory();
        }
        return reinterpret_cast<PyObject*>(copy);
    });
}

// The memo argument is unused; the result is the same as __copy__, with the client shared.
PyObject* transaction_deepcopy(PyObject* self, PyObject*) { return transaction_copy(self, nullptr); }

// Returns the core packed form of the transaction as bytes, under the shared borrow.
PyObject* transaction_bytes(PyObject* self, PyObject*) {
    return read_transaction(self, [](const quor::Transaction& tx) {
        auto packed = tx.packed();
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(packed.data()),
                                         static_cast<Py_ssize_t>(packed.size()));
    });
}

// Joins each action's debug_string with ", " inside brackets, giving "<quor.Transaction: [a, b]>"
// for two actions.
PyObject* transaction_repr(PyObject* self) {
    return read_transaction(self, [](const quor::Transaction& tx) {
        std::string list = "[";
        for (std::size_t i = 0; i < tx.actions.size(); ++i) {
            if (i) list += ", ";
            list += tx.actions[i].debug_string();
        }
        list += "]";
        return utf8_str(std::format("<quor.Transaction: {}>", list));
    });
}

// Every field has a null setter, and every getter reads under the shared borrow.
PyGetSetDef transaction_getset[] = {
    {"expiration", transaction_expiration, nullptr, doc::kTransactionExpiration, nullptr},
    {"ref_block_num", transaction_number<&quor::Transaction::ref_block_num>, nullptr, doc::kTransactionRefBlockNum, nullptr},
    {"ref_block_prefix", transaction_number<&quor::Transaction::ref_block_prefix>, nullptr, doc::kTransactionRefBlockPrefix, nullptr},
    {"max_net_usage_words", transaction_number<&quor::Transaction::max_net_usage_words>, nullptr,
     doc::kTransactionMaxNetUsageWords, nullptr},
    {"max_cpu_usage_ms", transaction_number<&quor::Transaction::max_cpu_usage_ms>, nullptr,
     doc::kTransactionMaxCpuUsageMs, nullptr},
    {"delay_sec", transaction_number<&quor::Transaction::delay_sec>, nullptr, doc::kTransactionDelaySec, nullptr},
    {"actions", transaction_actions, nullptr, doc::kTransactionActions, nullptr},
    {"context_free_actions", transaction_context_free_actions, nullptr, doc::kTransactionContextFreeActions,
     nullptr},
    {"transaction_extensions", transaction_extensions, nullptr, doc::kTransactionExtensions, nullptr},
    {"id", transaction_id, nullptr,
     "The transaction id: lowercase hexadecimal SHA-256 of the packed transaction.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef transaction_methods[] = {
    {"link", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(transaction_link)),
     METH_FASTCALL | METH_KEYWORDS, doc::kTransactionLink},
    {"link_with", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(transaction_link_with)),
     METH_FASTCALL | METH_KEYWORDS,
     "link_with($self, info, client=None)\n--\n\n"
     "Link with a get_info reply, without asking a node.\n\n"
     "info is a dict holding the reply's \"chain_id\", \"last_irreversible_block_id\"\n"
     "and \"head_block_time\"; client is the APIClient a later send posts to, or\n"
     "None (send then fails as unlinked). Checks, messages and partial updates\n"
     "are those of link; a failure raises RuntimeError."},
    {"sign", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(transaction_sign)),
     METH_FASTCALL | METH_KEYWORDS, doc::kTransactionSign},
    {"digest", transaction_digest, METH_NOARGS,
     "digest($self)\n--\n\n"
     "Return the 32-byte signing digest of a linked transaction, the one sign signs.\n\n"
     "Raise ValueError when the transaction is not linked."},
    {"to_dict", transaction_to_dict, METH_NOARGS, doc::kTransactionToDict},
    {"__bytes__", transaction_bytes, METH_NOARGS, doc::kTransactionBytes},
    {"__reduce__", transaction_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and to_dict(), for pickle.\n\n"
     "Only the transaction's own fields travel: a linked transaction comes back\n"
     "unlinked (no chain id, no client) and must be linked again before signing."},
    {"__copy__", transaction_copy, METH_NOARGS,
     "__copy__($self)\n--\n\nReturn a new transaction with the same fields.\n\n"
     "A linked transaction's copy stays linked to the same client."},
    {"__deepcopy__", transaction_deepcopy, METH_O,
     "__deepcopy__($self, memo, /)\n--\n\nReturn a new transaction with the same fields.\n\n"
     "As __copy__: the fields are values and the client is shared, never copied."},
    {nullptr, nullptr, 0, nullptr},
};

// No richcompare or hash slot is set, so transactions compare and hash by identity.
PyType_Slot transaction_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kTransaction)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(transaction_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(transaction_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(transaction_repr)},
    {Py_tp_getset, transaction_getset},
    {Py_tp_methods, transaction_methods},
    {0, nullptr},
};

PyType_Spec transaction_spec = {
    "quor.chain.Transaction", sizeof(TransactionObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, transaction_slots,
};

// ---------------------------------------------------------------- SignedTransaction

PyObject* signed_send(PyObject* self, PyObject*) {
    // send runs without the interpreter. The node's JSON reply comes back as Python objects, and a
    // failure raises RuntimeError.
    return guarded(chain_state(self), [&]() -> PyObject* {
        const quor::SignedTransaction& signed_tx = value_of<SignedTransactionObject>(self);
        auto reply = without_interpreter([&] { return signed_tx.send(); });
        if (!reply) return raise_error(PyExc_RuntimeError, reply.error());
        return json_to_py(*reply);
    });
}

PyObject* signed_to_dict(PyObject* self, PyObject*) {
    return guarded(chain_state(self),
                   [&] { return json_to_py(value_of<SignedTransactionObject>(self).to_json()); });
}

// Built under guarded because debug_string and std::format may throw.
PyObject* signed_repr(PyObject* self) {
    return guarded(chain_state(self), [&] {
        return utf8_str(std::format("<quor.SignedTransaction: {}>",
                                    value_of<SignedTransactionObject>(self).tx.debug_string()));
    });
}

// Reads the id of the inner transaction, giving the same hex text as Transaction.id.
PyObject* signed_id(PyObject* self, void*) {
    return guarded(chain_state(self), [&] { return id_text(value_of<SignedTransactionObject>(self).tx); });
}

PyGetSetDef signed_getset[] = {
    {"id", signed_id, nullptr,
     "The transaction id: lowercase hexadecimal SHA-256 of the packed transaction.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef signed_methods[] = {
    {"send", signed_send, METH_NOARGS, doc::kSignedTransactionSend},
    {"to_dict", signed_to_dict, METH_NOARGS, doc::kSignedTransactionToDict},
    {nullptr, nullptr, 0, nullptr},
};

// There is no constructor or vectorcall slot; with DISALLOW_INSTANTIATION below, Python code
// cannot call the class.
PyType_Slot signed_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kSignedTransaction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<SignedTransactionObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(signed_repr)},
    {Py_tp_getset, signed_getset},
    {Py_tp_methods, signed_methods},
    {0, nullptr},
};

PyType_Spec signed_spec = {
    "quor.chain.SignedTransaction", sizeof(SignedTransactionObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, signed_slots,
};

// A fast-call function with keywords; exec_chain binds it to the module, so it receives the module
// as its first argument.
PyMethodDef push_action_def = {
    "push_action", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(push_action_function)),
    METH_FASTCALL | METH_KEYWORDS,
    doc::kPushAction,
};

}  // namespace

// Adds the four classes and push_action to the module and records each class in the module state
// for later type checks and construction. Returns -1 at the first failure.
int exec_chain(PyObject* module) {
    ModuleState* state = module_state(module);
    // Each class is stored in the state as soon as it is added, so later code can find it there.
    if (!(state->PermissionLevel = add_class(module, &permission_level_spec))) return -1;
    if (!(state->Action = add_class(module, &action_spec))) return -1;
    // The function reports the dotted module name, as the classes beside it do.
    PyObject* module_name = PyUnicode_FromString("quor.chain");
    if (!module_name) return -1;
    // PyCMethod_New keeps its own reference to module_name, so the local reference is dropped at
    // once.
    PyObject* push = PyCMethod_New(&push_action_def, module, module_name, nullptr);
    Py_DECREF(module_name);
    if (add_name(module, "push_action", push) < 0) return -1;
    if (!(state->Transaction = add_class(module, &transaction_spec))) return -1;
    // SignedTransaction is registered last; sign finds it in the state when it builds its result.
    if (!(state->SignedTransaction = add_class(module, &signed_spec))) return -1;
    return 0;
}

}  // namespace quor::py
