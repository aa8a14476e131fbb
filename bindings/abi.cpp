// quor.abi: ABI
#include "abi.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "abi/field_path.hpp"
#include "pyabi_direct.hpp"
#include "pyjson.hpp"

#include "docstrings.hpp"

namespace quor::py {

namespace {

// A Python object whose compiled ABI lives inline in its own allocation rather than behind a
// pointer. Only new_abi_object constructs it, and only abi_dealloc destroys it.
struct ABIObject {
    PyObject_HEAD
    // The document's JSON text (an exact str), for pickling.
    PyObject* text;
    // Raw, suitably aligned bytes for one quor::ABI. new_abi_object builds the ABI here with
    // placement new, so it shares the PyObject's allocation and its lifetime.
    alignas(quor::ABI) unsigned char storage[sizeof(quor::ABI)];

    // std::launder is needed because the ABI was created by placement new inside a byte array. The
    // cast alone would not yield a usable pointer to it. This is only valid once new_abi_object
    // has constructed the value.
    quor::ABI& abi() noexcept { return *std::launder(reinterpret_cast<quor::ABI*>(storage)); }
};

ABIObject* as_abi(PyObject* self) noexcept { return reinterpret_cast<ABIObject*>(self); }

ModuleState* abi_state(PyObject* self) { return state_of(Py_TYPE(self), &abi_def); }

// The constructor path for ABI(abi_definition). It compiles the JSON text first, so an invalid
// document raises ValueError with the compiler's message and no object is allocated.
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
        // A str subclass is kept as a plain str.
        PyObject* kept = PyUnicode_CheckExact(arg) ? Py_NewRef(arg) : utf8_str(text);
        if (!kept) return nullptr;
        // new_abi_object steals kept and releases it itself if allocation fails, so this call
        // needs no decref on any path.
        return new_abi_object(tp, std::move(*abi), kept);
    });
}

// Tears the object down in reverse order of construction: the inline ABI is destroyed in place,
// then the text reference is dropped, then the memory is freed.
void abi_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    as_abi(self)->abi().~ABI();
    Py_XDECREF(as_abi(self)->text);
    PyObject_Free(self);
    // Instances of a heap type own a reference to their type, so it is dropped only after the
    // memory is freed.
    Py_DECREF(type);
}

PyObject* abi_repr(PyObject* self) {
    auto* state = abi_state(self);
    return guarded(state, [&] {
        return utf8_str("<quor.api.ABI: " + as_abi(self)->abi().debug_string() + ">");
    });
}

// Reads the bytes-like argument `obj` into `view`; raises TypeError with the
// parameter note otherwise.
bool buffer_arg(PyObject* obj, const char* param, Py_buffer& view) {
    // PyBUF_SIMPLE asks for contiguous bytes. On success the caller owns the view and must call
    // PyBuffer_Release exactly once.
    if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) == 0) return true;
    note_parameter(param);
    return false;
}

// The span borrows the buffer's memory, so it is valid only until the view is released.
std::span<const std::uint8_t> bytes_of(const Py_buffer& view) noexcept {
    return {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
}

// Copies the encoded bytes into a new Python bytes object; the Bytes value itself is left
// untouched.
PyObject* bytes_object(const quor::Bytes& bytes) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data.data()),
                                     static_cast<Py_ssize_t>(bytes.data.size()));
}

PyObject* abi_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"type", "value"};
    PyObject* a[2];
    if (!bind_args("encode", args, nargs, kwnames, names, a)) return nullptr;
    std::string_view type;
    if (!text_arg(a[0], "type", type)) return nullptr;
    ModuleState* state = abi_state(self);
    return guarded(state, [&]() -> PyObject* {
        const quor::ABI& abi = as_abi(self)->abi();
        // Fast path: the Python value is encoded straight into a byte stream without building a
        // Json tree. When encode_direct returns false, the code falls through to the general path
        // below.
        if (ByteStream out; encode_direct(state, abi, type, a[1], out))
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data().data()),
                                             static_cast<Py_ssize_t>(out.data().size()));
        Json value;
        // General path: the value is converted to Json and encoded by the compiled ABI.
        if (!py_to_json_or_raise(state, a[1], value)) return nullptr;
        abi::FieldPath path;
        // On failure path names the failing field, and raise_abi_error turns it into the "while
        // encoding ..." note.
        auto encoded = abi.encode(type, value, &path);
        if (!encoded) return raise_abi_error(encoded.error(), path, "encoding", type);
        return bytes_object(*encoded);
    });
}

