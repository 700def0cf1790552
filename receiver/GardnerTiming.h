#pragma once
// Symbol timing recovery: Gardner's detector (F. M. Gardner, "A BPSK/QPSK
// timing-error detector for sampled receivers", IEEE Trans. Commun. 1986)
// on the matched filter's output, two interpolated samples per symbol, a
// second-order loop steering the interpolation points.
//
// Gardner rather than early-late: it needs two samples per symbol instead of
// three, and it does not depend on the carrier's phase, so that timing locks
// before (and independently of) the carrier loop, even while a frequency
// offset still turns the symbols.
//
// The detector: e = Re{(y[k-1] - y[k]) conj(y[k-1/2])}. On the triangular
// pulse a rectangular symbol makes through its matched filter, with random
// data and unit amplitude, its mean is S(u) = -3/2 u (1 - 2|u|) for a
// sampling u symbols late (|u| <= 1/2): zero on time, slope -3/2 per symbol.
// The loop uses -e, normalised by the symbols' mean power, which also is the
// output's scale: the symbols leave with unit mean power (signal and noise).
// The detector may look at a smoother version of the symbols than the one
// they are taken from (see MatchedFilter.h); its slope there is configured.
//
// Interpolation: cubic (Catmull-Rom) between the middle two of the last four
// samples, so a symbol leaves 1 to 2 samples after its instant.
//
// Gardner's bias, and Mueller and Mueller's correction. Mixing a real input
// leaves an image at -2 x carrier whose spectral tails overlap the wanted
// signal's (about 7 % of the energy at a carrier of 1.5 x the baud); where
// twice the carrier is a multiple of the baud (1800 Hz at 1200 baud) the
// image meets the detector at the same phase symbol after symbol and moves
// Gardner's lock point by up to a sample or two of 40, depending on the
// carrier's phase (0.5 dB lost at 6 dB at the worst phase). At the symbols'
// centre the matched filter's sum spans one symbol, the image sums to
// nothing and there is no intersymbol interference, so Mueller and
// Mueller's decision-directed detector, which looks only there, is exactly
// 0 on time. Alone it is noisy (its slope is 1/40 per sample against the
// matched filter's whole noise); so Gardner's loop keeps the dynamics and
// Mueller and Mueller's error, integrated over about BiasSymbols symbols
// while the carrier loop is locked, adds the bias it sees to Gardner's
// error, which moves the lock point onto the centre.
#include <complex>
#include <cstdint>
#include <span>

#include "MatchedFilter.h"

struct TGardnerConfig {
    double SamplesPerSymbol = 40;  // at least MinSamplesPerSymbol
    // The detector's mean slope at lock per sample of error, on symbols of
    // unit amplitude: -3/2 per symbol for the triangular pulse; the matched
    // filter states its own (TMatchedFilter::TimingDetectorSlope). Negative.
    double DetectorSlope = -1.5 / 40;
    // Bn*T, in symbols: wide for the first AcquisitionSymbols symbols, so that
    // the timing settles in a fraction of a second, then narrow, so that its
    // jitter costs little (0.002 at 1200 baud: 2.4 Hz, still following 1000 ppm).
    double AcquisitionBandwidth = 0.02;
    int32_t AcquisitionSymbols = 600;
    double LoopBandwidth = 0.002;
    double Damping = 1.0;
    // The symbols over which Gardner's bias is learnt (see above); 0: not at all.
    double BiasSymbols = 12000;
    // Interpolate the data halfway between symbols too (MiddleSymbol), for
    // a fractionally spaced equaliser.
    bool MiddleData = false;
};

class TGardnerTiming {
public:
    static constexpr double MinSamplesPerSymbol = 4;
    // Throws std::invalid_argument below MinSamplesPerSymbol or for a bandwidth not in (0, 0.1].
    explicit TGardnerTiming(const TGardnerConfig& config);

    // One matched-filter sample in (the detector looks at its Timing output,
    // the symbols are its Data); true when a symbol is complete, which is then in symbol.
    bool Step(const TFilteredSample& x, std::complex<double>& symbol) noexcept;
    // Step over in; the symbols go to out (room for in.size() / (SamplesPerSymbol - 1) + 1
    // is enough); returns how many.
    int32_t Run(std::span<const TFilteredSample> in, std::span<std::complex<double>> out) noexcept;

