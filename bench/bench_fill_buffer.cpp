// Buffer fills of the heaviest chain (keying on, Sin branch, band-pass with
// 255 taps) and the lightest (keying off), beside the machine's own limit
// for this work: the strict-order 255-tap dot product of the band-pass
// filter, vectorised across outputs and register-blocked, over the same
// number of samples on the same core. The ratio of the heaviest chain to the
// limit says how much of the hardware the chain uses.
//
// VEDRON_SIMD=scalar (or ssse3, sse4, avx2) caps the instruction set.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "Generator.h"
#include "StrictDot.h"

namespace {
TGenParams Heaviest(bool keying) {
    TGenParams p;
    p.Carrier = 2400;
    p.Bandwidth = 2500;
    p.Transition = 10;
    p.Taps = 255;
    p.TargetAmp = 30000;
    p.Keying = keying;
    p.SinBranch = true;
    p.BandPass = keying;
    return p;
}

void Counters(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * BufferSamples;
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(samples / SampleRate, benchmark::Counter::kIsRate);
    state.SetLabel(SimdTargetName());
}

void Run(benchmark::State& state, bool keying) {
    TGenerator g;
    g.SetParameters(Heaviest(keying));
    g.RestartPattern("40 40 40 40 40 40 40 40 40 80");
    g.ResetForStart();
    g.DesignFilter();
    std::array<int16_t, BufferSamples> buffer{};
    for (auto _ : state) {
        g.FillBuffer(buffer.data(), 0, BufferSamples);
        benchmark::DoNotOptimize(buffer.data());
    }
    Counters(state);
}

// The machine's limit: 255 products and sums per output sample, nothing else.
void BM_Limit_StrictDot255(benchmark::State& state) {
    constexpr int32_t Taps = 255;
    std::vector<double> x(BufferSamples + Taps, 0.0), out(BufferSamples), coef(Taps);
    std::vector<int32_t> offsets(Taps);
    for (int32_t i = 0; i < Taps; ++i) {
        coef[static_cast<size_t>(i)] = 1.0 / (i + 1);
        offsets[static_cast<size_t>(i)] = i;
    }
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i % 97) - 48;
    for (auto _ : state) {
        StrictDot(x.data(), offsets.data(), coef.data(), Taps, out.data(), BufferSamples);
        benchmark::DoNotOptimize(out.data());
    }
    Counters(state);
}

void BM_FillBuffer_Heaviest(benchmark::State& state) { Run(state, true); }
void BM_FillBuffer_Lightest(benchmark::State& state) { Run(state, false); }

// Caps the dispatcher before the first benchmark runs.
const bool Capped = [] {
    if (const char* cap = std::getenv("VEDRON_SIMD"); cap != nullptr && *cap != '\0') {
        if (!CapSimdTarget(cap)) {
            std::fprintf(stderr, "VEDRON_SIMD=%s: not one of %s\n", cap, SimdTargetsAvailable().c_str());
            std::exit(2);
        }
    }
    return true;
}();
}  // namespace

BENCHMARK(BM_Limit_StrictDot255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBuffer_Heaviest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBuffer_Lightest)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
