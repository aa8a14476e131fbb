// The conversion of Python objects to JSON values and back, in an embedded
// interpreter. The input describes a Python value (a tree of None, booleans,
// integers of any size, floats, texts with lone surrogates, bytes, lists,
// tuples, dicts with any keys, sets and quor objects); the value is
// converted with the module's own conversion and given to Transaction.
// Properties: every failure is one of the documented exceptions, and a value
// made only of JSON-like parts converts back to itself (tuples as lists).
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The callables looked up once by LLVMFuzzerInitialize and called by every run: the round-trip
// conversion, quor.chain.Transaction and quor.Name.
PyObject* g_roundtrip = nullptr;
PyObject* g_transaction = nullptr;
PyObject* g_name = nullptr;

// Prints the failed property and any pending Python exception with its traceback, then aborts,
// which libFuzzer reports as a crash, keeping the input.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    if (PyErr_Occurred()) PyErr_Print();
    std::abort();
}

// Builds one Python value from the input, one byte per choice; reads past the end give 0, so every
// input builds something (an empty input gives None, since 0 % 15 picks case 0).
class Builder {
public:
    Builder(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    // Returns a new reference, or nullptr with an exception set. `plain`
    // becomes false when the value has a part that does not convert back to
    // itself; `expected` is then unset, else the value expected back.
    PyObject* value(int depth, bool& plain, PyObject*& expected) {
        expected = nullptr;
        // count_ counts values over the whole tree, so at most 200 are built, and past depth 6
        // each part is a plain None; this bounds every run.
        if (depth > 6 || ++count_ > 200) {
            plain = true;
            expected = Py_NewRef(Py_None);
            return Py_NewRef(Py_None);
        }
        // Example: a byte of 23 gives 23 % 15 = 8, a list or tuple; a remainder of 14 lands in
        // default.
        switch (byte() % 15) {
        case 0: return same(Py_NewRef(Py_None), expected);
        case 1: return same(PyBool_FromLong(byte() & 1), expected);
        // One signed byte, so -128 to 127, always within 64 bits and thus its own expected value.
        case 2: return same(PyLong_FromLong(static_cast<signed char>(byte())), expected);
        case 3: {  // an integer of up to 17 bytes, either sign
            // n runs from 0 to 17; n of 0 reads one zeroed byte, giving 0. Without an unsigned
            // flag the bytes are read as signed, so n = 1 with 0xFF gives -1.
            std::size_t n = byte() % 18;
            unsigned char buf[17] = {};
            for (std::size_t i = 0; i < n; ++i) buf[i] = byte();
            PyObject* v = PyLong_FromNativeBytes(buf, n ? n : 1, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
            if (!v) return nullptr;
            // Outside 64 bits an integer is refused; inside it comes back.
            int overflow = 0;
            (void)PyLong_AsLongLongAndOverflow(v, &overflow);
            bool fits = overflow == 0;
            // A positive overflow may still fit as unsigned: 2^63 overflows the signed range but
            // converts to unsigned, so it fits; anything below -2^63 never fits.
            if (overflow > 0) {
                unsigned long long u = PyLong_AsUnsignedLongLong(v);
                // The failed unsigned conversion leaves an exception set; clearing it keeps it
                // from reaching the next Python call.
                if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) PyErr_Clear();
                else fits = true;
            }
            if (!fits) plain = false;
            // A non-fitting integer returns without setting expected, as value() promises for
            // non-plain parts.
            return fits ? same(v, expected) : v;
        }
        case 4: {
            double d;
            unsigned char buf[8];
            // The eight bytes are taken as the double's raw bits, so NaNs and infinities occur;
            // they are not plain because JSON has no number for them.
            for (auto& b : buf) b = byte();
            std::memcpy(&d, buf, 8);
            if (!std::isfinite(d)) plain = false;
            PyObject* v = PyFloat_FromDouble(d);
            return std::isfinite(d) ? same(v, expected) : v;
        }
        case 5: case 6: {  // text, possibly with lone surrogates
            std::string raw = chunk();
            // surrogatepass lets encoded surrogates decode into lone surrogate code points; bytes
            // that are no UTF-8 at all fall back to Latin-1, which accepts any bytes.
            PyObject* v = PyUnicode_DecodeUTF8(raw.data(), static_cast<Py_ssize_t>(raw.size()), "surrogatepass");
            if (!v) {
                PyErr_Clear();
                v = PyUnicode_DecodeLatin1(raw.data(), static_cast<Py_ssize_t>(raw.size()), nullptr);
            }
            if (!v) return nullptr;
            // A text holding a lone surrogate has no UTF-8 form, so this call fails for it and the
            // text counts as not plain.
            if (!PyUnicode_AsUTF8AndSize(v, nullptr)) {
                PyErr_Clear();
                plain = false;
                return v;
            }
            return same(v, expected);
        }
        case 7: {
            std::string raw = chunk();
            // Bytes are never plain, so no expected value is made.
            plain = false;
            return PyBytes_FromStringAndSize(raw.data(), static_cast<Py_ssize_t>(raw.size()));
        }
        // The low bit of the next byte chooses a tuple (1) or a list (0).
        case 8: case 9: return sequence(depth, plain, expected, byte() & 1);
        // Three of the four values of (byte & 3) give text keys; 0 gives integer keys.
        case 10: case 11: return mapping(depth, plain, expected, (byte() & 3) != 0);
        case 12: {
            plain = false;
            PyObject* s = PySet_New(nullptr);
            if (!s) return nullptr;
            // Up to three integers from 0 to 255; equal ones collapse into one member.
            for (int i = 0, n = byte() % 4; i < n; ++i) {
                PyObject* item = PyLong_FromLong(byte());
                if (!item || PySet_Add(s, item) < 0) {
                    Py_XDECREF(item);
                    Py_DECREF(s);
                    return nullptr;
                }
                Py_DECREF(item);
            }
            return s;
        }
        case 13: {
            plain = false;
            // If this call raises, nullptr reaches LLVMFuzzerTestOneInput, which stops with
            // "cannot build the value".
            return PyObject_CallFunction(g_name, "s", "alice");
        }
        default: {  // the same list twice in one value: shared, not a cycle
            plain = false;
            PyObject* inner = PyList_New(0);
            if (!inner) return nullptr;
            PyObject* v = PyList_New(2);
            if (!v) {
                Py_DECREF(inner);
                return nullptr;
            }
            // inner is referenced twice: Py_NewRef adds a reference for slot 0, and slot 1 takes
            // over the one from PyList_New, since PyList_SET_ITEM steals.
            PyList_SET_ITEM(v, 0, Py_NewRef(inner));
            PyList_SET_ITEM(v, 1, inner);
            if (byte() & 1) {  // or a real cycle
                // Appending v to inner closes the loop v -> inner -> v; if it fails, releasing v
                // also releases inner.
                if (PyList_Append(inner, v) < 0) {
                    Py_DECREF(v);
                    return nullptr;
                }
            }
            return v;
        }
        }
    }

private:
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }

