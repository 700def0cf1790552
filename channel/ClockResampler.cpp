#include "ClockResampler.h"

#include <algorithm>

#include "ChannelMath.h"

// Row p holds the kernel for the fraction p / P: tap i weighs the input at
// index + i - (Taps/2 - 1), i.e. the kernel at (i - Taps/2 + 1) - p / P.
TClockResampler::TClockResampler(double ppm, size_t maxIn)
    : FStep(ChannelMath::TurnsToStep(ppm / 1e6)), FBuffer(Taps + maxIn + 2, 0.0) {
    constexpr int32_t P = 1 << PhaseBits;
    FTable.resize(static_cast<size_t>((P + 1) * Taps));
    for (int32_t p = 0; p <= P; ++p) {
        for (int32_t i = 0; i < Taps; ++i) {
            const double t = static_cast<double>(i - Taps / 2 + 1) - static_cast<double>(p) / P;
            FTable[static_cast<size_t>(p * Taps + i)] = ChannelMath::Sinc(t) *
                                                        ChannelMath::Kaiser(Beta, t / (Taps / 2));
        }
    }
    Reset();
}

void TClockResampler::Reset() noexcept {
    // The inputs before the first are silence: the first output is at input 0.
    std::fill(FBuffer.begin(), FBuffer.end(), 0.0);
    FIndex = 0;
    FFrac = 0;
    FBase = -(Taps / 2 - 1);
    FFill = Taps / 2 - 1;
}

size_t TClockResampler::InputsFor(size_t outputs) const noexcept {
    if (outputs == 0) return 0;
    // The whole input position of output outputs - 1 from now, stepped as
    // Process steps it.
    int64_t index = FIndex;
    uint64_t frac = FFrac;
    for (size_t k = 1; k < outputs; ++k) {
        const uint64_t before = frac;
        frac += static_cast<uint64_t>(FStep);
        if (FStep >= 0)
            index += 1 + (frac < before ? 1 : 0);
        else
            index += (frac > before ? 0 : 1);
    }
    // That output needs the inputs up to index + Taps/2.
    const int64_t have = FBase + static_cast<int64_t>(FFill);
    return static_cast<size_t>(std::max<int64_t>(0, index + Taps / 2 + 1 - have));
}

void TClockResampler::Coefficients(uint64_t frac, double* c) const noexcept {
    const uint64_t p = frac >> (64 - PhaseBits);
    // The next 32 bits of the fraction: the place between rows p and p + 1.
    const double a = static_cast<double>((frac >> (64 - PhaseBits - 32)) & 0xFFFFFFFFu) * (1.0 / 4294967296.0);
    const double* r0 = FTable.data() + p * Taps;
    const double* r1 = r0 + Taps;
    for (int32_t i = 0; i < Taps; ++i) c[i] = r0[i] + a * (r1[i] - r0[i]);
}

double TClockResampler::At(const double* x, int64_t size, int64_t index, uint64_t frac) const noexcept {
    double c[Taps];
    Coefficients(frac, c);
    double s = 0;
    for (int32_t i = 0; i < Taps; ++i) {
        const int64_t j = index + i - (Taps / 2 - 1);
        const double v = j >= 0 && j < size ? x[j] : 0.0;
        s += v * c[i];
    }
    return s;
}

size_t TClockResampler::Process(const double* in, size_t n, double* out, size_t maxOut) noexcept {
    std::copy(in, in + n, FBuffer.data() + FFill);
    FFill += n;
    size_t produced = 0;
    double c[Taps];
    // Output at FIndex needs the inputs FIndex - Taps/2 + 1 .. FIndex + Taps/2.
    while (produced < maxOut && FIndex + Taps / 2 < FBase + static_cast<int64_t>(FFill)) {
        Coefficients(FFrac, c);
        const double* x = FBuffer.data() + (FIndex - (Taps / 2 - 1) - FBase);
        double s = 0;
        for (int32_t i = 0; i < Taps; ++i) s += x[i] * c[i];
        out[produced++] = s;
        // Position += 1 + ppm 1e-6: the fraction with its carry (or borrow).
        const uint64_t before = FFrac;
        FFrac += static_cast<uint64_t>(FStep);
        if (FStep >= 0) {
            FIndex += 1 + (FFrac < before ? 1 : 0);
        } else {
            FIndex += (FFrac > before ? 0 : 1);
        }
    }
    // Keep what the next output needs.
    const int64_t keepFrom = std::min<int64_t>(FIndex - (Taps / 2 - 1), FBase + static_cast<int64_t>(FFill));
    const size_t drop = static_cast<size_t>(keepFrom - FBase);
    std::copy(FBuffer.begin() + static_cast<std::ptrdiff_t>(drop), FBuffer.begin() + static_cast<std::ptrdiff_t>(FFill),
              FBuffer.begin());
    FFill -= drop;
    FBase = keepFrom;
    return produced;
}
