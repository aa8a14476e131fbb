// Python objects straight to the binary form of an ABI type and back.
//
// The usual way converts the Python object to a JSON value and encodes that
// (and decodes to a JSON value that is then converted to Python objects).
// These functions walk the compiled ABI's plans with the Python objects
// themselves. They take only what they are sure to handle exactly as the
// usual way would: plain dicts listing a struct's fields in order, lists,
// tuples, str, int, float, bool and None, and no log listener. On anything
// else, and on every failure, they decline without an exception set, so the
// caller starts over on the usual way, which then produces the very bytes,
// objects, errors and logs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "abi/abi.hpp"
#include "abi/plan.hpp"
#include "common.hpp"

namespace quor::py {

// Appends the binary form of `obj` under the type `type` of `abi` to `out`
// and returns true, or returns false with `out` as it was and no exception
// set (decline). `state` is the calling module's state.
[[nodiscard]] bool encode_direct(const ModuleState* state, const ABI& abi, std::string_view type,
                                 PyObject* obj, ByteStream& out);
// The same under a plan of `abi`.
[[nodiscard]] bool encode_direct(const ModuleState* state, const abi::TypePlan& plan,
                                 PyObject* obj, ByteStream& out);

// Returns a new reference to the Python objects of one value of `type` read
// from the start of `data` (bytes after the value are ignored, as the usual
// way does), or nullptr with no exception set (decline). With `consumed`,
// the number of bytes the value took is written there.
[[nodiscard]] PyObject* decode_direct(const ABI& abi, std::string_view type,
                                      std::span<const std::uint8_t> data,
                                      std::size_t* consumed = nullptr);
[[nodiscard]] PyObject* decode_direct(const abi::TypePlan& plan,
                                      std::span<const std::uint8_t> data,
                                      std::size_t* consumed = nullptr);

}  // namespace quor::py
