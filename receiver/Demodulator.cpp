#include "Demodulator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

const TDemodConfig& Checked(const TDemodConfig& config) {
    if (const std::string why = CheckDemodConfig(config); !why.empty()) throw std::invalid_argument(why);
    return config;
}

}  // namespace

std::string CheckDemodConfig(const TDemodConfig& c) {
    using C = TDemodConfig;
    if (!(c.SampleRate >= C::MinRate && c.SampleRate <= C::MaxRate))
        return "the sample rate must lie from " + Number(C::MinRate) + " to " + Number(C::MaxRate) + " Hz, not " +
               Number(c.SampleRate);
    if (!(c.Baud >= C::MinBaud && c.Baud * TGardnerTiming::MinSamplesPerSymbol <= c.SampleRate))
        return "the baud must lie from " + Number(C::MinBaud) + " to a quarter of the sample rate (" +
               Number(c.SampleRate / TGardnerTiming::MinSamplesPerSymbol) + "), not " + Number(c.Baud);
    if (!(c.CarrierHz >= c.Baud))
        return "the carrier (" + Number(c.CarrierHz) + " Hz) must be at least the baud (" + Number(c.Baud) + ")";
    if (!(c.CarrierHz + c.Baud <= c.SampleRate / 2))
        return "the carrier's band (" + Number(c.CarrierHz) + " Hz + the baud) passes half the sample rate (" +
               Number(c.SampleRate / 2) + " Hz)";
    return {};
}

TDemodulator::TDemodulator(const TDemodConfig& config)
    : FConfig(Checked(config)),
      FFilter({config.SampleRate, config.CarrierHz, config.Baud}),
      FTiming({.SamplesPerSymbol = config.SampleRate / config.Baud,
               .DetectorSlope = FFilter.TimingDetectorSlope(),
               .MiddleData = config.Equalise}),
      FCarrier(TCostasConfig{}),
      FEqualiser(config.Equaliser) {}

int64_t TDemodulator::MaxSymbols(const TDemodConfig& config, int64_t count) noexcept {
    // The timing's steps are never shorter than 3/4 of a half symbol; a
    // symbol may be waiting from before.
    const double shortest = config.SampleRate / config.Baud * 0.75;
    return static_cast<int64_t>(static_cast<double>(count) / shortest) + 2;
}

bool TDemodulator::Symbol(double x, float& soft) noexcept {
    ++FSamples;
    std::complex<double> y;
    if (!FTiming.Step(FFilter.Step(x), y)) return false;
    std::complex<double> z;
    if (FConfig.Equalise) {
        const std::complex<double> e = FEqualiser.Filter(FTiming.MiddleSymbol(), y);
        const double phase = FCarrier.Phase();
        z = FCarrier.Step(e);
        // Decisions after the carrier loop, their error turned back into the
        // equaliser's frame; only while the loop holds: before, the taps
        // stay as they are (at first the centre tap alone, the receiver
        // without an equaliser), as the decisions of a turning carrier teach
        // nothing.
        const double decision = z.real() >= 0 ? 1.0 : -1.0;
        const std::complex<double> back = std::polar(1.0, phase);
        if (FCarrier.Locked()) FEqualiser.Adapt((decision - z) * back);
        // Fed back in the equaliser's frame, as the loop turned this symbol.
        FEqualiser.Decided(decision * back);
        // Gardner's lock point moves with the paths' strengths (by 0.6 of a
        // symbol on `good`, and it slipped a symbol taking the shorter way);
        // the taps' centre of mass moves with them continuously, so once the
        // taps hold the signal it steers the timing instead. No bias is
        // learnt: Mueller and Mueller's detector would look at symbols
        // before the equaliser.
        if (!FTimingFromTaps && FTiming.AcquisitionDone() && FCarrier.Locked()) FTimingFromTaps = true;
        // With feedback taps: out of the state where the feedback alone
        // repeats the decisions (see TEqualiser::ForwardShare), which the
        // carrier loop, locked on its output, never leaves by itself.
        if (FTimingFromTaps && FCarrier.Locked() && FEqualiser.ForwardShare() < ForwardShareLimit) FEqualiser.Reset();
        // A fade that loses the carrier loop's lock leaves taps learnt from
        // wrong decisions, with which the loop may not lock again (measured
        // on `good` at 12 dB: 45 s out of lock); the receiver without an
        // equaliser, Gardner's timing with the centre tap alone, does.
        if (FTimingFromTaps && !FCarrier.Locked()) {
            FTimingFromTaps = false;
            FEqualiser.Reset();
            FTiming.ClearExternalError();
        }
        if (FTimingFromTaps)
            FTiming.SetExternalError(TapsTimingShare * FEqualiser.CentreOfMass() * FConfig.SampleRate / FConfig.Baud /
                                     2);
    } else {
        z = FCarrier.Step(y);
        // The timing's bias is learnt from decisions, which at a low SNR are
        // too often wrong to teach it (BiasMetric: see Demodulator.h).
        FTiming.SetCarrier(FCarrier.Phase(), FCarrier.Locked() && FCarrier.LockMetric() > BiasMetric);
    }
    if (!FConfig.Differential) {
        soft = static_cast<float>(z.real());
        return true;
    }
    const std::complex<double> previous = FPrevious;
    FPrevious = z;
    if (!FHavePrevious) {
        FHavePrevious = true;
        return false;
    }
    soft = static_cast<float>(std::real(z * std::conj(previous)));
    return true;
}

int32_t TDemodulator::Run(std::span<const int16_t> samples, std::span<float> soft) noexcept {
    int32_t n = 0;
    for (const int16_t s : samples)
        if (Symbol(s, soft[static_cast<size_t>(n)])) ++n;
    return n;
}

int32_t TDemodulator::Run(std::span<const float> samples, std::span<float> soft) noexcept {
    int32_t n = 0;
    for (const float s : samples)
        if (Symbol(s, soft[static_cast<size_t>(n)])) ++n;
    return n;
}

double TDemodulator::FrequencyOffsetHz() const noexcept {
    return FCarrier.Frequency() * FConfig.Baud / (2 * std::numbers::pi);
}
