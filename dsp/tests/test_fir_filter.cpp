/*
 * Checks TFIRFilter's taps for each kind against six-digit figures, then its sample form Filter()
 * against hand-built sums and its block form Process() against Filter(). Filter() weights the
 * newest input by tap 0 and the input of age N - i by tap i, adding the products in ascending i.
 * Process() must match that bit for bit across calls and when it writes over its own input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "FIRFilter.h"

namespace {
// The figures are given to six significant digits.
void ExpectTaps(const TFIRFilter& f, const std::vector<double>& expected, const char* name) {
    ASSERT_EQ(f.Coef().size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        // About half a unit in the sixth significant digit (5e-6 of the value), with a floor of
        // 5e-7 so taps at or near zero, such as the trailing 0.0, can pass.
        const double tol = std::max(5e-7, std::fabs(expected[i]) * 5e-6);
        EXPECT_NEAR(f.Coef()[i], expected[i], tol) << name << " tap " << i;
    }
}
}  // namespace

// In these cases an even length gives the taps of one fewer plus a trailing zero: low-pass N=4 is
// the middle three of N=5 then 0.0, band-pass N=2 is N=1 then 0.0. Kinds 4 and -1 give zeros of
// the requested length.
TEST(TFIRFilter, TapsOfEveryKind) {
    struct Case {
        const char* name;
        int kind;
        double f1, f2, t;
        int taps;
        std::vector<double> coef;
    } cases[] = {
        {"low-pass N=5", 0, 0.1, 0, 100, 5, {0.0708003, 0.126651, 0.15, 0.126651, 0.0708003}},
        {"low-pass N=4", 0, 0.1, 0, 100, 4, {0.126651, 0.15, 0.126651, 0.0}},
        {"band-pass N=1", 2, 0.1, 0.2, 10, 1, {0.11}},
        {"band-pass N=2", 2, 0.1, 0.2, 10, 2, {0.11, 0.0}},
        {"band-pass N=5", 2, 0.1, 0.2, 10, 5, {-0.0313289, 0.0633667, 0.11, 0.0633667, -0.0313289}},
        {"high-pass N=5", 1, 0.2, 0, 10, 5, {-0.0576666, -0.145849, 0.315, -0.145849, -0.0576666}},
        {"band-stop N=5", 3, 0.1, 0.2, 10, 5, {0.0263355, -0.0521901, 0.41, -0.0521901, 0.0263355}},
        {"carrier 1000 Hz, band 1200 Hz, 164 %, N=10",
         2,
         400.0 / 48000,
         1600.0 / 48000,
         164,
         10,
         {0.0486075, 0.0557083, 0.0612567, 0.064788, 0.066, 0.064788, 0.0612567, 0.0557083, 0.0486075, 0.0}},
        {"unknown kind 4", 4, 0.1, 0.2, 10, 5, {0, 0, 0, 0, 0}},
        {"unknown kind -1", -1, 0.1, 0.2, 10, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) ExpectTaps(TFIRFilter(c.kind, c.f1, c.f2, c.t, c.taps), c.coef, c.name);
}

TEST(TFIRFilter, UnitImpulseReadsTapZeroThenTheTapsFromTheEnd) {
    struct Case {
        int taps;
        std::vector<double> response;
    } cases[] = {
        {5, {0.0708003, 0.0708003, 0.126651, 0.15, 0.126651, 0.0, 0.0}},
        {4, {0.126651, 0.0, 0.126651, 0.15, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        // An impulse reaches tap 0 at age 0 and tap i at age N - i, so it comes out as c0, c(N-1),
        // ..., c1 and then zeros. For N = 4 that is 0.126651, 0.0 (the zero last tap), 0.126651,
        // 0.15; no tap reads age N.
        TFIRFilter f(0, 0.1, 0, 100, c.taps);
        for (size_t i = 0; i < c.response.size(); ++i)
            EXPECT_NEAR(f.Filter(i == 0 ? 1.0 : 0.0), c.response[i], 5e-7) << "N=" << c.taps << " output " << i;
    }
}

TEST(TFIRFilter, SingleTapScalesTheNewestInput) {
    // The two-tap filter's second tap is 0.0, so it only adds a zero product and the output stays
    // c0 x.
    TFIRFilter one(2, 0.1, 0.2, 10, 1), two(2, 0.1, 0.2, 10, 2);
    for (double x : {1.0, -3.0, 0.5, 1000.0}) {
        EXPECT_DOUBLE_EQ(one.Filter(x), one.Coef()[0] * x);
        EXPECT_DOUBLE_EQ(two.Filter(x), two.Coef()[0] * x);
    }
}

TEST(TFIRFilter, UnknownKindOutputsZero) {
    TFIRFilter f(7, 0.1, 0.2, 10, 9);
    for (double x : {1.0, 2.0, -5.0}) EXPECT_EQ(f.Filter(x), 0.0);
}

TEST(TFIRFilter, LongFiltersPassAboutHalf) {
    // Low-pass at DC, and band-pass at the middle of its band, 255 taps.
    TFIRFilter lp(0, 0.1, 0, 10, 255);
    double dc = 0;
    // After 255 ones every tap (ages 0..254) sees 1.0, so the last output is the sum of the taps,
    // the gain at 0 Hz.
    for (int i = 0; i < 255; ++i) dc = lp.Filter(1.0);
    EXPECT_NEAR(dc, 0.4994, 5e-5);

    // Amplitude at 5000 Hz from a DFT bin over 480 samples (50 whole cycles).
    TFIRFilter bp(2, 4400.0 / 48000, 5600.0 / 48000, 10, 255);
    const double w = 2 * std::numbers::pi * 5000 / 48000;
    double re = 0, im = 0;
    for (int i = 0; i < 1000; ++i) {
        const double y = bp.Filter(std::sin(w * i));
        // i = 520..999 is 480 samples, exactly 50 cycles of 5000 Hz at 48000 Hz, so the bin has no
        // leakage and 2|X| / 480 is the output amplitude; the skipped outputs cover the 255-sample
        // fill.
        if (i >= 520) {
            re += y * std::cos(w * i);
            im += y * std::sin(w * i);
        }
    }
    EXPECT_NEAR(2 * std::hypot(re, im) / 480, 0.503, 5e-4);
}

TEST(TFIRFilter, FilterSumsInAscendingTapOrder) {
    // Each output is ((x0*c0 + 0) then + x_{N-1}... ) rounded at every step, in
    // ascending tap index; reproduce that order exactly.
    TFIRFilter f(2, 1150.0 / 48000, 3650.0 / 48000, 10, 20);
    std::vector<double> inputs;
    for (int i = 0; i < 60; ++i) inputs.push_back(std::sin(i * 0.37) * 32767.0);
    const auto& c = f.Coef();
    for (size_t t = 0; t < inputs.size(); ++t) {
        double s = 0.0;
        for (int i = 0; i < 20; ++i) {
            // Get(0) is the newest input, Get(i) the input of age N - i.
            const long age = i == 0 ? 0 : 20 - i;
            // Inputs before t = 0 count as 0, matching a filter that starts from an empty history.
            const double x = static_cast<long>(t) - age >= 0 ? inputs[t - static_cast<size_t>(age)] : 0.0;
            const double p = x * c[static_cast<size_t>(i)];
            s = p + s;
        }
        EXPECT_EQ(f.Filter(inputs[t]), s) << t;
    }
}

TEST(TFIRFilter, BlockFormMatchesTheSampleForm) {
    // The same inputs through Filter() one at a time and through Process()
    // in uneven blocks (across the block form's own 2048-sample blocks),
    // compared bit for bit.
    struct Case {
        int taps;
        std::vector<int> blocks;
    } cases[] = {
        {1, {1, 5, 300}}, {2, {3, 3000}}, {10, {7, 1, 2048, 13}}, {35, {4096, 1}}, {255, {100, 2500, 77}},
    };
    for (const Case& c : cases) {
        TFIRFilter perSample(2, 1200.0 / 48000, 3600.0 / 48000, 10, c.taps);
        TFIRFilter block(2, 1200.0 / 48000, 3600.0 / 48000, 10, c.taps);
        uint32_t s = 12345;
        int n = 0;
        for (int size : c.blocks) {
            std::vector<double> in(static_cast<size_t>(size)), out(in.size());
            for (double& v : in) {
                // A linear congruential step; the bits above the lowest eight give whole numbers
                // in -32768..32767, and odd states scale by 0.37, so the inputs mix whole and
                // fractional values.
                s = s * 1664525u + 1013904223u;
                v = static_cast<double>(static_cast<int32_t>(s >> 8) % 65536 - 32768) * (s & 1 ? 1.0 : 0.37);
            }
            block.Process(in.data(), out.data(), size);
            for (int i = 0; i < size; ++i, ++n) {
                const double expected = perSample.Filter(in[static_cast<size_t>(i)]);
                // memcmp compares bits, so it also tells -0.0 from +0.0, which == would accept.
                ASSERT_EQ(std::memcmp(&expected, &out[static_cast<size_t>(i)], sizeof expected), 0)
                    << c.taps << " taps, sample " << n;
            }
        }
    }
}

TEST(TFIRFilter, BlockFormMayFilterInPlace) {
    TFIRFilter a(2, 0.1, 0.2, 10, 35), b(2, 0.1, 0.2, 10, 35);
    std::vector<double> x(5000), y(5000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>((i * 7919) % 2001) - 1000;
    a.Process(x.data(), y.data(), 5000);
    // b reads and writes the same array; for it to match a, Process must have read every input it
    // needs before overwriting it.
    b.Process(x.data(), x.data(), 5000);
    EXPECT_EQ(x, y);
}