    // Up to 63 bytes, fewer when the input runs out first.
    std::string chunk() {
        std::size_t n = byte() % 64;
        std::string out;
        while (n-- > 0 && p_ < end_) out += static_cast<char>(*p_++);
        return out;
    }

    // On success expected gets its own reference to the very same object, so the caller releases
    // value and expected separately; on nullptr expected stays as it was.
    static PyObject* same(PyObject* v, PyObject*& expected) {
        if (v) expected = Py_NewRef(v);
        return v;
    }

    // The expected value is always a list, since tuples come back as lists; it is filled even for
    // non-plain items so every slot is set before it may be dropped.
    PyObject* sequence(int depth, bool& plain, PyObject*& expected, bool tuple) {
        std::size_t n = byte() % 6;
        PyObject* v = tuple ? PyTuple_New(static_cast<Py_ssize_t>(n)) : PyList_New(static_cast<Py_ssize_t>(n));
        PyObject* want = PyList_New(static_cast<Py_ssize_t>(n));
        if (!v || !want) {
            Py_XDECREF(v);
            Py_XDECREF(want);
            return nullptr;
        }
        bool all_plain = true;
        for (std::size_t i = 0; i < n; ++i) {
            bool item_plain = true;
            PyObject* item_expected;
            PyObject* item = value(depth + 1, item_plain, item_expected);
            if (!item) {
                Py_DECREF(v);
                Py_DECREF(want);
                return nullptr;
            }
            all_plain = all_plain && item_plain;
            if (tuple) PyTuple_SET_ITEM(v, i, item);
            else PyList_SET_ITEM(v, i, item);
            // PyList_SET_ITEM steals item_expected; a non-plain item, which has none, fills its
            // slot with None so the list stays complete.
            PyList_SET_ITEM(want, i, item_expected ? item_expected : Py_NewRef(Py_None));
        }
        // One non-plain item makes the whole sequence non-plain, and the expected list is
        // released.
        if (!all_plain) {
            plain = false;
            Py_DECREF(want);
        } else {
            expected = want;
        }
        return v;
    }

