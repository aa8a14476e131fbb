// Binary decoding under the built-in ABIs: the first byte picks the ABI, the
// next two a type the ABI names (an action's, a struct or a variant), the
// rest is the data.
#include <algorithm>
#include <vector>

#include "abi/registry.hpp"
#include "fuzz_support.hpp"

namespace {

struct Target {
    std::shared_ptr<const quor::ABI> abi;
    std::vector<std::string> types;
};

const std::vector<Target>& targets() {
    static const std::vector<Target> all = [] {
        std::vector<Target> out;
        for (auto name : {"eosio", "eosio.token", "core.vaulta", "transaction"}) {
            Target t{quor::get_abi(name).value(), {}};
            for (const auto& [action, type] : t.abi->actions()) t.types.push_back(type);
            for (const auto& [struct_name, s] : t.abi->structs()) t.types.push_back(struct_name);
            for (const auto& [variant_name, v] : t.abi->variants()) t.types.push_back(variant_name);
            std::sort(t.types.begin(), t.types.end());
            t.types.erase(std::unique(t.types.begin(), t.types.end()), t.types.end());
            out.push_back(std::move(t));
        }
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quor::fuzz::Input input(data, size);
    const Target& target = targets()[input.byte() % targets().size()];
    std::size_t pick = input.byte();
    pick = pick << 8 | input.byte();
    const std::string& type = target.types[pick % target.types.size()];
    quor::fuzz::check_decode(*target.abi, type, input.rest());
    return 0;
}
