// ABI documents: the input is a document text, a NUL byte, then one byte
// that picks a type the document names and the data to decode under it.
// Compiling must fail cleanly or give an ABI under which decoding holds the
// properties of check_decode; encoding the decoded value is part of them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    std::size_t text_size = nul ? static_cast<std::size_t>(nul - data) : size;
    std::string_view text(reinterpret_cast<const char*>(data), text_size);
    auto abi = quor::ABI::from_str(text);
    if (!abi) {
        (void)quor::full_error_message(abi.error());
        return 0;
    }
    (void)abi->debug_string();
    if (!nul) return 0;
    quor::fuzz::Input input(nul + 1, size - text_size - 1);

    std::vector<std::string> types;
    for (const auto& [action, type] : abi->actions()) types.push_back(type);
    for (const auto& [name, s] : abi->structs()) types.push_back(name);
    for (const auto& [name, v] : abi->variants()) types.push_back(name);
    for (const auto& [alias, target] : abi->typedefs()) types.push_back(alias);
    types.push_back("uint8[]");
    std::sort(types.begin(), types.end());
    const std::string& type = types[input.byte() % types.size()];
    quor::fuzz::check_decode(*abi, type, input.rest());
    return 0;
}
