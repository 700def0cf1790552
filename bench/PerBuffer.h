#pragma once
// What the window's benchmarks share: one buffer of a keyed carrier, and the
// share of a core that work done once per buffer takes while sound plays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

inline constexpr int32_t BenchBufferSamples = 12000;  // samples per buffer
inline constexpr double BenchBuffersPerSecond = 4.0;

// A keyed carrier: 2400 Hz whose phase inverts every 40 samples, then
// padding zeros up to size samples in all.
inline std::vector<int16_t> KeyedCarrier(int32_t size = BenchBufferSamples) {
    std::vector<int16_t> s(static_cast<size_t>(size), 0);
    for (int32_t i = 0; i < BenchBufferSamples && i < size; ++i) {
        const double sign = (i / 40) % 2 == 0 ? 1.0 : -1.0;
        s[i] = static_cast<int16_t>(
            std::nearbyint(sign * 12000.0 * std::sin(2.0 * std::numbers::pi * 2400.0 * i / 48000.0)));
    }
    return s;
}

// (time per buffer) x (buffers per second) x 100 %: with kIsRate | kInvert
// the counter is elapsed time / value, so value = iterations / (4 x 100).
inline void ReportShare(benchmark::State& state) {
    state.counters["core_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / (BenchBuffersPerSecond * 100.0),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
