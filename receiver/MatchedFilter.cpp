#include "MatchedFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Running sums over n of v (length grows by n - 1), divided by n.
std::vector<double> Box(const std::vector<double>& v, size_t n) {
    std::vector<double> out(v.size() + n - 1, 0.0);
    double sum = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i < v.size()) sum += v[i];
        if (i >= n) sum -= v[i - n];
        out[i] = sum / static_cast<double>(n);
    }
    return out;
}

// The mean of Gardner's detector over random +-1 data, sampling tau samples
// late, on the timing pulse g (peak at index peak), symbols T samples apart:
// sum over m of (g(tau - T - mT) - g(tau - mT)) g(tau - T/2 - mT).
double MeanDetector(const std::vector<double>& g, double peak, double T, double tau) {
    const auto at = [&](double t) {
        const double x = t + peak;
        if (x < 0 || x >= static_cast<double>(g.size() - 1)) return 0.0;
        const auto i = static_cast<size_t>(x);
        const double f = x - static_cast<double>(i);
        return g[i] * (1 - f) + g[i + 1] * f;
    };
    double sum = 0;
    const int span = static_cast<int>(static_cast<double>(g.size()) / T) + 2;
    for (int m = -span; m <= span; ++m) {
        const double mt = m * T;
        sum += (at(tau - T - mt) - at(tau - mt)) * at(tau - T / 2 - mt);
    }
    return sum;
}

// The detector's slope per sample at the lock point for an L-sample sum
// three times over a rectangular symbol of L samples (the data pulse, peak 1,
// summed twice more for the timing).
double DetectorSlope(size_t L, double T) {
    const std::vector<double> rect(L, 1.0);
    const std::vector<double> g = Box(Box(Box(rect, L), L), L);
    // The pulse is symmetric: its peak is in the middle.
    const double peak = static_cast<double>(g.size() - 1) / 2;
    return (MeanDetector(g, peak, T, 1) - MeanDetector(g, peak, T, -1)) / 2;
}

}  // namespace

TMatchedFilter::TMatchedFilter(const TMatchedFilterConfig& config) {
    const double samplesPerSymbol = config.SampleRate / config.Baud;
    if (!std::isfinite(samplesPerSymbol) || !std::isfinite(config.CarrierHz) || samplesPerSymbol < 1)
        throw std::invalid_argument("the matched filter needs a symbol of at least one sample");
    FRotation = std::polar(1.0, 2 * std::numbers::pi * config.CarrierHz / config.SampleRate);
    FLine.assign(static_cast<size_t>(std::nearbyint(samplesPerSymbol)), std::complex<double>(0, 0));
    FScale = 2.0 / static_cast<double>(FLine.size());
    FFirst.Line.assign(FLine.size(), std::complex<double>(0, 0));
    FSecond.Line.assign(FLine.size(), std::complex<double>(0, 0));
    FMeanScale = 1.0 / static_cast<double>(FLine.size());
    FDelay.assign(std::max<size_t>(1, FLine.size() - 1), std::complex<double>(0, 0));
    FTimingSlope = DetectorSlope(FLine.size(), samplesPerSymbol);
}

void TMatchedFilter::Run(std::span<const float> in, std::span<TFilteredSample> out) noexcept {
    for (size_t i = 0; i < in.size(); ++i) out[i] = Step(in[i]);
}
