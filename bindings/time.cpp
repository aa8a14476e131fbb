// quor.time: TimePoint and TimePointSec.
#include "time.hpp"

#include <datetime.h>

#include <climits>
#include <cstring>

#include "value_copy.hpp"
#include "docstrings.hpp"

namespace quor::py {

namespace {

// What differs between the two classes.
struct TimePointKind {
    using Value = quor::TimePoint;
    // kName is the call name bind_args uses in its messages about bad arguments, and the word
    // shown to Python users for this class.
    static constexpr const char* kName = "TimePoint";
    static constexpr Py_ssize_t kFields = 7;
    // kNeed is raised as the ValueError text when the argument is neither a str nor a datetime,
    // and also when it is a tuple of the wrong length or with a non-int or out-of-range item.
    static constexpr const char* kNeed =
        "need a string, a datetime or a tuple (year, month, day, hour, minute, second, millisecond)";
    static PyTypeObject* type(ModuleState* st) { return st->TimePoint; }
};

struct TimePointSecKind {
    using Value = quor::TimePointSec;
    static constexpr const char* kName = "TimePointSec";
    static constexpr Py_ssize_t kFields = 6;
    static constexpr const char* kNeed =
        "need a string, a datetime or a tuple (year, month, day, hour, minute, second)";
    static PyTypeObject* type(ModuleState* st) { return st->TimePointSec; }
};

// The Python object is the standard header followed directly by the value; the specs below take
// their basic size from sizeof(TimeObject<K>), so this layout and the specs must stay in step.
template <class K>
struct TimeObject {
    PyObject_HEAD
    typename K::Value value;
};

template <class K>
typename K::Value& value_of(PyObject* self) {
    // The cast is unchecked: callers pass only objects whose type was built from K's spec, which
    // time_point_of and time_point_sec_of ensure by exact type comparison.
    return reinterpret_cast<TimeObject<K>*>(self)->value;
}

template <class K>
PyObject* make(PyTypeObject* type, typename K::Value value) {
    // PyObject_New runs neither tp_new nor the vectorcall constructor, so the value is assigned
    // here; on allocation failure the interpreter's exception is left set and nullptr returned.
    auto* self = PyObject_New(TimeObject<K>, type);
    if (!self) return nullptr;
    self->value = value;
    return reinterpret_cast<PyObject*>(self);
}

// The module state is found through the object's type and time_def, so it stays correct when the
// module is loaded in several interpreters.
ModuleState* state_of_self(PyObject* self) { return state_of(Py_TYPE(self), &time_def); }

// The calendar fields given to the constructor.
struct Fields {
    std::int32_t year;
    std::uint32_t f[6];  // month, day, hour, minute, second, millisecond
};

template <class K>
Result<typename K::Value, InvalidTimePoint> from_fields(const Fields& x) {
    // Only TimePoint takes a millisecond; for TimePointSec f[5] is filled but never read, so a
    // datetime's sub-second part is dropped without error.
    if constexpr (K::kFields == 7)
        return quor::TimePoint::new_(x.year, x.f[0], x.f[1], x.f[2], x.f[3], x.f[4], x.f[5]);
    else
        return quor::TimePointSec::new_(x.year, x.f[0], x.f[1], x.f[2], x.f[3], x.f[4]);
}

// Reads a tuple of exactly K::kFields integers within their ranges.
template <class K>
bool tuple_fields(PyObject* dt, Fields& out) {
    // The length must match exactly: a 6-tuple is refused by TimePoint and a 7-tuple by
    // TimePointSec, both with kNeed.
    if (!PyTuple_Check(dt) || PyTuple_GET_SIZE(dt) != K::kFields) return false;
    for (Py_ssize_t i = 0; i < K::kFields; ++i) {
        PyObject* item = PyTuple_GET_ITEM(dt, i);
        if (!PyLong_Check(item)) return false;
        int overflow = 0;
        // Values beyond long long set `overflow` rather than raising; both that case and any
        // raised error end in a plain false so the caller reports kNeed.
        long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (overflow != 0) return false;
        // These checks only fit each item into its storage type (year within int32, the rest 0
        // through UINT32_MAX); whether a month of 13 is valid is left to from_fields.
        if (i == 0) {
            if (v < INT32_MIN || v > INT32_MAX) return false;
            out.year = static_cast<std::int32_t>(v);
        } else {
            if (v < 0 || v > UINT32_MAX) return false;
            out.f[i - 1] = static_cast<std::uint32_t>(v);
        }
    }
    return true;
}

template <class K>
PyObject* time_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                          PyObject* kwnames) {
    PyObject* dt;
    // A single positional argument skips keyword binding; any other call shape goes through
    // bind_args, which accepts `dt` by position or name.
    if (kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
        dt = args[0];
    } else {
        static constexpr const char* names[] = {"dt"};
        if (!bind_args(K::kName, args, static_cast<Py_ssize_t>(nargsf), kwnames, names, &dt))
            return nullptr;
    }
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    // A str is tried first, then a datetime, then a tuple; a str is parsed whole by from_str and
    // never read as calendar fields.
    if (PyUnicode_Check(dt)) {
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(dt, &len);
        if (!text) return nullptr;
        auto v = K::Value::from_str(std::string_view(text, static_cast<std::size_t>(len)));
        // The parser's own description, alone.
        if (!v) return raise_text(PyExc_ValueError, v.error().message());
        return make<K>(cls, *v);
    }
    Fields fields{};
    if (PyDateTime_Check(dt)) {
        // The wall-clock fields are taken as UTC whatever the tzinfo.
        fields.year = PyDateTime_GET_YEAR(dt);
        fields.f[0] = static_cast<std::uint32_t>(PyDateTime_GET_MONTH(dt));
        fields.f[1] = static_cast<std::uint32_t>(PyDateTime_GET_DAY(dt));
        fields.f[2] = static_cast<std::uint32_t>(PyDateTime_DATE_GET_HOUR(dt));
        fields.f[3] = static_cast<std::uint32_t>(PyDateTime_DATE_GET_MINUTE(dt));
        fields.f[4] = static_cast<std::uint32_t>(PyDateTime_DATE_GET_SECOND(dt));
        // Microseconds are truncated to milliseconds: 123456 µs becomes 123 ms.
        fields.f[5] = static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(dt)) / 1000;
    } else if (!tuple_fields<K>(dt, fields)) {
        return raise_text(PyExc_ValueError, K::kNeed);
    }
    // A failed construction raises ValueError carrying the library's InvalidTimePoint error
    // through raise_error.
    auto v = from_fields<K>(fields);
    if (!v) return raise_error(PyExc_ValueError, v.error());
    return make<K>(cls, *v);
}

