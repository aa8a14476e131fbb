// Binary decoding under the built-in ABIs: the first byte picks the ABI, the
// next two a type the ABI names (an action's, a struct or a variant), the
// rest is the data.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quor::fuzz::Input input(data, size);
    const auto& all = quor::fuzz::builtin_types();
    const quor::fuzz::BuiltinTypes& target = all[input.byte() % all.size()];
    std::size_t pick = input.byte();
    pick = pick << 8 | input.byte();
    const std::string& type = target.types[pick % target.types.size()];
    quor::fuzz::check_decode(*target.abi, type, input.rest());
    return 0;
}
