/*
 * Computes a second-order loop's proportional and integral gains from its noise bandwidth, damping
 * and detector slope.
 */
#include "LoopGains.h"

TLoopGains SecondOrderLoopGains(double bandwidthT, double damping, double detectorGain) noexcept {
    // With damping 1 and Bn*T 0.002, theta is 0.002 / 1.25 = 0.0016.
    const double theta = bandwidthT / (damping + 0.25 / damping);
    const double d = 1 + 2 * damping * theta + theta * theta;
    // Dividing by detectorGain makes the gains apply to the detector's output rather than to the
    // error itself.
    return {4 * damping * theta / d / detectorGain, 4 * theta * theta / d / detectorGain};
}
