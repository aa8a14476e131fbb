// Conversion between Python objects and JSON values, both directions.
//
// Python to JSON tries, in this order: None; exactly bool; int (unsigned
// when non-negative, signed when negative, refused beyond 64 bits); list or
// tuple; dict (a dict subclass that is a dataclass is read as a dataclass);
// str; bytes and bytearray (refused); float (NaN and infinities become null);
// set and frozenset; other collections.abc.Sequence; other
// collections.abc.Mapping (a dataclass mapping is read as a dataclass); other
// dataclass instances; everything else is refused.
#pragma once

#include <cstdint>
#include <string>

#include "common.hpp"
#include "json.hpp"

namespace quor::py {

// The deepest nesting of arrays and objects converted in either direction.
inline constexpr int kMaxJsonDepth = 512;

// Why a Python object could not become a JSON value. Owns the interpreter's
// exception when the interpreter failed while reading the object.
class ConversionFailure {
public:
    enum class Kind : std::uint8_t {
        None,
        // The interpreter raised while reading the object; exception() holds it.
        Interpreter,
        // A free-text message ("JSON number out of range", the byte-array
        // message, the nesting limit).
        Message,
        // "unsupported type {}".
        UnsupportedType,
        // "dict keys must have type str".
        DictKey,
    };

    ConversionFailure() = default;
    ConversionFailure(const ConversionFailure&) = delete;
    ConversionFailure& operator=(const ConversionFailure&) = delete;
    ~ConversionFailure() { Py_XDECREF(exception_); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The message of every kind but Interpreter.
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    // The interpreter's exception (borrowed), or nullptr.
    [[nodiscard]] PyObject* exception() const noexcept { return exception_; }

    // Takes the exception being raised as the failure.
    void take_raised() noexcept;
    void set(Kind kind, std::string message);

    // Raises the failure by the general mapping: the interpreter's exception
    // unchanged, Exception for a free-text message, TypeError for an
    // unsupported type or a dict key. Returns nullptr.
    PyObject* raise();
    // Raises `exc_type` whose message is the failure's text (str() of the
    // interpreter's exception). Returns nullptr.
    PyObject* raise_as(PyObject* exc_type);

private:
    Kind kind_ = Kind::None;
    std::string message_;
    PyObject* exception_ = nullptr;
};

// Converts `obj` into `out` (which must be null). Returns true, or false with
// `failure` filled and no exception left set. `state` supplies the cached ABCs.
[[nodiscard]] bool py_to_json(const ModuleState* state, PyObject* obj, Json& out,
                              ConversionFailure& failure);

// As py_to_json, but raises the failure by the general mapping.
[[nodiscard]] bool py_to_json_or_raise(const ModuleState* state, PyObject* obj, Json& out);

// Returns a new Python object for `value` (None, bool, int, float, str, list,
// dict keeping member order), or nullptr with an exception set: the
// interpreter's, or Exception when `value` nests deeper than kMaxJsonDepth.
[[nodiscard]] PyObject* json_to_py(JsonView value);

// Fills the state's members the conversion needs. Returns 0, or -1 with an
// exception set.
int init_pyjson(ModuleState* state);

}  // namespace quor::py
