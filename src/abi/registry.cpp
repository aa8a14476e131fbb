/*
 * Compiles the four built-in ABI documents once, on first use, into a function-local static
 * registry, and answers lookups either by the contract name's text or by the name's value. Each
 * compiled ABI is owned by a shared pointer in the text map, and the value map holds a raw pointer
 * to the same object, which lives as long as the static registry. A document that fails to compile
 * aborts the operation instead of yielding an error.
 */
#include "registry.hpp"

#include <string>
#include <unordered_map>

#include "../abort.hpp"

namespace quor {

namespace {

class Registry {
public:
    Registry() {
        const std::pair<std::string_view, std::string_view> documents[] = {
            {"eosio", abi_data::eosio()},
            {"eosio.token", abi_data::eosio_token()},
            {"core.vaulta", abi_data::core_vaulta()},
            {"transaction", abi_data::transaction()},
        };
        for (const auto& [name, text] : documents) {
            auto abi = ABI::from_str(text);
            // The documents are part of the program and known to compile.
            if (!abi)
                abort_operation("built-in ABI '" + std::string(name) +
                                "' does not compile: " + full_error_message(abi.error()));
            auto shared = std::make_shared<const ABI>(std::move(*abi));
            // The raw pointer is taken before the shared pointer is moved into entries_; moving a
            // shared pointer leaves the object where it is, so this pointer stays valid.
            by_value_.emplace(Name::new_(name)->value(), shared.get());
            entries_.emplace(name, std::move(shared));
        }
    }

    // The maps are never changed after the constructor: lookups need no lock.
    std::shared_ptr<const ABI> find(std::string_view name) const {
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : it->second;
    }
    const ABI* find(Name account) const {
        auto it = by_value_.find(account.value());
        return it == by_value_.end() ? nullptr : it->second;
    }

private:
    abi::StringMap<std::shared_ptr<const ABI>> entries_;
    std::unordered_map<std::uint64_t, const ABI*> by_value_;
};

// Both lookup functions go through here, so whichever is called first pays for compiling the
// documents.
const Registry& registry() {
    // Built exactly once; concurrent first callers wait for it.
    static const Registry instance;
    return instance;
}

}  // namespace

Result<std::shared_ptr<const ABI>, ABIError> get_abi(std::string_view name) {
    if (auto abi = registry().find(name)) return abi;
    return std::unexpected(ABIError(abi_error::UnknownABIError{std::string(name)}));
}

const ABI* find_builtin_abi(Name account) { return registry().find(account); }

}  // namespace quor
