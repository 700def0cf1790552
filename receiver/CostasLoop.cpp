#include "CostasLoop.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "LoopGains.h"

namespace {
// The lock metric is a mean over about 200 symbols: its spread without lock
// (0.035) stays well below LockOff.
constexpr double LockWeight = 0.005;
}  // namespace

TCostasLoop::TCostasLoop(const TCostasConfig& config) : FKf(config.FrequencyGain), FFrequency(config.InitialFrequency) {
    for (const double b : {config.LoopBandwidth, config.AcquisitionBandwidth})
        if (!(b > 0 && b <= 0.1) || !(config.Damping > 0))
            throw std::invalid_argument("the carrier loop's bandwidth must lie in (0, 0.1] symbols");
    if (!(config.FrequencyGain >= 0)) throw std::invalid_argument("the frequency loop's gain must be 0 or more");
    // The phase detector's slope at lock is 1 per radian on unit symbols.
    const TLoopGains wide = SecondOrderLoopGains(config.AcquisitionBandwidth, config.Damping, 1.0);
    const TLoopGains narrow = SecondOrderLoopGains(config.LoopBandwidth, config.Damping, 1.0);
    FWideKp = FKp = wide.Kp;
    FWideKi = FKi = wide.Ki;
    FNarrowKp = narrow.Kp;
    FNarrowKi = narrow.Ki;
}

std::complex<double> TCostasLoop::Step(std::complex<double> symbol) noexcept {
    const std::complex<double> z = symbol * std::polar(1.0, -FPhase);
    const double e = PhaseDetector(z);
    // Each symbol counts at most +-1: the symbols' scale is still settling
    // at the start, and a large one must not declare lock on its own.
    const double power = std::norm(z);
    const double cos2 = (z.real() * z.real() - z.imag() * z.imag()) / (power > 1 ? power : 1);
    FLockMetric += LockWeight * (cos2 - FLockMetric);
    if (FLocked && FLockMetric < LockOff) {
        FLocked = false;
        // A lock dropped while the loops still settle is not counted.
        if (FSymbols - FLockedSince >= HeldLock) ++FLosses;
        FKp = FWideKp;
        FKi = FWideKi;
    } else if (!FLocked && FLockMetric > LockOn) {
        FLocked = true;
        FLockedSince = FSymbols;
        if (FFirstLock < 0) FFirstLock = FSymbols;
        FKp = FNarrowKp;
        FKi = FNarrowKi;
    }
    FFrequency += FKi * e;
    // The frequency detector only while out of lock: in lock its noise would
    // only widen the phase loop.
    if (!FLocked) FFrequency += FKf * FrequencyDetector(FPrevious, z);
    // Held within +-MaxFrequency: a turn of pi a symbol (baud/2) looks like
    // the data, and the squared symbols' detector holds it as firmly as 0
    // (sin 2 x pi = 0): noise before the timing settled carried the loop
    // past baud/4 into that false lock now and then.
    FFrequency = std::clamp(FFrequency, -MaxFrequency, MaxFrequency);
    FPrevious = z;
    FPhase += FFrequency + FKp * e;
    // Kept within -pi..pi, so that the phase never loses precision.
    if (FPhase > std::numbers::pi || FPhase < -std::numbers::pi) FPhase = std::remainder(FPhase, 2 * std::numbers::pi);
    ++FSymbols;
    return z;
}

void TCostasLoop::Run(std::span<const std::complex<double>> in, std::span<std::complex<double>> out) noexcept {
    for (size_t i = 0; i < in.size(); ++i) out[i] = Step(in[i]);
}
