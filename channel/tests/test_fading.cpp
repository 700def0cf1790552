#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "Fading.h"

namespace {
struct TStats {
    double MeanPower;
    double BelowTenDb;                 // share of |g|^2 < 0.1
    std::complex<double> Correlation;  // normalised, at the lag
};

// Statistics over every step-th value (the gain changes slowly).
TStats Measure(double spread, double shift, double rate, double seconds, size_t lag, size_t step, uint64_t seed) {
    TFadingProcess f(spread, shift, rate, seed);
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<double> re(n), im(n);
    for (size_t i = 0; i < n; i += 4096) f.Next(re.data() + i, im.data() + i, std::min<size_t>(4096, n - i));
    double power = 0;
    size_t below = 0;
    std::complex<double> corr = 0;
    size_t count = 0;
    for (size_t i = 0; i < n; i += step, ++count) {
        const double p = re[i] * re[i] + im[i] * im[i];
        power += p;
        below += p < 0.1 ? 1 : 0;
        if (i >= lag) corr += std::complex<double>(re[i], im[i]) * std::complex<double>(re[i - lag], -im[i - lag]);
    }
    return {power / static_cast<double>(count), static_cast<double>(below) / static_cast<double>(count),
            corr / power * (static_cast<double>(n) / static_cast<double>(n - lag))};
}
}  // namespace

// A Rayleigh-fading path over a long run: mean power 1, 9.5 % of the time
// below -10 dB (1 - e^-0.1), and the spread read back from the gain's
// autocorrelation exp(-2 pi^2 (spread/2)^2 tau^2), its phase turning at the shift.
TEST(Fading, GaussianDopplerStatistics) {
    struct Case {
        double spread, shift, rate, seconds;
    } cases[] = {{10, 0, 8000, 300}, {1, 0, 8000, 1000}, {2.5, 3, 48000, 200}, {100, -40, 192000, 10}};
    for (const Case& c : cases) {
        const double sigma = c.spread / 2;
        const double tau = std::sqrt(std::log(2.0) / (2 * M_PI * M_PI * sigma * sigma));  // where R = 1/2
        const size_t step = static_cast<size_t>(c.rate / 8000);
        const size_t lag = static_cast<size_t>(std::lround(tau * c.rate / static_cast<double>(step))) * step;
        const double lagS = static_cast<double>(lag) / c.rate;
        const TStats s = Measure(c.spread, c.shift, c.rate, c.seconds, lag, step, 7);
        EXPECT_NEAR(s.MeanPower, 1.0, 0.05) << c.spread;
        EXPECT_NEAR(s.BelowTenDb, 1 - std::exp(-0.1), 0.015) << c.spread;
        const double measured = 2 * std::sqrt(-std::log(std::abs(s.Correlation)) / (2 * M_PI * M_PI * lagS * lagS));
        EXPECT_NEAR(measured / c.spread, 1.0, 0.05) << c.spread;
        EXPECT_NEAR(std::arg(s.Correlation), 2 * M_PI * c.shift * lagS, 0.05) << c.spread;
    }
}

TEST(Fading, StaticPathAndSeeds) {
    std::vector<double> re(1000), im(1000);
    TFadingProcess still(0, 0, 48000, 1);
    still.Next(re.data(), im.data(), re.size());
    for (size_t i = 0; i < re.size(); ++i) ASSERT_TRUE(re[i] == 1.0 && im[i] == 0.0) << i;
    // A static path with a shift turns at the shift: at 12 kHz of 48 kHz, a quarter turn per sample.
    TFadingProcess turning(0, 12000, 48000, 1);
    turning.Next(re.data(), im.data(), 4);
    EXPECT_EQ(re[0], 1.0);
    EXPECT_EQ(im[1], 1.0);
    EXPECT_EQ(re[2], -1.0);
    EXPECT_EQ(im[3], -1.0);
    // The same seed, the same gains however they are asked for; another seed, others.
    std::vector<double> a(50000), ai(50000), b(50000), bi(50000), c(50000), ci(50000);
    TFadingProcess fa(1, 0.3, 48000, 99), fb(1, 0.3, 48000, 99), fc(1, 0.3, 48000, 100);
    fa.Next(a.data(), ai.data(), a.size());
    for (size_t i = 0, k = 1; i < b.size(); i += k, k = k * 3 % 1001 + 1)
        fb.Next(b.data() + i, bi.data() + i, std::min(k, b.size() - i));
    fc.Next(c.data(), ci.data(), c.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ai, bi);
    EXPECT_NE(a, c);
}
