// What a sweep costs beyond the work of its points: RunSweep measuring four
// points (AWGN and `moderate` fading, the ideal receiver, a fixed number of
// bits each) on one thread, against the same generators, channel and
// correlation written as a bare loop. scripts/bench_sweep.sh prints the ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "Generator.h"
#include "Render.h"
#include "SweepPoint.h"

namespace {

constexpr int64_t BitsPerPoint = 60000;  // 50 s of signal at 1200 bit/s

TSweepSignal Signal() {
    TSweepSignal s;
    s.Settings = SweepDefaults();
    s.Signal.Source = TKeyingSource::Prbs;
    s.Signal.PrbsOrder = 15;
    s.Signal.SamplesPerBit = 40;
    return s;
}

// High enough that no point stops on its errors: every point runs its bits.
std::vector<TSweepPoint> Points() {
    TSweepAxis axis{TSweepAxisKind::EbN0, 3000, 3100, 100};
    return SweepPoints(axis, {"awgn", "moderate"}, 1);
}

void BM_Sweep(benchmark::State& state) {
    const TSweepSignal sweep = Signal();
    const std::vector<TSweepPoint> points = Points();
    const TStopRule rule{INT64_MAX, BitsPerPoint};
    const TReceiverChoice receiver{TReceiverKind::Ideal, {}, 60};
    const std::atomic<bool> go{false};
    int64_t bits = 0;
    for (auto _ : state) {
        std::atomic<int64_t> counted{0};
        const std::vector<TPointResult> results = RunSweep(
            points, 1,
            [&](const TSweepPoint& p, std::atomic<int64_t>& b) {
                TTestSignal signal;
                PointSignal(sweep, p, signal);
                return MeasurePoint(sweep.Settings, signal, rule, receiver, go, b);
            },
            [](const TSweepPoint& p, const TPointCounts& c) {
                return TPointResult{p, {}, c, 0};
            },
            go, {}, counted);
        benchmark::DoNotOptimize(SweepCsv(results));
        bits += counted.load();
    }
    state.counters["bits_per_s"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
}

// The points' own work alone: the received and the noise-free generator
// (with the channel) and the correlation of each bit, no stopping rule,
// no runner, no table.
void BM_Bare(benchmark::State& state) {
    const TSweepSignal sweep = Signal();
    const std::vector<TSweepPoint> points = Points();
    int64_t bits = 0;
    std::vector<int16_t> rx(BufferSamples), tx(BufferSamples);
    for (auto _ : state) {
        for (const TSweepPoint& p : points) {
            TTestSignal signal, clean;
            PointSignal(sweep, p, signal);
            clean = signal;
            clean.Noise = TNoiseMode::Off;
            TGenerator received, sent;
            PrepareSound(sweep.Settings, signal, received);
            PrepareSound(sweep.Settings, clean, sent);
            int64_t errors = 0, correlation = 0, done = 0;
            int32_t inBit = 0;
            for (int64_t buffer = 0; done < BitsPerPoint; ++buffer) {
                received.FillBuffer(rx.data(), 0, BufferSamples);
                sent.FillBuffer(tx.data(), 0, BufferSamples);
                if (buffer < 2) continue;
                for (int32_t i = 0; i < BufferSamples && done < BitsPerPoint; ++i) {
                    correlation += int64_t{rx[i]} * tx[i];
                    if (++inBit < sweep.Signal.SamplesPerBit) continue;
                    errors += correlation <= 0 ? 1 : 0;
                    correlation = 0;
                    inBit = 0;
                    ++done;
                }
            }
            benchmark::DoNotOptimize(errors);
            bits += done;
        }
    }
    state.counters["bits_per_s"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