    // The detector itself: previous symbol, the sample halfway, this symbol.
    static double Detector(std::complex<double> previous, std::complex<double> middle,
                           std::complex<double> current) noexcept {
        return std::real((previous - current) * std::conj(middle));
    }
    // Catmull-Rom interpolation at mu (0..1) between p1 and p2, p0 before them and p3 after.
    static std::complex<double> Interpolate(std::complex<double> p0, std::complex<double> p1, std::complex<double> p2,
                                            std::complex<double> p3, double mu) noexcept;

    // The transmitter's clock against the nominal rate, as the loop has learnt
    // it: + when the symbols come faster (shorter) than nominal, in ppm.
    double ClockPpm() const noexcept { return FIntegral / FSamplesPerSymbol * 1e6; }
    // The input's mean symbol power the output is scaled by.
    double Power() const noexcept { return FPower; }

    // The carrier loop's state for the symbols to come: its phase (radians;
    // the data lie on the real axis of a symbol turned by -phase) and whether
    // it is locked. While it is, Mueller and Mueller's detector on the data
    // at the symbols' instants slowly learns Gardner's bias (see above).
    void SetCarrier(double phase, bool locked) noexcept {
        FCarrierTurn = std::polar(1.0, -phase);
        FCarrierLocked = locked;
    }
    // The data output halfway between the last symbol and the one before, on
    // the same scale as the symbol (with TGardnerConfig::MiddleData; else 0).
    std::complex<double> MiddleSymbol() const noexcept { return FMiddleSymbol; }
    // The loop driven by an error from outside instead of Gardner's detector
    // (and its bias), in samples late (+: sample earlier), from the next
    // symbol on: an equaliser's taps, whose centre of mass says where the
    // symbols are once the channel has several paths, which move Gardner's
    // lock point. The loop's gains stay those of its bandwidth.
    void SetExternalError(double samplesLate) noexcept {
        FExternal = true;
        FExternalError = samplesLate;
    }
    // Back to Gardner's detector (and its bias).
    void ClearExternalError() noexcept { FExternal = false; }
    bool AcquisitionDone() const noexcept { return FAcquisitionLeft == 0; }
    // Mueller and Mueller's detector on the real parts of two successive
    // symbols and their signs (the decisions): d[k-1] r[k] - d[k] r[k-1]. On
    // the triangular pulse, unit amplitude, its mean is -u for a sampling u
    // symbols late (|u| < 1/2, where the decisions are right), and it is
    // exactly 0 on time without noise.
    static double MuellerMuller(double previous, double current) noexcept {
        return (previous >= 0 ? current : -current) - (current >= 0 ? previous : -previous);
    }
    // The bias learnt, in samples: how far Gardner's lock point lies before
    // the symbols' centre (+: Gardner alone would sample early).
    double BiasSamples() const noexcept { return FBias / -FDetectorSlope; }

private:
    double FSamplesPerSymbol;
    double FKp, FKi;                     // the loop's gains now
    double FTrackKp, FTrackKi;           // after the acquisition
    int32_t FAcquisitionLeft;            // symbols until the narrow gains
    double FIntegral = 0;                // samples per symbol the symbols are shorter than nominal
    double FNext;                        // the next interpolation instant, in samples after the newest
    bool FMiddleNext = false;            // the next instant is a halfway sample
    TFilteredSample FHistory[4]{};       // the last four samples, the newest last
    std::complex<double> FMiddle{0, 0};  // of the timing output
    std::complex<double> FMiddleData{0, 0};
    std::complex<double> FMiddleSymbol{0, 0};  // FMiddleData scaled as the symbol
    bool FMiddleWanted;
    bool FExternal = false;
    double FExternalError = 0;             // samples late
    std::complex<double> FPrevious{0, 0};  // of the timing output
    double FPower = 0;                     // mean power of the symbols (0: none yet)
    double FBiasGain;                      // per symbol
    double FCorrection = 0;                // samples to take off the next two half-symbol steps, each
    double FDetectorSlope;                 // Gardner's, per sample (negative)
    std::complex<double> FCarrierTurn{1, 0};
    bool FCarrierLocked = false;
    double FPreviousReal = 0;  // the last symbol's real part after the carrier's turn, unit power
    double FBias = 0;          // added to Gardner's error, in its units
};