PyObject* abi_decode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"type", "data"};
    PyObject* a[2];
    if (!bind_args("decode", args, nargs, kwnames, names, a)) return nullptr;
    std::string_view type;
    if (!text_arg(a[0], "type", type)) return nullptr;
    Py_buffer view;
    if (!buffer_arg(a[1], "data", view)) return nullptr;
    // The buffer stays held across both decoders because each span points into it. It is released
    // only after guarded returns, whatever the outcome.
    PyObject* result = guarded(abi_state(self), [&]() -> PyObject* {
        const quor::ABI& abi = as_abi(self)->abi();
        // Straight to Python objects when the value takes the whole input;
        // bytes left over are reported by the usual way.
        std::size_t consumed = 0;
        // Example: for 10 bytes of data where decode_direct consumes 8, the direct result is
        // dropped and abi.decode runs on the same 10 bytes. That pass raises the error that
        // reports the leftover bytes.
        if (PyObject* direct = decode_direct(abi, type, bytes_of(view), &consumed)) {
            if (consumed == static_cast<std::size_t>(view.len)) return direct;
            Py_DECREF(direct);
        }
        abi::FieldPath path;
        auto value = abi.decode(type, bytes_of(view), &path);
        if (!value) return raise_abi_error(value.error(), path, "decoding", type);
        return json_to_py(*value);
    });
    PyBuffer_Release(&view);
    return result;
}

// The inputs of decode_many, held while the interpreter is released:
// read-only buffers are borrowed, writable ones copied (another thread could
// change them meanwhile).
class HeldInputs {
public:
    HeldInputs() = default;
    HeldInputs(const HeldInputs&) = delete;
    HeldInputs& operator=(const HeldInputs&) = delete;
    // Releases only the borrowed read-only views; copied inputs own their bytes and need no
    // release.
    ~HeldInputs() {
        for (Py_buffer& view : views_) PyBuffer_Release(&view);
    }

    // Takes `obj`; raises TypeError with the parameter note if it is not
    // bytes-like.
    bool add(PyObject* obj) {
        Py_buffer view;
        if (!buffer_arg(obj, "items", view)) return false;
        // A read-only buffer cannot be changed under us, so its view is kept and its span points
        // straight into it.
        if (view.readonly) {
            spans_.push_back(bytes_of(view));
            views_.push_back(view);
        } else {
            auto bytes = bytes_of(view);
            try {
                copies_.emplace_back(bytes.begin(), bytes.end());
            } catch (...) {
                PyBuffer_Release(&view);
                throw;
            }
            PyBuffer_Release(&view);
            // The span refers to the copy's storage, which copies_ keeps alive as long as the
            // HeldInputs.
            spans_.emplace_back(copies_.back());
        }
        return true;
    }

    // With capacity reserved for n items, the push_back calls in add cannot reallocate or throw.
    // So a view that has been acquired is always recorded in views_, which lets the destructor
    // release it.
    void reserve(std::size_t n) {
        spans_.reserve(n);
        views_.reserve(n);
        // Spans point into the copies, which must not move.
        copies_.reserve(n);
    }

    [[nodiscard]] const std::vector<std::span<const std::uint8_t>>& spans() const noexcept {
        return spans_;
    }

private:
    // One span per accepted item, in the order of items; these are what the decoding loop reads.
    std::vector<std::span<const std::uint8_t>> spans_;
    // Read-only views still held; each is released once, in the destructor.
    std::vector<Py_buffer> views_;
    // Private copies of writable buffers.
    std::vector<std::vector<std::uint8_t>> copies_;
};

