#include "ImpulseNoise.h"

#include <cmath>

#include "Snr.h"

namespace {
constexpr double StopLevel = 1e-4;  // -80 dB of a burst's start: it ends there
constexpr double TwoToMinus53 = 1.1102230246251565404e-16;
}  // namespace

TImpulseNoise::TImpulseNoise(double ratePerS, double levelDb, double rate, uint64_t seed)
    : FTimes(TSplitMix64(seed).Next()),
      FNoise(TSplitMix64(seed ^ 0x5DEECE66Du).Next(), 1.0),
      FMeanGap(rate / ratePerS),
      FLevel(DecibelsToPowerRatio(levelDb)),
      FDecay(1.0 - 1.0 / (DecayMs * 1e-3 * rate)) {
    DrawGap();
}

void TImpulseNoise::DrawGap() noexcept {
    // u in (0, 1]: the top 53 bits, plus one step so that log(u) is finite.
    const double u = static_cast<double>((FTimes.Next() >> 11) + 1) * TwoToMinus53;
    const double gap = FFraction - NoiseMath::Log(u) * FMeanGap;
    const double whole = std::floor(gap);
    FFraction = gap - whole;
    FCountdown = static_cast<int64_t>(whole);
}

void TImpulseNoise::Add(double* out, size_t count, const double* referencePower) noexcept {
    for (size_t i = 0; i < count; ++i) {
        while (FCountdown == 0) {
            const double start = std::sqrt(referencePower[i] * FLevel);
            FEnvelope += start;
            FStop = StopLevel * start;
            ++FBursts;
            DrawGap();
        }
        --FCountdown;
        if (FEnvelope > 0) {
            double w;
            FNoise.Fill({&w, 1});
            out[i] += w * FEnvelope;
            FEnvelope *= FDecay;
            if (FEnvelope < FStop) FEnvelope = 0;
        }
    }
}
