// Transactions: actions bound to a recent block of one chain, linked through
// a node, signed with a K1 key and sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../api.hpp"
#include "../bytes.hpp"
#include "../convert.hpp"
#include "../error.hpp"
#include "../json.hpp"
#include "../types/checksum.hpp"
#include "../types/crypto.hpp"
#include "../types/time.hpp"
#include "action.hpp"

namespace quor {

namespace transaction_error {
struct UnknownField {
    std::string field;
    [[nodiscard]] std::string message() const { return "unknown field: '" + field + "'"; }
};
struct Conversion {
    ConversionError source;
    [[nodiscard]] std::string message() const { return "cannot convert field to required target type"; }
};
struct DateTimeParse {
    TimeParseError source;
    [[nodiscard]] std::string message() const { return "cannot parse date/time"; }
};
struct InvalidAction {
    ActionError source;
    [[nodiscard]] std::string message() const { return "invalid action"; }
};
struct Unlinked {
    std::string message_text;
    [[nodiscard]] std::string message() const { return "unlinked transaction: " + message_text; }
};
struct Network {
    std::string message_text;
    HttpError source;
    [[nodiscard]] std::string message() const;
};
struct InvalidChainId {
    std::string chain_id;
    HexError source;
    [[nodiscard]] std::string message() const { return "invalid chain id: " + chain_id; }
};
struct FromJson {
    JsonReadError source;
    [[nodiscard]] std::string message() const {
        return "could not match JSON object to transaction";
    }
};
struct NodeosError {
    std::string message_text;
    [[nodiscard]] std::string message() const { return "Nodeos error: " + message_text; }
};
}  // namespace transaction_error

class TransactionError final
    : public ErrorEnum<TransactionError, transaction_error::UnknownField,
                       transaction_error::Conversion, transaction_error::DateTimeParse,
                       transaction_error::InvalidAction, transaction_error::Unlinked,
                       transaction_error::Network, transaction_error::InvalidChainId,
                       transaction_error::FromJson, transaction_error::NodeosError> {
public:
    using ErrorEnum::ErrorEnum;
};

// A transaction extension: a 16-bit type and its bytes.
using Extension = std::pair<std::uint16_t, Bytes>;

struct SignedTransaction;

struct Transaction {
    TimePointSec expiration;
    std::uint16_t ref_block_num = 0;
    std::uint32_t ref_block_prefix = 0;
    std::uint32_t max_net_usage_words = 0;  // varuint32
    std::uint8_t max_cpu_usage_ms = 0;
    std::uint32_t delay_sec = 0;  // varuint32
    std::vector<Action> context_free_actions;
    std::vector<Action> actions;
    std::vector<Extension> transaction_extensions;
    // Local state, never encoded or sent: set by link().
    std::optional<Checksum256> chain_id;
    std::shared_ptr<const APIClient> client;

    // Reads a JSON object; absent members keep their defaults.
    [[nodiscard]] static Result<Transaction, TransactionError> from_json(JsonView value);

    // The nine members of the transaction proper, in order.
    [[nodiscard]] Json to_json() const;
    void to_bin(ByteStream& s) const;
    [[nodiscard]] std::vector<std::uint8_t> packed() const;

    // Fetches the chain's info through `client` ("/v1/chain/get_info") and
    // links with it as link_with does. A failed request is Network.
    [[nodiscard]] Result<void, TransactionError> link(std::shared_ptr<const APIClient> client);

    // Links with a get_info reply `info`: sets the reference block (from
    // "last_irreversible_block_id"), the chain id ("chain_id"), the
    // expiration ("head_block_time" + 120 s) and the client, step by step:
    // fields set before a failing step stay set; the expiration and the
    // client change only when every step succeeds. `client` may be null (a
    // later send then fails as unlinked). Errors: NodeosError,
    // InvalidChainId, DateTimeParse.
    [[nodiscard]] Result<void, TransactionError> link_with(JsonView info,
                                                           std::shared_ptr<const APIClient> client);

    // SHA-256 over the chain id, the packed transaction and the SHA-256 of the
    // context-free data (32 zero bytes when there is none).
    [[nodiscard]] Result<std::array<std::uint8_t, 32>, TransactionError> sig_digest(
        std::span<const std::uint8_t> context_free_data = {}) const;

    // The digest sign() signs: sig_digest without context-free data, or
    // Unlinked ("cannot sign transaction") when there is no chain id.
    [[nodiscard]] Result<std::array<std::uint8_t, 32>, TransactionError> signing_digest() const;

    // The transaction id: SHA-256 of the packed transaction.
    [[nodiscard]] std::array<std::uint8_t, 32> id() const;

    [[nodiscard]] Result<SignedTransaction, TransactionError> sign(const PrivateKey& key) const;

    // "Transaction { expiration: ..., ..., client: ... }"
    [[nodiscard]] std::string debug_string() const;
};

struct SignedTransaction {
    Transaction tx;
    std::vector<Signature> signatures;
    Bytes packed_content_free_data;
    bool compression = false;

    // {"signatures", "compression", "packed_content_free_data", "packed_trx"}
    [[nodiscard]] Json to_json() const;
    // POSTs the signed transaction to the node stored by linking.
    [[nodiscard]] Result<Json, TransactionError> send() const;
    // As send(), but the node's reply is returned whatever its status.
    [[nodiscard]] Result<Json, TransactionError> send_unchecked() const;
};

}  // namespace quor
