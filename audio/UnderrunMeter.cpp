#include "UnderrunMeter.h"

#include <algorithm>

TUnderrunMeter::TStep TUnderrunMeter::Look(const TLook& now) {
    TStep step;
    if (FUnderflows != FSeenUnderflows) {
        FSeenUnderflows = FUnderflows;
        // Without timing from before it, the length cannot be told.
        if (!FInUnderrun && FRecentCount > 0) {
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
            step.Heard = TUnderrun{FAt, static_cast<double>(std::max<int64_t>(now.Drift - Before(), 0)) / 1e6};
            // The next gap is measured from here.
            FRecentCount = FRecentNext = 0;
            Remember(now.Drift);
            FMeasuring = FInUnderrun = false;
        }
    } else if (!FInUnderrun && now.HaveTiming) {
        Remember(now.Drift);
    }
    return step;
}

void TUnderrunMeter::Remember(int64_t drift) {
    FRecent[static_cast<size_t>(FRecentNext)] = drift;
    FRecentNext = (FRecentNext + 1) % RecentLooks;
    FRecentCount = std::min(FRecentCount + 1, RecentLooks);
}

int64_t TUnderrunMeter::Before() const {
    int64_t least = FRecent[0];
    for (int i = 1; i < FRecentCount; ++i) least = std::min(least, FRecent[static_cast<size_t>(i)]);
    return least;
}
