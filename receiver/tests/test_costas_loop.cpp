// The Costas loop: its detectors' closed forms, pull-in, and the phase error
// a frequency ramp leaves (the second-order loop's closed form).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CostasLoop.h"
#include "LoopGains.h"
#include "ReceiverSignals.h"

TEST(CostasLoop, PhaseDetectorIsSineOfTheErrorModuloPi) {
    for (const double phi : {-3.0, -2.0, -1.0, -0.3, 0.0, 0.3, 1.0, 2.0, 3.0}) {
        const double e = TCostasLoop::PhaseDetector(std::polar(1.0, phi));
        EXPECT_NEAR(e, std::sin(phi) * (std::cos(phi) >= 0 ? 1 : -1), 1e-12) << phi;
    }
    // The frequency detector: sin(2 x the turn per symbol), whatever the data.
    for (const double turn : {-0.7, -0.2, 0.1, 0.5})
        for (const double data : {1.0, -1.0})
            EXPECT_NEAR(TCostasLoop::FrequencyDetector(std::polar(1.0, 0.4), data * std::polar(1.0, 0.4 + turn)),
                        std::sin(2 * turn), 1e-12);
}

TEST(CostasLoop, PullsInFrequencyOffsets) {
    // Offsets up to baud/20 (0.314 rad per symbol) are required; the loop
    // takes up to pi/4 per symbol (baud/8), so 0.6 must lock too.
    const std::vector<uint8_t> bits = RandomBits(6000, 3);
    for (const double turn : {-0.6, -0.314, -0.05, 0.05, 0.314, 0.6}) {
        TCostasLoop loop(TCostasConfig{});
        double phase = 1.0;
        int wrong = 0;
        for (size_t k = 0; k < bits.size(); ++k) {
            const double a = bits[k] != 0 ? -1 : 1;
            const std::complex<double> z = loop.Step(a * std::polar(1.0, phase));
            phase += turn;
            if (k >= 3000 && (z.real() < 0) != (a < 0)) ++wrong;
        }
        EXPECT_TRUE(loop.Locked()) << turn;
        EXPECT_NEAR(loop.Frequency(), turn, 1e-6) << turn;
        // Locked at 0 or pi: all right or all inverted after the pull-in.
        EXPECT_TRUE(wrong == 0 || wrong == 3000) << turn << ": " << wrong;
        EXPECT_LE(loop.FirstLock(), 1500) << turn;
    }
}

TEST(CostasLoop, NeverTakesTheFalseLockAtHalfTheBaud) {
    // A turn of pi a symbol keeps BPSK's symbols on one line, and the squared
    // symbols' detector holds it (sin 2 pi = 0): a loop whose frequency noise
    // carried it past pi/2 stayed there, every other bit wrong. Started
    // anywhere up to pi, the loop comes back to the true offset.
    const std::vector<uint8_t> bits = RandomBits(6000, 4);
    for (const double start : {-3.1, -2.0, 1.0, 2.5, 3.1})
        for (const double turn : {-0.3, 0.0, 0.2}) {
            TCostasLoop loop(TCostasConfig{.InitialFrequency = start});
            double phase = 0.5;
            for (size_t k = 0; k < bits.size(); ++k) {
                loop.Step((bits[k] != 0 ? -1.0 : 1.0) * std::polar(1.0, phase));
                phase += turn;
                EXPECT_LE(std::abs(loop.Frequency()), TCostasLoop::MaxFrequency);
            }
            EXPECT_TRUE(loop.Locked()) << start << " " << turn;
            EXPECT_NEAR(loop.Frequency(), turn, 1e-6) << start << " " << turn;
        }
}

TEST(CostasLoop, RampLeavesTheClosedFormPhaseError) {
    // A frequency rising by r radians per symbol per symbol: the integrator
    // must rise by r each symbol, so the phase detector settles at r / Ki.
    const TCostasConfig config;
    const double ki = SecondOrderLoopGains(config.LoopBandwidth, config.Damping, 1.0).Ki;
    for (const double r : {2e-6, -1e-5}) {
        TCostasLoop loop(config);
        double phase = 0, turn = 0;
        std::complex<double> z;
        for (int k = 0; k < 40000; ++k) {
            z = loop.Step(std::polar(1.0, phase));
            turn += r;
            phase += turn;
        }
        EXPECT_TRUE(loop.Locked());
        EXPECT_NEAR(std::arg(z) / (r / ki), 1.0, 0.05) << r;
    }
}
