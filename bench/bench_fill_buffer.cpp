// FillBuffer throughput for the heaviest chain (keying on, Sin branch,
// band-pass with 255 taps) and the lightest (keying off).
#include <benchmark/benchmark.h>

#include <array>

#include "Generator.h"

namespace {
void Prepare(TGenerator& g, bool keying) {
    g.FCarrier = 2400;
    g.FBandwidth = 2500;
    g.FTransition = 10;
    g.FTaps = 255;
    g.FTargetAmp = 30000;
    g.FKeying = keying;
    g.FSinOut = true;
    g.FBPF = keying;
    g.RestartPattern("40 40 40 40 40 40 40 40 40 80");
    g.ResetForStart();
    g.DesignFilter();
    g.BuildSineTable();
}

void Run(benchmark::State& state, bool keying) {
    TGenerator g;
    Prepare(g, keying);
    std::array<int16_t, BufferSamples> buffer{};
    for (auto _ : state) {
        g.FillBuffer(buffer.data(), 0, BufferSamples);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double samples = static_cast<double>(state.iterations()) * BufferSamples;
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(samples / SampleRate, benchmark::Counter::kIsRate);
}

void BM_FillBuffer_Heaviest(benchmark::State& state) { Run(state, true); }
void BM_FillBuffer_Lightest(benchmark::State& state) { Run(state, false); }
}  // namespace

BENCHMARK(BM_FillBuffer_Heaviest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBuffer_Lightest)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
