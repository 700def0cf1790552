#pragma once
// 35-tap FIR Hilbert transformer: the in-phase branch is the input delayed by
// 17 samples, the quadrature branch its Hilbert transform with the same delay.
#include <array>
#include <cstdint>
#include <vector>

#include "CircularDomain.h"

// HilbertCoef[k] weights the input of age k (samples).
extern const std::array<double, 35> HilbertCoef;

class THilbert {
public:
    // The block form works through its input in blocks of this many samples.
    static constexpr int32_t BlockSamples = 2048;

    THilbert();

    // Takes count samples (any number; in may equal out) and writes one
    // branch of each: the quadrature branch (sum over k = 0 .. 34 of
    // in[n-k] * HilbertCoef[k], added in that order, as Process adds them)
    // or the in-phase branch (in[n-17]). Both branches advance the history
    // alike, so the branch may change between blocks.
    void ProcessBlock(const double* in, double* out, int32_t count, bool quadrature);

    // The same outputs for inputs that already lie in one array: x[-34 .. -1]
    // must hold the 34 inputs before x[0]. Touches no state, so separate
    // stretches of one long signal may be done on separate threads.
    static void Branch(const double* x, double* out, int32_t count, bool quadrature);
    // The block form's history: the last 34 inputs, oldest first.
    const double* History() const noexcept { return FHistory.data(); }
    void SetHistory(const double* last34) noexcept;
    static constexpr int32_t HistorySamples = 34;

    // The per-sample form: takes x into its own delay line (separate from
    // the block form's history; use one form per transformer) and writes
    // both branches on every call.
    void Process(double x, double& inPhase, double& quadrature) {
        FLine.Push(x);
        inPhase = FLine.Get(-(FCount / 2));
        double q = 0.0;
        for (int32_t k = 0; k < FCount; ++k) {
            const double p = FLine.Get(-k) * HilbertCoef[static_cast<size_t>(k)];
            q = p + q;
        }
        quadrature = q;
    }

private:
    int32_t FCount = 35;
    THCicleBuf FLine;
    // Block form: the last 34 inputs, oldest first, then the block.
    std::vector<double> FHistory;
};
