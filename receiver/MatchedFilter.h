#pragma once
// The receiver's front end: the real input mixed down by a fixed oscillator
// at the nominal carrier to complex baseband, then the filter matched to the
// transmitter's rectangular symbol, a running sum over one symbol (L =
// rate/baud samples, rounded). Its output, one sample per input sample, is
// scaled so that a clean carrier of amplitude A keyed by rectangular symbols
// gives A at the symbol's centre; the timing recovery picks the samples. A
// frequency offset is left to the carrier loop: it costs the sum
// sinc^2(offset/baud) of its power (0.04 dB at baud/20).
//
// Mixing a real input leaves an image at -2 x carrier; the running sum has
// nulls at multiples of the baud and damps it by sinc(2 x carrier / baud)
// elsewhere, so a carrier of at least the baud is needed (1.5 x the baud, as
// in 1800 Hz at 1200 baud, puts the image on a null). At the symbol's
// centre the sum spans one symbol and the image sums to almost nothing, but
// between symbols it does not: the image, itself keyed by the data, would
// pull the timing detector, which looks there, off the centre (by 2 samples
// of 40 at 1800 Hz, 1200 baud, depending on the carrier's phase). So the
// filter gives a second output for the timing alone: the first summed over
// the symbol twice more, whose nulls at multiples of the baud meet the
// image's spectrum (a sinc around -2 x carrier), with the first output
// delayed by L - 1 samples, the two sums' delay, to stay aligned with it.
// The timing's pulse stays symmetric, so its lock point stays on the
// symbol's centre; the data output is not smoothed and keeps the whole
// matched-filter gain.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

struct TFilteredSample {
    std::complex<double> Data;    // the matched filter's output
    std::complex<double> Timing;  // the same smoothed over P samples, for the timing detector
};

struct TMatchedFilterConfig {
    double SampleRate = 48000;  // Hz
    double CarrierHz = 1800;    // Hz
    double Baud = 1200;         // symbols per second
};

class TMatchedFilter {
public:
    // Allocates the sum's delay line (one symbol); throws std::invalid_argument
    // for a symbol shorter than one sample or values that are no numbers.
    explicit TMatchedFilter(const TMatchedFilterConfig& config);

    // One input sample (any scale) in, one baseband sample (both outputs) out.
    TFilteredSample Step(double x) noexcept {
        const std::complex<double> mixed = x * std::conj(FPhasor);
        FPhasor *= FRotation;
        if (++FSinceNormalise == NormaliseEvery) {
            // The recursion's rounding would let the phasor's length wander.
            FPhasor /= std::abs(FPhasor);
            FSinceNormalise = 0;
        }
        FSum += mixed - FLine[FPos];
        FLine[FPos] = mixed;
        if (++FPos == FLine.size()) FPos = 0;
        const std::complex<double> data = FSum * FScale;
        // Two more running means over the symbol; the data delayed to match.
        const std::complex<double> timing = Mean(FSecond, Mean(FFirst, data));
        const std::complex<double> delayed = FDelay[FDelayPos];
        FDelay[FDelayPos] = data;
        if (++FDelayPos == FDelay.size()) FDelayPos = 0;
        return {delayed, timing};
    }
    // in.size() samples through Step into out (out.size() >= in.size()).
    void Run(std::span<const float> in, std::span<TFilteredSample> out) noexcept;

    int32_t Length() const noexcept { return static_cast<int32_t>(FLine.size()); }
    // The slope of Gardner's detector (TGardnerTiming::Detector, its mean
    // over random data) on the timing output at the lock point, per sample of
    // timing error, for symbols of unit amplitude at the data output. It is
    // computed at construction from the filter's own pulses: negative
    // (the detector falls as the sampling moves late).
    double TimingDetectorSlope() const noexcept { return FTimingSlope; }
    // Samples the data output is delayed by: L - 1.
    int32_t Delay() const noexcept { return static_cast<int32_t>(FDelay.size()); }

private:
    static constexpr int32_t NormaliseEvery = 1024;
    std::complex<double> FPhasor{1, 0};
    std::complex<double> FRotation;  // e^(j 2 pi carrier / rate)
    int32_t FSinceNormalise = 0;
    std::vector<std::complex<double>> FLine;  // the last L mixed samples
    size_t FPos = 0;
    std::complex<double> FSum{0, 0};
    double FScale;  // 2 / L: the mixer halves the amplitude, the sum adds L samples
    struct TRunningMean {
        std::vector<std::complex<double>> Line;  // the last L values
        size_t Pos = 0;
        std::complex<double> Sum{0, 0};
    };
    std::complex<double> Mean(TRunningMean& m, std::complex<double> x) noexcept {
        m.Sum += x - m.Line[m.Pos];
        m.Line[m.Pos] = x;
        if (++m.Pos == m.Line.size()) m.Pos = 0;
        return m.Sum * FMeanScale;
    }
    TRunningMean FFirst, FSecond;
    double FMeanScale;                         // 1 / L
    std::vector<std::complex<double>> FDelay;  // L - 1 data samples
    double FTimingSlope = 0;
    size_t FDelayPos = 0;
};
