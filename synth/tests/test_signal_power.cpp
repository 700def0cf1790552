#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SignalPower.h"
#include "Snr.h"

namespace {
TGenerator Prepared(bool keying, int32_t target) {
    TGenParams p;
    p.Carrier = 1000;
    p.Bandwidth = 2500;
    p.Transition = 10;
    p.Taps = 35;
    p.TargetAmp = target;
    p.Keying = keying;
    p.SinBranch = true;
    p.BandPass = keying;
    TGenerator g;
    g.SetParameters(p);
    g.RestartPattern("40 40");
    g.ResetForStart();
    g.DesignFilter();
    return g;
}
}  // namespace

TEST(SignalPower, PlainSineIsHalfTheSquaredPeak) {
    TGenerator g = Prepared(false, 10000);
    EXPECT_NEAR(SettledSignalPower(g), 10000.0 * 10000.0 / 2, 10000.0 * 10000.0 / 2 * 1e-3);
}

TEST(SignalPower, MeasuredSnrOfALongRenderIsTheRequestedOne) {
    // Keyed, filtered carrier of peak 4000 (low enough that no noisy sample
    // reaches the 16-bit bounds) with noise: the power of (noisy - noise-free)
    // over 40 s against the noise-free power is within 0.05 dB of the
    // request (the estimate's spread over 1.9 M samples is about 0.005 dB;
    // rounding to whole samples adds about 1/6 to the noise power, well
    // under 0.001 dB at these levels).
    for (double snr : {0.0, 10.0, 30.0}) {
        TGenerator probe = Prepared(true, 4000);
        const double power = SettledSignalPower(probe);
        const double sigma = NoiseSigmaForSnr(power, snr);
        TGenerator clean = Prepared(true, 4000), noisy = Prepared(true, 4000);
        noisy.SetNoise(sigma, 42);
        std::vector<int16_t> a(BufferSamples), b(BufferSamples);
        double signal = 0, noise = 0;
        for (int n = 0; n < 162; ++n) {
            clean.FillBuffer(a.data(), 0, BufferSamples);
            noisy.FillBuffer(b.data(), 0, BufferSamples);
            if (n < 2) continue;
            for (int i = 0; i < BufferSamples; ++i) {
                signal += static_cast<double>(a[static_cast<size_t>(i)]) * a[static_cast<size_t>(i)];
                const double d = static_cast<double>(b[static_cast<size_t>(i)]) - a[static_cast<size_t>(i)];
                noise += d * d;
            }
        }
        EXPECT_NEAR(10 * std::log10(signal / noise), snr, 0.05) << snr << " dB";
    }
}

TEST(SignalPower, SameSeedSameSamplesNoNoiseSameAsBefore) {
    TGenerator a = Prepared(true, 20000), b = Prepared(true, 20000), c = Prepared(true, 20000),
               d = Prepared(true, 20000);
    a.SetNoise(100, 7);
    b.SetNoise(100, 7);
    c.SetNoise(100, 8);
    d.SetNoise(100, 7);
    d.SetNoise(0, 7);  // off again
    TGenerator plain = Prepared(true, 20000);
    std::vector<int16_t> sa(BufferSamples), sb(sa), sc(sa), sd(sa), sp(sa);
    for (int n = 0; n < 4; ++n) {
        a.FillBuffer(sa.data(), 0, BufferSamples);
        b.FillBuffer(sb.data(), 0, BufferSamples);
        c.FillBuffer(sc.data(), 0, BufferSamples);
        d.FillBuffer(sd.data(), 0, BufferSamples);
        plain.FillBuffer(sp.data(), 0, BufferSamples);
        EXPECT_EQ(sa, sb) << n;
        if (n > 0) {
            EXPECT_NE(sa, sc) << n;  // the first buffer is silent
        }
        EXPECT_EQ(sd, sp) << n;
    }
}
