/*
 * Designs the taps once in the constructor, then runs them through StrictDot. The block form
 * copies each block straight after the N-1 inputs it kept, so Run reads one contiguous array.
 * SetHistory loads those N-1 kept inputs from outside.
 */
#include "FIRFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "StrictDot.h"

TFIRFilter::TFIRFilter(int32_t kind, double F1, double F2, double T, int32_t taps)
    : FCount(taps),
      FCoef(static_cast<size_t>(taps), 0.0),
      FLine(taps),
      FHistory(static_cast<size_t>(taps - 1 + BlockSamples), 0.0),
      FOffsets(static_cast<size_t>(taps)) {
    // Tap 0 reads the newest input; tap i >= 1 reads the input N-i samples old.
    if (FCount >= 1) FOffsets[0] = 0;
    // With N = 5 the offsets are 0, -4, -3, -2, -1, the same ages Filter reads through
    // FLine.Get(i), where +i is N-i pushes old.
    for (int32_t i = 1; i < FCount; ++i) FOffsets[static_cast<size_t>(i)] = i - FCount;
    // With N = 5, M = 2, and set(j) writes taps 2+j and 2-j, so the odd-length taps are symmetric
    // about the centre.
    const int32_t M = (FCount - 1) / 2;  // centre tap
    const double twoPi = 2.0 * std::numbers::pi;
    auto set = [&](int32_t j, double v) {
        FCoef[static_cast<size_t>(M + j)] = v;
        FCoef[static_cast<size_t>(M - j)] = v;
    };
    switch (kind) {
        case LowPass: {
            // E is the stop edge, T percent of F1 above it. The centre tap is the area under the
            // response: F1 = 0.1, T = 20 gives E = 0.12 and centre 0.11. Each other tap comes from
            // a line falling from 1 at F1 to 0 at E.
            const double E = F1 + F1 * T / 100.0;
            FCoef[static_cast<size_t>(M)] = F1 + (E - F1) / 2.0;
            for (int32_t j = 1; j <= M; ++j) {
                const double w = twoPi * j;
                set(j, (std::cos(w * F1) - std::cos(w * E)) / (E - F1) / (w * w));
            }
            break;
        }
        case HighPass: {
            // The ramp lies below F1 by T percent of 0.5 - F1: F1 = 0.3, T = 10 gives E = 0.28 and
            // centre 0.2 + 0.01 = 0.21.
            const double E = F1 - (0.5 - F1) * T / 100.0;
            FCoef[static_cast<size_t>(M)] = (0.5 - F1) + (F1 - E) / 2.0;
            for (int32_t j = 1; j <= M; ++j) {
                const double w = twoPi * j;
                set(j, (std::cos(w * F1) - std::cos(w * E)) / (F1 - E) / (w * w));
            }
            break;
        }
        case BandPass: {
            // Both ramps widen outward by T percent of the band: F1 = 0.1, F2 = 0.2, T = 10 gives
            // E1 = 0.09, E2 = 0.21 and centre (0.1 + 0.12) / 2 = 0.11.
            const double E1 = F1 - (F2 - F1) * T / 100.0;
            const double E2 = F2 + (F2 - F1) * T / 100.0;
            FCoef[static_cast<size_t>(M)] = (F2 - F1) + ((F1 - F2) + (E2 - E1)) / 2.0;
            for (int32_t j = 1; j <= M; ++j) {
                const double w = twoPi * j;
                set(j, ((std::cos(w * F1) - std::cos(w * E1)) / (F1 - E1) +
                        (std::cos(w * F2) - std::cos(w * E2)) / (E2 - F2)) /
                           (w * w));
            }
            break;
        }
        case BandStop: {
            // Both ramps move inward: F1 = 0.1, F2 = 0.3, T = 10 gives E1 = 0.12, E2 = 0.28 and
            // centre 0.3 + (0.2 - 0.16) / 2 = 0.32.
            const double E1 = F1 + (F2 - F1) * T / 100.0;
            const double E2 = F2 - (F2 - F1) * T / 100.0;
            FCoef[static_cast<size_t>(M)] = (F1 - F2 + 0.5) + ((F2 - F1) + (E1 - E2)) / 2.0;
            for (int32_t j = 1; j <= M; ++j) {
                const double w = twoPi * j;
                set(j, ((std::cos(w * F1) - std::cos(w * E1)) / (E1 - F1) +
                        (std::cos(w * F2) - std::cos(w * E2)) / (F2 - E2)) /
                           (w * w));
            }
            break;
        }
        default:
            break;  // unknown kind: every tap stays 0.0
    }
}

void TFIRFilter::Process(const double* in, double* out, int32_t count) {
    // With one tap this is 0 and no history is kept.
    const size_t history = static_cast<size_t>(FCount - 1);
    while (count > 0) {
        const int32_t m = std::min(count, BlockSamples);
        // The block is copied before Run writes any output, and Run reads only FHistory, which is
        // why in may equal out.
        std::memcpy(FHistory.data() + history, in, static_cast<size_t>(m) * sizeof(double));
        Run(FHistory.data() + history, out, m);
        // This keeps the newest N-1 of history plus block at the front. With N = 5 and m = 3,
        // h0..h3 b0..b2 becomes h3 b0 b1 b2. The ranges overlap when m < N-1, hence memmove.
        std::memmove(FHistory.data(), FHistory.data() + m, history * sizeof(double));
        in += m;
        out += m;
        count -= m;
    }
}

void TFIRFilter::Run(const double* x, double* out, int32_t count) const {
    // Offsets reach down to 1-N, so x must have the N-1 earlier inputs in front of it.
    StrictDot(x, FOffsets.data(), FCoef.data(), FCount, out, count);
}

void TFIRFilter::SetHistory(const double* lastInputs) noexcept {
    // lastInputs must hold N-1 values, oldest first. The next Process treats them as the inputs
    // just before its block.
    std::memcpy(FHistory.data(), lastInputs, static_cast<size_t>(FCount - 1) * sizeof(double));
}
