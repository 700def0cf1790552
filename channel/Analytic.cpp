#include "Analytic.h"

#include <algorithm>

#include "ChannelMath.h"

std::vector<double> TAnalyticSignal::Coefficients() {
    constexpr int32_t M = HalfLength;
    std::vector<double> h(2 * M + 1, 0.0);
    for (int32_t n = 1; n <= M; n += 2) {
        const double v = 2.0 / (ChannelMath::Pi * n) * ChannelMath::Kaiser(Beta, static_cast<double>(n) / (M + 1));
        h[static_cast<size_t>(M + n)] = v;
        h[static_cast<size_t>(M - n)] = -v;
    }
    return h;
}

TAnalyticSignal::TAnalyticSignal()
    : FFft(Log2Points),
      FFilterRe(Points, 0.0),
      FFilterIm(Points, 0.0),
      FInput(2 * HalfLength + Frame, 0.0),
      FOutRe(Frame, 0.0),
      FOutIm(Frame, 0.0),
      FWorkRe(Points, 0.0),
      FWorkIm(Points, 0.0) {
    // The causal filter c[j] = h[j - M], j = 0 .. 2M, its transform scaled
    // by 1/Points (a power of two: exact) so that the inverse needs no scaling.
    const std::vector<double> h = Coefficients();
    std::copy(h.begin(), h.end(), FFilterRe.begin());
    FFft.Forward(FFilterRe.data(), FFilterIm.data());
    for (int32_t k = 0; k < Points; ++k) {
        FFilterRe[static_cast<size_t>(k)] *= 1.0 / Points;
        FFilterIm[static_cast<size_t>(k)] *= 1.0 / Points;
    }
}

void TAnalyticSignal::Transform() noexcept {
    // Block A: the first hop's outputs from input [0, Points); block B: the
    // second hop's from [Hop, Hop + Points). One transform carries both.
    const double* x = FInput.data();
    std::copy(x, x + Points, FWorkRe.begin());
    std::copy(x + Hop, x + Hop + Points, FWorkIm.begin());
    FFft.Forward(FWorkRe.data(), FWorkIm.data());
    for (int32_t k = 0; k < Points; ++k) {
        const size_t i = static_cast<size_t>(k);
        const double ur = FWorkRe[i], ui = FWorkIm[i];
        const double hr = FFilterRe[i], hi = FFilterIm[i];
        FWorkRe[i] = ur * hr - ui * hi;
        FWorkIm[i] = ur * hi + ui * hr;
    }
    FFft.Inverse(FWorkRe.data(), FWorkIm.data());
    // Valid outputs from 2M on: output t of a block is centred on its input 2M + t - M.
    constexpr size_t Past = 2 * HalfLength;
    std::copy(FWorkRe.begin() + Past, FWorkRe.begin() + Past + Hop, FOutIm.begin());
    std::copy(FWorkIm.begin() + Past, FWorkIm.begin() + Past + Hop, FOutIm.begin() + Hop);
    std::copy(x + HalfLength, x + HalfLength + Frame, FOutRe.begin());
    std::copy(FInput.end() - Past, FInput.end(), FInput.begin());
}

void TAnalyticSignal::Process(const double* in, size_t count, double* re, double* im) noexcept {
    constexpr size_t Past = 2 * HalfLength;
    while (count > 0) {
        const size_t n = std::min(count, static_cast<size_t>(Frame) - FFill);
        // Take the inputs first: in may be the same memory as re or im.
        std::copy(in, in + n, FInput.begin() + static_cast<std::ptrdiff_t>(Past + FFill));
        std::copy(FOutRe.begin() + static_cast<std::ptrdiff_t>(FFill),
                  FOutRe.begin() + static_cast<std::ptrdiff_t>(FFill + n), re);
        std::copy(FOutIm.begin() + static_cast<std::ptrdiff_t>(FFill),
                  FOutIm.begin() + static_cast<std::ptrdiff_t>(FFill + n), im);
        FFill += n;
        in += n;
        re += n;
        im += n;
        count -= n;
        if (FFill == static_cast<size_t>(Frame)) {
            Transform();
            FFill = 0;
        }
    }
}
