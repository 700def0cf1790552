#include "Clipping.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

int32_t ClipFreeAmplitude(int32_t amp, int32_t peak, double sigma) {
    const double needed = static_cast<double>(peak) + ClipMarginSigmas * sigma;
    if (needed <= 32767 || !std::isfinite(needed)) return amp;
    // Peak and sigma both scale with the amplitude.
    const double fit = std::floor(static_cast<double>(amp) * 32767.0 / needed);
    return fit < 1 ? 1 : static_cast<int32_t>(fit);
}

int32_t AmplitudeThatHolds(int32_t amp, int32_t clippedPeak) {
    if (clippedPeak <= 32767) return amp;
    const double fit = std::floor(static_cast<double>(amp) * 32767.5 / (clippedPeak + 0.5)) - 1;
    return fit < 1 ? 1 : static_cast<int32_t>(std::min<double>(fit, amp));
}

double GainThatHolds(int32_t clippedPeak) {
    if (clippedPeak <= 32767) return 0;
    // Tenths of a dB, rounded down, one tenth kept for the rounding of the samples.
    return (std::floor(200 * std::log10(32767.0 / clippedPeak)) - 1) / 10;
}

namespace {
std::string ClippedShare(const TClipCount& count) {
    const double percent = 100.0 * static_cast<double>(count.Clipped) / static_cast<double>(count.Samples);
    char share[32];
    if (percent < 0.001)
        std::snprintf(share, sizeof share, "less than 0.001 %%");
    else
        std::snprintf(share, sizeof share, percent < 1 ? "%.2g %%" : "%.1f %%", percent);
    return std::to_string(count.Clipped) + " of " + std::to_string(count.Samples) + " samples (" + share +
           ") clipped at the 16-bit bounds";
}
}  // namespace

std::string ClippingReport(const TClipCount& count, int32_t amp, double sigma) {
    if (count.Clipped == 0 || count.Samples == 0) return {};
    const std::string text = ClippedShare(count);
    const int32_t fit = AmplitudeThatHolds(amp, count.ClippedPeak);
    if (fit >= amp) return text;
    char advice[256];
    std::snprintf(advice, sizeof advice,
                  "; %s reached %d: at an amplitude of %d or less (--amp %d) none of these samples clips%s",
                  sigma > 0 ? "the signal with its noise" : "the signal", count.ClippedPeak, fit, fit,
                  sigma > 0 ? ", and --amp auto clips fewer than 1 in 10^6 with any seed" : "");
    return text + advice;
}

std::string ChannelClippingReport(const TClipCount& count, double gainDb) {
    if (count.Clipped == 0 || count.Samples == 0) return {};
    char advice[256];
    std::snprintf(advice, sizeof advice,
                  "; the output reached %d: with --gain %.1f (dB) or less none of these samples clips, and "
                  "--gain auto clips fewer than 1 in 10^6",
                  count.ClippedPeak, std::floor(10 * gainDb + 1e-9) / 10 + GainThatHolds(count.ClippedPeak));
    return ClippedShare(count) + advice;
}
