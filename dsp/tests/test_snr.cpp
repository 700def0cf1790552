#include <gtest/gtest.h>

#include <cmath>

#include "Snr.h"

TEST(Snr, DecibelsToPowerRatio) {
    // Whole multiples of 10 dB are exact powers of ten.
    struct Exact {
        double db;
        double ratio;
    } exact[] = {{0, 1}, {10, 10}, {20, 100}, {30, 1000}, {-10, 0.1}, {-20, 0.01}, {220, 1e22}, {-60, 1e-6}};
    for (const Exact& c : exact) EXPECT_EQ(DecibelsToPowerRatio(c.db), c.ratio) << c.db;
    // The rest within 1e-15 (a few units in the last place) of the library's pow.
    for (double db = -120; db <= 120; db += 0.37) {
        const double expected = std::pow(10.0, db / 10);
        EXPECT_NEAR(DecibelsToPowerRatio(db), expected, 1e-15 * expected) << db;
    }
    EXPECT_EQ(DecibelsToPowerRatio(5000), HUGE_VAL);
    EXPECT_EQ(DecibelsToPowerRatio(-5000), 0.0);
    EXPECT_TRUE(std::isnan(DecibelsToPowerRatio(NAN)));
}

TEST(Snr, SigmaForSnr) {
    struct Case {
        double power, db, sigma;
    } cases[] = {
        {1, 0, 1},    {100, 20, 1},                                            // P / sigma^2 = 100
        {400, 0, 20}, {30000.0 * 30000.0 / 2, 10, 30000.0 / std::sqrt(20.0)},  // sine of peak 30000 at 10 dB
        {0, 10, 0},                                                            // nothing to compare the noise with
        {-1, 10, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(NoiseSigmaForSnr(c.power, c.db), c.sigma) << c.power << " " << c.db;
    // The measured ratio is the requested one.
    const double sigma = NoiseSigmaForSnr(12345.0, 7.5);
    EXPECT_NEAR(10 * std::log10(12345.0 / (sigma * sigma)), 7.5, 1e-12);
}

TEST(Snr, SigmaForEbN0) {
    // Eb/N0 = SNR * samplesPerBit / 2: at 2 samples per bit the two are equal,
    // at 40 (1200 bit/s) Eb/N0 is 10 log10(20) = 13.01 dB above the SNR.
    EXPECT_EQ(NoiseSigmaForEbN0(1, 10, 40), std::sqrt(2.0));  // SNR 0.5
    EXPECT_EQ(NoiseSigmaForEbN0(7, 0, 2), std::sqrt(7.0));
    for (const double db : {-3.0, 0.0, 6.5, 20.0}) {
        EXPECT_DOUBLE_EQ(NoiseSigmaForEbN0(5000, db, 2), NoiseSigmaForSnr(5000, db)) << db;
        EXPECT_DOUBLE_EQ(NoiseSigmaForEbN0(5000, db + 10 * std::log10(20.0), 40), NoiseSigmaForSnr(5000, db)) << db;
    }
    EXPECT_EQ(NoiseSigmaForEbN0(0, 10, 40), 0.0);
}
