#pragma once
// Linear-phase FIR filter with straight-line transition bands, designed once
// in the constructor (no window), then run one sample per call.
#include <cstdint>
#include <vector>

#include "CircularDomain.h"

class TFIRFilter {
public:
    enum Kind : int32_t { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    // F1, F2: band edges as normalised frequencies (cycles per sample, 0.5 is
    // half the sample rate); T: transition width in percent; taps >= 1.
    // Nothing is validated: edges outside 0..0.5 are used as computed, and an
    // unknown kind leaves every tap at 0.0.
    TFIRFilter(int32_t kind, double F1, double F2, double T, int32_t taps);

    // Takes x into the delay line and returns the next output sample.
    double Filter(double x) {
        FLine.Push(x);
        double s = 0.0;
        for (int32_t i = 0; i < FCount; ++i) {
            const double p = FLine.Get(i) * FCoef[static_cast<size_t>(i)];
            s = p + s;
        }
        return s;
    }

    int32_t Count() const noexcept { return FCount; }
    const std::vector<double>& Coef() const noexcept { return FCoef; }

private:
    int32_t FCount;
    std::vector<double> FCoef;
    THCicleBuf FLine;
};
