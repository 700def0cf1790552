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
    void Add(const TFillResult& result, int32_t samples) {
        Clipped += result.Clipped;
        Samples += samples;
        if (result.Settled && result.Peak > Peak) Peak = result.Peak;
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

// The warning of a render or play whose samples clipped, without the
// command's name: how many of how many (and their share), and with noise the
// amplitude that would keep them in; empty when none clipped.
std::string ClippingReport(const TClipCount& count, int32_t amp, double sigma);
