/*
 * Checks OutputSettled against OutputSettledScalar on every target that SimdTargetsAvailable
 * lists, and pins the scalar rules with exact cases. The output step multiplies each value by the
 * gain, adds optional noise, rounds, clamps to 16 bits and reports a peak. Each pass runs under
 * CapSimdTarget for one target name, and UncapSimdTarget is called after the loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "OutputStage.h"
#include "StrictDot.h"

namespace {
// Target names come whitespace-separated in the returned string.
std::vector<std::string> Targets() {
    std::vector<std::string> names;
    std::istringstream in(SimdTargetsAvailable());
    for (std::string t; in >> t;) names.push_back(t);
    return names;
}
}  // namespace

TEST(OutputSettled, EveryInstructionSetGivesTheScalarSteps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round to even; beyond +-(2^31 - 1) the value is held there;
    // NaN counts as 0; beyond the 16-bit range the sample is held at the bound.
    const std::vector<double> w = {0.5,
                                   1.5,
                                   2.5,
                                   -0.5,
                                   -1.5,
                                   -2.5,
                                   32766.5,
                                   32767.5,
                                   -32768.5,
                                   -32769.5,
                                   1e300,
                                   -1e300,
                                   inf,
                                   -inf,
                                   nan,
                                   -0.0,
                                   0.49999999999999994,
                                   2147483646.5,
                                   -2147483646.5,
                                   2147483648.0,
                                   12.25,
                                   -7.75,
                                   3,
                                   -3,
                                   100000,
                                   -100000,
                                   4503599627370497.0,
                                   1e-300,
                                   5,
                                   6,
                                   7};
    struct Case {
        double gain;
        int32_t peak;
    } cases[] = {{1.0, 0}, {1.0, 40000}, {0.5, 0}, {3.0, 7}, {inf, 0}, {0.0, 0}, {-1.0, 0}};
    // Noise that pushes values across halves, the 16-bit bounds and to NaN.
    std::vector<double> noise(w.size());
    // The magnitude cycles through 0.5, 1.25 and 700 by i % 3, and the sign follows the parity of
    // i.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (i % 3 == 0 ? 0.5 : i % 3 == 1 ? -1.25 : 700.0) * (i % 2 ? 1 : -1);
    // w[13] is -inf, so at gain 1 adding +inf noise gives NaN.
    noise[13] = inf;
    for (const std::string& target : Targets()) {
        ASSERT_TRUE(CapSimdTarget(target));
        for (const Case& c : cases)
            for (const double* n : {static_cast<const double*>(nullptr), static_cast<const double*>(noise.data())})
                for (size_t count = 0; count <= w.size(); count += 3) {
                    // One extra element preset to 99 catches a write past count. Counts run 0, 3,
                    // … 30, so runs of many lengths are compared.
                    std::vector<int16_t> fast(count + 1, 99), slow(count + 1, 99);
                    const auto m = static_cast<int32_t>(count);
                    int32_t cf = 5, cs = 5;  // the counts are added to
                    int32_t hf = 3, hs = 3;  // the held samples' peaks are raised from
                    const int32_t pf = OutputSettled(w.data(), c.gain, n, fast.data(), m, c.peak, &cf, &hf);
                    const int32_t ps = OutputSettledScalar(w.data(), c.gain, n, slow.data(), m, c.peak, &cs, &hs);
                    EXPECT_EQ(pf, ps) << target << " gain " << c.gain << " count " << count << " noise " << !!n;
                    EXPECT_EQ(cf, cs) << target << " gain " << c.gain << " count " << count << " noise " << !!n;
                    EXPECT_EQ(hf, hs) << target << " gain " << c.gain << " count " << count << " noise " << !!n;
                    EXPECT_EQ(fast, slow) << target << " gain " << c.gain << " count " << count << " noise " << !!n;
                }
    }
    UncapSimdTarget();
}

TEST(OutputSettled, NoiseMovesTheSamplesNotThePeak) {
    const double w[] = {100.0, -200.0, 30000.0};
    const double noise[] = {0.6, -0.5, 5000.0};
    int16_t out[3];
    // The peak of 30000 comes from w alone. The noise that pushes sample 2 to 35000 is not
    // counted.
    EXPECT_EQ(OutputSettled(w, 1.0, noise, out, 3, 0), 30000);
    // 100 + 0.6 = 100.6, which rounds to 101.
    EXPECT_EQ(out[0], 101);
    EXPECT_EQ(out[1], -200);  // -200.5 rounds to even
    EXPECT_EQ(out[2], 32767);
}

TEST(OutputSettled, ScalarStepsByTheTable) {
    // clipped: the sample was held at a bound; one that reaches it exactly was not.
    struct Case {
        double w;
        int16_t sample;
        int32_t peak;
        int32_t clipped;
    } cases[] = {
        {2.5, 2, 2, 0},
        {-2.5, -2, 2, 0},
        {3.5, 4, 4, 0},
        {32767.0, 32767, 32767, 0},
        {32767.5, 32767, 32768, 1},
        {-32768.5, -32768, 32768, 0},
        {-32769.0, -32768, 32769, 1},
        {1e12, 32767, 2147483647, 1},
        {-1e12, -32768, 2147483647, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t out = 99;
        int32_t clipped = 0;
        // Example: 32767.5 rounds to the even value 32768, which becomes the peak; the sample is
        // then held at 32767 and counted as clipped. -32768.5 rounds to -32768, the bound itself,
        // so it is not clipped.
        EXPECT_EQ(OutputSettledScalar(&c.w, 1.0, nullptr, &out, 1, 0, &clipped), c.peak) << c.w;
        EXPECT_EQ(out, c.sample) << c.w;
        EXPECT_EQ(clipped, c.clipped) << c.w;
    }
}
