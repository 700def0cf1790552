// Google Highway compiles the kernel below once per instruction set (the
// x86-64 baseline, SSSE3, SSE4, AVX2, AVX-512 on x86-64; NEON on ARM64) and
// picks the widest the processor has when it is first called.
#include "StrictDot.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "StrictDot.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vedron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// U output vectors accumulate across the taps at once: one broadcast of each
// coefficient serves them all, and U independent sums hide the latency of the
// additions. Six vectors of eight (AVX-512) is the fastest shape of the
// machine's strict-order limit measured on an AMD EPYC (Zen 5): with eight,
// the loads of the inputs and coefficients crowd the load ports; narrower
// vectors keep eight. Where the taps read inputs one apart after the first
// (the band-pass filter: tap i >= 1 reads i - N; the Hilbert transformer:
// tap i reads -i), the reads step a pointer instead of loading each offset.

// One tap's terms of U vectors of outputs whose inputs start at p.
// Mul then Add (never MulAdd): a fused multiply-add would round once, not twice.
template <int U, class D, class V>
HWY_INLINE void Term(D d, const double* p, V c, int32_t L, V& a0, V& a1, V& a2, V& a3, V& a4, V& a5, V& a6, V& a7) {
    a0 = hn::Add(hn::Mul(hn::LoadU(d, p), c), a0);
    a1 = hn::Add(hn::Mul(hn::LoadU(d, p + L), c), a1);
    a2 = hn::Add(hn::Mul(hn::LoadU(d, p + 2 * L), c), a2);
    a3 = hn::Add(hn::Mul(hn::LoadU(d, p + 3 * L), c), a3);
    if constexpr (U >= 6) {
        a4 = hn::Add(hn::Mul(hn::LoadU(d, p + 4 * L), c), a4);
        a5 = hn::Add(hn::Mul(hn::LoadU(d, p + 5 * L), c), a5);
    }
    if constexpr (U == 8) {
        a6 = hn::Add(hn::Mul(hn::LoadU(d, p + 6 * L), c), a6);
        a7 = hn::Add(hn::Mul(hn::LoadU(d, p + 7 * L), c), a7);
    }
}

// Outputs from n on in blocks of U vectors; returns where the blocks stop.
template <int U, class D>
HWY_INLINE int32_t DotBlocks(D d, const double* x, const int32_t* offsets, const double* coef, int32_t taps,
                             double* out, int32_t n, int32_t count, int32_t step) {
    const int32_t L = static_cast<int32_t>(hn::Lanes(d));
    for (; n + U * L <= count; n += U * L) {
        auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);
        auto a4 = hn::Zero(d), a5 = hn::Zero(d), a6 = hn::Zero(d), a7 = hn::Zero(d);
        if (step != 0 && taps > 1) {
            Term<U>(d, x + n + offsets[0], hn::Set(d, coef[0]), L, a0, a1, a2, a3, a4, a5, a6, a7);
            const double* p = x + n + offsets[1];
            for (int32_t i = 1; i < taps; ++i, p += step)
                Term<U>(d, p, hn::Set(d, coef[i]), L, a0, a1, a2, a3, a4, a5, a6, a7);
        } else {
            for (int32_t i = 0; i < taps; ++i)
                Term<U>(d, x + n + offsets[i], hn::Set(d, coef[i]), L, a0, a1, a2, a3, a4, a5, a6, a7);
        }
        hn::StoreU(a0, d, out + n);
        hn::StoreU(a1, d, out + n + L);
        hn::StoreU(a2, d, out + n + 2 * L);
        hn::StoreU(a3, d, out + n + 3 * L);
        if constexpr (U >= 6) {
            hn::StoreU(a4, d, out + n + 4 * L);
            hn::StoreU(a5, d, out + n + 5 * L);
        }
        if constexpr (U == 8) {
            hn::StoreU(a6, d, out + n + 6 * L);
            hn::StoreU(a7, d, out + n + 7 * L);
        }
    }
    return n;
}

void StrictDotImpl(const double* x, const int32_t* offsets, const double* coef, int32_t taps, double* out,
                   int32_t count) {
    const hn::ScalableTag<double> d;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d));
    // 1 or -1 when the offsets after the first go up or down by one; else 0.
    int32_t step = 0;
    if (taps > 2 && (offsets[2] - offsets[1] == 1 || offsets[2] - offsets[1] == -1)) {
        step = offsets[2] - offsets[1];
        for (int32_t i = 2; i < taps && step != 0; ++i)
            if (offsets[i] - offsets[i - 1] != step) step = 0;
    }
    int32_t n = HWY_LANES(double) == 8 ? DotBlocks<6>(d, x, offsets, coef, taps, out, 0, count, step)
                                       : DotBlocks<8>(d, x, offsets, coef, taps, out, 0, count, step);
    // What is left (a 2048-sample block leaves 32 after blocks of 48) four
    // vectors at a time rather than one: a lone sum waits on each addition.
    n = DotBlocks<4>(d, x, offsets, coef, taps, out, n, count, step);
    for (; n + L <= count; n += L) {
        auto a = hn::Zero(d);
        for (int32_t i = 0; i < taps; ++i)
            a = hn::Add(hn::Mul(hn::LoadU(d, x + n + offsets[i]), hn::Set(d, coef[i])), a);
        hn::StoreU(a, d, out + n);
    }
    for (; n < count; ++n) {
        double s = 0.0;
        for (int32_t i = 0; i < taps; ++i) s = x[n + offsets[i]] * coef[i] + s;
        out[n] = s;
    }
}

int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vedron
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cctype>

namespace vedron {
HWY_EXPORT(StrictDotImpl);
HWY_EXPORT(TargetImpl);
}  // namespace vedron

void StrictDot(const double* x, const int32_t* offsets, const double* coef, int32_t taps, double* out, int32_t count) {
    HWY_DYNAMIC_DISPATCH(vedron::StrictDotImpl)(x, offsets, coef, taps, out, count);
}

void StrictDotScalar(const double* x, const int32_t* offsets, const double* coef, int32_t taps, double* out,
                     int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
        double s = 0.0;
        for (int32_t i = 0; i < taps; ++i) {
            const double p = x[n + offsets[i]] * coef[i];
            s = p + s;
        }
        out[n] = s;
    }
}

std::string SimdTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(vedron::TargetImpl)()); }

namespace {
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// The targets compiled into this build that the processor can run.
int64_t RunnableTargets() { return hwy::SupportedTargets() & HWY_TARGETS; }
}  // namespace

bool CapSimdTarget(const std::string& name) {
    const int64_t runnable = RunnableTargets();
    for (int64_t t = runnable; t != 0; t &= t - 1) {
        const int64_t target = t & -t;  // lower bits are the wider sets
        if (Lower(hwy::TargetName(target)) != Lower(name)) continue;
        // Keep this target and every narrower one (higher bits).
        hwy::SetSupportedTargetsForTest(runnable & ~(target - 1));
        return true;
    }
    return false;
}

void UncapSimdTarget() { hwy::SetSupportedTargetsForTest(0); }

std::string SimdTargetsAvailable() {
    std::string names;
    for (int64_t t = RunnableTargets(); t != 0; t &= t - 1) {
        if (!names.empty()) names += ' ';
        names += hwy::TargetName(t & -t);
    }
    return names;
}
#endif  // HWY_ONCE
