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
#include "Equaliser.h"
#include "GardnerTiming.h"
#include "MatchedFilter.h"

struct TDemodConfig {
    static constexpr double MinRate = 8000, MaxRate = 192000;  // Hz
    static constexpr double MinBaud = 10;                      // symbols per second

    double SampleRate = 48000;  // Hz
    double CarrierHz = 1800;    // Hz
    double Baud = 1200;         // symbols per second
    bool Differential = false;  // decode differential keying
    // The adaptive equaliser between the timing and the carrier loop (see
    // TEqualiser, docs/receiver.md), for channels of several paths.
    bool Equalise = false;
    TEqualiserConfig Equaliser{};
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
    const TEqualiser& Equaliser() const noexcept { return FEqualiser; }
    // With the equaliser: the timing is steered by its taps' centre of mass
    // once Gardner's acquisition is over and the carrier loop has locked.
    bool TimingFromTaps() const noexcept { return FTimingFromTaps; }
    // The share of the taps' centre of mass (in samples) the timing loop
    // takes as its error: 0.05, so that the loop (Bn*T 0.002 on Gardner's
    // scale, about 1e-4 here: a time constant of seconds) stays well slower
    // than the taps that it moves (LMS's time constant, about 1 / StepSize
    // = 50 to 300 symbols); at 0.25 it swung the clock by +-500 ppm and
    // slipped.
    static constexpr double TapsTimingShare = 0.05;
    // With the equaliser's feedback taps: below this share of the decisions
    // from the feed-forward taps (healthy: about 1) the taps start afresh.
    // Through `good` (3 seeds, 16 to 30 dB, 9 runs of 300 s) 0.3 and 0.5
    // lost sync 9 and 8 times, 0.7 31 times (the share dips in fades);
    // without the check the feedback held the decisions alone for the rest
    // of the file.
    static constexpr double ForwardShareLimit = 0.3;
    int64_t Samples() const noexcept { return FSamples; }
    // The carrier's offset from the nominal, in Hz, as the loop holds it.
    double FrequencyOffsetHz() const noexcept;

private:
    bool Symbol(double x, float& soft) noexcept;

    TDemodConfig FConfig;
    TMatchedFilter FFilter;
    TGardnerTiming FTiming;
    TCostasLoop FCarrier;
    TEqualiser FEqualiser;
    bool FTimingFromTaps = false;
    std::complex<double> FPrevious{0, 0};
    bool FHavePrevious = false;
    int64_t FSamples = 0;
};
