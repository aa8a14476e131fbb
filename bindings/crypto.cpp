// quor.crypto
#include "common.hpp"

namespace quor::py {

int exec_crypto(PyObject* module) {
    (void)module;
    return 0;
}

}  // namespace quor::py
