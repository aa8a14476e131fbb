/*
 * Reads transactions from JSON, writes them back as JSON and as the binary form, links them to a
 * chain, then signs and sends them. from_json checks each member with the anonymous helpers and
 * fails on the first bad or unknown one. link or link_with stores the reference block, chain id,
 * expiration and client taken from a node's chain info. signing_digest and sign need that chain
 * id. SignedTransaction::send and send_unchecked need that client. id() needs no link, because it
 * hashes only the binary form that to_bin writes.
 */
#include "transaction.hpp"

#include <format>

#include "../abiserializable.hpp"
#include "../hash.hpp"

namespace quor {

namespace {

// Seconds added to the head block time to get the expiration in link_with.
constexpr std::uint32_t kExpirationSeconds = 120;

// Reads an unsigned JSON value through variant_to_uint and wraps any failure as Conversion, so
// each numeric member of from_json fails the same way.
template <UnsignedTarget T>
Result<T, TransactionError> read_uint(JsonView v) {
    auto n = variant_to_uint<T>(v);
    if (!n) return std::unexpected(TransactionError(transaction_error::Conversion{n.error()}));
    return *n;
}

// Stops at the first element that Action::from_json rejects and returns that error as
// InvalidAction. Input that is not an array also becomes InvalidAction.
Result<std::vector<Action>, TransactionError> read_actions(JsonView v) {
    if (!v.is_array())
        return std::unexpected(TransactionError(transaction_error::InvalidAction{ActionError(
            action_error::InvalidValue{"cannot create Vec<Action> from JSON value that is not an array"})}));
    std::vector<Action> actions;
    actions.reserve(v.size());
    for (JsonView item : v.elements()) {
        auto action = Action::from_json(item);
        if (!action)
            return std::unexpected(
                TransactionError(transaction_error::InvalidAction{std::move(action.error())}));
        actions.push_back(std::move(*action));
    }
    return actions;
}

// Each element must be a two-item array holding a type that fits in 16 bits and a hex string, for
// example [[1, "abcd"]] gives type 1 with the bytes ab cd. Failures come back as plain
// JsonReadError, and from_json wraps them as FromJson.
Result<std::vector<Extension>, JsonReadError> read_extensions(JsonView v) {
    if (!v.is_array())
        return std::unexpected(JsonReadError("invalid type: expected a sequence"));
    std::vector<Extension> out;
    out.reserve(v.size());
    for (JsonView item : v.elements()) {
        if (!item.is_array() || item.size() != 2)
            return std::unexpected(JsonReadError("invalid value: expected a tuple of size 2"));
        // Only JSON unsigned integers pass, so a negative type or 65536 is rejected before the
        // narrowing cast below.
        if (!item[0].is_unsigned() || item[0].as_unsigned() > 0xffff)
            return std::unexpected(JsonReadError(std::format(
                "invalid value: {}, expected u16", to_compact_json(item[0]))));
        if (!item[1].is_string())
            return std::unexpected(JsonReadError(std::format(
                "invalid type: {}, expected a hex string", to_compact_json(item[1]))));
        auto bytes = Bytes::from_hex(item[1].as_string());
        if (!bytes) return std::unexpected(JsonReadError(bytes.error().message()));
        out.emplace_back(static_cast<std::uint16_t>(item[0].as_unsigned()), std::move(*bytes));
    }
    return out;
}

Json actions_to_json(const std::vector<Action>& actions) {
    Json out = Json::array();
    for (const auto& a : actions) out.push_back(a.to_plain_json());
    return out;
}

std::string actions_debug(const std::vector<Action>& actions) {
    std::string out = "[";
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i) out += ", ";
        out += actions[i].debug_string();
    }
    return out + "]";
}

}  // namespace

// Two lines: the context text, then the message of the underlying HTTP error.
std::string transaction_error::Network::message() const {
    return std::format("network error: {}\ndetails: {}", message_text, source.message());
}

