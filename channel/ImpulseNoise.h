#pragma once
// Impulse noise (static crashes): short decaying bursts of white Gaussian
// noise at Poisson-distributed times. Each burst starts at an RMS level of
// LEVEL dB relative to the signal's mean power and decays by a factor
// (1 - 1/tau) per sample, tau = 0.5 ms (to -80 dB in about 4.6 ms), where it
// stops. The gaps between bursts are exponential with mean 1/RATE seconds,
// drawn from their own portable stream (the noise's xoshiro256** and its
// portable logarithm), the burst noise from another; both the same on every
// machine and however the signal is split into calls.
#include <cstddef>
#include <cstdint>

#include "Noise.h"

class TImpulseNoise {
public:
    static constexpr double DecayMs = 0.5;

    // ratePerS > 0, rate in samples per second.
    TImpulseNoise(double ratePerS, double levelDb, double rate, uint64_t seed);

    // Adds count samples of impulse noise to out; referencePower[i]: the
    // signal's mean power at sample i (a burst takes it at its start).
    void Add(double* out, size_t count, const double* referencePower) noexcept;

    // Bursts started so far.
    int64_t Bursts() const noexcept { return FBursts; }

private:
    void DrawGap() noexcept;

    TXoshiro256StarStar FTimes;
    TGaussianNoise FNoise;
    double FMeanGap;       // samples
    double FLevel;         // power ratio to the signal
    double FDecay;         // per sample
    double FEnvelope = 0;  // RMS of the bursts now sounding
    double FStop = 0;      // where the last one started ends
    double FFraction = 0;  // of the next gap beyond its whole samples
    int64_t FCountdown = 0;
    int64_t FBursts = 0;
};
