#pragma once
// The reference BPSK receiver: the matched filter (mixer and running sum),
// Gardner's symbol timing and the Costas carrier loop, one after the other,
// sample by sample; one soft value per symbol out, its sign the hard
// decision. See docs/receiver.md for the design and the measured losses.
//
// Soft values: the symbol's real part after the carrier loop, the symbols
// scaled to unit mean power (a clean symbol is +-1). Positive means a 0 bit
// (the carrier as the loop holds it), negative a 1 (inverted). Without
// differential decoding the stream may come out inverted as a whole, as the
// loop locks at 0 or 180 degrees; with it, the soft value is
// Re(z[k] conj(z[k-1])): positive when the phase stayed (0), negative when it
// changed (1), whatever the loop's lock point, and the first symbol only
// serves as the reference of the second.
#include <complex>
#include <cstdint>
#include <span>
#include <string>

#include "CostasLoop.h"
#include "GardnerTiming.h"
#include "MatchedFilter.h"

struct TDemodConfig {
    static constexpr double MinRate = 8000, MaxRate = 192000;  // Hz
    static constexpr double MinBaud = 10;                      // symbols per second

    double SampleRate = 48000;  // Hz
    double CarrierHz = 1800;    // Hz
    double Baud = 1200;         // symbols per second
    bool Differential = false;  // decode differential keying
};

// Why the configuration cannot be demodulated ("the carrier ... "), or empty:
// a rate outside MinRate..MaxRate, a baud below MinBaud or above a quarter of
// the rate (the timing needs 4 samples per symbol), a carrier below the baud
// or whose band (carrier + baud) passes half the rate.
std::string CheckDemodConfig(const TDemodConfig& config);

class TDemodulator {
public:
    // The carrier loop's lock metric above which the timing learns its bias
    // from the decisions (TGardnerTiming::SetCarrier): about Es/N0 2.5 dB;
    // at 0 dB (metric 0.3) the decisions' 8 % of errors made the bias wander
    // by a sample and more.
    static constexpr double BiasMetric = 0.4;

    // Throws std::invalid_argument with CheckDemodConfig's text.
    explicit TDemodulator(const TDemodConfig& config);

    // The most symbols Run can give for count samples.
    static int64_t MaxSymbols(const TDemodConfig& config, int64_t count) noexcept;
    // 16-bit samples in; one soft value per symbol into soft (room for
    // MaxSymbols(samples.size()) values); returns how many.
    int32_t Run(std::span<const int16_t> samples, std::span<float> soft) noexcept;
    // The same for samples as numbers (any scale: the symbols are normalised).
    int32_t Run(std::span<const float> samples, std::span<float> soft) noexcept;

    const TDemodConfig& Config() const noexcept { return FConfig; }
    const TCostasLoop& Carrier() const noexcept { return FCarrier; }
    const TGardnerTiming& Timing() const noexcept { return FTiming; }
    int64_t Samples() const noexcept { return FSamples; }
    // The carrier's offset from the nominal, in Hz, as the loop holds it.
    double FrequencyOffsetHz() const noexcept;

private:
    bool Symbol(double x, float& soft) noexcept;

    TDemodConfig FConfig;
    TMatchedFilter FFilter;
    TGardnerTiming FTiming;
    TCostasLoop FCarrier;
    std::complex<double> FPrevious{0, 0};
    bool FHavePrevious = false;
    int64_t FSamples = 0;
};
