#pragma once
// How far below full scale a clean signal's peak must stay so that the
// signal through the channel, with its noise, clips fewer than one sample in
// a million (`--amp auto`, `vedron channel --gain auto`).
//
// The rule, in units of the clean signal's peak: the output is taken to be
// at most S + R + s |z|, where S is the static part of the channel (1
// without paths; with paths, the sum of the amplitudes of the paths that do
// not fade), R the envelope of the fading paths (Rayleigh, its mean square
// the fading paths' share of the power), s the noise's sigma over the peak
// and z a standard normal variable. The peak is chosen so that this bound
// exceeds full scale with probability BoundRate, a tenth of ClipRate: the
// bound counts the signal always at its peak and the noise always in line
// with it, which a carrier (near its peaks much of the time) comes close to,
// and a run's count scatters around its mean; with the tenth, a minute at
// Eb/N0 0 dB clips none instead of three in 2.88 million. Impulse noise is
// left out (its bursts are meant to be loud).
#include "ChannelParams.h"

inline constexpr double ClipRate = 1e-6;
inline constexpr double BoundRate = ClipRate / 10;

struct THeadroomModel {
    double StaticAmplitude = 1;  // S
    double FadingPower = 0;      // E[R^2]
    double NoisePerPeak = 0;     // s
};

// S and E[R^2] of a channel (NoisePerPeak left 0).
THeadroomModel HeadroomModelOf(const TChannelParams& params);

// The largest peak, in the units of fullScale, for which the bound stays
// within fullScale except with probability BoundRate.
double PeakWithinFullScale(const THeadroomModel& model, double fullScale);
