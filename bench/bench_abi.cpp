// Encoding and decoding under ABIs, compiling ABI documents, and the
// registry's build. The "allocs" counter is heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "abi/abi.hpp"
#include "abi/plan.hpp"
#include "abi/registry.hpp"

namespace {

// Counts the allocations of the calling thread.
thread_local std::size_t t_allocations = 0;

}  // namespace

// Replaces the global allocating operator new for the whole program, so every heap allocation on
// the calling thread bumps t_allocations. A zero-byte request is passed to malloc as one byte so a
// usable non-null pointer comes back, and a null malloc becomes std::bad_alloc.
void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Blocks come from malloc, so both deletes free them; deletes are not counted, so the counter
// measures allocations, not live memory.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quor {
namespace {

// The transfer argument, encoded and decoded under the eosio.token ABI and also parsed and written
// as text.
const char* kTransfer =
    R"({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "lunch"})";

// An updateauth argument whose authority holds arrays of three key structs and three nested
// permission structs.
const char* kUpdateauth = R"({"account": "alice", "permission": "active", "parent": "owner",
  "auth": {"threshold": 2,
    "keys": [{"key": "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M", "weight": 1},
             {"key": "PUB_K1_6PhSs6H49U1Lb6vz9GDtUF9RjtpFpkS6Rxm94LumQrnCziKzkb", "weight": 1},
             {"key": "PUB_K1_7krJyjdBTieurtDf38RBLmvq6iQcmgt7EjGZV4JFt4CQxMRE2j", "weight": 1}],
    "accounts": [{"permission": {"actor": "bob", "permission": "active"}, "weight": 1},
                 {"permission": {"actor": "carol", "permission": "active"}, "weight": 1},
                 {"permission": {"actor": "dave", "permission": "owner"}, "weight": 1}],
    "waits": []}})";

// A newaccount argument with two authority objects, each with one key and empty accounts and waits
// arrays.
const char* kNewaccount = R"({"creator": "eosio", "name": "alice",
  "owner": {"threshold": 1, "keys": [{"key": "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M", "weight": 1}], "accounts": [], "waits": []},
  "active": {"threshold": 1, "keys": [{"key": "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M", "weight": 1}], "accounts": [], "waits": []}})";

// Allocations per iteration since `before`, the input stream's copy included
// where there is one.
void report_allocations(benchmark::State& state, std::size_t before) {
    // The delta is divided after the loop, once state.iterations() is final; for example 600
    // allocations over 100 iterations report 6.
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(t_allocations - before) / static_cast<double>(state.iterations()));
}

// Times encode_variant_ on a JSON value parsed before the loop, so JSON parsing and the ABI lookup
// stay outside the measurement.
void encode_bench(benchmark::State& state, const char* contract, const char* type, const char* json) {
    auto abi = get_abi(contract).value();
    const Json value = parse_json(json).value();
    // Taken after setup, so the ABI lookup and the parse are not counted in allocs.
    std::size_t before = t_allocations;
    for (auto _ : state) {
        // A fresh stream each iteration, so its buffer growth is part of the measured allocations.
        ByteStream out;
        auto r = abi->encode_variant_(type, value, out);
        // Both the result and the buffer pointer are kept live so the compiler cannot drop the
        // encode.
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data().data());
    }
    report_allocations(state, before);
}

// Times decode_variant_ alone: the example is encoded once, its bytes copied out, and each
// iteration decodes them through a new stream.
void decode_bench(benchmark::State& state, const char* contract, const char* type, const char* json) {
    auto abi = get_abi(contract).value();
    ByteStream encoded;
    // If the example fails to encode, the benchmark is reported as an error instead of timing
    // decodes of an empty buffer.
    if (!abi->encode_variant_(type, parse_json(json).value(), encoded)) {
        state.SkipWithError("example does not encode");
        return;
    }
    // A copy the loop can build a new stream from, so every iteration decodes from the first byte.
    const std::vector<std::uint8_t> bytes(encoded.data().begin(), encoded.data().end());
    std::size_t before = t_allocations;
    for (auto _ : state) {
        // Rebuilt every iteration because decoding reads forward through the stream; building it
        // is inside the timed loop.
        ByteStream in(bytes);
        auto r = abi->decode_variant_(in, type);
        benchmark::DoNotOptimize(r);
    }
    report_allocations(state, before);
}

// Each encode and decode pair uses the same contract, type and example, so the two timings
// describe the same value.
void BM_TransferEncode(benchmark::State& state) { encode_bench(state, "eosio.token", "transfer", kTransfer); }
void BM_TransferDecode(benchmark::State& state) { decode_bench(state, "eosio.token", "transfer", kTransfer); }
void BM_UpdateauthEncode(benchmark::State& state) { encode_bench(state, "eosio", "updateauth", kUpdateauth); }
void BM_UpdateauthDecode(benchmark::State& state) { decode_bench(state, "eosio", "updateauth", kUpdateauth); }
void BM_NewaccountEncode(benchmark::State& state) { encode_bench(state, "eosio", "newaccount", kNewaccount); }
void BM_NewaccountDecode(benchmark::State& state) { decode_bench(state, "eosio", "newaccount", kNewaccount); }

