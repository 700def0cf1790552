/*
 * Final output pass: scales shaped samples by the gain, rounds to a 32-bit integer, tracks the
 * noise-free peak, adds optional noise, and holds values to 16 bits while counting the held
 * samples. OutputSettled dispatches to a Highway vector body built per target. RoundToInt32 and
 * OutputSettledScalar are the sample-by-sample steps that the vector body's tail uses and that its
 * results must equal.
 */
#include "OutputStage.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "OutputStage.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vedron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

int32_t OutputSettledImpl(const double* w, double gain, const double* noise, int16_t* out, int32_t count, int32_t peak,
                          int32_t* clipped, int32_t* clippedPeak) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> d32;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d));
    const auto vgain = hn::Set(d, gain);
    // The bounds are 2^31 - 1 on both sides, not INT32_MIN, so negating a limited value never
    // overflows.
    const auto lo32 = hn::Set(d, -2147483647.0), hi32 = hn::Set(d, 2147483647.0);
    const auto lo16 = hn::Set(d, -32768.0), hi16 = hn::Set(d, 32767.0);
    auto vpeak = hn::Set(d, static_cast<double>(peak));
    // Held samples counted per lane (exact in a double up to 2^53).
    const auto one = hn::Set(d, 1.0);
    auto vclipped = hn::Zero(d);
    // The largest |value before holding| of a held sample (0 while none).
    auto vclippedPeak = hn::Zero(d);
    int32_t i = 0;
    for (; i + L <= count; i += L) {
        auto v = hn::Mul(hn::LoadU(d, w + i), vgain);
        // Within +-(2^31 - 1) rounding cannot leave the range, so limiting
        // first and rounding after gives the scalar steps' result.
        const auto limit = [&](auto x) { return hn::Min(hn::Max(hn::IfThenElseZero(hn::Eq(x, x), x), lo32), hi32); };
        // hn::Round rounds halves to even, as nearbyint does in the default rounding mode: 2.5
        // gives 2 and -3.5 gives -4.
        auto g = hn::Round(limit(v));  // NaN -> 0
        vpeak = hn::Max(vpeak, hn::Abs(g));
        if (noise != nullptr) g = hn::Round(limit(hn::Add(v, hn::LoadU(d, noise + i))));
        const auto s = hn::Min(hn::Max(g, lo16), hi16);
        const auto held = hn::Ne(s, g);
        vclipped = hn::Add(vclipped, hn::IfThenElseZero(held, one));
        vclippedPeak = hn::Max(vclippedPeak, hn::IfThenElseZero(held, hn::Abs(g)));
        // s is already within the int16 range, so neither demotion saturates.
        hn::StoreU(hn::DemoteTo(d16, hn::DemoteTo(d32, s)), d16, out + i);
    }
    // vpeak's lanes start at peak, so the vector peak already includes the value passed in, as
    // tailPeak does below.
    const int32_t vectorPeak = static_cast<int32_t>(hn::GetLane(hn::MaxOfLanes(d, vpeak)));
    int32_t held = static_cast<int32_t>(hn::GetLane(hn::SumOfLanes(d, vclipped)));
    // Skipped when nothing was held, leaving *clippedPeak untouched.
    if (clippedPeak != nullptr && held > 0)
        *clippedPeak = std::max(*clippedPeak, static_cast<int32_t>(hn::GetLane(hn::MaxOfLanes(d, vclippedPeak))));
    // The remainder (fewer than one vector) by the scalar steps.
    int32_t tailPeak = peak;
    for (; i < count; ++i) {
        const double v = w[i] * gain;
        int32_t g = RoundToInt32(v);
        tailPeak = std::max(tailPeak, g < 0 ? -g : g);
        if (noise != nullptr) g = RoundToInt32(v + noise[i]);
        out[i] = static_cast<int16_t>(std::clamp(g, -32768, 32767));
        held += out[i] != g ? 1 : 0;
        if (clippedPeak != nullptr && out[i] != g) *clippedPeak = std::max(*clippedPeak, g < 0 ? -g : g);
    }
    // The held count of vector and tail together is added once, at the end.
    if (clipped != nullptr) *clipped += held;
    return std::max(vectorPeak, tailPeak);
}

}  // namespace HWY_NAMESPACE
}  // namespace vedron
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vedron {
HWY_EXPORT(OutputSettledImpl);
}  // namespace vedron

int32_t RoundToInt32(double x) noexcept {
    // NaN is tested first because every comparison with it is false and the cast below would be
    // undefined.
    if (std::isnan(x)) return 0;
    // Limits come before the cast because converting a double outside the int32 range is
    // undefined. For example, 3e9 gives INT32_MAX and -3e9 gives -INT32_MAX.
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483647.0) return -INT32_MAX;
    // nearbyint rounds by the current mode, halves to even by default, without raising the inexact
    // flag.
    return static_cast<int32_t>(std::nearbyint(x));
}

int32_t OutputSettled(const double* w, double gain, const double* noise, int16_t* out, int32_t count, int32_t peak,
                      int32_t* clipped, int32_t* clippedPeak) {
    return HWY_DYNAMIC_DISPATCH(vedron::OutputSettledImpl)(w, gain, noise, out, count, peak, clipped, clippedPeak);
}

int32_t OutputSettledScalar(const double* w, double gain, const double* noise, int16_t* out, int32_t count,
                            int32_t peak, int32_t* clipped, int32_t* clippedPeak) {
    for (int32_t i = 0; i < count; ++i) {
        const double x = w[i] * gain;
        int32_t g = RoundToInt32(x);
        const int32_t magnitude = g < 0 ? -g : g;
        if (magnitude > peak) peak = magnitude;
        if (noise != nullptr) g = RoundToInt32(x + noise[i]);
        // Holds at the 16-bit bounds: 40000 becomes 32767 and counts as held below.
        out[i] = static_cast<int16_t>(g > 32767 ? 32767 : g < -32768 ? -32768 : g);
        if (clipped != nullptr && out[i] != g) ++*clipped;
        if (clippedPeak != nullptr && out[i] != g) *clippedPeak = std::max(*clippedPeak, g < 0 ? -g : g);
    }
    return peak;
}
#endif  // HWY_ONCE
