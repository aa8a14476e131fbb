/*
 * Tests transactions, actions and trace handling. JSON is read into a Transaction or an Action,
 * packed to binary, digested and signed, and the errors at each stage are compared in full. A
 * transaction needs a chain_id before it can be digested or signed. Action data given as a JSON
 * object is encoded through an ABI found by the action's account. The trace tests pass reply JSON
 * to parse_trace and log_tx_trace, then check the returned lines and the events a recording log
 * subscriber receives.
 */
#include <gtest/gtest.h>

#include "chain/action.hpp"
#include "chain/trace.hpp"
#include "chain/transaction.hpp"
#include "log.hpp"
#include "test_support.hpp"

#include <mutex>

namespace quor {
namespace {

Json parse(std::string_view text) { return test::json_of(text); }

// For each vector, the transaction must pack to the given hex and convert back to the same JSON.
// Once linked to the vector's chain ID, it must digest to the given hex. The packed form starts
// with the expiration as a 32-bit little-endian seconds count.
TEST(Transaction, ConformanceVectorsPackAndDigest) {
    const Json vectors = test::load_data("transactions.json");
    for (JsonView v : vectors.elements()) {
        auto tx = Transaction::from_json(test::at(v, "tx"));
        ASSERT_TRUE(tx.has_value()) << full_error_message(tx.error());
        EXPECT_EQ(to_hex(tx->packed()), test::string_at(v, "packed"));
        EXPECT_EQ(tx->to_json(), test::at(v, "tx"));
        tx->chain_id = Checksum256::from_hex(test::string_at(v, "chain_id")).value();
        EXPECT_EQ(to_hex(tx->sig_digest().value()), test::string_at(v, "digest"));
        // The binary form reads back into the same transaction.
        ByteStream in(tx->packed());
        EXPECT_EQ(in.read<std::uint32_t>().value(), tx->expiration.seconds());
    }
}

// An empty object is accepted with defaults. Unknown fields, wrong JSON types and numbers out of
// range are refused with messages naming the stage that failed, so 70000 fails for the 16-bit
// ref_block_num. When both actions and signatures are bad, the action error is the one reported.
TEST(Transaction, FromJsonRules) {
    struct Case {
        const char* json;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"{}", nullptr},
        {R"({"signatures": []})", "unknown field: 'signatures'"},
        {R"({"expiration": 5})",
         "cannot convert field to required target type: cannot convert given variant 5 to type \"&str\""},
        {R"({"expiration": "not a date"})", "cannot parse date/time: input contains invalid characters"},
        {R"({"actions": {}})",
         "invalid action: Invalid value: cannot create Vec<Action> from JSON value that is not an array"},
        {R"({"ref_block_num": 70000})",
         "cannot convert field to required target type: integer out of range: cannot fit 70000 in a `u16`: "
         "out of range integral type conversion attempted"},
        {"[]", "cannot convert field to required target type: cannot convert given variant [] to type \"object\""},
        {R"({"actions": [{"account": 5}], "signatures": 1})",
         "invalid action: Cannot convert action['account'] to str, actual type: Number(5)"},
        {R"({"transaction_extensions": 3})", "could not match JSON object to transaction: invalid type: expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto tx = Transaction::from_json(parse(c.json));
        if (c.message == nullptr) {
            ASSERT_TRUE(tx.has_value());
        } else {
            ASSERT_FALSE(tx.has_value());
            EXPECT_EQ(full_error_message(tx.error()), c.message);
        }
    }
}

// With every field at its default, the transaction packs to 16 zero bytes. max_net_usage_words is
// written as a varint, so 300 appears as ac02 at byte offset 10.
TEST(Transaction, DefaultsAndVarints) {
    auto empty = Transaction::from_json(Json::object()).value();
    EXPECT_EQ(to_hex(empty.packed()), std::string(32, '0'));
    auto tx = Transaction::from_json(parse(R"({"max_net_usage_words": 300})")).value();
    EXPECT_EQ(to_hex(tx.packed()).substr(20, 4), "ac02");
}

// Without a chain_id, both sig_digest and sign fail. A default-constructed Checksum256 is enough
// for signing. The signed result still cannot send, and its JSON holds the packed transaction as
// hex.
TEST(Transaction, UnlinkedTransactionsCannotBeDigestedSignedOrSent) {
    Transaction tx;
    EXPECT_EQ(full_error_message(tx.sig_digest().error()),
              "unlinked transaction: you need a chain ID to be set to compute the tx digest");
    EXPECT_EQ(full_error_message(tx.sign(PrivateKey::eosio_dev()).error()),
              "unlinked transaction: cannot sign transaction");
    tx.chain_id = Checksum256();
    auto signed_tx = tx.sign(PrivateKey::eosio_dev());
    ASSERT_TRUE(signed_tx.has_value());
    EXPECT_EQ(full_error_message(signed_tx->send().error()), "unlinked transaction: cannot send transaction");
    const Json signed_json = signed_tx->to_json();
    EXPECT_EQ(test::string_at(signed_json, "packed_trx"), to_hex(tx.packed()));
}

// Changing one byte of the chain ID changes the digest, so the digest covers the chain ID.
TEST(Transaction, DigestDependsOnTheChain) {
    Transaction tx;
    tx.chain_id = Checksum256();
    auto a = tx.sig_digest().value();
    std::array<std::uint8_t, 32> other{};
    other[0] = 1;
    tx.chain_id = Checksum256(other);
    EXPECT_NE(a, tx.sig_digest().value());
}

// The account and name must be strings before the authorization list is read. Once those pass, bad
// hex, an unnormalized account, an unknown ABI for object data and an incomplete permission level
// each produce their own message.
TEST(Action, FromJsonChecksInOrder) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"account": 5})", "Cannot convert action['account'] to str, actual type: Number(5)"},
        {R"({"account": "eosio.token"})", "Cannot convert action['name'] to str, actual type: Null"},
        {R"({"account": "a", "name": "b"})",
         "could not match JSON object to action: invalid type: null, expected a sequence"},
        {R"({"account": "a", "name": "b", "authorization": [], "data": "abc"})",
         "invalid hex representation: Odd number of digits"},
        {R"({"account": "Alice", "name": "b", "authorization": [], "data": "00"})",
         "Invalid name: Name not properly normalized (given name: \"Alice\", normalized: \".lice\")"},
        {R"({"account": "nosuchabi", "name": "b", "authorization": [], "data": {}})",
         "ABI error: unknown ABI with name: 'nosuchabi'"},
        {R"({"account": "a", "name": "b", "authorization": [{"actor": "x"}], "data": ""})",
         "could not match JSON object to action: missing field `permission`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto action = Action::from_json(parse(c.json));
        ASSERT_FALSE(action.has_value());
        EXPECT_EQ(full_error_message(action.error()), c.message);
    }
}