template <class K>
PyObject* time_str(PyObject* self) {
    // write_text can throw quor::Abort (time_equals catches it), so str, repr, to_datetime and the
    // field getters all run inside guarded.
    return guarded(state_of_self(self), [&]() -> PyObject* {
        char buf[kTimeTextMaxLength];
        std::size_t len = value_of<K>(self).write_text(buf);
        return ascii_str(buf, len);
    });
}

template <class K>
PyObject* time_repr(PyObject* self) {
    return guarded(state_of_self(self), [&]() -> PyObject* {
        char buf[kTimeTextMaxLength];
        std::size_t len = value_of<K>(self).write_text(buf);
        return standard_repr(self, std::string_view(buf, len));
    });
}

template <class K>
PyObject* time_bytes(PyObject* self, PyObject*) {
    ByteStream s;
    value_of<K>(self).to_bin(s);
    auto data = s.data();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                     static_cast<Py_ssize_t>(data.size()));
}

template <class K>
PyObject* time_to_datetime(PyObject* self, PyObject*) {
    return guarded(state_of_self(self), [&]() -> PyObject* {
        // Nanoseconds become microseconds by truncation (123456789 ns gives 123456 µs), and the
        // result is always aware with tzinfo UTC.
        DateTime dt = value_of<K>(self).to_datetime();
        return PyDateTimeAPI->DateTime_FromDateAndTime(
            dt.year, static_cast<int>(dt.month), static_cast<int>(dt.day),
            static_cast<int>(dt.hour), static_cast<int>(dt.minute), static_cast<int>(dt.second),
            static_cast<int>(dt.nanosecond / 1000), PyDateTime_TimeZone_UTC,
            PyDateTimeAPI->DateTimeType);
    });
}

