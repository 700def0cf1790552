#include "Analytic.h"

#include <algorithm>

#include "ChannelMath.h"
#include "StrictDot.h"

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

TAnalyticSignal::TAnalyticSignal(size_t maxBlock) : FMaxBlock(maxBlock), FHistory(2 * HalfLength + maxBlock, 0.0) {
    // im[i] = sum over odd n = 1 .. M of h[n] (x[i - M - n] - x[i - M + n]),
    // the far pair first: history index 2M + i - M - n and 2M + i - M + n.
    const std::vector<double> h = Coefficients();
    for (int32_t n = HalfLength - (HalfLength % 2 == 0 ? 1 : 0); n >= 1; n -= 2) {
        FPlus.push_back(HalfLength - n);
        FMinus.push_back(HalfLength + n);
        FCoef.push_back(h[static_cast<size_t>(HalfLength + n)]);
    }
}

void TAnalyticSignal::Reset() noexcept { std::fill(FHistory.begin(), FHistory.end(), 0.0); }

void TAnalyticSignal::Process(const double* in, size_t count, double* re, double* im) noexcept {
    constexpr size_t Past = 2 * HalfLength;
    double* h = FHistory.data();
    std::copy(in, in + count, h + Past);
    StrictDotPairs(h, FPlus.data(), FMinus.data(), FCoef.data(), static_cast<int32_t>(FCoef.size()), im,
                   static_cast<int32_t>(count));
    std::copy(h + HalfLength, h + HalfLength + count, re);
    std::copy(h + count, h + count + Past, h);
}
