#pragma once
// The analytic signal of a real signal, for the channel: x + j H{x}, with H a
// Hilbert transformer far sharper than the signal chain's 35-tap one.
//
// Design: an odd-length (2M + 1 taps, M = 464) linear-phase FIR, the ideal
// Hilbert response 2 / (pi n) at odd n (zero at even n) under a Kaiser
// window (beta 6.05, the best for this length); the real part is the input
// delayed to match. The response is symmetric about a quarter of the sample
// rate, so one design serves every rate with its edges scaled: at 48 kHz the
// magnitude is within 0.012 dB of 1 and the negative-frequency image at
// least 63 dB down from 100 Hz to 23.9 kHz (at a rate fs: from fs/480 to
// fs/2 - fs/480); the tests measure both.
//
// The convolution: FFT overlap-save with 4096 points (hops of 4096 - 2M =
// 3168 samples), two hops at a time as the real and imaginary parts of one
// complex block (the filter is real, so the two do not mix), by the
// portable FFT, so the values are the same on every machine. The real part
// is the input itself, delayed, exactly. Outputs leave a frame (two hops)
// after their input: Delay() = M + 2 x 3168 samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Fft.h"

class TAnalyticSignal {
public:
    static constexpr int32_t HalfLength = 464;  // M
    static constexpr double Beta = 6.05;
    static constexpr int32_t Log2Points = 12;
    static constexpr int32_t Points = 1 << Log2Points;
    static constexpr int32_t Hop = Points - 2 * HalfLength;
    static constexpr int32_t Frame = 2 * Hop;  // new samples per transform

    TAnalyticSignal();

    // The delay of both parts, in samples.
    static constexpr int32_t Delay() noexcept { return HalfLength + Frame; }

    // count new samples in, count of each part out: re[i] = x[i - Delay()],
    // im[i] its Hilbert transform (sum over n of h[n] x[i - Delay() - n]).
    // in may be re or im.
    void Process(const double* in, size_t count, double* re, double* im) noexcept;

    // h[n] for n = -M .. M (index n + M).
    static std::vector<double> Coefficients();

    // The FFT's vector kernel (for tests).
    void SetKernel(TFft::TKernel k) noexcept { FFft.SetKernel(k); }

private:
    void Transform() noexcept;

    TFft FFft;
    std::vector<double> FFilterRe, FFilterIm;  // the filter's transform, scaled by 1/Points
    std::vector<double> FInput;                // 2M past samples, then the frame being filled
    size_t FFill = 0;                          // new samples in the frame
    std::vector<double> FOutRe, FOutIm;        // the last frame's outputs, read out as the next fills
    std::vector<double> FWorkRe, FWorkIm;
};
