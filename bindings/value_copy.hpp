// Copying and pickling of the module's value objects: __reduce__ names the
// class and the arguments that rebuild the value, so pickle, copy and
// deepcopy all work through the public constructors.
#pragma once

#include "common.hpp"

namespace quor::py {

// Returns (type(self), args), the __reduce__ result that rebuilds `self` by
// calling its class with `args`. Steals `args`; nullptr (an exception set)
// gives nullptr.
PyObject* reduce_to_constructor(PyObject* self, PyObject* args);

// __copy__ and __deepcopy__ of an immutable object: the object itself, as
// for str or int.
PyObject* copy_self(PyObject* self, PyObject* unused);
PyObject* deepcopy_self(PyObject* self, PyObject* memo);

}  // namespace quor::py

// The __copy__ and __deepcopy__ entries of an immutable class's method table.
#define QUOR_IMMUTABLE_COPY_METHODS                                                          \
    {"__copy__", ::quor::py::copy_self, METH_NOARGS,                                         \
     "__copy__($self)\n--\n\nReturn the object itself: it is immutable."},                   \
    {                                                                                        \
        "__deepcopy__", ::quor::py::deepcopy_self, METH_O,                                   \
            "__deepcopy__($self, memo, /)\n--\n\nReturn the object itself: it is immutable." \
    }
