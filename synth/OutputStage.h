#pragma once
// The last pass of a fill once the gain has settled (after a restart's
// silent and faded buffers): scale, round halves to even, measure the peak,
// hold at the 16-bit bounds. Vectorised per sample, so every output is what
// the scalar steps give.
#include <cstdint>

// For each sample: g = round(w * gain) limited to +-(2^31 - 1) (NaN counts
// as 0); out = g held within -32768..32767. Returns the largest |g|, or peak
// when that is larger. With noise (may be null), out is made from
// round(w * gain + noise) instead, while the peak stays that of the
// noise-free g, so the signal level does not move with the noise.
// clipped (may be null) is increased by the samples that the bounds held
// (out != the value before holding); counting changes no sample.
// clippedPeak (may be null) is raised to the largest |value before holding|
// among the held samples: how far past the bounds the signal with its noise
// went, from which the amplitude that keeps every sample in follows.
int32_t OutputSettled(const double* w, double gain, const double* noise, int16_t* out, int32_t count, int32_t peak,
                      int32_t* clipped = nullptr, int32_t* clippedPeak = nullptr);

// The same by the plain scalar steps: the reference the tests compare with.
int32_t OutputSettledScalar(const double* w, double gain, const double* noise, int16_t* out, int32_t count,
                            int32_t peak, int32_t* clipped = nullptr, int32_t* clippedPeak = nullptr);

// round(x) limited to +-(2^31 - 1), NaN counting as 0: the scalar step.
int32_t RoundToInt32(double x) noexcept;
