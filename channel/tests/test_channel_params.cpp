#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ChannelParams.h"

TEST(ChannelParams, ParsePath) {
    struct Good {
        const char* text;
        TPathParams path;
    } good[] = {
        {"0,0,0", {0, 0, 0, 0}},
        {"2,-3,1", {2, -3, 1, 0}},
        {" 1.5 , 0 , 0.5 , -7.25 ", {1.5, 0, 0.5, -7.25}},
        {"50,60,100,1000", {50, 60, 100, 1000}},
    };
    for (const Good& g : good) {
        TPathParams p{9, 9, 9, 9};
        EXPECT_EQ(ParsePath(g.text, p), "") << g.text;
        EXPECT_EQ(p, g.path) << g.text;
    }
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "path \"\": \"\" is not a number (DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ])"},
        {"1,2", "path \"1,2\": expected DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]"},
        {"1,2,3,4,5", "path \"1,2,3,4,5\": expected DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]"},
        {"1,x,3", "path \"1,x,3\": \"x\" is not a number (DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ])"},
        {"1,2,3,", "path \"1,2,3,\": \"\" is not a number (DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ])"},
        {"1,nan,3", "path \"1,nan,3\": \"nan\" is not a number (DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ])"},
        {"-1,0,1", "path delay -1 ms is outside 0 .. 50 ms"},
        {"51,0,1", "path delay 51 ms is outside 0 .. 50 ms"},
        {"1,-61,1", "path power -61 dB is outside -60 .. 60 dB"},
        {"1,0,-0.5", "path spread -0.5 Hz is outside 0 .. 100 Hz"},
        {"1,0,101", "path spread 101 Hz is outside 0 .. 100 Hz"},
        {"1,0,1,-1001", "path shift -1001 Hz is outside -1000 .. 1000 Hz"},
    };
    for (const Bad& b : bad) {
        TPathParams p{9, 9, 9, 9};
        EXPECT_EQ(ParsePath(b.text, p), b.error) << b.text;
        EXPECT_EQ(p, (TPathParams{9, 9, 9, 9})) << b.text;  // untouched
    }
    EXPECT_EQ(FormatPath({2, -3, 1, 0}), "2,-3,1");
    EXPECT_EQ(FormatPath({0.5, 0, 0.1, -2.5}), "0.5,0,0.1,-2.5");
}

TEST(ChannelParams, PresetsAndImpulses) {
    struct Preset {
        const char* name;
        int paths;
        double delayMs, spreadHz;
    } presets[] = {
        {"good", 2, 0.5, 0.1}, {"moderate", 2, 1, 0.5}, {"poor", 2, 2, 1}, {"disturbed", 2, 4, 2.5}, {"flat", 1, 0, 1}};
    for (const Preset& p : presets) {
        TChannelParams c;
        c.PathCount = 4;
        c.Paths[3] = {9, 9, 9, 9};
        ASSERT_EQ(ApplyChannelPreset(p.name, c), "") << p.name;
        EXPECT_EQ(c.PathCount, p.paths);
        EXPECT_EQ(c.Paths[0], (TPathParams{0, 0, p.spreadHz, 0})) << p.name;
        if (p.paths == 2) {
            EXPECT_EQ(c.Paths[1], (TPathParams{p.delayMs, 0, p.spreadHz, 0})) << p.name;
        }
        EXPECT_EQ(c.Paths[3], TPathParams{}) << p.name;
        EXPECT_FALSE(c.IsOff());
        EXPECT_EQ(ValidateChannel(c, 48000), "");
    }
    TChannelParams c;
    EXPECT_EQ(ApplyChannelPreset("Poor", c), "unknown channel \"Poor\" (one of good, moderate, poor, disturbed, flat)");
    EXPECT_TRUE(c.IsOff());
    double rate = 0, level = 0;
    EXPECT_EQ(ParseImpulses("5,-3.5", rate, level), "");
    EXPECT_EQ(rate, 5);
    EXPECT_EQ(level, -3.5);
    EXPECT_EQ(ParseImpulses("5", rate, level), "impulses \"5\": expected RATE_PER_S,LEVEL_DB");
    EXPECT_EQ(ParseImpulses("-1,0", rate, level), "impulse rate -1 per second is outside 0 .. 10000 per second");
    EXPECT_EQ(ParseImpulses("1,101", rate, level), "impulse level 101 dB is outside -100 .. 100 dB");
}

