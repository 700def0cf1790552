#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Hilbert.h"

TEST(THilbert, TableIsExactlyAntisymmetric) {
    EXPECT_EQ(HilbertCoef[17], 0.0);
    for (int k = 0; k < 35; ++k) EXPECT_EQ(HilbertCoef[34 - k], -HilbertCoef[k]) << k;
    EXPECT_EQ(HilbertCoef[16], -0.63299351073562);
    EXPECT_EQ(HilbertCoef[1], 3.42854809248329e-05);
}

TEST(THilbert, UnitImpulseResponse) {
    THilbert h;
    for (int n = 0; n < 40; ++n) {
        double a, q;
        h.Process(n == 0 ? 1.0 : 0.0, a, q);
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
            if (n >= 34) EXPECT_LT(std::fabs(q), 1000.0 * 1e-13) << c.name << " " << n;
            if (n >= 17) EXPECT_EQ(a, c.input(n - 17)) << c.name << " " << n;
        }
    }
}

TEST(THilbert, QuadratureAmplitudeFollowsTheTable) {
    // A(f) to the four digits given for it.
    struct Case {
        double f, amplitude;
    } cases[] = {
        {100, 0.0887},  {500, 0.4255},   {1000, 0.7528},  {1500, 0.9366},
        {1920, 0.9954}, {3000, 0.9956},  {12000, 1.0046}, {21600, 1.0046},
        {23000, 0.7556}, {23500, 0.4273},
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
            if (std::fabs(s) > 0.5) EXPECT_NEAR(q / s, c.amplitude, 5e-5) << c.f << " Hz at " << t;
        }
    }
}
