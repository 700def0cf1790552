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

TEST(ClippingReport, SaysHowManyAndWhatFits) {
    const auto count = [](int64_t clipped, int64_t samples, int32_t peak) {
        TClipCount c;
        c.Clipped = clipped;
        c.Samples = samples;
        c.Peak = peak;
        return c;
    };
    struct Case {
        TClipCount count;
        int32_t amp;
        double sigma;
        std::string text;
    } cases[] = {
        {count(0, 240000, 20000), 20000, 43713.8, ""},
        {count(103278, 240000, 20000), 20000, 43713.8,
         "103278 of 240000 samples (43.0 %) clipped at the 16-bit bounds; the noise (sigma 43713.8) on the "
         "signal's peak of 20000 fits at an amplitude of 3024 or less (--amp 3024: peak + 4.5 sigma within 32767)"},
        {count(12, 240000, 33000), 32767, 0,
         "12 of 240000 samples (0.005 %) clipped at the 16-bit bounds; the signal's peak of 33000 fits at an "
         "amplitude of 32535 or less (--amp 32535)"},
        {count(1, 48000000, 32767), 32767, 0, "1 of 48000000 samples (less than 0.001 %) clipped at the 16-bit bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClippingReport(c.count, c.amp, c.sigma), c.text);
}
