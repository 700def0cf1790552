#pragma once
// Samples held at the 16-bit bounds: counted over a render, a play or what
// the window plays since Start, and the amplitude that would keep them in.
#include <cstdint>
#include <string>

#include "Generator.h"

// Samples held at the 16-bit bounds over a render or a play: the signal, or
// the signal with its noise, went past them.
struct TClipCount {
    int64_t Clipped = 0;
    int64_t Samples = 0;
    int32_t Peak = 0;  // the largest settled peak of the signal without its noise
    // The largest |value| a held sample had before the hold (signal, channel
    // and noise together): the amplitude times 32767 / ClippedPeak keeps
    // every sample of the same run within the bounds.
    int32_t ClippedPeak = 0;
    // With a channel: the energies of the signal and the noise as written (TFillResult).
    double SignalEnergy = 0, NoiseEnergy = 0;
    void Add(const TFillResult& result, int32_t samples) {
        Clipped += result.Clipped;
        Samples += samples;
        if (result.Settled && result.Peak > Peak) Peak = result.Peak;
        if (result.ClippedPeak > ClippedPeak) ClippedPeak = result.ClippedPeak;
        SignalEnergy += result.SignalEnergy;
        NoiseEnergy += result.NoiseEnergy;
    }
};

// The margin the suggested amplitude leaves for the noise, in standard
// deviations: a Gaussian goes past 4.5 sigma in about 7 samples in a million,
// and then mostly away from the signal's rare peaks.
inline constexpr double ClipMarginSigmas = 4.5;

// The largest target amplitude (the "Amp" key) at which the signal's peak
// plus ClipMarginSigmas standard deviations of its noise stays within
// 32767, given the peak and the noise's sigma measured at amplitude amp (both
// grow in proportion to it); rounded down, at least 1. amp when nothing
// needs to change (peak + margin within 32767 already).
int32_t ClipFreeAmplitude(int32_t amp, int32_t peak, double sigma);

// The largest amplitude at which no sample of the same run clips, from the
// largest value a held sample reached (clippedPeak) at amplitude amp: the
// signal, the channel and the noise (whose level follows the signal's) all
// scale with the amplitude, up to the rounding of the gain's peak (half a
// unit in amp) and of the samples themselves, for which one step is kept
// (floor(amp x 32767.5 / (clippedPeak + 0.5)) - 1). At least 1; amp when
// nothing clipped.
int32_t AmplitudeThatHolds(int32_t amp, int32_t clippedPeak);

// The same as a gain in dB for `vedron channel`, whose output is linear in
// its input's gain: rounded down to 0.1 dB below 20 log10(32767 / clippedPeak)
// (0 when nothing clipped).
double GainThatHolds(int32_t clippedPeak);

// The warning of a render or play whose samples clipped, without the
// command's name: how many of how many (and their share), how far the
// samples went and the amplitude at which none of them clips; empty when
// none clipped. sigma > 0: the signal had noise.
std::string ClippingReport(const TClipCount& count, int32_t amp, double sigma);
// The same for `vedron channel`, whose gain was gainDb: the gain (--gain)
// at which none clips.
std::string ChannelClippingReport(const TClipCount& count, double gainDb);