TEST(ChannelParams, IsOffAndValidate) {
    TChannelParams off;
    off.NoiseBandwidthHz = 3000;  // the noise's level only
    off.Seed = 77;
    EXPECT_TRUE(off.IsOff());
    struct Case {
        void (*set)(TChannelParams&);
        const char* error;
    } cases[] = {
        {[](TChannelParams& c) { c.FreqOffsetHz = -7; }, ""},
        {[](TChannelParams& c) { c.DriftHzPerS = 0.1; }, ""},
        {[](TChannelParams& c) { c.ClockPpm = 100; }, ""},
        {[](TChannelParams& c) { c.ImpulseRate = 2; }, ""},
        {[](TChannelParams& c) { c.FreqOffsetHz = 10001; }, "frequency offset 10001 Hz is outside -10000 .. 10000 Hz"},
        {[](TChannelParams& c) { c.DriftHzPerS = -1001; }, "drift -1001 Hz/s is outside -1000 .. 1000 Hz/s"},
        {[](TChannelParams& c) { c.ClockPpm = 1000.5; }, "clock offset 1000.5 ppm is outside -1000 .. 1000 ppm"},
        {[](TChannelParams& c) { c.ImpulseRate = NAN; },
         "impulse rate nan per second is outside 0 .. 10000 per second"},
        {[](TChannelParams& c) { c.PathCount = 5; }, "at most 4 paths"},
        {[](TChannelParams& c) { c.PathCount = 1, c.Paths[0].DelayMs = 60; }, "path delay 60 ms is outside 0 .. 50 ms"},
    };
    for (const Case& k : cases) {
        TChannelParams c;
        k.set(c);
        EXPECT_FALSE(c.IsOff()) << k.error;
        EXPECT_EQ(ValidateChannel(c, 48000), k.error);
    }
    EXPECT_EQ(ValidateChannel(off, 48000), "");
    EXPECT_EQ(ValidateChannel(off, 7999), "sample rate 7999 Hz is outside 8000 .. 192000 Hz");
    EXPECT_EQ(ValidateChannel(off, 192001), "sample rate 192001 Hz is outside 8000 .. 192000 Hz");
    EXPECT_EQ(ValidateChannel(off, 8000), "");  // 3000 Hz fits in 4000
    off.NoiseBandwidthHz = 4001;
    EXPECT_EQ(ValidateChannel(off, 8000), "noise bandwidth 4001 Hz is outside 0 .. 4000 Hz");
}

// sigma^2 = (P / SNR) (rate/2) / bandwidth; the whole band is the plain SNR.
TEST(ChannelParams, NoiseInABandwidth) {
    struct Case {
        double power, snrDb, bandwidth, rate, sigma;
    } cases[] = {
        {1, 0, 24000, 48000, 1},              // the whole band
        {1, 0, 0, 48000, 1},                  // 0: the whole band
        {1, 0, 30000, 48000, 1},              // beyond it: the whole band
        {1, 0, 3000, 48000, std::sqrt(8.0)},  // 3 kHz of 24: 8 times the noise in all
        {100, 20, 3000, 48000, std::sqrt(8.0)},
        {2, 10, 2400, 48000, std::sqrt(2.0)},
        {1, 0, 1000, 8000, 2},
        {0, 10, 3000, 48000, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NoiseSigmaInBandwidth(c.power, c.snrDb, c.bandwidth, c.rate), c.sigma)
            << c.power << " " << c.snrDb << " " << c.bandwidth << " " << c.rate;
}
