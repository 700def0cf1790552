#include "GardnerTiming.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "LoopGains.h"

namespace {
// The mean power follows over about 100 symbols: fast enough for a fade
// (0.1 s at 1200 baud), slow enough to be steady.
constexpr double PowerWeight = 0.01;
// The clock offset the loop may learn: 1 % either way (the receiver is specified for 0.1 %).
constexpr double MaxClockShare = 0.01;
// The bias is held within 2 samples: the image's pull measured up to 2.2 of
// 40; on a two-path channel (`--channel good`, paths 0.6 symbols apart)
// Mueller and Mueller's balance of the paths' intersymbol interference
// drove a bias of 4 samples and the timing slipped 170 times in 300 s
// instead of about 30.
constexpr double MaxBiasSamples = 2;
// The integrator's share for an outside error (SetExternalError): the error
// comes through the equaliser's taps, which lag, and with the demodulator's
// share of 0.05 (TDemodulator::TapsTimingShare) this keeps the loop damped
// (damping about 1: Ki = Kp^2 / 4 in the loop's own units).
constexpr double ExternalShare = 0.05;
}  // namespace

TGardnerTiming::TGardnerTiming(const TGardnerConfig& config)
    : FSamplesPerSymbol(config.SamplesPerSymbol), FMiddleWanted(config.MiddleData) {
    if (!(config.SamplesPerSymbol >= MinSamplesPerSymbol) || !std::isfinite(config.SamplesPerSymbol))
        throw std::invalid_argument("the timing recovery needs at least 4 samples per symbol");
    for (const double b : {config.LoopBandwidth, config.AcquisitionBandwidth})
        if (!(b > 0 && b <= 0.1) || !(config.Damping > 0))
            throw std::invalid_argument("the timing loop's bandwidth must lie in (0, 0.1] symbols");
    if (!(config.DetectorSlope < 0)) throw std::invalid_argument("the timing detector's slope must be negative");
    // The loop's error is in samples, and it uses the detector's negative.
    const TLoopGains wide = SecondOrderLoopGains(config.AcquisitionBandwidth, config.Damping, -config.DetectorSlope);
    const TLoopGains narrow = SecondOrderLoopGains(config.LoopBandwidth, config.Damping, -config.DetectorSlope);
    // Acquisition widens the proportional path alone: a wide integrator, fed
    // by the detector's noise before the loop has settled, swung the learnt
    // clock by +-1500 ppm at Eb/N0 6 dB, and the narrow loop then took
    // seconds to walk it back, sampling off the centre (0.1 to 0.4 dB lost
    // over the first seconds, and slips). The clock offset (at most 1000 ppm,
    // 0.04 samples a symbol at 40) is learnt at the narrow rate from the start.
    FKp = wide.Kp;
    FKi = narrow.Ki;
    FTrackKp = narrow.Kp;
    FTrackKi = narrow.Ki;
    FAcquisitionLeft = std::max(0, config.AcquisitionSymbols);
    if (FAcquisitionLeft == 0) {
        FKp = FTrackKp;
        FKi = FTrackKi;
    }
    FNext = FSamplesPerSymbol / 2;
    FDetectorSlope = config.DetectorSlope;
    if (!(config.BiasSymbols == 0 || config.BiasSymbols >= 1))
        throw std::invalid_argument("the timing's bias must be learnt over 0 or at least 1 symbol");
    FBiasGain = config.BiasSymbols > 0 ? 1 / config.BiasSymbols : 0;
}

std::complex<double> TGardnerTiming::Interpolate(std::complex<double> p0, std::complex<double> p1,
                                                 std::complex<double> p2, std::complex<double> p3, double mu) noexcept {
    const std::complex<double> a = 3.0 * (p1 - p2) + p3 - p0;
    const std::complex<double> b = 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3;
    const std::complex<double> c = p2 - p0;
    return p1 + 0.5 * mu * (c + mu * (b + mu * a));
}

bool TGardnerTiming::Step(const TFilteredSample& x, std::complex<double>& symbol) noexcept {
    FHistory[0] = FHistory[1];
    FHistory[1] = FHistory[2];
    FHistory[2] = FHistory[3];
    FHistory[3] = x;
    FNext -= 1;
    bool done = false;
    // An instant between the second and third newest samples (FNext in [-2, -1)).
    while (FNext < -1) {
        const double mu = FNext + 2;
        const std::complex<double> t = Interpolate(FHistory[0].Timing, FHistory[1].Timing, FHistory[2].Timing,
                                                   FHistory[3].Timing, mu);
        if (FMiddleNext) {
            FMiddle = t;
            if (FMiddleWanted)
                FMiddleData = Interpolate(FHistory[0].Data, FHistory[1].Data, FHistory[2].Data, FHistory[3].Data, mu);
        } else {
            const std::complex<double> y = Interpolate(FHistory[0].Data, FHistory[1].Data, FHistory[2].Data,
                                                       FHistory[3].Data, mu);
            const double power = std::norm(y);
            FPower = FPower == 0 ? power : FPower + PowerWeight * (power - FPower);
            if (FPower > 0) {
                // + when late; in units of the symbols' power.
                const double real = std::real(y * FCarrierTurn) / std::sqrt(FPower);
                if (FCarrierLocked) {
                    // Mueller and Mueller's error in Gardner's units: its mean
                    // is -u, Gardner's DetectorSlope x (samples late).
                    FBias += FBiasGain * FDetectorSlope * FSamplesPerSymbol * MuellerMuller(FPreviousReal, real);
                    FBias = std::clamp(FBias, -MaxBiasSamples * -FDetectorSlope, MaxBiasSamples * -FDetectorSlope);
                }
                FPreviousReal = real;
                const double error = FExternal ? FExternalError * -FDetectorSlope
                                               : -Detector(FPrevious, FMiddle, t) / FPower + FBias;
                // The clock offset is held within +-1 %, the step within a
                // quarter symbol: noise or silence cannot run the loop away.
                // An outside error comes through the equaliser's taps, which
                // lag by their time constant: its integrator is ExternalShare
                // as fast, so that the loop stays damped.
                FIntegral = std::clamp(FIntegral + (FExternal ? ExternalShare * FKi : FKi) * error,
                                       -FSamplesPerSymbol * MaxClockShare, FSamplesPerSymbol * MaxClockShare);
                FCorrection = std::clamp((FKp * error + FIntegral) / 2, -FSamplesPerSymbol / 4, FSamplesPerSymbol / 4);
                symbol = y / std::sqrt(FPower);
                FMiddleSymbol = FMiddleData / std::sqrt(FPower);
                if (FAcquisitionLeft > 0 && --FAcquisitionLeft == 0) {
                    FKp = FTrackKp;
                    FKi = FTrackKi;
                }
            } else {
                symbol = 0;
            }
            FPrevious = t;
            done = true;
        }
        FMiddleNext = !FMiddleNext;
        FNext += FSamplesPerSymbol / 2 - FCorrection;
    }
    return done;
}

int32_t TGardnerTiming::Run(std::span<const TFilteredSample> in, std::span<std::complex<double>> out) noexcept {
    int32_t n = 0;
    for (const TFilteredSample& x : in)
        if (Step(x, out[static_cast<size_t>(n)])) ++n;
    return n;
}
