// The sound server's underruns, measured from its notifications in every order
// the GUI thread may come to look at them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "UnderrunMeter.h"

namespace {

// One step of a case: a notification, or a look with what the stream says.
struct Step {
    enum Kind { Underflow, Started, TimingUpdated, Look, LookNoTiming } kind;
    int64_t drift = 0;  // microseconds, for a look
    double at = 0;      // seconds, where the server ran dry, for a look
};
Step U() { return {Step::Underflow}; }
Step S() { return {Step::Started}; }
Step T() { return {Step::TimingUpdated}; }
Step L(int64_t drift, double at = 0) { return {Step::Look, drift, at}; }
Step N() { return {Step::LookNoTiming}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
    int timingAsks;
    std::vector<TUnderrun> heard;
};
// Named by its name, not its bytes, in the test's listing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UnderrunMeterCases : public ::testing::TestWithParam<Case> {};

TEST_P(UnderrunMeterCases, ReportsEachGapOnceWithItsLength) {
    const Case& c = GetParam();
    TUnderrunMeter meter;
    int asks = 0;
    int wakes = 0;
    std::vector<TUnderrun> heard;
    for (const Step& s : c.steps) {
        switch (s.kind) {
            case Step::Underflow:
                meter.Underflow();
                break;
            case Step::Started:
                meter.Started();
                break;
            case Step::TimingUpdated:
                meter.TimingUpdated();
                // What the stream's callback asks before it wakes the GUI thread.
                wakes += meter.AwaitsTiming() ? 1 : 0;
                break;
            case Step::Look:
            case Step::LookNoTiming: {
                const auto step = meter.Look({s.kind == Step::Look, s.drift, s.at});
                asks += step.AskTiming ? 1 : 0;
                if (step.Heard) heard.push_back(*step.Heard);
            } break;
        }
    }
    EXPECT_EQ(asks, c.timingAsks);
    EXPECT_EQ(wakes, c.timingAsks) << "each timing asked for wakes the GUI thread, and no other";
    ASSERT_EQ(heard.size(), c.heard.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].At, c.heard[i].At) << "gap " << i;
        EXPECT_EQ(heard[i].Length, c.heard[i].Length) << "gap " << i;
    }
}

// Drifts in microseconds; 0.75 s of silence is a drift grown by 750000.
INSTANTIATE_TEST_SUITE_P(
    Orders, UnderrunMeterCases,
    ::testing::Values(
        Case{"EachNotificationLookedAtInTurn",
             {S(), L(100), U(), L(100, 1.5), S(), L(200), T(), L(750100)},
             1,
             {{1.5, 0.75}}},
        // A busy or stopped GUI thread sees the underflow and the restart after
        // it only together: the gap is still measured.
        Case{"UnderflowAndRestartSeenInOneLook", {S(), L(100), U(), S(), L(900, 2.0), T(), L(500100)}, 1, {{2.0, 0.5}}},
        // Run dry again before the look: not yet playing, so no timing is asked
        // until the next start.
        Case{"RestartedAndDryAgainBeforeTheLook",
             {S(), L(0), U(), S(), U(), L(0, 1.0), L(0), S(), L(0), T(), L(250000)},
             1,
             {{1.0, 0.25}}},
        // Timing that comes before the fresh timing asked for may still be
        // from the gap: only the one asked for measures it.
        Case{"OnlyTheTimingAskedForMeasures",
             {S(), L(0), U(), L(0, 3.0), S(), L(0), L(400000), T(), L(600000)},
             1,
             {{3.0, 0.6}}},
        Case{"NoTimingInTheLookWaits", {S(), L(0), U(), S(), L(0, 1.0), T(), N(), L(100000)}, 1, {{1.0, 0.1}}},
        // With no timing from before it, its length cannot be told: not reported,
        // and the next gap is measured from timing taken after it.
        Case{"UnderflowBeforeAnyTimingIsNotAGap",
             {U(), S(), N(), L(5000), U(), S(), L(5000, 4.0), T(), L(105000)},
             1,
             {{4.0, 0.1}}},
        Case{"TwoGapsEachWithItsOwnLength",
             {S(), L(0), U(), S(), L(0, 1.0), T(), L(200000), L(200000), U(), S(), L(200000, 5.0), T(), L(500000)},
             2,
             {{1.0, 0.2}, {5.0, 0.3}}},
        // The server's own timing, every second or so, measures nothing and
        // wakes no one; the timing asked for after the restart does.
        Case{"PeriodicTimingBesideAGap",
             {S(), T(), L(100), T(), L(100), U(), L(100, 1.5), T(), S(), L(200), T(), L(750100), T(), L(750100)},
             1,
             {{1.5, 0.75}}},
        // A server that was stopped answers the timing asked during its stop
        // (already holding the gap) before it reports the underflow: the gap
        // is measured from the drift before it all the same.
        Case{"TimingFromTheGapBeforeTheUnderflowIsSeen",
             {S(), L(100), T(), L(100), T(), L(600100), U(), S(), L(600100, 1.0), T(), L(600100)},
             1,
             {{1.0, 0.6}}},
        // A clock step backwards never makes a negative length.
        Case{"ShrunkDriftIsNoSilence", {S(), L(1000), U(), S(), L(0, 1.0), T(), L(0)}, 1, {{1.0, 0.0}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