// Members may come in any order. A repeated member is read again and the later value wins. Any key
// not handled below, chain_id and client among them, ends the read with UnknownField.
// max_cpu_usage_ms is read as 8 bits, so 256 fails with the precision error from variant_to_uint.
Result<Transaction, TransactionError> Transaction::from_json(JsonView value) {
    if (!value.is_object())
        return std::unexpected(TransactionError(transaction_error::Conversion{ConversionError(
            conversion_error::IncompatibleVariantTypes{"object", Json(value)})}));
    Transaction tx;
    for (auto [key, v] : value.members()) {
        if (key == "expiration") {
            auto text = variant_to_str(v);
            if (!text)
                return std::unexpected(TransactionError(transaction_error::Conversion{text.error()}));
            auto time = TimePointSec::from_str(*text);
            if (!time)
                return std::unexpected(TransactionError(transaction_error::DateTimeParse{time.error()}));
            tx.expiration = *time;
        } else if (key == "ref_block_num") {
            auto n = read_uint<std::uint16_t>(v);
            if (!n) return std::unexpected(n.error());
            tx.ref_block_num = *n;
        } else if (key == "ref_block_prefix") {
            auto n = read_uint<std::uint32_t>(v);
            if (!n) return std::unexpected(n.error());
            tx.ref_block_prefix = *n;
        } else if (key == "max_net_usage_words") {
            auto n = read_uint<std::uint32_t>(v);
            if (!n) return std::unexpected(n.error());
            tx.max_net_usage_words = *n;
        } else if (key == "max_cpu_usage_ms") {
            auto n = read_uint<std::uint8_t>(v);
            if (!n) return std::unexpected(n.error());
            tx.max_cpu_usage_ms = *n;
        } else if (key == "delay_sec") {
            auto n = read_uint<std::uint32_t>(v);
            if (!n) return std::unexpected(n.error());
            tx.delay_sec = *n;
        } else if (key == "actions" || key == "context_free_actions") {
            auto actions = read_actions(v);
            if (!actions) return std::unexpected(actions.error());
            (key == "actions" ? tx.actions : tx.context_free_actions) = std::move(*actions);
        } else if (key == "transaction_extensions") {
            auto extensions = read_extensions(v);
            if (!extensions)
                return std::unexpected(
                    TransactionError(transaction_error::FromJson{std::move(extensions.error())}));
            tx.transaction_extensions = std::move(*extensions);
        } else {
            return std::unexpected(TransactionError(transaction_error::UnknownField{std::string(key)}));
        }
    }
    return tx;
}

// chain_id and client are not written. Extensions are written as [type, hex] pairs, the same shape
// read_extensions accepts, so the output reads back through from_json.
Json Transaction::to_json() const {
    Json out = Json::object();
    out.add_member("expiration", expiration.to_string());
    out.add_member("ref_block_num", ref_block_num);
    out.add_member("ref_block_prefix", ref_block_prefix);
    out.add_member("max_net_usage_words", max_net_usage_words);
    out.add_member("max_cpu_usage_ms", max_cpu_usage_ms);
    out.add_member("delay_sec", delay_sec);
    out.add_member("context_free_actions", actions_to_json(context_free_actions));
    out.add_member("actions", actions_to_json(actions));
    Json extensions = Json::array();
    for (const auto& [type, data] : transaction_extensions)
        extensions.push_back(Json::array({type, data.to_hex()}));
    out.add_member("transaction_extensions", std::move(extensions));
    return out;
}

// The order and encoding of these writes make up the binary form that id() and sig_digest() hash.
// Reordering them or switching a field between fixed-width and varuint changes every id and
// signature.
void Transaction::to_bin(ByteStream& s) const {
    expiration.to_bin(s);
    s.write(ref_block_num);
    s.write(ref_block_prefix);
    s.write_var_u32(max_net_usage_words);
    s.write(max_cpu_usage_ms);
    s.write_var_u32(delay_sec);
    write_sequence(s, context_free_actions);
    write_sequence(s, actions);
    // Extensions get a count prefix, then each one's 16-bit type and its length-prefixed bytes.
    s.write_length(transaction_extensions.size());
    for (const auto& [type, data] : transaction_extensions) {
        s.write(type);
        s.write_sized_bytes(data.data);
    }
}

