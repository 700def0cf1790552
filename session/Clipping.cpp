#include "Clipping.h"

#include <cmath>
#include <cstdio>

int32_t ClipFreeAmplitude(int32_t amp, int32_t peak, double sigma) {
    const double needed = static_cast<double>(peak) + ClipMarginSigmas * sigma;
    if (needed <= 32767 || !std::isfinite(needed)) return amp;
    // Peak and sigma both scale with the amplitude.
    const double fit = std::floor(static_cast<double>(amp) * 32767.0 / needed);
    return fit < 1 ? 1 : static_cast<int32_t>(fit);
}

std::string ClippingReport(const TClipCount& count, int32_t amp, double sigma) {
    if (count.Clipped == 0 || count.Samples == 0) return {};
    const double percent = 100.0 * static_cast<double>(count.Clipped) / static_cast<double>(count.Samples);
    char share[32];
    if (percent < 0.001)
        std::snprintf(share, sizeof share, "less than 0.001 %%");
    else
        std::snprintf(share, sizeof share, percent < 1 ? "%.2g %%" : "%.1f %%", percent);
    std::string text = std::to_string(count.Clipped) + " of " + std::to_string(count.Samples) + " samples (" + share +
                       ") clipped at the 16-bit bounds";
    const int32_t fit = ClipFreeAmplitude(amp, count.Peak, sigma);
    if (fit >= amp) return text;
    char margin[256];
    if (sigma > 0)
        std::snprintf(margin, sizeof margin,
                      "; the noise (sigma %.1f) on the signal's peak of %d fits at an amplitude of %d or less "
                      "(--amp %d: peak + %.1f sigma within 32767)",
                      sigma, count.Peak, fit, fit, ClipMarginSigmas);
    else
        std::snprintf(margin, sizeof margin, "; the signal's peak of %d fits at an amplitude of %d or less (--amp %d)",
                      count.Peak, fit, fit);
    return text + margin;
}