// Authorizations may be written as objects or as two-element arrays. The binary form is account
// and name (8 bytes each), a one-byte count, two 16-byte levels, then a one-byte length and the 3
// data bytes.
TEST(Action, HexDataNeedsNoAbiAndEncodesInOrder) {
    auto action = Action::from_json(parse(
        R"({"account": "eosio.token", "name": "transfer",
            "authorization": [{"actor": "alice", "permission": "active"}, ["bob", "owner"]],
            "data": "010203"})")).value();
    EXPECT_EQ(action.authorization.size(), 2u);
    EXPECT_EQ(action.authorization[1].to_string(), "bob@owner");
    ByteStream s;
    action.to_bin(s);
    EXPECT_EQ(s.data().size(), 8u + 8 + 1 + 32 + 1 + 3);
    EXPECT_EQ(Action::from_bin(s).value(), action);
    EXPECT_EQ(action.debug_string(), "Action(eosio.token::transfer [alice@active, bob@owner] data=010203)");

    // A permission level is written as the actor name followed by the permission name, 8 bytes
    // each.
    ByteStream level;
    action.authorization[0].to_bin(level);
    EXPECT_EQ(to_hex(level.data()), "0000000000855c34" "00000000a8ed3232");
}

// Object data passed through from_json and through with_data must encode to the same bytes.
// decode_data and to_json then turn those bytes back into the original fields.
TEST(Action, ArgumentsEncodeThroughTheRegistry) {
    Json transfer = parse(R"({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"})");
    Json action = Json::object();
    action.add_member("account", "eosio.token");
    action.add_member("name", "transfer");
    action.add_member("authorization", Json::array());
    action.add_member("data", Json(JsonView(transfer)));
    auto from_json = Action::from_json(action).value();
    Action bare{Name::new_("eosio.token").value(), Name::new_("transfer").value(), {}, Bytes()};
    auto with = Action::with_data(bare, transfer).value();
    EXPECT_EQ(from_json.data, with.data);
    EXPECT_EQ(with.decode_data().value(), transfer);
    Json decoded = with.to_json().value();
    EXPECT_EQ(test::at(decoded, "data"), transfer);
    EXPECT_EQ(test::at(decoded, "account"), Json("eosio.token"));
}

TEST(JsonDebugForm, EveryKind) {
    EXPECT_EQ(json_debug_form(parse(R"({"a": [null, true, 1, -2, 1.5, "x\"y"]})")),
              R"(Object {"a": Array [Null, Bool(true), Number(1), Number(-2), Number(1.5), String("x\"y")]})");
}

