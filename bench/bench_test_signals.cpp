// Throughput of the test-signal sources, per buffer of 12000 samples: bit
// keying from the 2^31-1 sequence (one symbol per sample) and the Gaussian
// noise (one double per sample, written or added).
#include <benchmark/benchmark.h>

#include <vector>

#include "BitKeying.h"
#include "Noise.h"

namespace {

constexpr int32_t Samples = 12000;  // one buffer, 250 ms

void Count(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * Samples;
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
}

void BM_BitKeying_Prbs31(benchmark::State& state) {
    TBitKeying keying(31, static_cast<int32_t>(state.range(0)));
    std::vector<char> symbols(Samples);
    for (auto _ : state) {
        keying.Fill(symbols.data(), Samples);
        benchmark::DoNotOptimize(symbols.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_Noise_Fill(benchmark::State& state) {
    TGaussianNoise noise(1, 1000.0);
    std::vector<double> out(Samples);
    for (auto _ : state) {
        noise.Fill(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_Noise_Add(benchmark::State& state) {
    TGaussianNoise noise(1, 1000.0);
    std::vector<double> out(Samples, 0.0);
    for (auto _ : state) {
        noise.Add(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

}  // namespace

// Samples per bit: 1 (48000 bit/s, the dearest), 5 (9600), 40 (1200).
BENCHMARK(BM_BitKeying_Prbs31)->Arg(1)->Arg(5)->Arg(40);
BENCHMARK(BM_Noise_Fill);
BENCHMARK(BM_Noise_Add);
BENCHMARK_MAIN();
