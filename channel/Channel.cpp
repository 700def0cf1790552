/*
 * Passes a real signal through a simulated channel: optional clock resampling, then the analytic
 * signal, a sum of faded paths with whole or windowed-sinc fractional delays, an optional
 * frequency offset with drift, and impulse noise. Process cuts the input into blocks of at most
 * Block samples and hands each to Core. Core keeps its state across calls: the delay line's
 * history, the phase and step, the gain sums and the sample counts. MeanPowerGain and FadedShare
 * read those sums, and StartRotationAt moves the phase before rotation begins.
 */
#include "Channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ChannelMath.h"
#include "PathKernels.h"
#include "Snr.h"
#include "StrictDot.h"

namespace {
// The channel's random streams, one per path and one for the impulses, each
// from its own SplitMix64 output: a path's fading stays the same whatever
// else is switched on.
uint64_t StreamSeed(uint64_t seed, int stream) {
    // Stream s takes the (s + 1)-th output of one generator, so each path's seed depends only on
    // the channel seed and the path's index.
    TSplitMix64 sm(seed ^ 0xC4A77E1D00000000u);
    uint64_t v = 0;
    for (int i = 0; i <= stream; ++i) v = sm.Next();
    return v;
}
}  // namespace

TChannel::TChannel(const TChannelParams& params, double rate, double signalPower)
    : FRate(rate), FSignalPower(signalPower) {
    if (params.ClockPpm != 0) FResampler = std::make_unique<TClockResampler>(params.ClockPpm, Block);
    // Every output lags its input by the analytic filter's delay; paths add half the fractional
    // taps on top.
    FDelay = TAnalyticSignal::Delay();
    if (params.PathCount > 0) {
        const int32_t extra = FractionalTaps / 2;
        FDelay += extra;
        double total = 0;
        for (int i = 0; i < params.PathCount; ++i)
            total += DecibelsToPowerRatio(params.Paths[static_cast<size_t>(i)].PowerDb);
        int32_t maxWhole = 0;
        for (int i = 0; i < params.PathCount; ++i) {
            const TPathParams& pp = params.Paths[static_cast<size_t>(i)];
            TPath p;
            // Amplitudes are normalised so their squares sum to 1: two paths at 0 dB give
            // sqrt(0.5) each.
            p.Amplitude = std::sqrt(DecibelsToPowerRatio(pp.PowerDb) / total);
            // For example, 1.01 ms at 48000 Hz gives 48.48 samples: whole 48, mu 0.48. A delay of
            // exactly 1.5 ms gives 72, so that path has no taps.
            const double d = pp.DelayMs * rate / 1000;
            const double whole = std::floor(d);
            p.Whole = static_cast<int32_t>(whole);
            const double mu = d - whole;
            p.Fractional = mu != 0;
            maxWhole = std::max(maxWhole, p.Whole);
            if (p.Fractional) {
                // y(n) = z(n - whole - mu) = sum over m of z[n - whole - m] sinc(m - mu) w.
                for (int32_t m = -FractionalTaps / 2 + 1; m <= FractionalTaps / 2; ++m) {
                    const double t = static_cast<double>(m) - mu;
                    p.Coef.push_back(ChannelMath::Sinc(t) *
                                     ChannelMath::Kaiser(FractionalBeta, t / (FractionalTaps / 2)));
                    p.Offsets.push_back(-m);  // completed below, once the history is known
                }
            }
            p.Fading = std::make_unique<TFadingProcess>(pp.SpreadHz, pp.ShiftHz, rate, StreamSeed(params.Seed, i));
            FPaths.push_back(std::move(p));
        }
        // The history reaches back far enough for the largest whole delay plus half the taps on
        // each side of it.
        FHistory = static_cast<size_t>(extra + maxWhole + FractionalTaps / 2);
        for (TPath& p : FPaths)
            for (int32_t& o : p.Offsets) o += static_cast<int32_t>(FHistory) - extra - p.Whole;
        FLineRe.assign(FHistory + CoreMax, 0.0);
        FLineIm.assign(FHistory + CoreMax, 0.0);
    }
    if (params.FreqOffsetHz != 0 || params.DriftHzPerS != 0) {
        FRotate = true;
        // Phase and step are fixed-point turns; the drift in Hz per second becomes a change of
        // step per sample, divided by rate twice.
        FPhaseStep = static_cast<uint64_t>(ChannelMath::TurnsToStep(params.FreqOffsetHz / rate));
        FStepChange = static_cast<uint64_t>(ChannelMath::TurnsToStep(params.DriftHzPerS / rate / rate));
    }
    if (params.ImpulseRate > 0)
        FImpulses = std::make_unique<TImpulseNoise>(params.ImpulseRate, params.ImpulseLevelDb, rate,
                                                    StreamSeed(params.Seed, TChannelParams::MaxPaths));
    // Core writes up to n values into each scratch buffer, so a run must not exceed CoreMax.
    for (auto* v :
         {&FRe, &FIm, &FAccRe, &FAccIm, &FPathRe, &FPathIm, &FGainRe, &FGainIm, &FPowerGain, &FReference, &FResampled})
        v->assign(CoreMax, 0.0);
}

