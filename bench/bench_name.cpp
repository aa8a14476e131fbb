/*
 * Times Name's three conversions: text to Name, Name to text in a fixed buffer, and a binary round
 * trip through a ByteStream. The text and print benchmarks rotate through four sample names with i
 * & 3, so successive iterations take the four in turn.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "bytestream.hpp"
#include "types/name.hpp"

namespace {

// Samples that differ in length and in their dots.
constexpr std::array<std::string_view, 4> kTexts = {"eosio.token", "alice", "zzzzzzzzzzzzj", "a.b.c"};

void BM_NamePack(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        auto name = quor::Name::new_(kTexts[i++ & 3]);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_NamePack);

void BM_NamePrint(benchmark::State& state) {
    std::array<quor::Name, 4> names;
    for (std::size_t k = 0; k < 4; ++k) names[k] = quor::Name::new_(kTexts[k]).value();
    std::size_t i = 0;
    char buf[quor::kNameMaxLength];
    for (auto _ : state) {
        std::size_t len = names[i++ & 3].write_text(buf);
        benchmark::DoNotOptimize(len);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_NamePrint);

void BM_NameToBinAndBack(benchmark::State& state) {
    quor::Name name = quor::Name::new_("eosio.token").value();
    for (auto _ : state) {
        // A fresh stream each iteration; from_bin reads back what to_bin just wrote.
        quor::ByteStream s;
        name.to_bin(s);
        auto back = quor::Name::from_bin(s);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_NameToBinAndBack);

}  // namespace
