// Value conversions on the encoder's and decoder's paths, and asset, symbol
// and time text. The counter "allocs" is heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "types/antelopevalue.hpp"

namespace {
// Atomic rather than thread-local, so allocations made on any thread are counted; relaxed order
// suffices because only the total is read.
std::atomic<std::size_t> g_allocations{0};
}

// Counting replacements of the global allocation functions (weak, so that a
// unit with its own replacement takes precedence).
__attribute__((weak)) void* operator new(std::size_t n) {
    // Counts, then allocates with malloc; a zero-byte request becomes one byte so a usable
    // non-null pointer comes back, and a null malloc becomes std::bad_alloc.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Blocks come from malloc, so frees go straight to free; deletes are not counted.
__attribute__((weak)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((weak)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quor {
namespace {

// Records the allocation total where it is declared and, when the benchmark function returns,
// stores allocations per iteration in the allocs counter. Declaring it after the setup keeps setup
// allocations out of the figure.
struct AllocCounter {
    benchmark::State& state;
    // This default initializer runs when the counter is built, so the starting point is wherever
    // the benchmark declares it.
    std::size_t start = g_allocations.load(std::memory_order_relaxed);
    ~AllocCounter() {
        double n = static_cast<double>(g_allocations.load(std::memory_order_relaxed) - start);
        // For example 2000 allocations over 1000 iterations report 2.
        state.counters["allocs"] = benchmark::Counter(n / static_cast<double>(state.iterations()));
    }
};

void BM_AssetFromStr(benchmark::State& state) {
    AllocCounter count{state};
    // Parses asset text each iteration; allocs shows whether parsing uses the heap.
    for (auto _ : state) benchmark::DoNotOptimize(Asset::from_str("1.0000 EOS"));
}
BENCHMARK(BM_AssetFromStr);

void BM_AssetWriteText(benchmark::State& state) {
    // A negative amount with four decimals as input for the formatting benchmarks.
    Asset a = Asset::from_str("-1234.5678 EOS").value();
    AllocCounter count{state};
    for (auto _ : state) {
        // A stack buffer of kMaxTextLength bytes; BM_AssetToString formats the same asset into a
        // std::string, so the gap is the string's cost.
        char buf[Asset::kMaxTextLength];
        benchmark::DoNotOptimize(a.write_text(buf));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_AssetWriteText);

void BM_AssetToString(benchmark::State& state) {
    Asset a = Asset::from_str("-1234.5678 EOS").value();
    AllocCounter count{state};
    for (auto _ : state) benchmark::DoNotOptimize(a.to_string());
}
BENCHMARK(BM_AssetToString);

void BM_SymbolNew(benchmark::State& state) {
    AllocCounter count{state};
    for (auto _ : state) benchmark::DoNotOptimize(Symbol::new_("4,EOS"));
}
BENCHMARK(BM_SymbolNew);

void BM_TimePointFromStr(benchmark::State& state) {
    AllocCounter count{state};
    for (auto _ : state) benchmark::DoNotOptimize(TimePoint::from_str("2024-05-01T12:30:00.500"));
}
BENCHMARK(BM_TimePointFromStr);

void BM_TimePointWriteText(benchmark::State& state) {
    TimePoint t = TimePoint::from_str("2024-05-01T12:30:00.500").value();
    AllocCounter count{state};
    for (auto _ : state) {
        char buf[kTimeTextMaxLength];
        benchmark::DoNotOptimize(t.write_text(buf));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_TimePointWriteText);

// A type paired with a JSON value of that type, the input to from_variant.
struct Sample {
    AntelopeType type;
    Json json;
};

// Benchmark arguments 0 to 4 pick one sample each; 5, and any other value, gives the checksum
// sample.
Sample sample(int which) {
    switch (which) {
        case 0: return {AntelopeType::Name, Json("eosio.token")};
        case 1: return {AntelopeType::Asset, Json("1.0000 EOS")};
        case 2: return {AntelopeType::Uint64, Json(std::uint64_t{1234567890123})};
        case 3: return {AntelopeType::String, Json("a memo of some length")};
        case 4: return {AntelopeType::TimePointSec, Json("2024-05-01T12:30:00")};
        default:
            return {AntelopeType::Checksum256,
                    Json("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")};
    }
}

// 1 << 20 is 1048576 bytes, the bound for the output stream and for the input copies.
constexpr std::size_t kStreamLimit = 1 << 20;

void BM_FromVariantToBin(benchmark::State& state) {
    Sample s = sample(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(antelope_type_name(s.type)));
    // One stream appended to across iterations, reserved past the limit so appends do not
    // reallocate inside the timed loop.
    ByteStream out;
    // The 128 bytes of slack above the limit keep the append that crosses the limit inside the
    // reservation.
    out.reserve(kStreamLimit + 128);
    AllocCounter count{state};
    for (auto _ : state) {
        // Converts the JSON to a typed value and appends its binary form to out.
        auto v = AntelopeValue::from_variant(s.type, s.json);
        v->to_bin(out);
        // Past the limit the stream is replaced and reserved again; unlike the refill in
        // BM_FromBinToVariant, this reset is timed and its allocation is counted.
        if (out.data().size() > kStreamLimit) {
            out = ByteStream();
            out.reserve(kStreamLimit + 128);
        }
    }
}
// DenseRange(0, 5) runs all six samples.
BENCHMARK(BM_FromVariantToBin)->DenseRange(0, 5);

void BM_FromBinToVariant(benchmark::State& state) {
    Sample s = sample(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(antelope_type_name(s.type)));
    auto value = AntelopeValue::from_variant(s.type, s.json).value();
    ByteStream one;
    value.to_bin(one);
    const std::size_t n = one.data().size();
    // As many whole copies as fit under the limit; for an 8-byte value, 1048576 / 8 = 131072
    // copies.
    const std::size_t copies = kStreamLimit / n;
    std::vector<std::uint8_t> many;
    many.reserve(copies * n);
    for (std::size_t i = 0; i < copies; ++i) many.insert(many.end(), one.data().begin(), one.data().end());
    // Decoding walks through the copies, one value per iteration.
    ByteStream in(many);
    AllocCounter count{state};
    for (auto _ : state) {
        // Once every copy is consumed, the stream is rebuilt with timing paused, so the copy is
        // not timed, though its allocation still counts toward allocs.
        if (in.leftover().empty()) {
            state.PauseTiming();
            in = ByteStream(many);
            state.ResumeTiming();
        }
        auto v = AntelopeValue::from_bin(s.type, in);
        // to_variant is called on an rvalue, so the value can hand its contents to the JSON
        // result.
        benchmark::DoNotOptimize(std::move(*v).to_variant());
    }
}
BENCHMARK(BM_FromBinToVariant)->DenseRange(0, 5);

void BM_SizeofAntelopeValue(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sizeof(AntelopeValue));
    // The size is the result here; the loop runs only because a benchmark must iterate, and
    // Iterations(1) makes it run once.
    state.counters["bytes"] = sizeof(AntelopeValue);
}
BENCHMARK(BM_SizeofAntelopeValue)->Iterations(1);

}  // namespace
}  // namespace quor