PyObject* abi_decode_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static constexpr const char* names[] = {"type", "items"};
    PyObject* a[2];
    if (!bind_args("decode_many", args, nargs, kwnames, names, a)) return nullptr;
    std::string_view type;
    if (!text_arg(a[0], "type", type)) return nullptr;
    // The result is a list or a tuple holding the items. It is a new reference, dropped after
    // guarded returns, and the items read from it are borrowed.
    PyObject* seq = PySequence_Fast(a[1], "items must be a sequence of bytes-like objects");
    if (!seq) {
        note_parameter("items");
        return nullptr;
    }
    PyObject* result = guarded(abi_state(self), [&]() -> PyObject* {
        const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq));
        HeldInputs inputs;
        inputs.reserve(n);
        // On the first item that is not bytes-like the lambda returns nullptr. The HeldInputs
        // destructor then releases the views taken so far.
        for (std::size_t i = 0; i < n; ++i)
            if (!inputs.add(PySequence_Fast_GET_ITEM(seq, static_cast<Py_ssize_t>(i))))
                return nullptr;

        // Work on bytes only while the interpreter is released; the compiled
        // ABI is read-only and may be used by several threads at once.
        const quor::ABI& compiled = as_abi(self)->abi();
        // These are declared before the released region because Py_BEGIN_ALLOW_THREADS opens a
        // block that the results must outlive.
        std::vector<Json> values;
        std::optional<quor::ABIError> failure;
        abi::FieldPath path;
        std::exception_ptr stopped;
        // No Python object is touched between here and Py_END_ALLOW_THREADS; the loop reads only
        // the spans and the compiled ABI.
        Py_BEGIN_ALLOW_THREADS
        try {
            values.reserve(n);
            for (auto bytes : inputs.spans()) {
                auto value = compiled.decode(type, bytes, &path);
                if (!value) {
                    // Decoding stops at the first failing item. path still holds that item's
                    // failing field, so the error matches what decode() would raise for it.
                    failure.emplace(std::move(value.error()));
                    break;
                }
                values.push_back(std::move(*value));
            }
        } catch (...) {
            // An exception must not leave the released region, because the thread state would
            // never be restored. It is captured here and rethrown after the interpreter is
            // reacquired.
            stopped = std::current_exception();
        }
        Py_END_ALLOW_THREADS
        if (stopped) std::rethrow_exception(stopped);
        // Only decoded values are converted, and only after the interpreter is held again. An
        // empty items sequence gives an empty list.
        if (failure) return raise_abi_error(*failure, path, "decoding", type);

        PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < values.size(); ++i) {
            PyObject* item = json_to_py(values[i]);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            // PyList_SET_ITEM steals item. If a later conversion fails, the decref of list
            // releases the items already placed and skips the empty slots.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    });
    // seq is released only after guarded returns, because the loop above read borrowed items from
    // it.
    Py_DECREF(seq);
    return result;
}

PyObject* abi_action_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static constexpr const char* names[] = {"name"};
    PyObject* arg;
    if (!bind_args("action_type", args, nargs, kwnames, names, &arg)) return nullptr;
    std::string_view text;
    if (!text_arg(arg, "name", text)) return nullptr;
    return guarded(abi_state(self), [&]() -> PyObject* {
        // The name is validated before any lookup, so malformed text raises ValueError rather than
        // returning None.
        auto name = quor::Name::new_(text);
        if (!name) return raise_error(PyExc_ValueError, name.error());
        const std::string* type = as_abi(self)->abi().action_type(*name);
        // A valid name that the ABI does not list yields None, not an error.
        if (!type) Py_RETURN_NONE;
        return utf8_str(*type);
    });
}

