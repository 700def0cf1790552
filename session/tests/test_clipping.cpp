// Samples held at the 16-bit bounds: the count over fills, the amplitude that
// keeps the signal and its noise in, and the command line's words for them.
#include <gtest/gtest.h>

#include "Clipping.h"

TEST(ClipCount, AddsFillsAndKeepsTheSettledPeak) {
    TClipCount c;
    c.Add({40000, 1.0, false, 7}, 12000);  // a fade-in buffer: its peak is not the signal's
    c.Add({20000, 1.0, true, 5}, 12000);
    c.Add({19000, 1.0, true, 0}, 100);
    EXPECT_EQ(c.Clipped, 12);
    EXPECT_EQ(c.Samples, 24100);
    EXPECT_EQ(c.Peak, 20000);
}

TEST(ClipFreeAmplitude, ScalesThePeakAndTheNoiseTogether) {
    struct Case {
        int32_t amp, peak;
        double sigma;
        int32_t fit;
    } cases[] = {
        {20000, 20000, 0, 20000},       // within the bounds: as it is
        {32767, 32767, 0, 32767},       // exactly at the bound
        {32767, 40000, 0, 26841},       // 32767 * 32767 / 40000 = 26841.9, rounded down
        {20000, 20000, 1000, 20000},    // 24500 <= 32767
        {20000, 20000, 43713.8, 3024},  // 32767 * 20000 / (20000 + 4.5 * 43713.8)
        {10, 10, 1e9, 1},               // at least 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipFreeAmplitude(c.amp, c.peak, c.sigma), c.fit) << c.amp << " " << c.peak << " " << c.sigma;
}

TEST(ClipCount, KeepsHowFarTheHeldSamplesWent) {
    TClipCount c;
    TFillResult a{20000, 1.0, true, 3};
    a.ClippedPeak = 40000;
    a.SignalEnergy = 2;
    a.NoiseEnergy = 1;
    TFillResult b{20000, 1.0, true, 1};
    b.ClippedPeak = 35000;
    b.SignalEnergy = 4;
    c.Add(a, 12000);
    c.Add(b, 12000);
    EXPECT_EQ(c.ClippedPeak, 40000);
    EXPECT_EQ(c.SignalEnergy, 6);
    EXPECT_EQ(c.NoiseEnergy, 1);
}

// The amplitude (and the channel's gain) at which the same run's samples all
// stay within the bounds: scaled by 32767.5 / (peak + 0.5), one step kept.
TEST(AmplitudeThatHolds, ScalesByHowFarTheSamplesWent) {
    struct Case {
        int32_t amp, clippedPeak, fit;
    } cases[] = {
        {20000, 0, 20000},                                               // nothing held
        {20000, 32767, 20000},                                           // within the bounds
        {20000, 160000, 4094},                                           // floor(20000 * 32767.5 / 160000.5) - 1
        {32767, 33000, 32534}, {32767, 32768, 32765}, {1, 99999999, 1},  // at least 1
    };
    for (const Case& c : cases) EXPECT_EQ(AmplitudeThatHolds(c.amp, c.clippedPeak), c.fit) << c.clippedPeak;
    EXPECT_EQ(GainThatHolds(32767), 0);
    EXPECT_DOUBLE_EQ(GainThatHolds(40000), -1.9);  // -1.73 dB, rounded down to tenths, one kept
    EXPECT_DOUBLE_EQ(GainThatHolds(65535), -6.2);  // -6.02 dB
}

TEST(ClippingReport, SaysHowManyHowFarAndWhatHolds) {
    const auto count = [](int64_t clipped, int64_t samples, int32_t peak, int32_t clippedPeak) {
        TClipCount c;
        c.Clipped = clipped;
        c.Samples = samples;
        c.Peak = peak;
        c.ClippedPeak = clippedPeak;
        return c;
    };
    struct Case {
        TClipCount count;
        int32_t amp;
        double sigma;
        std::string text;
    } cases[] = {
        {count(0, 240000, 20000, 0), 20000, 43713.8, ""},
        {count(103278, 240000, 20000, 160000), 20000, 43713.8,
         "103278 of 240000 samples (43.0 %) clipped at the 16-bit bounds; the signal with its noise reached 160000: "
         "at an amplitude of 4094 or less (--amp 4094) none of these samples clips, and --amp auto clips fewer than 1 "
         "in 10^6 with any seed"},
        {count(12, 240000, 33000, 33000), 32767, 0,
         "12 of 240000 samples (0.005 %) clipped at the 16-bit bounds; the signal reached 33000: at an amplitude of "
         "32534 or less (--amp 32534) none of these samples clips"},
        {count(1, 48000000, 32767, 0), 32767, 0,
         "1 of 48000000 samples (less than 0.001 %) clipped at the 16-bit bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClippingReport(c.count, c.amp, c.sigma), c.text);
    EXPECT_EQ(ChannelClippingReport(count(5, 1000, 0, 40000), -3),
              "5 of 1000 samples (0.5 %) clipped at the 16-bit bounds; the output reached 40000: with --gain -4.9 (dB) "
              "or less none of these samples clips, and --gain auto clips fewer than 1 in 10^6");
}
