#pragma once
// The channel between transmitter and receiver, one block configured by one
// value: the transmitter's clock offset (a resampler on the real signal),
// then the analytic signal, the multipath paths (each delayed and multiplied
// by its own fading gain, the path powers normalised so that the mean output
// power equals the input's), the frequency offset and drift (a rotation of
// the analytic signal), the real part, and impulse noise added at the
// receiver. Allocates nothing after construction; the output does not
// depend on how the input is split into calls.
//
// Delay: the analytic signal delays everything by its half length; with
// paths, a further FractionalTaps / 2 samples so that a fractional delay can
// look ahead. Paths' own delays come on top, exactly.
#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Analytic.h"
#include "ChannelParams.h"
#include "ClockResampler.h"
#include "Fading.h"
#include "ImpulseNoise.h"

class TChannel {
public:
    static constexpr size_t Block = 512;           // samples per inner step
    static constexpr int32_t FractionalTaps = 32;  // windowed-sinc fractional delay
    static constexpr double FractionalBeta = 9.0;
    static constexpr double FadeThreshold = 0.1;  // a fade deeper than 10 dB

    // params valid at rate (ValidateChannel). signalPower: the signal's mean
    // power, the reference of the impulse level; 0: the mean power of the
    // input so far, measured as it runs.
    TChannel(const TChannelParams& params, double rate, double signalPower = 0);

    // Takes in, writes the outputs it completes to out and returns their
    // number (with no clock offset exactly in.size()). out.size() must be at
    // least MaxOutput(in.size()). in and out may be the same span when there
    // is no clock offset.
    size_t Process(std::span<const double> in, std::span<double> out) noexcept;
    size_t MaxOutput(size_t n) const noexcept { return FResampler ? FResampler->MaxOutput(n) : n; }

    // Output sample n (with no clock offset) is the channel's response to
    // input n - Delay(); with a clock offset, Delay() after the resampler,
    // whose own outputs trail their input by ClockResampler::Lag() more.
    int32_t Delay() const noexcept { return FDelay; }
    // Before the first Process: the frequency offset and drift start at
    // output sample `sample` instead of 0 (phase 0 and the offset itself
    // there, the drift's steps before it taken back exactly), so that a
    // caller that drops the first Delay() outputs sees the drift begin at
    // its first sample.
    void StartRotationAt(int64_t sample) noexcept;
    // Zero inputs that bring every input sample out.
    int32_t FlushLength() const noexcept { return FDelay + (FResampler ? TClockResampler::Lag() + 1 : 0); }

    // What the channel did so far: the mean power gain of the paths
    // (sum of path weight x |gain|^2, 1 without paths), and the share of
    // samples where it was below FadeThreshold.
    double MeanPowerGain() const noexcept;
    double FadedShare() const noexcept;
    int64_t Samples() const noexcept { return FSamples; }
    int64_t ImpulseBursts() const noexcept { return FImpulses ? FImpulses->Bursts() : 0; }

private:
    struct TPath {
        double Amplitude;  // sqrt of the normalised power
        int32_t Whole;     // delay, whole samples
        bool Fractional;   // a fraction of a sample besides
        std::vector<int32_t> Offsets;
        std::vector<double> Coef;
        std::unique_ptr<TFadingProcess> Fading;
    };

    void Core(double* data, size_t n) noexcept;

    static constexpr size_t CoreMax = Block + Block / 512 + 2;
    double FRate;
    double FSignalPower;
    int32_t FDelay = 0;
    std::unique_ptr<TClockResampler> FResampler;
    TAnalyticSignal FAnalytic;
    std::vector<TPath> FPaths;
    size_t FHistory = 0;  // past samples kept in the delay line
    std::vector<double> FLineRe, FLineIm;
    bool FRotate = false;
    uint64_t FPhase = 0, FPhaseStep = 0, FStepChange = 0;
    std::unique_ptr<TImpulseNoise> FImpulses;
    double FInputEnergy = 0;  // for the impulses' reference
    int64_t FInputCount = 0;
    // Scratch of CoreMax each.
    std::vector<double> FRe, FIm, FAccRe, FAccIm, FPathRe, FPathIm, FGainRe, FGainIm, FPowerGain, FReference,
        FResampled;
    static constexpr size_t GainLanes = 8;
    std::array<double, GainLanes> FGainSum{};  // the power gains, sample k in sum k mod GainLanes
    int64_t FFaded = 0;
    int64_t FSamples = 0;
};
