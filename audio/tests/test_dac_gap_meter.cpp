// The silence a device inserts, from the converter times of the callbacks:
// the start's settling is no gap, a stall is one gap of its whole length
// (the refill's later step included) once the sound flows again for a second,
// and clocks that part slowly make none.
#include <gtest/gtest.h>

#include <vector>

#include "DacGapMeter.h"

namespace {

constexpr double Rate = 48000;
constexpr uint64_t Frames = 4800;  // 100 ms callbacks

// Runs callbacks of Frames samples; extra[i] is the silence (seconds) the
// device has inserted before callback i, on top of the time the samples take.
std::vector<TUnderrun> Gaps(const std::vector<double>& extra, double driftPerCallback = 0) {
    TDacGapMeter meter;
    std::vector<TUnderrun> gaps;
    double silence = 0;
    for (size_t i = 0; i < extra.size(); ++i) {
        silence += extra[i];
        const uint64_t position = i * Frames;
        const double dac = 1000.0 + static_cast<double>(position) / Rate + silence + driftPerCallback * i;
        if (TUnderrun gap; meter.Look(dac, position, Rate, gap)) gaps.push_back(gap);
    }
    return gaps;
}

}  // namespace

TEST(DacGapMeter, TheStartSettlesWithoutAReport) {
    std::vector<double> extra(40, 0);
    extra[1] = 0.0016;  // the first callbacks come in a burst
    extra[4] = 0.036;   // the server's prebuffer
    EXPECT_TRUE(Gaps(extra).empty());
}

TEST(DacGapMeter, AStallIsOneGapWithTheRefillsLaterStep) {
    std::vector<double> extra(80, 0);
    extra[30] = 2.57;  // play was stopped: the server ran dry
    extra[34] = 0.03;  // its prebuffer after the refill
    const std::vector<TUnderrun> gaps = Gaps(extra);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_NEAR(gaps[0].Length, 2.60, 1e-9);
    EXPECT_NEAR(gaps[0].At, 3.0, 1e-9);
}

TEST(DacGapMeter, GapsOneAfterAnotherEachCount) {
    std::vector<double> extra(120, 0);
    extra[30] = 0.6;
    extra[60] = 0.05;
    extra[100] = 0.004;  // below the least gap
    const std::vector<TUnderrun> gaps = Gaps(extra);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_NEAR(gaps[0].Length, 0.6, 1e-9);
    EXPECT_NEAR(gaps[1].Length, 0.05, 1e-9);
    EXPECT_NEAR(gaps[1].At, 6.0, 1e-9);
}

TEST(DacGapMeter, ClocksThatPartSlowlyMakeNoGap) {
    // 100 ppm either way, for an hour of callbacks.
    for (const double drift : {10e-6, -10e-6}) EXPECT_TRUE(Gaps(std::vector<double>(36000, 0), drift).empty()) << drift;
}

TEST(DacGapMeter, AStopWhileAGapSettlesSaysItAndTheStartsIsNoGap) {
    TDacGapMeter meter;
    TUnderrun gap;
    EXPECT_FALSE(meter.Flush(gap)) << "stopped while the start settled";
    double silence = 0;
    for (uint64_t i = 0; i < 40; ++i) {
        if (i == 30) silence = 2.0;
        EXPECT_FALSE(meter.Look(1000.0 + static_cast<double>(i * Frames) / Rate + silence, i * Frames, Rate, gap));
    }
    ASSERT_TRUE(meter.Flush(gap));
    EXPECT_NEAR(gap.Length, 2.0, 1e-9);
    EXPECT_NEAR(gap.At, 3.0, 1e-9);
    EXPECT_FALSE(meter.Flush(gap)) << "said once";
}
