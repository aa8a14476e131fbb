/*
 * Tests how a transaction is tied to a chain from a chain-info JSON object, and how its id and
 * signing digest follow from its packed bytes. link_with reads the irreversible block id, then the
 * chain id, then the head block time. A failure keeps whatever the earlier steps set, but leaves
 * expiration and client untouched. The id needs no chain, while signing_digest and sign both
 * require chain_id to be set first.
 */
#include <gtest/gtest.h>

#include "chain/transaction.hpp"
#include "hash.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

constexpr std::string_view kChainId = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906";
constexpr std::string_view kBlockId = "0102030400000000102030400000000000000000000000000000000000000000";

// Builds a JSON object from key/value pairs, so each case can leave out or mistype exactly the
// members under test.
Json info_with(std::initializer_list<std::pair<const char*, Json>> members) {
    Json info = Json::object();
    for (const auto& [key, value] : members) info.add_member(key, Json(value));
    return info;
}

TEST(LinkWith, SetsTheHeaderChainAndClient) {
    Transaction tx;
    auto client = std::shared_ptr<const APIClient>(APIClient::new_("http://127.0.0.1:1"));
    Json info = info_with({{"chain_id", std::string(kChainId)},
                           {"last_irreversible_block_id", std::string(kBlockId)},
                           {"head_block_time", "2024-01-01T00:00:00.000"},
                           {"head_block_num", 10u}});
    ASSERT_TRUE(tx.link_with(info, client).has_value());
    // The expected values match bytes 03 04 of the block id read big-endian for ref_block_num, and
    // bytes 10 20 30 40 read little-endian for ref_block_prefix. Expiration lands two minutes
    // after the head block time.
    EXPECT_EQ(tx.ref_block_num, 0x0304);
    EXPECT_EQ(tx.ref_block_prefix, 0x40302010u);
    EXPECT_EQ(tx.expiration.to_string(), "2024-01-01T00:02:00.000");
    EXPECT_EQ(tx.chain_id->to_hex(), kChainId);
    EXPECT_EQ(tx.client, client);
    // Again without a client: the one held before is let go.
    ASSERT_TRUE(tx.link_with(info, nullptr).has_value());
    EXPECT_EQ(tx.client, nullptr);
}

TEST(LinkWith, FailuresKeepWhatWasSetBefore) {
    struct Case {
        Json info;
        const char* message;
        bool block_set;
        bool chain_set;
    };
    // Each case fails one step later than the one before it. block_set and chain_set record which
    // earlier fields must still hold their values after the failure. A non-object info fails the
    // same way as a missing member.
    const Case cases[] = {
        {info_with({}), "Nodeos error: chain info 'last_irreversible_block_id' is not a string", false, false},
        {Json(5u), "Nodeos error: chain info 'last_irreversible_block_id' is not a string", false, false},
        {info_with({{"last_irreversible_block_id", "zz"}}),
         "Nodeos error: chain info 'last_irreversible_block_id' is not an hex value", false, false},
        {info_with({{"last_irreversible_block_id", std::string(kBlockId)}, {"chain_id", 1u}}),
         "Nodeos error: chain info 'chain_id' is not a string", true, false},
        {info_with({{"last_irreversible_block_id", std::string(kBlockId)}, {"chain_id", "xy"}}),
         "invalid chain id: xy: Invalid character 'x' at position 0", true, false},
        {info_with({{"last_irreversible_block_id", std::string(kBlockId)}, {"chain_id", std::string(kChainId)}}),
         "Nodeos error: chain info 'head_block_time' is not a string", true, true},
        {info_with({{"last_irreversible_block_id", std::string(kBlockId)},
                    {"chain_id", std::string(kChainId)},
                    {"head_block_time", "soon"}}),
         "cannot parse date/time: input contains invalid characters", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Transaction tx;
        // A client is passed in every case so the test can check that a failed link never stores
        // it.
        auto client = std::shared_ptr<const APIClient>(APIClient::new_("http://127.0.0.1:1"));
        EXPECT_EQ(test::full(tx.link_with(c.info, client)), c.message);
        EXPECT_EQ(tx.ref_block_num, c.block_set ? 0x0304 : 0);
        EXPECT_EQ(tx.chain_id.has_value(), c.chain_set);
        EXPECT_EQ(tx.expiration.seconds(), 0u);
        EXPECT_EQ(tx.client, nullptr);
    }
}

TEST(TransactionId, IsSha256OfThePackedTransaction) {
    const Json vectors = test::load_data("transactions.json");
    for (JsonView v : vectors.elements()) {
        auto tx = Transaction::from_json(test::at(v, "tx")).value();
        auto packed = test::unhex(test::string_at(v, "packed"));
        EXPECT_EQ(tx.id(), sha256(packed));
        // Without a chain_id the digest cannot be formed, so signing has to wait until one is set.
        EXPECT_EQ(test::full(tx.signing_digest()), "unlinked transaction: cannot sign transaction");
        tx.chain_id = Checksum256::from_hex(test::string_at(v, "chain_id")).value();
        EXPECT_EQ(to_hex(tx.signing_digest().value()), test::string_at(v, "digest"));
        auto signed_tx = tx.sign(PrivateKey::eosio_dev()).value();
        // The stored signature must equal a direct signature of the digest, which relies on
        // signing being deterministic.
        EXPECT_EQ(signed_tx.signatures.at(0), PrivateKey::eosio_dev().sign_digest(tx.signing_digest().value()));
    }
}

}  // namespace
}  // namespace quor
