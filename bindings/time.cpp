// quor.time
#include "common.hpp"

namespace quor::py {

int exec_time(PyObject* module) {
    (void)module;
    return 0;
}

}  // namespace quor::py