std::vector<std::uint8_t> Transaction::packed() const {
    ByteStream s;
    to_bin(s);
    return std::move(s).take_data();
}

Result<void, TransactionError> Transaction::link(std::shared_ptr<const APIClient> with) {
    auto info = with->get("/v1/chain/get_info");
    if (!info)
        return std::unexpected(TransactionError(
            transaction_error::Network{"cannot get chain info", std::move(info.error())}));
    // The client is moved into link_with, which stores it only when every check passes.
    return link_with(*info, std::move(with));
}

Result<void, TransactionError> Transaction::link_with(JsonView info,
                                                      std::shared_ptr<const APIClient> with) {
    JsonView lib = info.member_or_null("last_irreversible_block_id");
    if (!lib.is_string())
        return std::unexpected(TransactionError(
            transaction_error::NodeosError{"chain info 'last_irreversible_block_id' is not a string"}));
    auto block_id = Checksum256::from_hex(lib.as_string());
    if (!block_id)
        return std::unexpected(TransactionError(transaction_error::NodeosError{
            "chain info 'last_irreversible_block_id' is not an hex value"}));
    // The reference block comes from fixed byte positions of the irreversible block id. Bytes 2
    // and 3 are read big-endian, and bytes 8 to 11 little-endian. For example, 12 34 at bytes 2
    // and 3 gives ref_block_num 0x1234, and 01 02 03 04 at bytes 8 to 11 gives ref_block_prefix
    // 0x04030201.
    const auto& id = block_id->bytes();
    ref_block_num = static_cast<std::uint16_t>(id[2] << 8 | id[3]);
    ref_block_prefix = static_cast<std::uint32_t>(id[8]) | static_cast<std::uint32_t>(id[9]) << 8 |
                       static_cast<std::uint32_t>(id[10]) << 16 |
                       static_cast<std::uint32_t>(id[11]) << 24;

    JsonView chain = info.member_or_null("chain_id");
    if (!chain.is_string())
        return std::unexpected(
            TransactionError(transaction_error::NodeosError{"chain info 'chain_id' is not a string"}));
    // A non-string chain_id is NodeosError, but a string that is not valid hex is InvalidChainId,
    // which carries the text and the hex error.
    const std::string& chain_text = chain.as_string();
    auto parsed_chain = Checksum256::from_hex(chain_text);
    if (!parsed_chain)
        return std::unexpected(TransactionError(
            transaction_error::InvalidChainId{chain_text, std::move(parsed_chain.error())}));
    chain_id = *parsed_chain;

    JsonView head = info.member_or_null("head_block_time");
    if (!head.is_string())
        return std::unexpected(TransactionError(
            transaction_error::NodeosError{"chain info 'head_block_time' is not a string"}));
    auto head_time = TimePointSec::from_str(head.as_string());
    if (!head_time)
        return std::unexpected(
            TransactionError(transaction_error::DateTimeParse{std::move(head_time.error())}));

    // A head block at the very end of the range has no expiration that fits.
    std::uint64_t expires = std::uint64_t{head_time->seconds()} + kExpirationSeconds;
    if (expires > 0xffffffffu)
        return std::unexpected(TransactionError(transaction_error::DateTimeParse{
            TimeParseError(time_parse_error::SecondsOverflow{})}));
    // The expiration and the client are assigned only here, after every check has passed.
    expiration = TimePointSec(static_cast<std::uint32_t>(expires));
    client = std::move(with);
    return {};
}

// The hashed buffer is the 32-byte chain id, then the binary transaction, then a 32-byte tail. The
// tail is the SHA-256 of context_free_data, or all zero bytes when that span is empty. reserve
// only sets the starting capacity.
Result<std::array<std::uint8_t, 32>, TransactionError> Transaction::sig_digest(
    std::span<const std::uint8_t> context_free_data) const {
    if (!chain_id)
        return std::unexpected(TransactionError(
            transaction_error::Unlinked{"you need a chain ID to be set to compute the tx digest"}));
    ByteStream s;
    s.reserve(256);
    s.write_bytes(chain_id->bytes());
    to_bin(s);
    std::array<std::uint8_t, 32> tail{};
    if (!context_free_data.empty()) tail = sha256(context_free_data);
    s.write_bytes(tail);
    return sha256(s.data());
}

