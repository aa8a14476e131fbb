/*
 * Reads a node's reply to a pushed transaction and reduces it to a TraceSummary: a failed flag
 * plus lines of text. The lines come from each action trace's console output, or from the error's
 * `what` and first detail message. log_tx_trace logs those lines, one event per text line, and
 * turns a failed summary into TransactionError::NodeosError. push_action builds a one-action
 * transaction authorised by actor@active, encodes its arguments, then links, signs, sends it and
 * passes the reply to log_tx_trace.
 */
#include "trace.hpp"

#include <format>

#include "../log.hpp"

namespace quor {

namespace {

constexpr std::string_view kTarget = "quor::chain";

// The summary for a reply whose shape does not match: failed, with a single line.
TraceSummary malformed() { return {true, {"malformed trace"}}; }

// The member if it is of the wanted kind, else nothing.
std::optional<JsonView> array_member(JsonView obj, std::string_view key) {
    auto v = obj.find(key);
    // A member that exists but is not an array counts as absent.
    return v && v->is_array() ? v : std::nullopt;
}

// Adds the console line of one trace; false when "console" is not a string.
bool add_console(JsonView trace, std::vector<std::string>& lines) {
    auto console = trace.find("console");
    // A missing console is accepted, while a non-string console makes the whole trace malformed.
    if (!console) return true;
    if (!console->is_string()) return false;
    // Empty output adds no line; non-empty output is kept as compact JSON, and so is quoted.
    if (!console->as_string().empty()) lines.push_back(to_compact_json(*console));
    return true;
}

}  // namespace

Result<JsonView, TraceSummary> check(std::optional<JsonView> value) {
    // Lets a missing or wrong-kind member end parse_trace early, with the malformed summary as the
    // error value.
    if (!value) return std::unexpected(malformed());
    return *value;
}

TraceSummary parse_trace(JsonView reply) {
    if (log::enabled(log::Level::Trace))
        log::emit(log::Level::Trace, kTarget, std::format("parse trace: {}", to_indented_json(reply)));
    // A reply has three shapes: "processed" (success), "error" (failure), and anything else, which
    // also counts as failure.
    if (auto processed = reply.find("processed")) {
        auto traces = check(array_member(*processed, "action_traces"));
        if (!traces) return traces.error();
        std::vector<std::string> lines;
        // Lines keep trace order: each action's console first, then the consoles of its direct
        // inline_traces. Deeper inline traces are not read.
        for (JsonView trace : traces->elements()) {
            if (!add_console(trace, lines)) return malformed();
            auto inline_traces = check(array_member(trace, "inline_traces"));
            if (!inline_traces) return inline_traces.error();
            for (JsonView inner : inline_traces->elements())
                if (!add_console(inner, lines)) return malformed();
        }
        return {false, std::move(lines)};
    }
    if (auto error = reply.find("error")) {
        // Static storage keeps the null fallback alive for the JsonView that refers to it.
        static const Json null_value;
        JsonView details = error->member_or_null("details");
        JsonView message = details.is_array() && details.size() > 0
                               ? details[0].member_or_null("message")
                               : JsonView(null_value);
        // Missing `what` or detail message members print as null.
        return {true, {to_compact_json(error->member_or_null("what")), to_compact_json(message)}};
    }
    return {true, {std::format("Unhandled case!! {}", to_indented_json(reply))}};
}

Result<void, TransactionError> log_tx_trace(JsonView reply) {
    auto [failed, lines] = parse_trace(reply);
    // Failure output is logged at Warn and success output at Debug.
    log::Level level = failed ? log::Level::Warn : log::Level::Debug;
    // Warn is the highest level used below; each event checks its own.
    if (!lines.empty() && log::enabled(log::Level::Warn)) {
        JsonView id = reply.member_or_null("transaction_id");
        if (id.is_string())
            log::emit(level, kTarget, std::format("Console output for tx: {}", id.as_string()));
        else
            log::emit(log::Level::Warn, kTarget, "no transaction ID in nodeos log");
        // Each entry is split at newlines, with a trailing carriage return dropped, so that the
        // multi-line indented JSON of the unhandled case becomes one event per line.
        for (const std::string& entry : lines) {
            std::string_view rest = entry;
            while (true) {
                auto end = rest.find('\n');
                std::string_view piece = rest.substr(0, end);
                if (piece.ends_with('\r')) piece.remove_suffix(1);
                // The text goes in the `line` field, and the event message itself is left empty.
                log::emit(level, kTarget, "", {{"line", std::string(piece)}});
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
    }
    if (failed) {
        std::string joined;
        // The lines are newline-joined into the error, so both the `what` text and the detail
        // message reach the caller.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) joined += "\n";
            joined += lines[i];
        }
        return std::unexpected(TransactionError(transaction_error::NodeosError{std::move(joined)}));
    }
    return {};
}

Result<void, TransactionError> push_action(std::shared_ptr<const APIClient> client, Name actor,
                                           const PrivateKey& key, Name contract, Name action,
                                           JsonView args) {
    if (log::enabled(log::Level::Debug))
        log::emit(log::Level::Debug, kTarget,
                  std::format("PUSH ACTION: {} {} {} {}", actor.to_string(), contract.to_string(),
                              action.to_string(), to_compact_json(args)));
    // The authorisation is fixed to actor@active, and the empty data is a placeholder that
    // with_data replaces.
    Action act{contract, action, {PermissionLevel{actor, Name::new_("active").value()}}, Bytes()};
    auto with_args = Action::with_data(std::move(act), args);
    if (!with_args)
        return std::unexpected(
            TransactionError(transaction_error::InvalidAction{std::move(with_args.error())}));
    Transaction tx;
    tx.actions.push_back(std::move(*with_args));
    // The transaction must be linked to the client before it is signed.
    if (auto linked = tx.link(std::move(client)); !linked) return std::unexpected(linked.error());
    auto signed_tx = tx.sign(key);
    if (!signed_tx) return std::unexpected(signed_tx.error());
    auto reply = signed_tx->send_unchecked();
    if (!reply) return std::unexpected(reply.error());
    // The reply is not checked on send, so a node-side failure is only reported here, as
    // NodeosError from the trace.
    return log_tx_trace(*reply);
}

}  // namespace quor
