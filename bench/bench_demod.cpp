// The reference receiver's speed: `vedron demod` must run at least 100 times
// real time at 48 kHz on one core. The input is ten seconds of PRBS-keyed
// BPSK (1800 Hz, 1200 baud) at Eb/N0 8 dB with a 10 Hz offset, as 16-bit
// samples; the counter "x_real_time" is the seconds of sound demodulated per
// second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Demodulator.h"
#include "Noise.h"
#include "Prbs.h"

namespace {

std::vector<int16_t> Signal(double rate, double seconds) {
    const double carrier = 1810, baud = 1200, amplitude = 8000, ebn0Db = 8;
    std::vector<double> x(static_cast<size_t>(rate * seconds));
    TPrbs prbs(15);
    uint32_t word = 0;
    int left = 0;
    double sign = 1, phase = 0;
    const auto perSymbol = static_cast<size_t>(rate / baud);
    for (size_t n = 0; n < x.size(); ++n) {
        if (n % perSymbol == 0) {
            if (left == 0) {
                word = prbs.Next32();
                left = 32;
            }
            sign = (word & 1) != 0 ? -1 : 1;
            word >>= 1;
            --left;
        }
        x[n] = amplitude * sign * std::cos(phase);
        phase = std::fmod(phase + 2 * std::numbers::pi * carrier / rate, 2 * std::numbers::pi);
    }
    TGaussianNoise(7, std::sqrt(amplitude * amplitude * (rate / baud) / (4 * std::pow(10, ebn0Db / 10)))).Add(x);
    std::vector<int16_t> samples(x.size());
    for (size_t n = 0; n < x.size(); ++n) samples[n] = static_cast<int16_t>(std::nearbyint(x[n]));
    return samples;
}

void Demod(benchmark::State& state, bool equalise) {
    const double rate = static_cast<double>(state.range(0));
    const std::vector<int16_t> samples = Signal(rate, 10);
    TDemodConfig config{.SampleRate = rate, .CarrierHz = 1800, .Baud = 1200, .Equalise = equalise};
    std::vector<float> soft(static_cast<size_t>(TDemodulator::MaxSymbols(config, 16384)));
    for (auto _ : state) {
        TDemodulator demod(config);
        // Blocks as the command reads them.
        for (size_t at = 0; at < samples.size(); at += 16384) {
            const size_t n = std::min<size_t>(16384, samples.size() - at);
            benchmark::DoNotOptimize(demod.Run(std::span<const int16_t>(samples.data() + at, n), soft));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(samples.size()));
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10,
                                                       benchmark::Counter::kIsRate);
}
void BM_Demod(benchmark::State& state) { Demod(state, false); }
// The same with the adaptive equaliser (demod --equaliser): its work is per
// symbol, so its share is largest at the lowest rate.
void BM_DemodEqualiser(benchmark::State& state) { Demod(state, true); }
BENCHMARK(BM_DemodEqualiser)->Arg(48000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Demod)->Arg(48000)->Arg(8000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