    PyObject* mapping(int depth, bool& plain, PyObject*& expected, bool text_keys) {
        PyObject* v = PyDict_New();
        PyObject* want = PyDict_New();
        if (!v || !want) {
            Py_XDECREF(v);
            Py_XDECREF(want);
            return nullptr;
        }
        // all_plain starts as text_keys: integer keys never convert back as they are, so a dict
        // with them is not plain even when empty.
        bool all_plain = text_keys;
        for (int i = 0, n = byte() % 5; i < n; ++i) {
            PyObject* key;
            if (text_keys) {
                std::string raw = chunk();
                // Latin-1 keys hold only code points below 256, so they always have a UTF-8 form.
                key = PyUnicode_DecodeLatin1(raw.data(), static_cast<Py_ssize_t>(raw.size()), nullptr);
            } else {
                key = PyLong_FromLong(byte());
            }
            bool item_plain = true;
            PyObject* item_expected = nullptr;
            // A key that failed to build skips value() and takes the error path with item nullptr.
            PyObject* item = key ? value(depth + 1, item_plain, item_expected) : nullptr;
            // PyDict_SetItem adds its own references, so key, item and item_expected are released
            // after it here and on the error path; a repeated key replaces the earlier entry in v,
            // and in want when the new item has an expected value.
            if (!item || PyDict_SetItem(v, key, item) < 0 ||
                (item_expected && PyDict_SetItem(want, key, item_expected) < 0)) {
                Py_XDECREF(key);
                Py_XDECREF(item);
                Py_XDECREF(item_expected);
                Py_DECREF(v);
                Py_DECREF(want);
                return nullptr;
            }
            all_plain = all_plain && item_plain;
            Py_DECREF(key);
            Py_DECREF(item);
            Py_XDECREF(item_expected);
        }
        if (!all_plain) {
            plain = false;
            Py_DECREF(want);
        } else {
            expected = want;
        }
        return v;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    // Counts every value() call for the builder's life, which is one run.
    int count_ = 0;
};

// The exceptions a conversion may raise for a hostile value: the classes of
// the module's error mapping (Exception itself for a value nested too deeply).
bool documented_failure() {
    // PyErr_Occurred returns the pending exception's type; the last test is an exact match, so a
    // subclass of Exception outside the listed classes is not documented.
    PyObject* type = PyErr_Occurred();
    return PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
           PyErr_ExceptionMatches(PyExc_OverflowError) || PyErr_ExceptionMatches(PyExc_RecursionError) ||
           type == PyExc_Exception;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Set before Py_InitializeEx so that Python allocates through the system malloc, where
    // sanitizers see each block.
    setenv("PYTHONMALLOC", "malloc", 1);
    // 0 skips installing Python's signal handlers.
    Py_InitializeEx(0);
    PyObject* path = PySys_GetObject("path");
    // QUOR_FUZZ_PYTHONPATH comes from the build; inserting it first makes its modules win over any
    // others on sys.path.
    PyObject* dir = PyUnicode_FromString(QUOR_FUZZ_PYTHONPATH);
    if (!path || !dir || PyList_Insert(path, 0, dir) < 0) fail("cannot set sys.path");
    Py_DECREF(dir);
    PyObject* support = PyImport_ImportModule("_quor_testsupport");
    PyObject* quor = PyImport_ImportModule("quor");
    if (!support || !quor) fail("cannot import the modules");
    // Any missing attribute stops the process before any input is tried.
    g_roundtrip = PyObject_GetAttrString(support, "roundtrip");
    PyObject* chain = PyObject_GetAttrString(quor, "chain");
    g_transaction = chain ? PyObject_GetAttrString(chain, "Transaction") : nullptr;
    g_name = PyObject_GetAttrString(quor, "Name");
    if (!g_roundtrip || !g_transaction || !g_name) fail("cannot find the conversions");
    // Transaction keeps its own reference, so the chain object can be released.
    Py_XDECREF(chain);
    return 0;
}

// Each run builds a value, checks the round trip, then hands the same value to Transaction, whose
// outcome is only checked for the kind of failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Builder builder(data, size);
    bool plain = true;
    PyObject* expected = nullptr;
    PyObject* value = builder.value(0, plain, expected);
    if (!value) fail("cannot build the value");

    PyObject* back = PyObject_CallOneArg(g_roundtrip, value);
    if (!back) {
        if (!documented_failure()) fail("roundtrip raised an undocumented exception");
        // A plain value has only JSON-like parts, so any exception for it is a failure even when
        // documented.
        if (plain) fail("a JSON-like value did not convert");
        PyErr_Clear();
    } else {
        if (plain && expected) {
            // PyObject_RichCompareBool gives 1 for equal, 0 for unequal and -1 on error; anything
            // but 1 fails.
            int same = PyObject_RichCompareBool(back, expected, Py_EQ);
            if (same != 1) fail("a JSON-like value converted back to another value");
        }
        Py_DECREF(back);
    }
    PyObject* tx = PyObject_CallOneArg(g_transaction, value);
    if (!tx) {
        if (!documented_failure()) fail("Transaction raised an undocumented exception");
        PyErr_Clear();
    }
    // tx is released whether the call made it or not.
    Py_XDECREF(tx);
    Py_DECREF(value);
    // expected is nullptr for a non-plain value.
    Py_XDECREF(expected);
    return 0;
}
