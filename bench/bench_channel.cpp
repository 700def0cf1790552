// The channel's cost beside the signal chain's, on one core: the heaviest
// chain alone (keying on, Sin branch, 255-tap band-pass, as in
// bench_fill_buffer), the `poor` channel with noise alone on the same
// signal, and the two together. The ratio of chain + channel to the chain
// alone is read from one run.
//
// VEDRON_SIMD=scalar (or ssse3, sse4, avx2) caps the instruction set.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Channel.h"
#include "Generator.h"
#include "Noise.h"
#include "StrictDot.h"

namespace {
TGenParams Heaviest() {
    TGenParams p;
    p.Carrier = 2400;
    p.Bandwidth = 2500;
    p.Transition = 10;
    p.Taps = 255;
    p.TargetAmp = 30000;
    p.Keying = true;
    p.SinBranch = true;
    p.BandPass = true;
    return p;
}

void Counters(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * BufferSamples;
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(samples / SampleRate, benchmark::Counter::kIsRate);
    state.SetLabel(SimdTargetName());
}

struct TBench {
    TGenerator Gen;
    TChannel Channel;
    TGaussianNoise Noise{1, 1000};
    std::array<int16_t, BufferSamples> Buffer{};
    std::vector<double> Signal = std::vector<double>(BufferSamples);

    static TChannelParams Poor() {
        TChannelParams c;
        ApplyChannelPreset("poor", c);
        return c;
    }
    TBench() : Channel(Poor(), SampleRate) {
        Gen.SetParameters(Heaviest());
        Gen.RestartPattern("40 40 40 40 40 40 40 40 40 80");
        Gen.ResetForStart();
        Gen.DesignFilter();
    }
    void Chain() { Gen.FillBuffer(Buffer.data(), 0, BufferSamples); }
    // The channel and the noise on the chain's last buffer, as doubles.
    void ChannelAndNoise() {
        for (size_t i = 0; i < BufferSamples; ++i) Signal[i] = Buffer[i];
        Channel.Process(Signal, Signal);
        Noise.Add(Signal);
    }
};

void BM_Chain_Heaviest(benchmark::State& state) {
    TBench b;
    for (auto _ : state) {
        b.Chain();
        benchmark::DoNotOptimize(b.Buffer.data());
    }
    Counters(state);
}

void BM_Channel_Poor(benchmark::State& state) {
    TBench b;
    b.Chain();
    for (auto _ : state) {
        b.ChannelAndNoise();
        benchmark::DoNotOptimize(b.Signal.data());
    }
    Counters(state);
}

void BM_ChainPlusChannel_Poor(benchmark::State& state) {
    TBench b;
    for (auto _ : state) {
        b.Chain();
        b.ChannelAndNoise();
        benchmark::DoNotOptimize(b.Signal.data());
    }
    Counters(state);
}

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

BENCHMARK(BM_Chain_Heaviest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Channel_Poor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainPlusChannel_Poor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
