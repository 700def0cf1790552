#include "UnderrunMeter.h"

#include <algorithm>

TUnderrunMeter::TStep TUnderrunMeter::Look(const TLook& now) {
    TStep step;
    if (FUnderflows != FSeenUnderflows) {
        FSeenUnderflows = FUnderflows;
        // Without timing from before it, the length cannot be told.
        if (!FInUnderrun && FHaveDrift) {
            FInUnderrun = true;
            FAt = now.UnderflowAt;
        }
    }
    if (FInUnderrun && !FMeasuring && FPlaying) {
        // Timing taken before this look may still be from the gap.
        FMeasuring = true;
        FSeenTimingUpdates = FTimingUpdates;
        step.AskTiming = true;
    } else if (FMeasuring) {
        if (now.HaveTiming && FTimingUpdates != FSeenTimingUpdates) {
            step.Heard = TUnderrun{FAt, static_cast<double>(std::max<int64_t>(now.Drift - FDrift, 0)) / 1e6};
            FDrift = now.Drift;
            FMeasuring = FInUnderrun = false;
        }
    } else if (!FInUnderrun && now.HaveTiming) {
        FDrift = now.Drift;
        FHaveDrift = true;
    }
    return step;
}
