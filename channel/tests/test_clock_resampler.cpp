#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ChannelMath.h"
#include "ClockResampler.h"

namespace {
std::vector<double> Resample(double ppm, const std::vector<double>& x, size_t chunk) {
    TClockResampler r(ppm, 4096);
    std::vector<double> out(r.MaxOutput(x.size()) + 8);
    size_t produced = 0;
    for (size_t i = 0; i < x.size(); i += chunk)
        produced += r.Process(x.data() + i, std::min(chunk, x.size() - i), out.data() + produced);
    out.resize(produced);
    return out;
}

// The frequency of a tone between samples from and to: for a sinusoid
// y[i-1] + y[i+1] = 2 cos(w) y[i] exactly, so the least-squares cos(w) over
// the window gives w without the bias of interpolated zero crossings.
double Frequency(const std::vector<double>& y, size_t from, size_t to, double rate) {
    double num = 0, den = 0;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        num += y[i] * (y[i - 1] + y[i + 1]);
        den += 2 * y[i] * y[i];
    }
    return std::acos(num / den) / (2 * M_PI) * rate;
}
}  // namespace

// A 1000 Hz tone comes out at 1000 (1 + ppm 1e-6) Hz: +100 ppm gives 1000.1 Hz.
TEST(ClockResampler, ToneFrequency) {
    struct Case {
        double ppm, rate, freq;
    } cases[] = {
        {100, 48000, 1000}, {-100, 48000, 1000}, {1000, 8000, 1000}, {-1000, 192000, 5000}, {0.5, 48000, 1000}};
    for (const Case& c : cases) {
        std::vector<double> x(static_cast<size_t>(c.rate * 2));
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * M_PI * c.freq / c.rate * static_cast<double>(i));
        const std::vector<double> y = Resample(c.ppm, x, 1000);
        EXPECT_NEAR(Frequency(y, 100, y.size(), c.rate), c.freq * (1 + c.ppm * 1e-6), 2e-5 * c.freq / 1000) << c.ppm;
        // The length: the input's, less the filter's lag, over the ratio.
        EXPECT_NEAR(static_cast<double>(y.size()),
                    static_cast<double>(x.size() - TClockResampler::Lag()) / (1 + c.ppm * 1e-6), 2.0);
    }
}

// Flat within 0.01 dB to 0.45 of the rate; everything else (images, aliases)
// 80 dB below the tone: a least-squares fit at the expected frequency leaves
// that little.
TEST(ClockResampler, PassbandAndImages) {
    for (const double ppm : {1000.0, -1000.0, 37.0}) {
        for (const double f : {0.01, 0.1, 0.2, 0.3, 0.4, 0.45}) {
            std::vector<double> x(20000);
            for (size_t i = 0; i < x.size(); ++i) x[i] = std::cos(2 * M_PI * f * static_cast<double>(i) + 0.3);
            const std::vector<double> y = Resample(ppm, x, 333);
            const double fo = f * (1 + ppm * 1e-6);
            // Fit a cos + b sin over the settled middle.
            double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
            const size_t lo = 200, hi = y.size() - 200;
            for (size_t i = lo; i < hi; ++i) {
                const double c = std::cos(2 * M_PI * fo * static_cast<double>(i)),
                             s = std::sin(2 * M_PI * fo * static_cast<double>(i));
                cc += c * c;
                ss += s * s;
                cs += c * s;
                yc += y[i] * c;
                ys += y[i] * s;
            }
            const double det = cc * ss - cs * cs;
            const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
            double residual = 0;
            for (size_t i = lo; i < hi; ++i) {
                const double e = y[i] - (a * std::cos(2 * M_PI * fo * static_cast<double>(i)) +
                                         b * std::sin(2 * M_PI * fo * static_cast<double>(i)));
                residual += e * e;
            }
            const double amplitude = std::hypot(a, b);
            EXPECT_LT(std::fabs(20 * std::log10(amplitude)), 0.01) << ppm << " " << f;
            const double rms = std::sqrt(residual / static_cast<double>(hi - lo));
            EXPECT_LT(20 * std::log10(rms / (amplitude / std::sqrt(2.0))), -80) << ppm << " " << f;
        }
    }
}

// The streaming form gives the reference, bit for bit, however the input is cut.
TEST(ClockResampler, StreamsExactly) {
    for (const double ppm : {250.0, -999.0}) {
        std::vector<double> x(30000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i * i % 10007));
        const std::vector<double> a = Resample(ppm, x, 1), b = Resample(ppm, x, 4096), c = Resample(ppm, x, 777);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        // Output k at position k (1 + ppm 1e-6), the fraction exact in 64 bits.
        TClockResampler r(ppm, 16);
        const int64_t step = ChannelMath::TurnsToStep(ppm / 1e6);
        for (size_t k = 0; k < a.size(); k += 1231) {
            const __int128 pos = static_cast<__int128>(k) * ((static_cast<__int128>(1) << 64) + step);
            const int64_t index = static_cast<int64_t>(pos >> 64);
            const uint64_t frac = static_cast<uint64_t>(pos);
            EXPECT_EQ(a[k], r.At(x.data(), static_cast<int64_t>(x.size()), index, frac)) << k;
        }
    }
}
