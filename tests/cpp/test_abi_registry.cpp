/*
 * Tests the registry of built-in ABIs reached through get_abi. Each known name parses into an ABI
 * with fixed counts of actions, structs, variants and action results. Repeated and concurrent
 * lookups must return the same ABI object, and any other name fails with a message that quotes it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "abi/registry.hpp"

namespace quor {
namespace {

TEST(ABIRegistry, BuiltInDocuments) {
    struct Case {
        std::string_view name;
        std::size_t actions, structs, variants, action_results;
    };
    for (auto c : {Case{"eosio", 91, 149, 2, 11}, Case{"eosio.token", 8, 10, 0, 0},
                   Case{"core.vaulta", 44, 53, 0, 0}, Case{"transaction", 0, 5, 0, 0}}) {
        auto abi = get_abi(c.name);
        ASSERT_TRUE(abi) << c.name;
        EXPECT_EQ((*abi)->actions().size(), c.actions) << c.name;
        EXPECT_EQ((*abi)->structs().size(), c.structs) << c.name;
        EXPECT_EQ((*abi)->variants().size(), c.variants) << c.name;
        EXPECT_EQ((*abi)->action_results().size(), c.action_results) << c.name;
    }
    // The embedded JSON texts have fixed byte lengths, so any change to the embedded data fails
    // here.
    EXPECT_EQ(abi_data::eosio().size(), 135029u);
    EXPECT_EQ(abi_data::eosio_token().size(), 9873u);
    EXPECT_EQ(abi_data::core_vaulta().size(), 20528u);
}

TEST(ABIRegistry, SharedEntries) {
    auto a = get_abi("eosio.token");
    auto b = get_abi("eosio.token");
    ASSERT_TRUE(a && b);
    // Two lookups yield pointers to one object rather than two parsed copies.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_TRUE((*a)->structs().contains("transfer"));
    EXPECT_EQ((*a)->structs().at("transfer").fields.size(), 4u);
}

TEST(ABIRegistry, TransactionDocument) {
    auto abi = get_abi("transaction");
    ASSERT_TRUE(abi);
    const auto& tx = (*abi)->structs().at("transaction");
    EXPECT_EQ(tx.base, "transaction_header");
    EXPECT_EQ(tx.fields[1].name, "actions");
    // resolve_type follows typedefs: account_name is an alias of name in this document.
    EXPECT_EQ((*abi)->resolve_type("account_name"), "name");
    EXPECT_EQ((*abi)->structs().at("transaction_header").fields.size(), 6u);
}

TEST(ABIRegistry, UnknownNames) {
    // Matching is exact: a different case, a trailing space, the empty string and an unlisted
    // contract all fail.
    for (std::string_view name : {"EOSIO.TOKEN", "eosio.token ", "", "eosio.system"}) {
        auto abi = get_abi(name);
        ASSERT_FALSE(abi);
        EXPECT_EQ(abi.error().message(), std::format("unknown ABI with name: '{}'", name));
    }
}

// Eight threads look up eosio at once, and every one must get the same object, so concurrent first
// lookups end in a single instance.
TEST(ABIRegistry, ConcurrentLookups) {
    std::vector<std::thread> threads;
    std::vector<const ABI*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = get_abi("eosio").value().get(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace quor