// The calendar field getters; `closure` selects the field.
enum class Field : std::intptr_t { Year, Month, Day, Hour, Minute, Second, Milli };

template <class K>
PyObject* time_field(PyObject* self, void* closure) {
    return guarded(state_of_self(self), [&]() -> PyObject* {
        DateTime dt = value_of<K>(self).to_datetime();
        // The closure pointer carries a Field value, set per getter by QUOR_FIELD; Milli divides
        // nanoseconds by a million, so 123456789 ns reads as 123.
        switch (static_cast<Field>(reinterpret_cast<std::intptr_t>(closure))) {
            case Field::Year: return PyLong_FromLong(dt.year);
            case Field::Month: return PyLong_FromUnsignedLong(dt.month);
            case Field::Day: return PyLong_FromUnsignedLong(dt.day);
            case Field::Hour: return PyLong_FromUnsignedLong(dt.hour);
            case Field::Minute: return PyLong_FromUnsignedLong(dt.minute);
            case Field::Second: return PyLong_FromUnsignedLong(dt.second);
            case Field::Milli: return PyLong_FromUnsignedLong(dt.nanosecond / 1'000'000);
        }
        return PyLong_FromLong(0);
    });
}

// Compares the value's calendar form with a datetime's fields, read as UTC.
template <class K>
int equals_datetime(typename K::Value value, PyObject* other) {
    DateTime dt;
    try {
        dt = value.to_datetime();
    } catch (const quor::Abort&) {
        return 0;  // no calendar form: equal to no datetime
    }
    // The comparison is at microsecond precision: a value at 123456789 ns equals a datetime with
    // 123456 µs.
    return dt.year == PyDateTime_GET_YEAR(other) &&
           static_cast<int>(dt.month) == PyDateTime_GET_MONTH(other) &&
           static_cast<int>(dt.day) == PyDateTime_GET_DAY(other) &&
           static_cast<int>(dt.hour) == PyDateTime_DATE_GET_HOUR(other) &&
           static_cast<int>(dt.minute) == PyDateTime_DATE_GET_MINUTE(other) &&
           static_cast<int>(dt.second) == PyDateTime_DATE_GET_SECOND(other) &&
           static_cast<int>(dt.nanosecond / 1000) == PyDateTime_DATE_GET_MICROSECOND(other);
}

template <class K>
int time_equals(PyObject* self, PyObject* other) {
    typename K::Value value = value_of<K>(self);
    // Only the exact same type compares by value, so a TimePoint never equals a TimePointSec.
    if (Py_TYPE(other) == Py_TYPE(self)) return value == value_of<K>(other);
    if (PyUnicode_Check(other)) {
        Py_ssize_t len;
        const char* text = PyUnicode_AsUTF8AndSize(other, &len);
        if (!text) {
            // A text with lone surrogates has no UTF-8 form: it equals no value.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return -1;
            PyErr_Clear();
            return 0;
        }
        char buf[kTimeTextMaxLength];
        std::size_t n;
        try {
            n = value.write_text(buf);
        } catch (const quor::Abort&) {
            return 0;
        }
        // Equality with a str is by exact text against write_text's output, so a string that would
        // parse to the same value but is spelled differently is unequal.
        return static_cast<std::size_t>(len) == n && std::memcmp(buf, text, n) == 0;
    }
    if (PyDateTime_Check(other)) {
        PyObject* tz = PyDateTime_DATE_GET_TZINFO(other);
        // A naive datetime is read as UTC; an aware one counts only when its tzinfo compares equal
        // to UTC, and a failing tzinfo comparison is cleared and treated as unequal.
        if (tz != Py_None) {
            int utc = PyObject_RichCompareBool(tz, PyDateTime_TimeZone_UTC, Py_EQ);
            if (utc < 0) PyErr_Clear();
            if (utc != 1) return 0;
        }
        return equals_datetime<K>(value, other);
    }
    return 0;
}

template <class K>
PyObject* time_richcompare(PyObject* self, PyObject* other, int op) {
    return rich_compare(self, other, op, time_equals<K>);
}

