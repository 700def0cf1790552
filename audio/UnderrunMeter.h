#pragma once
// Measures the sound server's underruns from the stream's notifications.
//
// The server says when it ran dry (an underflow) and when it played again (a
// start), but not for how long it stood. The read index stands still while it
// has nothing to play, so the length is the growth of (timing time stamp -
// the sample then heard: the read index less the sink's latency) from before
// the underflow to the first timing taken after the restart. "Before" is the
// least of the drifts of the last looks (about 4 s of them): a server that
// was itself stopped answers the timing asked during its stop before it
// reports the underflow, so the last timing before the underflow is seen may
// already hold the gap, and the drift only grows by silence (a clock's
// skew moves it by microseconds over those seconds).
//
// The notifications come on the sound server's thread and the GUI thread looks
// at them later, perhaps only after both an underflow and the restart that
// follows it (a busy or stopped process): so each notification leaves its
// state here in the order it came, and Look reads that state, never the order
// of its own looks. All calls are made under the one lock that orders the
// notifications (the main loop's).
#include <array>
#include <cstdint>
#include <optional>

#include "WaveOut.h"

class TUnderrunMeter {
public:
    // --- the stream's notifications ---
    void Underflow() {
        ++FUnderflows;
        FPlaying = false;
    }
    void Started() { FPlaying = true; }
    void TimingUpdated() { ++FTimingUpdates; }
    // A look waits for timing taken after the server played again.
    bool AwaitsTiming() const { return FMeasuring; }

    // --- the GUI thread's look, with what the stream says now ---
    struct TLook {
        bool HaveTiming = false;
        int64_t Drift = 0;       // microseconds: timing time stamp - (read index - sink latency)
        double UnderflowAt = 0;  // seconds of stream time where the server ran dry
    };
    struct TStep {
        bool AskTiming = false;  // ask the server for fresh timing now
        std::optional<TUnderrun> Heard;
    };
    TStep Look(const TLook& now);

private:
    // Written by the notifications.
    uint32_t FUnderflows = 0;
    uint32_t FTimingUpdates = 0;
    bool FPlaying = false;  // started and not run dry since
    // The looks' own.
    uint32_t FSeenUnderflows = 0;
    uint32_t FSeenTimingUpdates = 0;
    // The drifts of the last looks with timing outside an underrun, microseconds.
    static constexpr int RecentLooks = 16;
    std::array<int64_t, RecentLooks> FRecent{};
    int FRecentCount = 0;
    int FRecentNext = 0;
    void Remember(int64_t drift);
    int64_t Before() const;
    bool FInUnderrun = false;  // an underflow was seen; its length is not yet known
    bool FMeasuring = false;   // played again; waiting for fresh timing
    double FAt = 0;            // seconds of stream time
};
