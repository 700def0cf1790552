#pragma once
// Measures the silence that a device inserts into the sound, for outputs that
// tell only when each callback's first sample reaches the converter
// (PortAudio: ALSA's pulse device runs dry on the server while this process
// is stopped, and the server's underruns never reach the callback).
//
// While the sound flows, (converter time - samples rendered / rate) stays
// still, give or take a millisecond; silence the device plays between two
// samples makes it grow by its length. A growth of more than Jump opens a
// gap; it is closed, and its length (the whole growth) known, once the value
// has held still for Settle of stream time (after a stall the refill comes in
// a burst of callbacks, and the server's own prebuffer adds a step). The
// stream's start settles the same way without a report. Small changes follow
// the value, so that the converter's and the system's clocks may part slowly.
//
// Called on the sound callback's thread only; no locks, no allocation.
#include <cstdint>

#include "WaveOut.h"

class TDacGapMeter {
public:
    static constexpr double Jump = 0.005;    // seconds of growth that open a gap
    static constexpr double Steady = 0.002;  // seconds: the value holds still within this
    static constexpr double Settle = 1.0;    // seconds of stream time it holds still before a gap closes

    // dacTime: seconds, when the callback's first sample reaches the
    // converter; position: samples rendered before it. True, with gap set,
    // when a gap has closed.
    bool Look(double dacTime, uint64_t position, double sampleRate, TUnderrun& gap);
    // The stream has stopped (the callback runs no more): a gap still
    // settling is over, as long as it has grown so far. True, with gap set,
    // when there is one.
    bool Flush(TUnderrun& gap);

private:
    bool FOpen = true;         // a gap (or the start) is settling
    bool FReport = false;      // the settling one is a gap, not the start
    double FBase = 0;          // seconds, the value while the sound flowed
    double FLast = 0;          // seconds, the value at the last look while settling
    double FAt = 0;            // seconds of stream time where the gap began
    uint64_t FStableFrom = 0;  // position since which the value holds still
};
