// quor.abi
#include "common.hpp"

namespace quor::py {

int exec_abi(PyObject* module) {
    (void)module;
    return 0;
}

}  // namespace quor::py
