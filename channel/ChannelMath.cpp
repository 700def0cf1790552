#include "ChannelMath.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "Noise.h"

static_assert(FLT_EVAL_METHOD == 0, "the channel needs plain double arithmetic");
static_assert(std::numeric_limits<double>::is_iec559, "the channel needs IEEE 754 doubles");

namespace ChannelMath {

namespace {
constexpr double TwoTo64 = 18446744073709551616.0;
constexpr double TwoToMinus52 = 2.220446049250313080847e-16;
constexpr double HalfPi = 1.57079632679489655800e+00;
}  // namespace

uint64_t TurnsToPhase(double x) noexcept {
    // x - floor(x) is exact; the product with 2^64 only moves the exponent.
    const double f = x - std::floor(x);
    const double scaled = f * TwoTo64;
    return scaled >= TwoTo64 ? 0 : static_cast<uint64_t>(scaled);
}

int64_t TurnsToStep(double x) noexcept {
    return static_cast<int64_t>(TurnsToPhase(x));  // two's complement: a negative step wraps back
}

void SinCos(uint64_t phase, double& s, double& c) noexcept {
    // Centre each quadrant: the angle is q pi/2 + t with t in [-pi/4, pi/4).
    const uint64_t p = phase + (uint64_t{1} << 61);
    const uint64_t q = p >> 62;
    // The remaining 62 bits, the top 52 of them as g in [-1/2, 1/2).
    const double g = static_cast<double>((p & ((uint64_t{1} << 62) - 1)) >> 10) * TwoToMinus52 - 0.5;
    const double t = g * HalfPi;
    const double ks = NoiseMath::SinKernel(t);
    const double kc = NoiseMath::CosKernel(t);
    switch (q) {
        case 0:
            s = ks;
            c = kc;
            break;
        case 1:
            s = kc;
            c = -ks;
            break;
        case 2:
            s = -ks;
            c = -kc;
            break;
        default:
            s = -kc;
            c = ks;
            break;
    }
}

double SinPi(double x) noexcept {
    double s, c;
    SinCos(TurnsToPhase(x * 0.5), s, c);
    return s;
}

double Exp(double x) noexcept {
    int halvings = 0;
    while (std::fabs(x) > 0.125) {
        x *= 0.5;
        ++halvings;
    }
    double e = 1.0;
    for (int k = 16; k >= 1; --k) e = 1.0 + (x / k) * e;
    for (int i = 0; i < halvings; ++i) e *= e;
    return e;
}

double BesselI0(double x) noexcept {
    const double h = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= h / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}

double KaiserBeta(double a) noexcept {
    if (a > 50) return 0.1102 * (a - 8.7);
    if (a >= 21) {
        // 0.5842 (a - 21)^0.4 + 0.07886 (a - 21): the power by Exp of a portable log.
        const double d = a - 21;
        const double p = d > 0 ? Exp(0.4 * NoiseMath::Log(d)) : 0.0;
        return 0.5842 * p + 0.07886 * d;
    }
    return 0.0;
}

double Kaiser(double beta, double r) noexcept {
    if (r < -1 || r > 1) return 0.0;
    return BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
}

double Sinc(double x) noexcept {
    if (x == 0) return 1.0;
    return SinPi(x) / (Pi * x);
}

}  // namespace ChannelMath
