#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "Analytic.h"

namespace {
constexpr int32_t M = TAnalyticSignal::HalfLength;

// The response of the imaginary part at f (cycles per sample): A(f) with
// H(f) = -j A(f) for f > 0. 1 is ideal.
double Response(const std::vector<double>& h, double f) {
    double a = 0;
    for (int32_t n = 1; n <= M; ++n) a += 2 * h[static_cast<size_t>(M + n)] * std::sin(2 * M_PI * f * n);
    return a;
}
}  // namespace

// The figures of the design over its band, at the rates the channel runs at
// (the edges at 100 Hz and 23.9 kHz for 48 kHz, in proportion elsewhere).
TEST(Analytic, ImageRejectionAndRipple) {
    const std::vector<double> h = TAnalyticSignal::Coefficients();
    ASSERT_EQ(h.size(), static_cast<size_t>(2 * M + 1));
    for (int32_t n = -M; n <= M; ++n) {
        EXPECT_EQ(h[static_cast<size_t>(M + n)], -h[static_cast<size_t>(M - n)]) << n;  // antisymmetric
        if (n % 2 == 0) {
            EXPECT_EQ(h[static_cast<size_t>(M + n)], 0.0) << n;
        }
    }
    double worstImage = 0, worstRipple = 0;
    const double lo = 100.0 / 48000, hi = 23900.0 / 48000;
    for (double f = lo; f <= hi; f += (hi - lo) / 20000) {
        const double a = Response(h, f);
        worstImage = std::max(worstImage, std::fabs((1 - a) / (1 + a)));
        worstRipple = std::max(worstRipple, std::fabs(20 * std::log10(std::fabs(a))));
    }
    const double imageDb = 20 * std::log10(worstImage);
    EXPECT_LT(imageDb, -63.0);
    EXPECT_LT(worstRipple, 0.012);
    RecordProperty("image_db", std::to_string(imageDb));
    RecordProperty("ripple_db", std::to_string(worstRipple));
    // Just outside the band the image grows: the band is where it should be.
    EXPECT_GT(std::fabs(1 - Response(h, 50.0 / 48000)), 4e-3);
}

// A tone through the block: the real part is the tone delayed, the
// negative-frequency image of x + jH{x} is 63 dB down, at several rates.
TEST(Analytic, ToneThroughTheBlock) {
    struct Case {
        double rate, freq;
    } cases[] = {{48000, 100}, {48000, 1000}, {48000, 23900}, {8000, 16.7},
                 {8000, 3000}, {192000, 500}, {44100, 11025}};
    for (const Case& c : cases) {
        const size_t d = TAnalyticSignal::Delay();
        const size_t n = d + 2 * M + 20000;
        std::vector<double> x(n), re(n), im(n);
        for (size_t i = 0; i < n; ++i) x[i] = std::cos(2 * M_PI * c.freq / c.rate * static_cast<double>(i));
        TAnalyticSignal a;
        for (size_t i = 0; i < n; i += 512)
            a.Process(x.data() + i, std::min<size_t>(512, n - i), re.data() + i, im.data() + i);
        for (size_t i = d; i < n; i += 997) EXPECT_EQ(re[i], x[i - d]);
        // Correlate the settled part with e^{+jwt} and e^{-jwt} under a Hann
        // window (the tone's own leak to -f stays below -100 dB).
        std::complex<double> pos = 0, neg = 0;
        const size_t first = d + M + 1;
        for (size_t i = first; i < n; ++i) {
            const double hann = std::pow(
                std::sin(M_PI * static_cast<double>(i - first) / static_cast<double>(n - first)), 2);
            const std::complex<double> z(re[i] * hann, im[i] * hann);
            const double w = 2 * M_PI * c.freq / c.rate * static_cast<double>(i - d);
            pos += z * std::polar(1.0, -w);
            neg += z * std::polar(1.0, w);
        }
        EXPECT_LT(20 * std::log10(std::abs(neg) / std::abs(pos)), -60) << c.rate << " " << c.freq;
    }
}

// Blocks of any size give the same bits, on every vector kernel of the FFT;
// the values are the direct convolution's within rounding.
TEST(Analytic, BlocksMatchTheDirectSum) {
    const std::vector<double> h = TAnalyticSignal::Coefficients();
    const size_t d = TAnalyticSignal::Delay();
    const size_t n = 3 * TAnalyticSignal::Frame + 1000;
    std::vector<double> x(n);
    uint32_t s = 12345;
    for (double& v : x) v = static_cast<double>((s = s * 1664525u + 1013904223u) >> 8) - 8388608.0;
    const auto run = [&](TFft::TKernel kernel, size_t step) {
        std::vector<double> re(n), im(n);
        TAnalyticSignal a;
        a.SetKernel(kernel);
        for (size_t at = 0, k = step; at < n; at += k, k = k * 7 % 5003 + 1)
            a.Process(x.data() + at, std::min(k, n - at), re.data() + at, im.data() + at);
        return std::make_pair(re, im);
    };
    const auto reference = run(TFft::TKernel::Portable, n);
    for (const TFft::TKernel k : {TFft::TKernel::Portable, TFft::TKernel::Avx2, TFft::TKernel::Avx512}) {
        if (!TFft::Available(k)) continue;
        EXPECT_TRUE(run(k, 1) == reference) << static_cast<int>(k);
        EXPECT_TRUE(run(k, 4096) == reference) << static_cast<int>(k);
    }
    const auto& [re, im] = reference;
    const auto at = [&](int64_t k) { return k >= 0 ? x[static_cast<size_t>(k)] : 0.0; };
    for (size_t i = 0; i < n; i += 7) {
        double sum = 0;
        for (int32_t m = -M; m <= M; ++m)
            sum += h[static_cast<size_t>(M + m)] * at(static_cast<int64_t>(i) - static_cast<int64_t>(d) - m);
        ASSERT_NEAR(im[i], sum, 1e-7) << i;  // the input is some 8e6 in size: 1e-14 of it
        ASSERT_EQ(re[i], at(static_cast<int64_t>(i) - static_cast<int64_t>(d))) << i;
    }
}
