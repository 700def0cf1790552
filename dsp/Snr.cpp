#include "Snr.h"

#include <cmath>

namespace {

constexpr double Ln10 = 2.30258509299404568402e+00;
constexpr int TaylorTerms = 22;  // |y| <= 1.152: the first term left out is below 2^-64

// e^y for |y| <= 1.152 by its Taylor series in Horner form:
// 1 + y(1 + y/2(1 + y/3(...(1 + y/K)))).
double ExpSmall(double y) noexcept {
    double e = 1.0;
    for (int k = TaylorTerms; k >= 1; --k) e = 1.0 + (y / k) * e;
    return e;
}

}  // namespace

double DecibelsToPowerRatio(double db) noexcept {
    if (std::isnan(db)) return db;
    // db/10 = n + r with n whole and |r| <= 1/2 (the subtraction is exact);
    // 10^n by products (exact up to 10^22), 10^r = e^(r ln 10).
    const double t = db / 10.0;
    if (t > 400) return HUGE_VAL;
    if (t < -400) return 0.0;
    const double n = std::nearbyint(t);
    const double r = t - n;
    double p = 1.0;
    for (int i = 0; i < static_cast<int>(std::fabs(n)); ++i) p *= 10.0;
    const double f = r == 0.0 ? 1.0 : ExpSmall(r * Ln10);
    return n >= 0 ? p * f : f / p;
}

double NoiseSigmaForSnr(double signalPower, double snrDb) noexcept {
    if (!(signalPower > 0)) return 0.0;
    return std::sqrt(signalPower / DecibelsToPowerRatio(snrDb));
}

double NoiseSigmaForEbN0(double signalPower, double ebn0Db, int32_t samplesPerBit) noexcept {
    if (!(signalPower > 0)) return 0.0;
    // sigma^2 = P / SNR = P * samplesPerBit / (2 * Eb/N0)
    return std::sqrt((signalPower * samplesPerBit) / (2.0 * DecibelsToPowerRatio(ebn0Db)));
}
