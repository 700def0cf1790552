#pragma once
// The transmitter's sample clock off by a few parts per million, as a stage
// of the generator between the shaping and the output stage: the
// transmitter's samples (keyed and shaped at its own clock) resampled to the
// listener's (channel/ClockResampler.h). The stage is pulled: each block of
// the output keeps its length, and the stage asks the keying and shaping
// for slightly more (a fast clock) or fewer (a slow one) samples in turn,
// so a buffer stays 12000 samples and a render keeps its asked length while
// a 1000 Hz carrier comes out at 1000 (1 + ppm 1e-6) Hz.
#include <cstdint>

#include "ClockResampler.h"

class TClockStage {
public:
    // ppm in [-1000, 1000], not 0; maxOutputs: the longest block asked for.
    TClockStage(double ppm, int32_t maxOutputs);

    // A press of Start: silence before the first sample, the position at 0.
    void Reset() noexcept { FResampler.Reset(); }
    // The transmitter's samples the next Process needs for `outputs` outputs
    // (at most MaxInputs(outputs)).
    int32_t InputsFor(int32_t outputs) const noexcept {
        return static_cast<int32_t>(FResampler.InputsFor(static_cast<size_t>(outputs)));
    }
    static constexpr int32_t MaxInputs(int32_t outputs) noexcept {
        return static_cast<int32_t>(TClockResampler::MaxInput(static_cast<size_t>(outputs)));
    }
    // Takes in[0 .. InputsFor(outputs)-1], writes out[0 .. outputs-1].
    void Process(const double* in, int32_t inputs, double* out, int32_t outputs) noexcept;

    double Ppm() const noexcept { return FPpm; }

private:
    double FPpm;
    TClockResampler FResampler;
};
