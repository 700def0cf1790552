#pragma once
// Portable numerics for the channel: every value here is the same, bit for
// bit, on every machine and compiler (IEEE operations in a fixed order, the
// fdlibm sin and cos kernels of the noise, no libm call but sqrt). Filter
// coefficients and rotations come from here so that a channel's output is
// the same file everywhere.
#include <cstdint>

namespace ChannelMath {

inline constexpr double Pi = 3.14159265358979311600e+00;

// A phase as a 64-bit fraction of a turn: 2^64 is one turn, so sums wrap
// exactly and a phase accumulated over any number of samples stays exact.
// The phase word of x turns (|x| < 2^52): the fraction of x times 2^64.
uint64_t TurnsToPhase(double x) noexcept;
// The signed phase step of x turns per sample (|x| < 1/2).
int64_t TurnsToStep(double x) noexcept;

// cos and sin of 2 pi phase / 2^64 (the noise's kernels on a quarter turn,
// rotated exactly into the quadrant).
void SinCos(uint64_t phase, double& s, double& c) noexcept;

// sin(pi x) for |x| < 2^52.
double SinPi(double x) noexcept;

// e^x for -700 <= x <= 700: the argument halved until |x| <= 1/8, a Taylor
// series, then squared back. Within about 1e-12 (relative) of the true value,
// which is ample for filter coefficients; what matters is that it is portable.
double Exp(double x) noexcept;

// The modified Bessel function I0 by its power series.
double BesselI0(double x) noexcept;

// Kaiser's beta for a stopband attenuation in dB (his formula).
double KaiserBeta(double attenuationDb) noexcept;

// The Kaiser window at r in [-1, 1] (0 outside): I0(beta sqrt(1 - r^2)) / I0(beta).
double Kaiser(double beta, double r) noexcept;

// sin(pi x) / (pi x), 1 at 0.
double Sinc(double x) noexcept;

}  // namespace ChannelMath