template <class K>
PyObject* time_reduce(PyObject* self, PyObject*) {
    // Pickling stores the value's text, which the constructor parses back; Py_BuildValue's N
    // steals the str, and a null str from time_str makes the whole result null, which
    // reduce_to_constructor passes through.
    return reduce_to_constructor(self, Py_BuildValue("(N)", time_str<K>(self)));
}

template <class K>
PyMethodDef time_methods[] = {
    {"__bytes__", time_bytes<K>, METH_NOARGS, doc::kTimeBytes},
    {"to_datetime", time_to_datetime<K>, METH_NOARGS, doc::kTimeToDatetime},
    {"__reduce__", time_reduce<K>, METH_NOARGS,
     "__reduce__($self)\n--\n\nReturn the class and the time's text, for pickle."},
    QUOR_IMMUTABLE_COPY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

#define QUOR_FIELD(name, field) \
    {name, time_field<K>, nullptr, doc::kTime##field, reinterpret_cast<void*>(Field::field)}

// For TimePointSec the milli slot holds the null sentinel, which ends the table there, so the
// class has no milli attribute.
template <class K>
PyGetSetDef time_getset[] = {
    QUOR_FIELD("year", Year),     QUOR_FIELD("month", Month),   QUOR_FIELD("day", Day),
    QUOR_FIELD("hour", Hour),     QUOR_FIELD("minute", Minute), QUOR_FIELD("second", Second),
    // milli only for TimePoint, whose values carry sub-second parts.
    K::kFields == 7 ? PyGetSetDef QUOR_FIELD("milli", Milli)
                    : PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef QUOR_FIELD

// Hashing is disabled because instances compare equal to matching str and datetime objects, which
// hash by their own rules; construction goes through the vectorcall slot, with new_via_vectorcall
// serving tp_new.
template <class K>
PyType_Slot time_slots[] = {
    {Py_tp_doc, const_cast<char*>(K::kFields == 7 ? doc::kTimePoint : doc::kTimePointSec)},
    {Py_tp_new, reinterpret_cast<void*>(new_via_vectorcall)},
    {Py_tp_vectorcall, reinterpret_cast<void*>(time_vectorcall<K>)},
    {Py_tp_str, reinterpret_cast<void*>(time_str<K>)},
    {Py_tp_repr, reinterpret_cast<void*>(time_repr<K>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(time_richcompare<K>)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, time_methods<K>},
    {Py_tp_getset, time_getset<K>},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the classes cannot be subclassed, which is what lets the exact type
// checks in time_point_of and time_point_sec_of stand for isinstance.
PyType_Spec time_point_spec = {
    "quor.time.TimePoint", sizeof(TimeObject<TimePointKind>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, time_slots<TimePointKind>,
};

PyType_Spec time_point_sec_spec = {
    "quor.time.TimePointSec", sizeof(TimeObject<TimePointSecKind>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, time_slots<TimePointSecKind>,
};

}  // namespace

PyObject* make_time_point(ModuleState* state, quor::TimePoint value) {
    return make<TimePointKind>(state->TimePoint, value);
}

PyObject* make_time_point_sec(ModuleState* state, quor::TimePointSec value) {
    return make<TimePointSecKind>(state->TimePointSec, value);
}

// Returns a pointer into the object itself, valid only while the caller holds a reference to
// `obj`.
const quor::TimePoint* time_point_of(ModuleState* state, PyObject* obj) {
    if (Py_TYPE(obj) != state->TimePoint) return nullptr;
    return &value_of<TimePointKind>(obj);
}

const quor::TimePointSec* time_point_sec_of(ModuleState* state, PyObject* obj) {
    if (Py_TYPE(obj) != state->TimePointSec) return nullptr;
    return &value_of<TimePointSecKind>(obj);
}

int exec_time(PyObject* module) {
    // PyDateTime_IMPORT fills PyDateTimeAPI, which every PyDateTime_Check and datetime accessor in
    // this unit needs, so it must run before any object is constructed or compared.
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) return -1;
    ModuleState* state = module_state(module);
    state->TimePoint = add_class(module, &time_point_spec);
    if (!state->TimePoint) return -1;
    state->TimePointSec = add_class(module, &time_point_sec_spec);
    if (!state->TimePointSec) return -1;
    return 0;
}

}  // namespace quor::py