// A tuple of the texts in `names`, sorted and without repeats.
PyObject* sorted_tuple(std::vector<std::string> names) {
    // Sorting puts equal names next to each other so that std::unique can drop the repeats.
    // Example: {"b", "a", "b"} becomes ("a", "b").
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PyObject* item = utf8_str(names[i]);
        if (!item) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
    }
    return tuple;
}

template <class Map>
void add_name_keys(const Map& map, std::vector<std::string>& out) {
    // Action and table keys are name values, turned into their text form.
    for (const auto& [name, type] : map) out.push_back(name.to_string());
}

template <class Map>
void add_text_keys(const Map& map, std::vector<std::string>& out) {
    // Type keys are already strings and are copied as they are.
    for (const auto& [name, value] : map) out.push_back(name);
}

PyObject* abi_actions(PyObject* self, void*) {
    return guarded(abi_state(self), [&] {
        std::vector<std::string> names;
        add_name_keys(as_abi(self)->abi().actions(), names);
        return sorted_tuple(std::move(names));
    });
}

PyObject* abi_tables(PyObject* self, void*) {
    return guarded(abi_state(self), [&] {
        std::vector<std::string> names;
        add_name_keys(as_abi(self)->abi().tables(), names);
        return sorted_tuple(std::move(names));
    });
}

PyObject* abi_types(PyObject* self, void*) {
    return guarded(abi_state(self), [&] {
        const quor::ABI& abi = as_abi(self)->abi();
        std::vector<std::string> names;
        // Aliases, structs and variants are merged into one list. A name declared in more than one
        // of them appears once in the result.
        add_text_keys(abi.typedefs(), names);
        add_text_keys(abi.structs(), names);
        add_text_keys(abi.variants(), names);
        return sorted_tuple(std::move(names));
    });
}

PyObject* abi_reduce(PyObject* self, PyObject*) {
    // Pickling stores the class and the JSON text, so unpickling calls ABI(text) and compiles the
    // document again.
    return Py_BuildValue("O(O)", reinterpret_cast<PyObject*>(Py_TYPE(self)), as_abi(self)->text);
}

// An ABI never changes: a copy may be the object itself.
PyObject* abi_copy(PyObject* self, PyObject*) { return Py_NewRef(self); }

