/*
 * Pins THilbert: a 35-tap antisymmetric table HilbertCoef with a zero centre, and Process(), which
 * gives the input delayed 17 samples as the in-phase output and the sum of the table's products as
 * the quadrature output. ProcessBlock() returns one of the two per call, chosen by its flag, and
 * must match Process() bit for bit whatever branch earlier blocks took.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <numbers>

#include "Hilbert.h"

TEST(THilbert, TableIsExactlyAntisymmetric) {
    EXPECT_EQ(HilbertCoef[17], 0.0);
    // Taps k and 34 - k mirror about the zero centre tap 17, and EXPECT_EQ demands that the
    // negatives be exact.
    for (int k = 0; k < 35; ++k) EXPECT_EQ(HilbertCoef[34 - k], -HilbertCoef[k]) << k;
    EXPECT_EQ(HilbertCoef[16], -0.63299351073562);
    EXPECT_EQ(HilbertCoef[1], 3.42854809248329e-05);
}

TEST(THilbert, UnitImpulseResponse) {
    THilbert h;
    for (int n = 0; n < 40; ++n) {
        double a, q;
        h.Process(n == 0 ? 1.0 : 0.0, a, q);
        // At call n the impulse has age n, so q reads HilbertCoef[n] until it leaves the window
        // after 35 calls; a is 1 only at the 17-sample delay.
        EXPECT_EQ(q, n < 35 ? HilbertCoef[static_cast<size_t>(n)] : 0.0) << n;
        EXPECT_EQ(a, n == 17 ? 1.0 : 0.0) << n;
    }
}

TEST(THilbert, ConstantAndNyquistInputsGiveNoQuadrature) {
    struct Case {
        const char* name;
        double (*input)(int);
    } cases[] = {
        {"constant", [](int) { return 1000.0; }},
        {"24000 Hz", [](int n) { return n % 2 ? -1000.0 : 1000.0; }},
    };
    for (const Case& c : cases) {
        THilbert h;
        for (int n = 0; n < 100; ++n) {
            double a, q;
            h.Process(c.input(n), a, q);
            // From n = 34 all 35 taps hold input. Taps k and 34 - k are an even distance apart, so
            // for both inputs they see equal values with opposite weights and cancel, leaving only
            // rounding.
            if (n >= 34) {
                EXPECT_LT(std::fabs(q), 1000.0 * 1e-13) << c.name << " " << n;
            }
            if (n >= 17) {
                EXPECT_EQ(a, c.input(n - 17)) << c.name << " " << n;
            }
        }
    }
}

TEST(THilbert, QuadratureAmplitudeFollowsTheTable) {
    // A(f) to the four digits given for it.
    struct Case {
        double f, amplitude;
    } cases[] = {
        {100, 0.0887},  {500, 0.4255},   {1000, 0.7528},  {1500, 0.9366},  {1920, 0.9954},
        {3000, 0.9956}, {12000, 1.0046}, {21600, 1.0046}, {23000, 0.7556}, {23500, 0.4273},
    };
    for (const Case& c : cases) {
        THilbert h;
        const double w = 2 * std::numbers::pi * c.f / 48000;
        for (int t = 0; t < 200; ++t) {
            double a, q;
            h.Process(std::cos(w * t), a, q);
            if (t < 40) continue;
            // in-phase: cos(w (t-17)); quadrature: A(f) sin(w (t-17))
            EXPECT_NEAR(a, std::cos(w * (t - 17)), 1e-12);
            const double s = std::sin(w * (t - 17));
            // Only where |s| > 0.5, so a small s does not magnify the rounding in q.
            if (std::fabs(s) > 0.5) {
                EXPECT_NEAR(q / s, c.amplitude, 5e-5) << c.f << " Hz at " << t;
            }
        }
    }
}

namespace {
std::vector<double> Keyed(int n) {
    // A keyed carrier as the generator feeds it: whole numbers up to 32767.
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = std::nearbyint(32767 * std::sin(i * 0.3141)) * ((i / 40) % 2 ? -1 : 1);
    return x;
}
}  // namespace

TEST(THilbert, BlockFormMatchesTheSampleForm) {
    // Both branches, in uneven blocks, bit for bit; the branch may change between blocks.
    const std::vector<double> x = Keyed(9000);
    THilbert perSample, block;
    // The sizes add up to 9000, all of x, and straddle 35 and 2048.
    const int sizes[] = {1, 34, 35, 2047, 2049, 100, 4000, 734};
    size_t at = 0;
    bool quadrature = true;
    for (int size : sizes) {
        std::vector<double> out(static_cast<size_t>(size));
        // ProcessBlock returns only the branch asked for, yet the next block, on the other branch,
        // must still see the full history.
        block.ProcessBlock(x.data() + at, out.data(), size, quadrature);
        for (int i = 0; i < size; ++i) {
            double a, q;
            perSample.Process(x[at + static_cast<size_t>(i)], a, q);
            const double expected = quadrature ? q : a;
            ASSERT_EQ(std::memcmp(&expected, &out[static_cast<size_t>(i)], sizeof expected), 0)
                << "sample " << at + static_cast<size_t>(i) << (quadrature ? " Sin" : " Cos");
        }
        at += static_cast<size_t>(size);
        quadrature = !quadrature;
    }
}

TEST(THilbert, QuadratureSumKeepsItsOrder) {
    // The quadrature branch adds the newest input's product first and the
    // oldest's last. Over a keyed carrier the reversed order gives other
    // bits for some samples, so this pins the order of the sum.
    const std::vector<double> x = Keyed(3000);
    THilbert h;
    std::vector<double> q(x.size());
    h.ProcessBlock(x.data(), q.data(), static_cast<int32_t>(x.size()), true);
    int differsFromReversed = 0;
    for (size_t n = 34; n < x.size(); ++n) {
        double forward = 0.0, reversed = 0.0;
        // forward adds k = 0, the newest input x[n], first; reversed starts from k = 34, the
        // oldest.
        for (size_t k = 0; k < 35; ++k) forward = x[n - k] * HilbertCoef[k] + forward;
        for (size_t k = 35; k-- > 0;) reversed = x[n - k] * HilbertCoef[k] + reversed;
        ASSERT_EQ(std::memcmp(&forward, &q[n], sizeof forward), 0) << n;
        if (std::memcmp(&reversed, &q[n], sizeof reversed) != 0) ++differsFromReversed;
    }
    // Over 100 differing samples shows the two orders disagree on this input, so the ASSERT above
    // does fix the order.
    EXPECT_GT(differsFromReversed, 100);
}
