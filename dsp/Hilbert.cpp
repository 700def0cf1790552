/*
 * Applies the fixed 35 coefficients, or a 17-sample delay, to blocks the same way as the FIR
 * filter. Each block is copied behind the 34 kept inputs so that Branch reads one contiguous
 * array. Afterwards the newest 34 inputs are shifted to the front for the next block.
 */
#include "Hilbert.h"

#include <algorithm>
#include <cstring>

#include "StrictDot.h"

// Equiripple design for 0.04..0.45 of the sample rate; stored exactly as
// these literals, not redesigned, so that every sample is reproducible.
const std::array<double, 35> HilbertCoef = {
    -0.00543246000084358,  3.42854809248329e-05,  -0.00914574264388444,
    6.89392718555355e-05,  -0.0164304048268173,   0.000115764912195663,
    -0.0273050451038467,   0.000151654561466247,  -0.0434211184289123,
    0.000170436841508293,  -0.0681392139008395,   0.0001605410547708,
    -0.110138307308294,    0.000128660816138287,  -0.201520972310985,
    7.30126343916684e-05,  -0.63299351073562,     0.0,
    0.63299351073562,      -7.30126343916684e-05, 0.201520972310985,
    -0.000128660816138287, 0.110138307308294,     -0.0001605410547708,
    0.0681392139008395,    -0.000170436841508293, 0.0434211184289123,
    -0.000151654561466247, 0.0273050451038467,    -0.000115764912195663,
    0.0164304048268173,    -6.89392718555355e-05, 0.00914574264388444,
    -3.42854809248329e-05, 0.00543246000084358,
};

namespace {
constexpr int32_t Taps = 35;
constexpr int32_t Delay = Taps / 2;  // 17 samples, both branches

// Term k reads the input k samples old.
constexpr std::array<int32_t, Taps> Offsets = [] {
    // The offsets are 0, -1, ..., -34, so term k multiplies x[n-k] by HilbertCoef[k].
    std::array<int32_t, Taps> o{};
    for (int32_t k = 0; k < Taps; ++k) o[static_cast<size_t>(k)] = -k;
    return o;
}();
}  // namespace

// The history starts as zeros, so inputs before the first block count as 0.
THilbert::THilbert() : FLine(Taps), FHistory(static_cast<size_t>(HistorySamples + BlockSamples), 0.0) {}

void THilbert::Branch(const double* x, double* out, int32_t count, bool quadrature) {
    // The in-phase branch is a plain copy: out[n] = x[n-17]. Its first 17 outputs come from the
    // history.
    if (quadrature)
        StrictDot(x, Offsets.data(), HilbertCoef.data(), Taps, out, count);
    else
        std::memcpy(out, x - Delay, static_cast<size_t>(count) * sizeof(double));
}

void THilbert::SetHistory(const double* last34) noexcept {
    // last34 must hold 34 values, oldest first.
    std::memcpy(FHistory.data(), last34, static_cast<size_t>(HistorySamples) * sizeof(double));
}

void THilbert::ProcessBlock(const double* in, double* out, int32_t count, bool quadrature) {
    while (count > 0) {
        const int32_t m = std::min(count, BlockSamples);
        double* line = FHistory.data();
        // The block is copied before Branch writes anything, which is why in may equal out.
        std::memcpy(line + HistorySamples, in, static_cast<size_t>(m) * sizeof(double));
        Branch(line + HistorySamples, out, m, quadrature);
        // With m = 10, positions 10..43 move to 0..33. The ranges overlap whenever m < 34, hence
        // memmove.
        std::memmove(line, line + m, static_cast<size_t>(HistorySamples) * sizeof(double));
        in += m;
        out += m;
        count -= m;
    }
}