size_t TChannel::Process(std::span<const double> in, std::span<double> out) noexcept {
    size_t produced = 0;
    for (size_t done = 0; done < in.size();) {
        const size_t n = std::min(Block, in.size() - done);
        if (FResampler) {
            // The resampler may return a count other than n, so out must have room for everything
            // produced.
            const size_t m = FResampler->Process(in.data() + done, n, FResampled.data());
            Core(FResampled.data(), m);
            std::copy(FResampled.data(), FResampled.data() + m, out.data() + produced);
            produced += m;
        } else {
            // When out and in are the same memory the copy is skipped; memmove allows the two
            // ranges to overlap.
            if (out.data() + produced != in.data() + done)
                std::memmove(out.data() + produced, in.data() + done, n * sizeof(double));
            Core(out.data() + produced, n);
            produced += n;
        }
        done += n;
    }
    return produced;
}

void TChannel::Core(double* data, size_t n) noexcept {
    if (n == 0) return;
    if (FImpulses) {
        // The reference power at each sample: given, or the input's mean so far.
        for (size_t i = 0; i < n; ++i) {
            FInputEnergy += data[i] * data[i];
            ++FInputCount;
            FReference[i] = FSignalPower > 0 ? FSignalPower : FInputEnergy / static_cast<double>(FInputCount);
        }
    }
    const double* accRe = FRe.data();
    const double* accIm = FIm.data();
    if (!FPaths.empty()) {
        // The analytic signal straight into the delay line, after its history.
        double* lr = FLineRe.data();
        double* li = FLineIm.data();
        // New samples land after the history so that the taps can look back into the previous
        // call's samples.
        FAnalytic.Process(data, n, lr + FHistory, li + FHistory);
        std::fill(FAccRe.data(), FAccRe.data() + n, 0.0);
        std::fill(FAccIm.data(), FAccIm.data() + n, 0.0);
        std::fill(FPowerGain.data(), FPowerGain.data() + n, 0.0);
        const int32_t extra = FractionalTaps / 2;
        for (TPath& p : FPaths) {
            const double* zr;
            const double* zi;
            if (p.Fractional) {
                StrictDot(lr, p.Offsets.data(), p.Coef.data(), FractionalTaps, FPathRe.data(), static_cast<int32_t>(n));
                StrictDot(li, p.Offsets.data(), p.Coef.data(), FractionalTaps, FPathIm.data(), static_cast<int32_t>(n));
                zr = FPathRe.data();
                zi = FPathIm.data();
            } else {
                // A whole-delay path reads the line at the same lag as a fractional tap's centre:
                // FHistory minus extra minus Whole.
                const size_t at = FHistory - static_cast<size_t>(extra + p.Whole);
                zr = lr + at;
                zi = li + at;
            }
            double* gr = FGainRe.data();
            double* gi = FGainIm.data();
            p.Fading->Next(gr, gi, n);
            PathKernels::AddPath(gr, gi, zr, zi, p.Amplitude, p.Amplitude * p.Amplitude, n, FAccRe.data(),
                                 FAccIm.data(), FPowerGain.data());
        }
        // Keeps the newest FHistory samples as the next call's history.
        std::copy(lr + n, lr + n + FHistory, lr);
        std::copy(li + n, li + n + FHistory, li);
        // Sample k of the run adds to sum k mod GainLanes: independent chains
        // of additions, the same however the input is split.
        int64_t faded = 0;
        for (size_t i = 0; i < n; ++i) {
            FGainSum[static_cast<size_t>(FSamples + static_cast<int64_t>(i)) % GainLanes] += FPowerGain[i];
            // Counts the samples whose summed path power gain falls below FadeThreshold.
            faded += FPowerGain[i] < FadeThreshold ? 1 : 0;
        }
        FFaded += faded;
        accRe = FAccRe.data();
        accIm = FAccIm.data();
    } else {
        // With no paths the gain is 1 at every sample, so MeanPowerGain returns 1.
        FAnalytic.Process(data, n, FRe.data(), FIm.data());
        for (size_t i = 0; i < n; ++i)
            FGainSum[static_cast<size_t>(FSamples + static_cast<int64_t>(i)) % GainLanes] += 1.0;
    }
    FSamples += static_cast<int64_t>(n);
    if (FRotate) {
        for (size_t i = 0; i < n; ++i) {
            double s, c;
            ChannelMath::SinCos(FPhase, s, c);
            // Keeps the real part of the complex sum multiplied by e^(j phase).
            data[i] = accRe[i] * c - accIm[i] * s;
            FPhase += FPhaseStep;
            FPhaseStep += FStepChange;
        }
    } else {
        std::copy(accRe, accRe + n, data);
    }
    // Impulses come last, sized against each sample's reference power.
    if (FImpulses) FImpulses->Add(data, n, FReference.data());
}

void TChannel::StartRotationAt(int64_t sample) noexcept {
    // The forward step is "use the phase, phase += step, step += change";
    // undone in whole-number arithmetic modulo 2^64, so exactly.
    for (int64_t k = 0; k < sample; ++k) {
        // Reverses the forward order, so that after sample forward steps the phase and step return
        // to their starting values.
        FPhaseStep -= FStepChange;
        FPhase -= FPhaseStep;
    }
}

double TChannel::MeanPowerGain() const noexcept {
    double sum = 0;
    for (const double v : FGainSum) sum += v;
    // With no samples processed, the mean gain is 1.0 and the faded share is 0.
    return FSamples > 0 ? sum / static_cast<double>(FSamples) : 1.0;
}

double TChannel::FadedShare() const noexcept {
    return FSamples > 0 ? static_cast<double>(FFaded) / static_cast<double>(FSamples) : 0.0;
}
