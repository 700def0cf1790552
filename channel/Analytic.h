#pragma once
// The analytic signal of a real signal, for the channel: x + j H{x}, with H a
// Hilbert transformer far sharper than the signal chain's 35-tap one.
//
// Design: an odd-length (2M + 1 taps, M = 464) linear-phase FIR, the ideal
// Hilbert response 2 / (pi n) at odd n (zero at even n, and
// antisymmetric: M/2 products per sample) under a Kaiser window (beta 6.05, the best for this length); the
// real part is the input delayed by M samples to match. The response is
// symmetric about a quarter of the sample rate, so one design serves every
// rate with its edges scaled: at 48 kHz the magnitude is within 0.012 dB of
// 1 and the negative-frequency image at least 63 dB down from 100 Hz to
// 23.9 kHz (at a rate fs: from fs/480 to fs/2 - fs/480); the tests measure
// both. Why a direct FIR and not an FFT: every
// output is a sum in one fixed order, vectorised across outputs (the
// band-pass filter's kernel), so the file is the same on every machine.
#include <cstddef>
#include <cstdint>
#include <vector>

class TAnalyticSignal {
public:
    static constexpr int32_t HalfLength = 464;  // M
    static constexpr double Beta = 6.05;

    // maxBlock: the most samples one Process call takes.
    explicit TAnalyticSignal(size_t maxBlock);

    // The delay of both parts, in samples.
    static constexpr int32_t Delay() noexcept { return HalfLength; }

    // re[i] = x[i - M], im[i] = sum over odd n = M-1 .. 1 (downwards) of
    // h[n] (x[i - M - n] - x[i - M + n]), for count <= maxBlock new samples
    // in; the past is kept between calls.
    void Process(const double* in, size_t count, double* re, double* im) noexcept;

    // Back to silence.
    void Reset() noexcept;

    // h[n] for n = -M .. M (index n + M).
    static std::vector<double> Coefficients();

private:
    size_t FMaxBlock;
    std::vector<double> FHistory;        // 2M past samples, then the block
    std::vector<int32_t> FPlus, FMinus;  // the antisymmetric pairs
    std::vector<double> FCoef;
};
