// The process-wide registry of the built-in ABIs by contract name.
#pragma once

#include <memory>
#include <string_view>

#include "abi.hpp"
#include "error.hpp"
#include "../types/name.hpp"

namespace quor {

// Returns the built-in ABI of the contract `name` ("eosio", "eosio.token",
// "core.vaulta" or "transaction"; exact, case-sensitive), or UnknownABIError.
// The first call compiles the four documents; every later call only looks
// the name up. The ABI returned is shared and read-only.
[[nodiscard]] Result<std::shared_ptr<const ABI>, ABIError> get_abi(std::string_view name);

// Returns the built-in ABI of the contract whose account is `account`, or
// nullptr when there is none: the same entries as get_abi, found by the
// name's value. The ABI lives until the process ends.
[[nodiscard]] const ABI* find_builtin_abi(Name account);

// The JSON texts of the built-in documents (read-only program data).
namespace abi_data {
std::string_view eosio() noexcept;
std::string_view eosio_token() noexcept;
std::string_view core_vaulta() noexcept;
std::string_view transaction() noexcept;
}  // namespace abi_data

}  // namespace quor
