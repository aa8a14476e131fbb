// quor.time: the classes TimePoint and TimePointSec, for the other units of
// the module that hand time values to Python or take them from it.
#pragma once

#include "common.hpp"
#include "types/time.hpp"

namespace quor::py {

// Returns a new TimePoint / TimePointSec object holding `value`.
PyObject* make_time_point(ModuleState* state, quor::TimePoint value);
PyObject* make_time_point_sec(ModuleState* state, quor::TimePointSec value);

// Returns the value of a TimePoint / TimePointSec object, or nullptr when
// `obj` is not one.
const quor::TimePoint* time_point_of(ModuleState* state, PyObject* obj);
const quor::TimePointSec* time_point_sec_of(ModuleState* state, PyObject* obj);

}  // namespace quor::py
