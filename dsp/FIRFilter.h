#pragma once
// Linear-phase FIR filter with straight-line transition bands, designed once
// in the constructor (no window), then run over blocks of samples or, as
// the reference the block form is tested against, one sample per call.
#include <cstdint>
#include <vector>

#include "CircularDomain.h"

class TFIRFilter {
public:
    // The block form works through its input in blocks of this many samples.
    static constexpr int32_t BlockSamples = 2048;

    enum Kind : int32_t { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    // F1, F2: band edges as normalised frequencies (cycles per sample, 0.5 is
    // half the sample rate); T: transition width in percent; taps >= 1.
    // Nothing is validated: edges outside 0..0.5 are used as computed, and an
    // unknown kind leaves every tap at 0.0.
    TFIRFilter(int32_t kind, double F1, double F2, double T, int32_t taps);

    // Filters count samples (any number; in may equal out). Output n is
    //   in[n] * c[0] + in[n-N+1] * c[1] + in[n-N+2] * c[2] + ... + in[n-1] * c[N-1]
    // added in that order, exactly as Filter() adds them; the block form
    // keeps the last N-1 inputs ahead of the next block as its history.
    void Process(const double* in, double* out, int32_t count);

    // The same outputs for inputs that already lie in one array: x[-(N-1) .. -1]
    // must hold the N-1 inputs before x[0]. Touches no state, so separate
    // stretches of one long signal may be done on separate threads.
    void Run(const double* x, double* out, int32_t count) const;
    // The block form's history: the last N-1 inputs, oldest first.
    int32_t HistorySamples() const noexcept { return FCount - 1; }
    const double* History() const noexcept { return FHistory.data(); }
    void SetHistory(const double* lastInputs) noexcept;

    // The per-sample form: takes x into its own delay line (separate from
    // the block form's history; use one form per filter) and returns the
    // next output sample.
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
    // Block form: FHistory[0 .. N-2] are the last N-1 inputs, oldest first,
    // and a block of at most BlockSamples follows them; FOffsets[i] is where
    // tap i reads, relative to output n.
    std::vector<double> FHistory;
    std::vector<int32_t> FOffsets;
};
