#include "registry.hpp"

#include <mutex>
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
            entries_.emplace(name, std::make_shared<const ABI>(std::move(*abi)));
        }
    }

    std::shared_ptr<const ABI> find(std::string_view name) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : it->second;
    }

private:
    mutable std::mutex mutex_;
    abi::StringMap<std::shared_ptr<const ABI>> entries_;
};

}  // namespace

Result<std::shared_ptr<const ABI>, ABIError> get_abi(std::string_view name) {
    // Built exactly once; concurrent first callers wait for it.
    static const Registry registry;
    if (auto abi = registry.find(name)) return abi;
    return std::unexpected(ABIError(abi_error::UnknownABIError{std::string(name)}));
}

}  // namespace quor
