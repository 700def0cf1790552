#include "Noise.h"

#include <bit>
#include <cfloat>
#include <cmath>

// Extended-precision intermediates (x87) would round differently.
static_assert(FLT_EVAL_METHOD == 0, "the noise needs plain double arithmetic");
static_assert(std::numeric_limits<double>::is_iec559, "the noise needs IEEE 754 doubles");

namespace {

constexpr uint64_t OneBits = 0x3FF0000000000000u;   // 1.0
constexpr uint64_t Mantissa = 0x000FFFFFFFFFFFFFu;  // 52 bits
constexpr double HalfPi = 1.57079632679489655800e+00;

// The log, sin and cos kernels follow fdlibm (e_log.c, k_sin.c, k_cos.c):
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this
//   software is freely granted, provided that this notice
//   is preserved.
// e_log.c.
constexpr double Ln2Hi = 6.93147180369123816490e-01;
constexpr double Ln2Lo = 1.90821492927058770002e-10;
constexpr double Lg1 = 6.666666666666735130e-01;
constexpr double Lg2 = 3.999999999940941908e-01;
constexpr double Lg3 = 2.857142874366239149e-01;
constexpr double Lg4 = 2.222219843214978396e-01;
constexpr double Lg5 = 1.818357216161805012e-01;
constexpr double Lg6 = 1.531383769920937332e-01;
constexpr double Lg7 = 1.479819860511658591e-01;

// k_sin.c and k_cos.c.
constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;

inline double LogInline(double x) noexcept {
    // x = 2^k * m with m in [sqrt(2)/2, sqrt(2)): the high word decides which
    // half (fdlibm's 0x95F64 test), then log(x) = k*ln2 + log(1+f), f = m - 1.
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint32_t hx = static_cast<uint32_t>(bits >> 32);
    const uint32_t mhi = hx & 0x000FFFFFu;
    const uint32_t i = (mhi + 0x95F64u) & 0x100000u;
    const int32_t k = static_cast<int32_t>(hx >> 20) - 1023 + static_cast<int32_t>(i >> 20);
    const uint64_t mbits = (static_cast<uint64_t>(mhi | (i ^ 0x3FF00000u)) << 32) | (bits & 0xFFFFFFFFu);
    const double f = std::bit_cast<double>(mbits) - 1.0;
    const double s = f / (2.0 + f);
    const double dk = static_cast<double>(k);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    return dk * Ln2Hi - ((hfsq - (s * (hfsq + r) + dk * Ln2Lo)) - f);
}

inline double SinInline(double x) noexcept {
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    return x + v * (S1 + z * r);
}

inline double CosInline(double x) noexcept {
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double v = 1.0 - hz;
    return v + (((1.0 - v) - hz) + (z * r));
}

// One pair from one generator output (see the header for the definition).
inline void Pair(uint64_t x, double sigma, double& a, double& b) noexcept {
    const double u = 2.0 - std::bit_cast<double>(OneBits | ((x >> 24) << 12));
    const double r = std::sqrt(-2.0 * LogInline(u)) * sigma;
    const double g = std::bit_cast<double>(OneBits | ((x & 0x3FFFFFu) << 30)) - 1.5;
    const double t = g * HalfPi;
    const double s = SinInline(t);
    const double c = CosInline(t);
    // Quadrant q: (cos, sin) of q*pi/2 + t is (c, s), (-s, c), (-c, -s), (s, -c).
    const uint64_t q = (x >> 22) & 3;
    const uint64_t swap = 0 - (q & 1);                    // all ones for q = 1, 3
    const uint64_t cosSign = ((q ^ (q >> 1)) & 1) << 63;  // q = 1, 2
    const uint64_t sinSign = (q >> 1) << 63;              // q = 2, 3
    const uint64_t sb = std::bit_cast<uint64_t>(s);
    const uint64_t cb = std::bit_cast<uint64_t>(c);
    const double cosA = std::bit_cast<double>(((sb & swap) | (cb & ~swap)) ^ cosSign);
    const double sinA = std::bit_cast<double>(((cb & swap) | (sb & ~swap)) ^ sinSign);
    a = r * cosA;
    b = r * sinA;
}

void PairsPortable(const uint64_t* x, size_t n, double sigma, double* a, double* b) noexcept {
    for (size_t i = 0; i < n; ++i) Pair(x[i], sigma, a[i], b[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop compiled for 256-bit vectors, chosen at run time. Every lane
// does the same IEEE operations in the same order (there is no fused
// multiply-add: -ffp-contract=off), so the values are those of the portable loop.
__attribute__((target("avx2"))) void PairsAvx2(const uint64_t* x, size_t n, double sigma, double* a,
                                               double* b) noexcept {
    for (size_t i = 0; i < n; ++i) Pair(x[i], sigma, a[i], b[i]);
}
// And for 512-bit vectors.
__attribute__((target("avx512f,avx512dq"))) void PairsAvx512(const uint64_t* x, size_t n, double sigma, double* a,
                                                             double* b) noexcept {
    for (size_t i = 0; i < n; ++i) Pair(x[i], sigma, a[i], b[i]);
}
bool Has(NoiseMath::TTransform t) noexcept {
    __builtin_cpu_init();  // may run before the library's own start-up code
    switch (t) {
        case NoiseMath::TTransform::Portable:
            return true;
        case NoiseMath::TTransform::Avx2:
            return __builtin_cpu_supports("avx2");
        case NoiseMath::TTransform::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    }
    return false;
}
#else
void PairsAvx2(const uint64_t* x, size_t n, double sigma, double* a, double* b) noexcept {
    PairsPortable(x, n, sigma, a, b);
}
void PairsAvx512(const uint64_t* x, size_t n, double sigma, double* a, double* b) noexcept {
    PairsPortable(x, n, sigma, a, b);
}
bool Has(NoiseMath::TTransform t) noexcept { return t == NoiseMath::TTransform::Portable; }
#endif

using TPairsFn = void (*)(const uint64_t*, size_t, double, double*, double*) noexcept;

TPairsFn PairsFor(NoiseMath::TTransform t) noexcept {
    switch (t) {
        case NoiseMath::TTransform::Avx2:
            return PairsAvx2;
        case NoiseMath::TTransform::Avx512:
            return PairsAvx512;
        default:
            return PairsPortable;
    }
}

TPairsFn WidestPairs() noexcept {
    static const TPairsFn widest = PairsFor(Has(NoiseMath::TTransform::Avx512) ? NoiseMath::TTransform::Avx512
                                            : Has(NoiseMath::TTransform::Avx2) ? NoiseMath::TTransform::Avx2
                                                                               : NoiseMath::TTransform::Portable);
    return widest;
}

}  // namespace

namespace NoiseMath {
bool Available(TTransform t) noexcept { return Has(t); }
void Pairs(TTransform t, const uint64_t* x, size_t n, double sigma, double* a, double* b) noexcept {
    PairsFor(t)(x, n, sigma, a, b);
}
double Log(double x) noexcept { return LogInline(x); }
double SinKernel(double t) noexcept { return SinInline(t); }
double CosKernel(double t) noexcept { return CosInline(t); }
}  // namespace NoiseMath

TXoshiro256StarStar::TXoshiro256StarStar(uint64_t seed) noexcept {
    TSplitMix64 sm(seed);
    for (uint64_t& s : FS) s = sm.Next();
}

TGaussianNoise::TGaussianNoise(uint64_t seed, double sigma) noexcept : FRng(seed), FSigma(sigma) {}

void TGaussianNoise::Reset(uint64_t seed) noexcept {
    FRng = TXoshiro256StarStar(seed);
    FHasSpare = false;
    FSpare = 0;
}

template <bool Accumulate>
void TGaussianNoise::Run(double* out, size_t count) noexcept {
    const auto put = [](double& dst, double v) {
        if constexpr (Accumulate)
            dst += v;
        else
            dst = v;
    };
    if (count == 0) return;
    if (FHasSpare) {
        put(*out++, FSpare);
        --count;
        FHasSpare = false;
    }
    // The generator runs ahead into a small block so that the transform runs
    // over plain arrays, where the compiler can use vector instructions.
    constexpr size_t Block = 128;  // pairs
    uint64_t x[Block];
    double a[Block];
    double b[Block];
    const double sigma = FSigma;
    const TPairsFn pairsFn = WidestPairs();
    while (count >= 2) {
        const size_t pairs = count / 2 < Block ? count / 2 : Block;
        for (size_t i = 0; i < pairs; ++i) x[i] = FRng.Next();
        pairsFn(x, pairs, sigma, a, b);
        for (size_t i = 0; i < pairs; ++i) {
            put(out[2 * i], a[i]);
            put(out[2 * i + 1], b[i]);
        }
        out += 2 * pairs;
        count -= 2 * pairs;
    }
    if (count == 1) {
        double first, second;
        Pair(FRng.Next(), sigma, first, second);
        put(*out, first);
        FSpare = second;
        FHasSpare = true;
    }
}

void TGaussianNoise::Fill(std::span<double> out) noexcept { Run<false>(out.data(), out.size()); }

void TGaussianNoise::Add(std::span<double> out) noexcept { Run<true>(out.data(), out.size()); }
