#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Noise.h"

namespace {

// Distance in units in the last place between two doubles of the same sign.
double Ulps(double a, double b) {
    if (a == b) return 0;
    const double ulp = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
    return std::fabs(a - b) / ulp;
}

std::vector<double> Draw(uint64_t seed, double sigma, size_t count) {
    TGaussianNoise n(seed, sigma);
    std::vector<double> v(count);
    n.Fill(v);
    return v;
}

}  // namespace

TEST(NoiseGenerators, PublishedOutputs) {
    // The reference outputs of the published C code.
    TSplitMix64 sm(1234567);
    for (const uint64_t expected : {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                    4593380528125082431ull, 16408922859458223821ull})
        EXPECT_EQ(sm.Next(), expected);
    TXoshiro256StarStar x({1, 2, 3, 4});
    for (const uint64_t expected : {11520ull, 0ull, 1509978240ull, 1215971899390074240ull})
        EXPECT_EQ(x.Next(), expected);
}

TEST(GaussianNoise, FirstValuesForASeed) {
    // The stream is part of the output format: a change here changes every
    // noisy file made with a seed.
    const double expected[] = {
        -0x1.d8efb939dad65p-1, 0x1.4e7fec97b5e04p-4,  -0x1.bfe5080f68569p-2, 0x1.14ac1a8361b1bp+0,
        0x1.f688a42341f3ep+0,  -0x1.c18deaaced06dp-1, -0x1.89050c578071cp-2, 0x1.40c7a1990c41ep+0,
        -0x1.48c5b7535851ep+0, 0x1.af0d48cc9e019p-1,  -0x1.c8477ac8e4861p-1, -0x1.a1c4e03926dc2p-3,
    };
    const std::vector<double> v = Draw(20240601, 1.0, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(GaussianNoise, IsBoxMullerOfTheGeneratorOutputs) {
    // The same pairs from the textbook formula with the library's log, sin and
    // cos: equal to within rounding, so the transform is the one documented.
    constexpr double Sigma = 2.5;
    const std::vector<double> v = Draw(7, Sigma, 2000);
    TXoshiro256StarStar rng(7);
    for (size_t i = 0; i < v.size(); i += 2) {
        const uint64_t x = rng.Next();
        const double u = 1.0 - static_cast<double>(x >> 24) * 0x1p-40;  // [2^-40, 1]
        const double turn = static_cast<double>((x >> 22) & 3) / 4 +
                            (static_cast<double>(x & 0x3FFFFF) * 0x1p-22 - 0.5) / 4;
        const double r = std::sqrt(-2 * std::log(u)) * Sigma;
        const double angle = 2 * std::numbers::pi * turn;
        EXPECT_NEAR(v[i], r * std::cos(angle), 1e-13) << i;
        EXPECT_NEAR(v[i + 1], r * std::sin(angle), 1e-13) << i;
    }
}

TEST(GaussianNoise, VectorLoopsGiveThePortableValues) {
    // Whichever loop the processor runs, the file is the same. Extreme inputs
    // included: u = 1 (log 0), the smallest u, each quadrant's edges.
    constexpr size_t N = 4099;
    std::vector<uint64_t> x(N);
    TXoshiro256StarStar rng(11);
    for (uint64_t& v : x) v = rng.Next();
    const uint64_t edges[] = {0,
                              0xFFFFFFFFFFFFFFFFu,
                              0xFFFFFFFFFF000000u,  // the smallest u
                              0x0000000000FFFFFFu,  // u = 1 at the largest angle
                              0x0000000000400000u,  // quadrant 1, t = -pi/4
                              0x00000000007FFFFFu,
                              0x0000000000800000u,
                              0x0000000000C00000u};
    std::copy(std::begin(edges), std::end(edges), x.begin());
    std::vector<double> a0(N), b0(N), a(N), b(N);
    NoiseMath::Pairs(NoiseMath::TTransform::Portable, x.data(), N, 123.0, a0.data(), b0.data());
    for (const auto t : {NoiseMath::TTransform::Avx2, NoiseMath::TTransform::Avx512}) {
        if (!NoiseMath::Available(t)) continue;
        NoiseMath::Pairs(t, x.data(), N, 123.0, a.data(), b.data());
        EXPECT_EQ(a, a0) << static_cast<int>(t);
        EXPECT_EQ(b, b0) << static_cast<int>(t);
    }
    for (size_t i = 0; i < N; ++i) ASSERT_TRUE(std::isfinite(a0[i]) && std::isfinite(b0[i])) << i;
}

TEST(GaussianNoise, SameValuesWhateverTheFillSizes) {
    const std::vector<double> whole = Draw(99, 1000.0, 1001);
    TGaussianNoise n(99, 1000.0);
    std::vector<double> pieces(whole.size());
    size_t at = 0;
    for (const size_t size : {1u, 3u, 0u, 256u, 255u, 2u, 483u, 1u}) {
        n.Fill(std::span<double>(pieces.data() + at, size));
        at += size;
    }
    ASSERT_EQ(at, whole.size());
    EXPECT_EQ(pieces, whole);
}

TEST(GaussianNoise, AddGivesTheSameValuesOnTopOfTheInput) {
    const std::vector<double> noise = Draw(5, 3.0, 301);
    std::vector<double> signal(noise.size());
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<double>(i) - 150;
    std::vector<double> sum = signal;
    TGaussianNoise n(5, 3.0);
    n.Add(std::span<double>(sum.data(), 1));
    n.Add(std::span<double>(sum.data() + 1, 300));
    for (size_t i = 0; i < sum.size(); ++i) EXPECT_EQ(sum[i], signal[i] + noise[i]) << i;
}

TEST(GaussianNoise, ResetAndSeeds) {
    TGaussianNoise n(42, 1.0);
    std::vector<double> a(7), b(7), c(7);
    n.Fill(a);
    n.Reset(42);
    n.Fill(b);
    EXPECT_EQ(a, b);
    n.Reset(43);
    n.Fill(c);
    EXPECT_NE(a, c);
    for (const double v : Draw(42, 0.0, 100)) EXPECT_EQ(v, 0.0);
}

TEST(GaussianNoise, MomentsOfAMillionValues) {
    // For N(0, sigma^2) and N = 10^6 the standard errors are sigma/1000 for the
    // mean, sqrt(2/N) ~ 0.0014 for the variance / sigma^2, sqrt(96/N) ~ 0.0098
    // for the fourth moment / sigma^4 (3 for a Gaussian), 0.001 for the mean
    // product of the two values of a pair, and 52 for the count beyond 3 sigma
    // (2700 expected). The tolerances are five standard errors.
    constexpr double Sigma = 300.0;
    constexpr size_t N = 1000000;
    const std::vector<double> v = Draw(2024, Sigma, N);
    double sum = 0, sum2 = 0, sum4 = 0, pairProduct = 0;
    int beyond3 = 0;
    for (size_t i = 0; i < N; ++i) {
        const double z = v[i] / Sigma;
        sum += z;
        sum2 += z * z;
        sum4 += z * z * z * z;
        if (std::fabs(z) > 3) ++beyond3;
        if (i % 2 == 0) pairProduct += z * (v[i + 1] / Sigma);
    }
    EXPECT_NEAR(sum / N, 0.0, 0.005);
    EXPECT_NEAR(sum2 / N, 1.0, 0.007);
    EXPECT_NEAR(sum4 / N, 3.0, 0.05);
    EXPECT_NEAR(pairProduct / (N / 2), 0.0, 0.007);
    EXPECT_NEAR(beyond3, 2700, 260);
}

TEST(NoiseMath, LogAgainstTheLibrary) {
    // The transform takes logs of (0, 1] in steps of 2^-52; also a wide
    // logarithmic grid of normal numbers. Within one unit in the last place.
    double worst = 0;
    for (int i = 1; i <= 100000; ++i) {
        const double u = i / 100000.0;
        worst = std::max(worst, Ulps(NoiseMath::Log(u), std::log(u)));
    }
    for (double x = 0x1p-1022; x < 1e308; x *= 1.0173) worst = std::max(worst, Ulps(NoiseMath::Log(x), std::log(x)));
    for (const double u : {0x1p-52, 1.0 - 0x1p-52, 0.5, std::sqrt(0.5), 1.0}) {
        worst = std::max(worst, Ulps(NoiseMath::Log(u), std::log(u)));
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(NoiseMath::Log(1.0), 0.0);
}

TEST(NoiseMath, SinCosAgainstTheLibrary) {
    double worstSin = 0, worstCos = 0;
    constexpr int Steps = 100000;
    for (int i = -Steps; i <= Steps; ++i) {
        const double t = std::numbers::pi / 4 * i / Steps;
        worstSin = std::max(worstSin, Ulps(NoiseMath::SinKernel(t), std::sin(t)));
        worstCos = std::max(worstCos, Ulps(NoiseMath::CosKernel(t), std::cos(t)));
    }
    EXPECT_LE(worstSin, 1.0);
    EXPECT_LE(worstCos, 1.0);
}