// parse_trace returns a failure flag and a list of lines. Each non-empty console string, found in
// action traces and their inline traces, is quoted. An error reply gives its what, then each
// detail message, or null when there are no details. A shape it does not expect gives failed with
// "malformed trace".
TEST(Trace, ParseTraceCases) {
    struct Case {
        const char* reply;
        bool failed;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {R"({"transaction_id": "ab12", "processed": {"action_traces": []}})", false, {}},
        {R"({"processed": {"action_traces": [{"console": "hello", "inline_traces": []}]}})", false, {"\"hello\""}},
        {R"({"processed": {"action_traces": [{"console": "", "inline_traces": [{"console": "in"}]}]}})",
         false, {"\"in\""}},
        {R"({"processed": {"action_traces": [{"inline_traces": []}]}})", false, {}},
        {R"({"processed": {"action_traces": [{"console": "a", "inline_traces": []}, {"console": "b"}]}})",
         true, {"malformed trace"}},
        {R"({"processed": {"action_traces": [{"console": 5, "inline_traces": []}]}})", true, {"malformed trace"}},
        {R"({"processed": {}})", true, {"malformed trace"}},
        {R"({"error": {"what": "x"}})", true, {"\"x\"", "null"}},
        {R"({"error": {"what": "assertion failure", "details": [{"message": "overdrawn balance"}]}})", true,
         {"\"assertion failure\"", "\"overdrawn balance\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto [failed, lines] = parse_trace(parse(c.reply));
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(lines, c.lines);
    }
    // A reply with neither processed nor error falls to a catch-all line starting with "Unhandled
    // case!! ".
    auto [failed, lines] = parse_trace(Json::object());
    EXPECT_TRUE(failed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Unhandled case!! "));
}

// A trace that did not fail gives success. Any other trace gives an error whose message joins the
// lines with newlines after a fixed prefix.
TEST(Trace, LogTxTraceTurnsFailuresIntoNodeosErrors) {
    EXPECT_TRUE(log_tx_trace(parse(R"({"processed": {"action_traces": []}})")).has_value());
    auto failed = log_tx_trace(parse(R"({"error": {"what": "x", "details": [{"message": "y"}]}})"));
    EXPECT_EQ(failed.error().message(), "Nodeos error: \"x\"\n\"y\"");
    auto silent = log_tx_trace(parse(R"({"processed": {"action_traces": 1}})"));
    EXPECT_EQ(silent.error().message(), "Nodeos error: malformed trace");
}

// Records each event as one string of level, target, message and name=value fields. The mutex
// makes concurrent events append one at a time. Span entry and exit are ignored.
class EventRecorder final : public log::Subscriber {
public:
    void event(log::Level level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) override {
        std::lock_guard lock(mutex);
        std::string text(message);
        for (const auto& f : fields) text += std::string(f.name) + "=" + f.value;
        events.push_back(std::string(log::level_name(level)) + " " + std::string(target) + " " + text);
    }
    void enter_span(log::Level, std::string_view, std::string_view, std::span<const log::Field>) override {}
    void exit_span(log::Level, std::string_view, std::string_view) override {}
    std::mutex mutex;
    std::vector<std::string> events;
};

// At Debug level, a successful trace logs a header with the transaction ID, then one debug event
// per console string, escaped so the CR LF stays visible. A failure logs a warning about the
// missing ID, then one warning per line. The third trace has no console output and adds no events.
// The subscriber is cleared afterwards so later tests do not log into this recorder.
TEST(Trace, LogEventsOfSuccessAndFailure) {
    auto recorder = std::make_shared<EventRecorder>();
    log::set_subscriber(recorder, log::Level::Debug);
    (void)log_tx_trace(parse(R"({"transaction_id": "ab12",
        "processed": {"action_traces": [{"console": "one\r\ntwo", "inline_traces": []}]}})"));
    (void)log_tx_trace(parse(R"({"error": {"what": "x"}})"));
    (void)log_tx_trace(parse(R"({"transaction_id": "ab12", "processed": {"action_traces": []}})"));
    log::set_subscriber(nullptr);
    const std::vector<std::string> expected = {
        "debug quor::chain Console output for tx: ab12",
        "debug quor::chain line=\"one\\r\\ntwo\"",
        "warn quor::chain no transaction ID in nodeos log",
        "warn quor::chain line=\"x\"",
        "warn quor::chain line=null",
    };
    EXPECT_EQ(recorder->events, expected);
}

}  // namespace
}  // namespace quor
