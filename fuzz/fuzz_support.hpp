// Helpers shared by the fuzz targets: taking choices from the front of the
// input, and stopping with a report when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "abort.hpp"
#include "json.hpp"

namespace quor::fuzz {

// The input, consumed from the front.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    // Returns the next byte (0 once the input is used up).
    std::uint8_t byte() noexcept {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    // Returns what is left, as bytes or as text.
    [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept { return {data_, size_}; }
    [[nodiscard]] std::string_view rest_text() const noexcept {
        return {reinterpret_cast<const char*>(data_), size_};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Stops the run with `what` (and `detail`) when `ok` is false: libFuzzer
// keeps the input that led here.
inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
    if (ok) return;
    std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The documented stops that outside input may reach; any other Abort is a
// finding.
inline bool expected_stop(const Abort& stop) {
    std::string_view m = stop.what();
    // "not implemented": WebAuthn private keys, float128 from text or JSON.
    return m.starts_with("time point out of range: ") || m.starts_with("not implemented");
}

}  // namespace quor::fuzz

#include <algorithm>
#include <memory>
#include <vector>

#include "abi/abi.hpp"
#include "abi/registry.hpp"

namespace quor::fuzz {

// A built-in ABI and the types it names (its actions', structs and
// variants), sorted, for targets that pick one by an input byte.
struct BuiltinTypes {
    std::shared_ptr<const ABI> abi;
    std::vector<std::string> types;
};

inline const std::vector<BuiltinTypes>& builtin_types() {
    static const std::vector<BuiltinTypes> all = [] {
        std::vector<BuiltinTypes> out;
        for (auto name : {"eosio", "eosio.token", "core.vaulta", "transaction"}) {
            BuiltinTypes t{get_abi(name).value(), {}};
            for (const auto& [action, type] : t.abi->actions()) t.types.push_back(type);
            for (const auto& [struct_name, s] : t.abi->structs()) t.types.push_back(struct_name);
            for (const auto& [variant_name, v] : t.abi->variants()) t.types.push_back(variant_name);
            std::sort(t.types.begin(), t.types.end());
            t.types.erase(std::unique(t.types.begin(), t.types.end()), t.types.end());
            out.push_back(std::move(t));
        }
        return out;
    }();
    return all;
}

// Decodes `bytes` under `type` of `abi` and checks what must hold of any
// input:
//  - the straight text decoder gives the compact text of the decoded value,
//    or the same error;
//  - a decoded value that encodes again decodes from those bytes to the same
//    value. (Not the same bytes: like the chain, decoding accepts
//    non-minimal varuint32 encodings and prints time points to the
//    millisecond, so some values have more than one encoding.)
//  - the value's bytes decode whole: no bytes left over.
inline void check_decode(const ABI& abi, std::string_view type, std::span<const std::uint8_t> bytes) {
    ByteStream in = ByteStream::from_bytes(bytes);
    ByteStream in_text = ByteStream::from_bytes(bytes);
    Result<Json, ABIError> value = std::unexpected(decode_error(""));
    try {
        value = abi.decode_variant_(in, type);
    } catch (const Abort& stop) {
        require(expected_stop(stop), "unexpected stop while decoding", stop.what());
        return;
    }
    auto text = abi.decode_to_json_text(in_text, type);
    if (!value) {
        if (text) require(false, "the text decoder read what the decoder refused", *text);
        require(full_error_message(text.error()) == full_error_message(value.error()),
                "the decoders fail differently",
                full_error_message(text.error()) + "\n" + full_error_message(value.error()));
        return;
    }
    require(text.has_value(), "the text decoder refused what the decoder read",
            text ? "" : full_error_message(text.error()));
    if (*text != to_compact_json(*value))
        require(false, "the decoders read different values", *text + "\n" + to_compact_json(*value));
    require(in.read_pos() == in_text.read_pos(), "the decoders read different lengths");

    ByteStream again;
    if (!abi.encode_variant_(type, *value, again)) return;
    ByteStream reread = ByteStream::from_bytes(again.data());
    auto second = abi.decode_variant_(reread, type);
    require(second.has_value(), "an encoded value does not decode",
            to_compact_json(*value) + "\n" + (second ? "" : full_error_message(second.error())));
    if (!(*second == *value))
        require(false, "an encoded value decodes to another value",
                to_compact_json(*value) + "\n" + to_compact_json(*second));
    require(reread.leftover().empty(), "an encoded value leaves bytes over");
}

}  // namespace quor::fuzz
