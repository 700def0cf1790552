#pragma once
// Test signals for the receiver's blocks: BPSK on a carrier with rectangular
// symbols, written out here from its definition (not by the generator), so
// that the blocks are checked against what BPSK is.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "Noise.h"

struct TBpskSignal {
    double Rate = 48000, Carrier = 1800, Baud = 1200;
    double OffsetHz = 0;  // carrier offset
    double DriftHzPerS = 0;
    double ClockPpm = 0;  // + : symbols shorter than nominal
    double Phase = 0.3;   // carrier phase at the start, radians
    double Start = 0.37;  // the first symbol's start, in symbols
    double EbN0Db = -1;   // < 0: no noise
    uint64_t Seed = 1;
    double Amplitude = 10000;
};

// Random symbols (0 or 1, 1 inverting the carrier) of a fixed seed.
inline std::vector<uint8_t> RandomBits(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> bits(count);
    for (uint8_t& b : bits) b = static_cast<uint8_t>(rng() >> 63);
    return bits;
}

// The signal keyed by symbols, seconds long.
inline std::vector<float> Bpsk(const TBpskSignal& s, const std::vector<uint8_t>& symbols, double seconds) {
    std::vector<double> x(static_cast<size_t>(seconds * s.Rate));
    double phase = s.Phase;
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / s.Rate;
        // n * baud / rate first: exact at whole samples per symbol.
        const auto k = static_cast<size_t>(static_cast<double>(n) * s.Baud * (1 + s.ClockPpm * 1e-6) / s.Rate +
                                           s.Start);
        const double sign = symbols[std::min(k, symbols.size() - 1)] != 0 ? -1 : 1;
        x[n] = s.Amplitude * sign * std::cos(phase);
        phase += 2 * std::numbers::pi * (s.Carrier + s.OffsetHz + s.DriftHzPerS * t) / s.Rate;
    }
    if (s.EbN0Db >= 0) {
        // Eb/N0 = A^2 (rate / baud) / (4 sigma^2) for a real carrier of amplitude A.
        const double sigma = std::sqrt(s.Amplitude * s.Amplitude * (s.Rate / s.Baud) /
                                       (4 * std::pow(10, s.EbN0Db / 10)));
        TGaussianNoise(s.Seed, sigma).Add(x);
    }
    return std::vector<float>(x.begin(), x.end());
}

// Coherent BPSK's bit-error ratio Q(sqrt(2 Eb/N0)).
inline double TheoryBer(double ebn0Db) { return 0.5 * std::erfc(std::sqrt(std::pow(10, ebn0Db / 10))); }
