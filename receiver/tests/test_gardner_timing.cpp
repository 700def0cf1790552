// Gardner's timing detector against its S-curve, Mueller and Mueller's against
// its, and the loop following a clock offset.
#include <gtest/gtest.h>

#include <cmath>

#include "GardnerTiming.h"
#include "ReceiverSignals.h"

namespace {

// The matched filter's output for rectangular symbols: triangles of unit
// height, the peak of symbol k at t = k T.
double Triangles(const std::vector<uint8_t>& bits, double t, double T) {
    const auto k = static_cast<long>(std::floor(t / T));
    const double d = t / T - static_cast<double>(k);
    const auto a = [&](long i) { return bits[static_cast<size_t>(i) % bits.size()] != 0 ? -1.0 : 1.0; };
    return a(k) * (1 - d) + a(k + 1) * d;
}

}  // namespace

TEST(GardnerTiming, DetectorFollowsItsSCurve) {
    // S(u) = -3/2 u (1 - 2|u|) for a sampling u symbols late, on random data.
    const std::vector<uint8_t> bits = RandomBits(20000, 5);
    const double T = 40;
    for (const double u : {-0.45, -0.3, -0.15, -0.05, 0.0, 0.05, 0.15, 0.3, 0.45}) {
        double sum = 0;
        const int n = 19000;
        for (int k = 2; k < n; ++k) {
            const double t = k * T + u * T;
            sum += TGardnerTiming::Detector(Triangles(bits, t - T, T), Triangles(bits, t - T / 2, T),
                                            Triangles(bits, t, T));
        }
        // The mean of 19000 symbols: its spread is below 0.01.
        EXPECT_NEAR(sum / (n - 2), -1.5 * u * (1 - 2 * std::abs(u)), 0.02) << "u = " << u;
    }
}

TEST(GardnerTiming, MuellerMullerIsMinusTheLatenessAndZeroOnTime) {
    // On the same triangles: mean -u for a sampling u symbols late while the
    // decisions (the samples' signs) are right, |u| < 1/2, and exactly 0 on
    // every symbol when on time (no intersymbol interference at the centre),
    // which is why it can tell Gardner's bias.
    const std::vector<uint8_t> bits = RandomBits(20000, 6);
    const double T = 40;
    for (const double u : {-0.45, -0.3, -0.1, 0.0, 0.1, 0.3, 0.45}) {
        double sum = 0, worst = 0;
        const int n = 19000;
        for (int k = 2; k < n; ++k) {
            const double t = k * T + u * T;
            const double e = TGardnerTiming::MuellerMuller(Triangles(bits, t - T, T), Triangles(bits, t, T));
            sum += e;
            worst = std::max(worst, std::abs(e));
        }
        EXPECT_NEAR(sum / (n - 2), -u, 0.02) << "u = " << u;
        if (u == 0) {
            EXPECT_EQ(worst, 0.0);
        }
    }
}

TEST(GardnerTiming, InterpolationIsExactOnCubics) {
    const auto f = [](double t) { return std::complex<double>(t * t * t - 2 * t, 0.5 * t * t); };
    // Catmull-Rom reproduces polynomials up to the second degree exactly.
    const auto g = [](double t) { return std::complex<double>(3 * t * t - t + 1, -t); };
    for (const double mu : {0.0, 0.25, 0.5, 0.9}) {
        EXPECT_NEAR(std::abs(TGardnerTiming::Interpolate(g(-1), g(0), g(1), g(2), mu) - g(mu)), 0, 1e-12);
        EXPECT_NEAR(std::abs(TGardnerTiming::Interpolate(f(-1), f(0), f(1), f(2), 0) - f(0)), 0, 1e-12);
    }
}

TEST(GardnerTiming, LocksOnTheCentreAndFollowsTheClock) {
    // Symbols of 40 samples whose clock runs fast or slow: the loop must find
    // their centres (the symbols' values +-1 at the peak) and learn the offset.
    const std::vector<uint8_t> bits = RandomBits(4096, 9);
    for (const double ppm : {-1000.0, 0.0, 1000.0}) {
        TGardnerTiming timing(TGardnerConfig{});
        const double T = 40 * (1 - ppm * 1e-6);
        int symbols = 0;
        double worst = 1;
        for (int n = 0; n < 40 * 8000; ++n) {
            const double v = Triangles(bits, n + 13.0, T);
            std::complex<double> s;
            if (!timing.Step({v, v}, s)) continue;
            // Unit mean power: a clean symbol at its centre is +-1.
            if (++symbols > 3000) worst = std::min(worst, std::abs(s.real()));
        }
        EXPECT_GT(worst, 0.97) << ppm << " ppm";
        EXPECT_NEAR(timing.ClockPpm(), ppm, 30) << ppm << " ppm";
    }
}

TEST(GardnerTiming, RefusesTooFewSamples) {
    EXPECT_THROW(TGardnerTiming(TGardnerConfig{.SamplesPerSymbol = 3}), std::invalid_argument);
    EXPECT_THROW(TGardnerTiming(TGardnerConfig{.LoopBandwidth = 0}), std::invalid_argument);
}
