#include "Headroom.h"

#include <cmath>
#include <numbers>

#include "Snr.h"

THeadroomModel HeadroomModelOf(const TChannelParams& params) {
    THeadroomModel m;
    if (params.PathCount <= 0) return m;
    double total = 0;
    for (int i = 0; i < params.PathCount; ++i)
        total += DecibelsToPowerRatio(params.Paths[static_cast<size_t>(i)].PowerDb);
    m.StaticAmplitude = 0;
    for (int i = 0; i < params.PathCount; ++i) {
        const TPathParams& p = params.Paths[static_cast<size_t>(i)];
        const double power = DecibelsToPowerRatio(p.PowerDb) / total;
        if (p.SpreadHz > 0)
            m.FadingPower += power;
        else
            m.StaticAmplitude += std::sqrt(power);
    }
    return m;
}

namespace {
// P(S + R + s |z| > t), in units of the peak.
double Exceedance(const THeadroomModel& m, double t) {
    // P(R > r); without fading R is 0, which is not above 0.
    const auto rayleighAbove = [&](double r) {
        if (m.FadingPower <= 0) return r < 0 ? 1.0 : 0.0;
        return r <= 0 ? 1.0 : std::exp(-r * r / m.FadingPower);
    };
    if (m.NoisePerPeak <= 0) return rayleighAbove(t - m.StaticAmplitude);
    // Noise alone: the two-sided Gaussian tail in closed form (the integral
    // below would meet a step).
    if (m.FadingPower <= 0)
        return t <= m.StaticAmplitude ? 1.0 : std::erfc((t - m.StaticAmplitude) / m.NoisePerPeak / std::numbers::sqrt2);
    // Over |z| (density 2 phi(u)), Simpson's rule to u = 9, past which the
    // tail is below 1e-18.
    constexpr int Steps = 9000;
    constexpr double Upper = 9.0, h = Upper / Steps;
    double sum = 0;
    for (int k = 0; k <= Steps; ++k) {
        const double u = k * h;
        const double weight = (k == 0 || k == Steps) ? 1 : (k % 2 == 1 ? 4 : 2);
        const double density = 2 * std::exp(-u * u / 2) / std::sqrt(2 * std::numbers::pi);
        sum += weight * density * rayleighAbove(t - m.StaticAmplitude - m.NoisePerPeak * u);
    }
    return sum * h / 3;
}
}  // namespace

double PeakWithinFullScale(const THeadroomModel& model, double fullScale) {
    // The bound t (in peaks) met with probability BoundRate, by bisection.
    double lo = model.StaticAmplitude, hi = lo + 1;
    if (Exceedance(model, lo) <= BoundRate) return fullScale / lo;  // nothing random: the peak itself
    while (Exceedance(model, hi) > BoundRate) hi *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (Exceedance(model, mid) > BoundRate ? lo : hi) = mid;
    }
    return fullScale / hi;
}