// The same with the JSON text read before encoding and written after decoding.
// From JSON text to bytes, and back, including the text reading or writing.
void BM_TransferEncodeFromText(benchmark::State& state) {
    auto abi = get_abi("eosio.token").value();
    // Kept as text, so encode_json_text must read it in every iteration, unlike encode_bench,
    // which starts from a parsed value.
    const std::string text = kTransfer;
    std::size_t before = t_allocations;
    for (auto _ : state) {
        ByteStream out;
        auto r = abi->encode_json_text("transfer", text, out);
        benchmark::DoNotOptimize(r);
    }
    report_allocations(state, before);
}

void BM_TransferDecodeToText(benchmark::State& state) {
    auto abi = get_abi("eosio.token").value();
    ByteStream s;
    (void)abi->encode_variant_("transfer", parse_json(kTransfer).value(), s);
    // The encoded bytes, copied out so every iteration decodes the same input from its start.
    std::vector<std::uint8_t> bytes(s.data().begin(), s.data().end());
    std::size_t before = t_allocations;
    for (auto _ : state) {
        ByteStream in(bytes);
        // Goes from bytes straight to text; BM_TransferDecodeThenWrite builds an intermediate JSON
        // value first.
        auto text = abi->decode_to_json_text(in, "transfer");
        benchmark::DoNotOptimize(text);
    }
    report_allocations(state, before);
}

// The same through a JSON value: the text read first, then encoded; decoded,
// then written.
void BM_TransferParseThenEncode(benchmark::State& state) {
    auto abi = get_abi("eosio.token").value();
    const std::string text = kTransfer;
    // No allocation counter on these two; they are timed only.
    for (auto _ : state) {
        ByteStream out;
        // parse_json runs inside the loop, so building the JSON value is timed together with the
        // encode.
        auto r = abi->encode_variant_("transfer", parse_json(text).value(), out);
        benchmark::DoNotOptimize(r);
    }
}

void BM_TransferDecodeThenWrite(benchmark::State& state) {
    auto abi = get_abi("eosio.token").value();
    ByteStream s;
    (void)abi->encode_variant_("transfer", parse_json(kTransfer).value(), s);
    std::vector<std::uint8_t> bytes(s.data().begin(), s.data().end());
    for (auto _ : state) {
        ByteStream in(bytes);
        // The decoded value is written by to_compact_json; both steps are timed together.
        std::string text = to_compact_json(abi->decode_variant_(in, "transfer").value());
        benchmark::DoNotOptimize(text);
    }
}

// The JSON text of the transfer read into a value, alone.
void BM_TransferParseText(benchmark::State& state) {
    const std::string text = kTransfer;
    std::size_t before = t_allocations;
    for (auto _ : state) {
        // Parse cost alone, to set against BM_TransferParseThenEncode, which adds the encode.
        auto value = parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    report_allocations(state, before);
}

void BM_CompileEosioABI(benchmark::State& state) {
    // The eosio ABI document, compiled anew in every iteration.
    const std::string_view text = abi_data::eosio();
    for (auto _ : state) {
        auto abi = ABI::from_str(text);
        benchmark::DoNotOptimize(abi);
    }
    // Bytes processed is iterations times document length, e.g. 1000 compiles of a 20000-byte text
    // count 20000000 bytes, so the report shows compile throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The work of the registry's first build: compiling the four documents.
void BM_RegistryBuild(benchmark::State& state) {
    for (auto _ : state) {
        // All four documents are compiled in every iteration by calling ABI::from_str directly,
        // not through get_abi, so the time is the sum of the four compiles.
        for (auto text : {abi_data::eosio(), abi_data::eosio_token(), abi_data::core_vaulta(),
                          abi_data::transaction()}) {
            auto abi = ABI::from_str(text);
            benchmark::DoNotOptimize(abi);
        }
    }
}

// An action's ABI and type plan found by the names' values (the per-call
// lookup of Action), against the lookup by text that it replaces.
void BM_ActionPlanByNameValue(benchmark::State& state) {
    // Both names are packed once outside the loop, so only the lookups are timed.
    const Name account = *Name::new_("eosio.token"), action = *Name::new_("transfer");
    for (auto _ : state) {
        // find_builtin_abi takes the packed account Name and find_plan the action Name, so no text
        // is built inside the loop.
        const ABI* abi = find_builtin_abi(account);
        benchmark::DoNotOptimize(abi->data().find_plan(action));
    }
}
void BM_ActionPlanByText(benchmark::State& state) {
    const Name account = *Name::new_("eosio.token"), action = *Name::new_("transfer");
    for (auto _ : state) {
        // Each iteration turns both names into strings and looks them up by text, so that string
        // building is part of what is compared.
        auto abi = get_abi(account.to_string());
        benchmark::DoNotOptimize((*abi)->data().find_plan(action.to_string()));
    }
}

// The run order of the report follows this registration order.
BENCHMARK(BM_ActionPlanByNameValue);
BENCHMARK(BM_ActionPlanByText);
BENCHMARK(BM_TransferEncode);
BENCHMARK(BM_TransferDecode);
BENCHMARK(BM_TransferEncodeFromText);
BENCHMARK(BM_TransferDecodeToText);
BENCHMARK(BM_TransferParseThenEncode);
BENCHMARK(BM_TransferDecodeThenWrite);
BENCHMARK(BM_TransferParseText);
BENCHMARK(BM_UpdateauthEncode);
BENCHMARK(BM_UpdateauthDecode);
BENCHMARK(BM_NewaccountEncode);
BENCHMARK(BM_NewaccountDecode);
// Whole-document compiles are reported in microseconds instead of the default nanoseconds.
BENCHMARK(BM_CompileEosioABI)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistryBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quor