// Every entry has a getter and no setter, so these attributes are read-only.
PyGetSetDef abi_getset[] = {
    {"actions", abi_actions, nullptr,
     "The names of the actions the ABI declares, as a sorted tuple of str.", nullptr},
    {"tables", abi_tables, nullptr,
     "The names of the tables the ABI declares, as a sorted tuple of str.", nullptr},
    {"types", abi_types, nullptr,
     "The names of the ABI's own types (aliases, structs and variants), as a sorted tuple of "
     "str.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cast goes through a plain function pointer to bypass the signature mismatch. The
// METH_FASTCALL | METH_KEYWORDS flags tell Python the real calling convention.
#define FASTCALL_METHOD(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// __deepcopy__ shares abi_copy: under METH_O the memo arrives as the ignored second argument.
PyMethodDef abi_methods[] = {
    {"encode", FASTCALL_METHOD(abi_encode), METH_FASTCALL | METH_KEYWORDS,
     "encode($self, type, value)\n--\n\n"
     "Return the binary form of value under the ABI's type named type.\n\n"
     "type is any type name of the ABI or a built-in type, with [], [N], ? or $\n"
     "suffixes. value is converted as action arguments are. Raises ValueError\n"
     "with the encoder's message when the value does not fit the type; the\n"
     "note \"while encoding TYPE.field[i]...\" then names the failing field."},
    {"decode", FASTCALL_METHOD(abi_decode), METH_FASTCALL | METH_KEYWORDS,
     "decode($self, type, data)\n--\n\n"
     "Return the value of the ABI's type named type held by data.\n\n"
     "data is a bytes-like object and must hold exactly one value: bytes left\n"
     "after it raise ValueError \"N bytes left over after decoding TYPE\". Other\n"
     "failures raise ValueError with the decoder's message and the note\n"
     "\"while decoding TYPE.field[i]...\" naming the failing field."},
    {"decode_many", FASTCALL_METHOD(abi_decode_many), METH_FASTCALL | METH_KEYWORDS,
     "decode_many($self, type, items)\n--\n\n"
     "Return a list of the values of type held by each element of items.\n\n"
     "items is a sequence of bytes-like objects; each is decoded as decode()\n"
     "would, and the first failure raises as decode() would for that item.\n"
     "The decoding runs with the interpreter released, so several threads\n"
     "can decode at once."},
    {"action_type", FASTCALL_METHOD(abi_action_type), METH_FASTCALL | METH_KEYWORDS,
     "action_type($self, name)\n--\n\n"
     "Return the type an action takes, or None.\n\n"
     "name is the action's name. Returns None when the ABI lists no such\n"
     "action. Raises ValueError when name is no valid account name."},
    {"__reduce__", abi_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the ABI class and the document's JSON text."},
    {"__copy__", abi_copy, METH_NOARGS, "__copy__($self)\n--\n\nReturn the ABI itself."},
    {"__deepcopy__", abi_copy, METH_O, "__deepcopy__($self, memo, /)\n--\n\nReturn the ABI itself."},
    {nullptr, nullptr, 0, nullptr},
};

#undef FASTCALL_METHOD

// Construction is routed through abi_vectorcall.
PyType_Slot abi_slots[] = {
    {Py_tp_doc, const_cast<char*>(doc::kAbi)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(abi_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void*>(abi_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(abi_repr)},
    {Py_tp_getset, abi_getset},
    {Py_tp_methods, abi_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, so every instance has exactly the
// layout of ABIObject.
PyType_Spec abi_spec = {
    "quor.abi.ABI", sizeof(ABIObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    abi_slots,
};

}  // namespace

// There is no type check here; the caller must have verified that object is an ABI instance.
const quor::ABI& abi_value(PyObject* object) noexcept { return as_abi(object)->abi(); }

PyObject* new_abi_object(PyTypeObject* type, quor::ABI&& abi, PyObject* text) {
    // PyObject_New sets up only the object header; text and the inline ABI are filled in next.
    auto* self = PyObject_New(ABIObject, type);
    if (!self) {
        // text was stolen, so it is released here, where the object that would have owned it could
        // not be made.
        Py_DECREF(text);
        return nullptr;
    }
    self->text = text;
    // The ABI is moved into the inline storage; from this point abi_dealloc is responsible for
    // destroying it.
    new (self->storage) quor::ABI(std::move(abi));
    return reinterpret_cast<PyObject*>(self);
}

PyObject* raise_abi_error(const quor::Error& error, const abi::FieldPath& path,
                          std::string_view doing, std::string_view root) {
    // The ValueError is raised first. Without a field path it is returned unchanged.
    raise_error(PyExc_ValueError, error);
    if (path.empty()) return nullptr;
    PyObject* exc = PyErr_GetRaisedException();
    // Example: with doing "decoding" and root "transfer", the note reads "while decoding "
    // followed by path.text("transfer").
    PyObject* note = utf8_str(std::string("while ") + std::string(doing) + " " + path.text(root));
    PyObject* r = note ? PyObject_CallMethod(exc, "add_note", "O", note) : nullptr;
    Py_XDECREF(r);
    Py_XDECREF(note);
    // Keep the original exception, not a failure to annotate it.
    if (!r) PyErr_Clear();
    // The exception is put back whether or not add_note succeeded.
    PyErr_SetRaisedException(exc);
    return nullptr;
}

int exec_abi(PyObject* module) {
    ModuleState* state = module_state(module);
    // The class is stored in the module state, where APIClient.get_abi reads it to build ABI
    // objects.
    state->ABI = add_class(module, &abi_spec);
    return state->ABI ? 0 : -1;
}

}  // namespace quor::py
