// quor.chain
#include "common.hpp"

namespace quor::py {

int exec_chain(PyObject* module) {
    (void)module;
    return 0;
}

}  // namespace quor::py
