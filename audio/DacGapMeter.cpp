#include "DacGapMeter.h"

#include <cmath>

bool TDacGapMeter::Look(double dacTime, uint64_t position, double sampleRate, TUnderrun& gap) {
    const double value = dacTime - static_cast<double>(position) / sampleRate;
    if (!FOpen) {
        if (value - FBase > Jump) {
            FOpen = FReport = true;
            FAt = static_cast<double>(position) / sampleRate;
            FLast = value;
            FStableFrom = position;
        } else {
            FBase = value;
        }
        return false;
    }
    if (std::abs(value - FLast) > Steady || position < FStableFrom) {
        FLast = value;
        FStableFrom = position;
        return false;
    }
    if (static_cast<double>(position - FStableFrom) / sampleRate < Settle) return false;
    FOpen = false;
    const bool report = FReport && value - FBase > Jump;
    gap = {FAt, value - FBase};
    FBase = value;
    FReport = false;
    return report;
}

bool TDacGapMeter::Flush(TUnderrun& gap) {
    const bool report = FOpen && FReport && FLast - FBase > Jump;
    if (report) gap = {FAt, FLast - FBase};
    FOpen = true;
    FReport = false;
    return report;
}
