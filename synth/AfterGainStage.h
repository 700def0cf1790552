#pragma once
// A stage of the output chain that works on the finished transmitted signal:
// after the band-pass filter and the gain, before the noise, the rounding and
// the saturation (a channel between the transmitter and the receiver). The
// gain still follows the peak of the signal before this stage, so the stage
// does not move the transmitted level.
#include <cstdint>

class TAfterGainStage {
public:
    virtual ~TAfterGainStage() = default;
    // A press of Start: the stage begins again from its first state, so a
    // render is repeatable.
    virtual void Reset() = 0;
    // Transforms x[0 .. count-1] (sample units, the gain applied) in place.
    // Called in order on one thread, over blocks of at most 2048 samples; it
    // must not throw (it runs in the playback path).
    virtual void Process(double* x, int32_t count) noexcept = 0;
};
