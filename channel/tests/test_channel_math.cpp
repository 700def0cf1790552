#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ChannelMath.h"

TEST(ChannelMath, SinCosOfPhaseWords) {
    // Exact at the quarter turns, within a few ulps of libm elsewhere.
    struct Exact {
        uint64_t phase;
        double s, c;
    } exact[] = {{0, 0, 1}, {uint64_t{1} << 62, 1, 0}, {uint64_t{1} << 63, 0, -1}, {uint64_t{3} << 62, -1, 0}};
    for (const Exact& e : exact) {
        double s, c;
        ChannelMath::SinCos(e.phase, s, c);
        EXPECT_EQ(s, e.s) << e.phase;
        EXPECT_EQ(c, e.c) << e.phase;
    }
    for (double turns = -3.3; turns < 3.3; turns += 0.0137) {
        double s, c;
        ChannelMath::SinCos(ChannelMath::TurnsToPhase(turns), s, c);
        EXPECT_NEAR(s, std::sin(2 * M_PI * turns), 1e-14) << turns;
        EXPECT_NEAR(c, std::cos(2 * M_PI * turns), 1e-14) << turns;
    }
}

TEST(ChannelMath, PhaseWords) {
    EXPECT_EQ(ChannelMath::TurnsToPhase(0.25), uint64_t{1} << 62);
    EXPECT_EQ(ChannelMath::TurnsToPhase(-0.25), uint64_t{3} << 62);
    EXPECT_EQ(ChannelMath::TurnsToPhase(7.5), uint64_t{1} << 63);
    EXPECT_EQ(ChannelMath::TurnsToPhase(-1e-30), 0u);  // rounds to a whole turn
    EXPECT_EQ(ChannelMath::TurnsToStep(-0.125), -(int64_t{1} << 61));
    // A step accumulated over n samples is n steps, exactly.
    const uint64_t step = static_cast<uint64_t>(ChannelMath::TurnsToStep(1000.0 / 48000));
    uint64_t phase = 0;
    for (int i = 0; i < 48000; ++i) phase += step;
    EXPECT_EQ(phase, step * 48000u);
}

TEST(ChannelMath, ExpBesselSinc) {
    for (double x : {-700.0, -40.0, -4.5, -1.0, -0.1, 0.0, 0.3, 1.0, 10.0, 300.0})
        EXPECT_NEAR(ChannelMath::Exp(x) / std::exp(x), 1.0, 2e-12) << x;
    EXPECT_EQ(ChannelMath::BesselI0(0), 1.0);
    EXPECT_NEAR(ChannelMath::BesselI0(1), 1.2660658777520082, 1e-15);
    EXPECT_NEAR(ChannelMath::BesselI0(8.6), 750.4611595631659, 1e-10);  // the series summed in Python
    EXPECT_EQ(ChannelMath::Kaiser(5, 0), 1.0);
    EXPECT_EQ(ChannelMath::Kaiser(5, 1.5), 0.0);
    EXPECT_EQ(ChannelMath::Sinc(0), 1.0);
    for (int k : {-3, -1, 1, 2, 17}) EXPECT_NEAR(ChannelMath::Sinc(k), 0.0, 1e-16) << k;
    EXPECT_NEAR(ChannelMath::Sinc(0.5), 2 / M_PI, 1e-16);
    EXPECT_NEAR(ChannelMath::KaiserBeta(80), 0.1102 * 71.3, 1e-12);
    EXPECT_NEAR(ChannelMath::KaiserBeta(40), 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19, 1e-12);
}