Result<std::array<std::uint8_t, 32>, TransactionError> Transaction::signing_digest() const {
    // This check runs before sig_digest so that an unlinked transaction reports "cannot sign
    // transaction" and not sig_digest's own message.
    if (!chain_id)
        return std::unexpected(TransactionError(transaction_error::Unlinked{"cannot sign transaction"}));
    return sig_digest();
}

// The chain id is not hashed here, so the same transaction has the same id on every chain, and the
// id is available before linking.
std::array<std::uint8_t, 32> Transaction::id() const {
    ByteStream s;
    s.reserve(256);
    to_bin(s);
    return sha256(s.data());
}

// Produces exactly one signature, with empty context-free data and compression off. The copied
// transaction keeps its client, so the result can be sent directly.
Result<SignedTransaction, TransactionError> Transaction::sign(const PrivateKey& key) const {
    auto digest = signing_digest();
    if (!digest) return std::unexpected(digest.error());
    Signature signature = key.sign_digest(*digest);
    return SignedTransaction{*this, {signature}, Bytes(), false};
}

// chain_id and client are shown as Some(...) or None, and the client is shown by its endpoint
// only.
std::string Transaction::debug_string() const {
    std::string extensions = "[";
    for (std::size_t i = 0; i < transaction_extensions.size(); ++i) {
        if (i) extensions += ", ";
        extensions += std::format("({}, {})", transaction_extensions[i].first,
                                  transaction_extensions[i].second.to_hex());
    }
    extensions += "]";
    return std::format(
        "Transaction {{ expiration: {}, ref_block_num: {}, ref_block_prefix: {}, "
        "max_net_usage_words: {}, max_cpu_usage_ms: {}, delay_sec: {}, context_free_actions: {}, "
        "actions: {}, transaction_extensions: {}, chain_id: {}, client: {} }}",
        expiration.to_string(), ref_block_num, ref_block_prefix, max_net_usage_words,
        max_cpu_usage_ms, delay_sec, actions_debug(context_free_actions), actions_debug(actions),
        extensions, chain_id ? "Some(" + chain_id->to_hex() + ")" : std::string("None"),
        client ? "Some(APIClient { endpoint: \"" + client->endpoint() + "\" })" : std::string("None"));
}

// packed_trx is the hex of packed(), and each signature is written in its string form.
Json SignedTransaction::to_json() const {
    Json out = Json::object();
    Json sigs = Json::array();
    sigs.reserve(signatures.size());
    for (const auto& s : signatures) sigs.push_back(s.to_string());
    out.add_member("signatures", std::move(sigs));
    out.add_member("compression", compression);
    out.add_member("packed_content_free_data", packed_content_free_data.to_hex());
    out.add_member("packed_trx", to_hex(tx.packed()));
    return out;
}

namespace {

// The body is built before the client check because the network error message below includes it in
// full. checked chooses between the client's call and call_unchecked.
Result<Json, TransactionError> push(const SignedTransaction& signed_tx, bool checked) {
    Json body = signed_tx.to_json();
    if (!signed_tx.tx.client)
        return std::unexpected(TransactionError(transaction_error::Unlinked{"cannot send transaction"}));
    auto reply = checked ? signed_tx.tx.client->call("/v1/chain/push_transaction", body)
                         : signed_tx.tx.client->call_unchecked("/v1/chain/push_transaction", body);
    if (!reply)
        return std::unexpected(TransactionError(transaction_error::Network{
            std::format("Could not push transaction: {}", to_compact_json(body)),
            std::move(reply.error())}));
    return std::move(*reply);
}

}  // namespace

// Goes through client->call.
Result<Json, TransactionError> SignedTransaction::send() const { return push(*this, true); }

// Goes through client->call_unchecked.
Result<Json, TransactionError> SignedTransaction::send_unchecked() const {
    return push(*this, false);
}

}  // namespace quor
