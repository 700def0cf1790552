/*
 * Checks TFft's forward transform against a directly summed DFT for lengths 2 through 1024, checks
 * that each vector kernel the machine offers reproduces the portable kernel's output exactly, and
 * checks that the inverse of the forward result gives back n times the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "Fft.h"

// Against the plain DFT (within rounding: the values reach 3e5), in both directions, for a few lengths; every vector
// kernel gives the portable kernel's bits.
TEST(Fft, MatchesTheDftOnEveryKernel) {
    for (const int32_t log2n : {1, 2, 3, 5, 8, 10}) {
        const size_t n = size_t{1} << log2n;
        std::vector<double> re(n), im(n);
        for (size_t i = 0; i < n; ++i) {
            re[i] = std::sin(0.37 * static_cast<double>(i * i % 101)) * 1000;
            im[i] = std::cos(1.3 * static_cast<double>(i)) - 0.25;
        }
        TFft fft(log2n);
        std::vector<double> fr = re, fi = im;
        fft.SetKernel(TFft::TKernel::Portable);
        fft.Forward(fr.data(), fi.data());
        for (size_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0;
            for (size_t j = 0; j < n; ++j)
                sum += std::complex<double>(re[j], im[j]) *
                       std::polar(1.0, -2 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n));
            ASSERT_NEAR(fr[k], sum.real(), 1e-8) << n << " " << k;
            ASSERT_NEAR(fi[k], sum.imag(), 1e-8) << n << " " << k;
        }
        for (const TFft::TKernel kernel : {TFft::TKernel::Avx2, TFft::TKernel::Avx512}) {
            // Kernels this CPU lacks are skipped, so the test passes on machines without them.
            if (!TFft::Available(kernel)) continue;
            std::vector<double> vr = re, vi = im;
            fft.SetKernel(kernel);
            fft.Forward(vr.data(), vi.data());
            EXPECT_TRUE(vr == fr && vi == fi) << n << " " << static_cast<int>(kernel);
        }
        // Back again: n times the input.
        fft.Inverse(fr.data(), fi.data());
        for (size_t j = 0; j < n; ++j) {
            ASSERT_NEAR(fr[j] / static_cast<double>(n), re[j], 1e-9) << n << " " << j;
            // A tighter bound than for the real parts, since the imaginary inputs stay near 1
            // while the real ones reach 1000.
            ASSERT_NEAR(fi[j] / static_cast<double>(n), im[j], 1e-12) << n << " " << j;
        }
    }
}
