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
      FTiming({.SamplesPerSymbol = config.SampleRate / config.Baud, .DetectorSlope = FFilter.TimingDetectorSlope()}),
      FCarrier(TCostasConfig{}) {}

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
    const std::complex<double> z = FCarrier.Step(y);
    // The timing's bias is learnt from decisions, which at a low SNR are too
    // often wrong to teach it (BiasMetric: see Demodulator.h).
    FTiming.SetCarrier(FCarrier.Phase(), FCarrier.Locked() && FCarrier.LockMetric() > BiasMetric);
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
