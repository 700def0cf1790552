#include "Fft.h"

#include <algorithm>
#include <utility>

#include "ChannelMath.h"

namespace {

// One Stockham stage: m butterflies of stride s (m s = n/2). For p < m, q < s:
//   a = x[q + s p], b = x[q + s (p + m)], w = W^(p s)
//   y[q + 2 s p] = a + b,  y[q + s (2p + 1)] = (a - b) w
// The loops run the longer way innermost; each element's operations are the
// same whichever way, so the values are too.
#define VEDRON_FFT_STAGE_BODY                                                      \
    if (s >= m) {                                                                  \
        for (int32_t p = 0; p < m; ++p) {                                          \
            const double wr = cosTable[p * s], wi = sinTable[p * s];               \
            const double* ar = xr + s * p;                                         \
            const double* ai = xi + s * p;                                         \
            const double* br = xr + s * (p + m);                                   \
            const double* bi = xi + s * (p + m);                                   \
            double* sr = yr + 2 * s * p;                                           \
            double* si = yi + 2 * s * p;                                           \
            double* dr = sr + s;                                                   \
            double* di = si + s;                                                   \
            for (int32_t q = 0; q < s; ++q) {                                      \
                const double er = ar[q] - br[q], ei = ai[q] - bi[q];               \
                sr[q] = ar[q] + br[q];                                             \
                si[q] = ai[q] + bi[q];                                             \
                dr[q] = er * wr - ei * wi;                                         \
                di[q] = er * wi + ei * wr;                                         \
            }                                                                      \
        }                                                                          \
    } else {                                                                       \
        for (int32_t q = 0; q < s; ++q) {                                          \
            for (int32_t p = 0; p < m; ++p) {                                      \
                const double wr = cosTable[p * s], wi = sinTable[p * s];           \
                const double a_r = xr[q + s * p], a_i = xi[q + s * p];             \
                const double b_r = xr[q + s * (p + m)], b_i = xi[q + s * (p + m)]; \
                const double er = a_r - b_r, ei = a_i - b_i;                       \
                yr[q + 2 * s * p] = a_r + b_r;                                     \
                yi[q + 2 * s * p] = a_i + b_i;                                     \
                yr[q + s * (2 * p + 1)] = er * wr - ei * wi;                       \
                yi[q + s * (2 * p + 1)] = er * wi + ei * wr;                       \
            }                                                                      \
        }                                                                          \
    }

// One radix-4 Stockham stage: m butterflies of stride s (4 m s = n). For p < m, q < s,
// with a_k = x[q + s (p + k m)] and w = W^(p s):
//   b0 = a0 + a2, b1 = a0 - a2, b2 = a1 + a3, b3 = -i (a1 - a3)
//   y[q + s 4p] = b0 + b2,          y[q + s (4p + 1)] = (b1 + b3) w
//   y[q + s (4p + 2)] = (b0 - b2) w^2,  y[q + s (4p + 3)] = (b1 - b3) w^3
#define VEDRON_FFT_RADIX4_BUTTERFLY(IA, IB, IC, ID, OA, OB, OC, OD, T)                   \
    {                                                                                    \
        const double a0r = xr[IA], a0i = xi[IA], a1r = xr[IB], a1i = xi[IB];             \
        const double a2r = xr[IC], a2i = xi[IC], a3r = xr[ID], a3i = xi[ID];             \
        const double b0r = a0r + a2r, b0i = a0i + a2i, b1r = a0r - a2r, b1i = a0i - a2i; \
        const double b2r = a1r + a3r, b2i = a1i + a3i, b3r = a1i - a3i, b3i = a3r - a1r; \
        const double c1r = b1r + b3r, c1i = b1i + b3i, c2r = b0r - b2r, c2i = b0i - b2i; \
        const double c3r = b1r - b3r, c3i = b1i - b3i;                                   \
        yr[OA] = b0r + b2r;                                                              \
        yi[OA] = b0i + b2i;                                                              \
        yr[OB] = c1r * cosTable[T] - c1i * sinTable[T];                                  \
        yi[OB] = c1r * sinTable[T] + c1i * cosTable[T];                                  \
        yr[OC] = c2r * cosTable[2 * (T)] - c2i * sinTable[2 * (T)];                      \
        yi[OC] = c2r * sinTable[2 * (T)] + c2i * cosTable[2 * (T)];                      \
        yr[OD] = c3r * cosTable[3 * (T)] - c3i * sinTable[3 * (T)];                      \
        yi[OD] = c3r * sinTable[3 * (T)] + c3i * cosTable[3 * (T)];                      \
    }
#define VEDRON_FFT_RADIX4_BODY                                                                                    \
    if (s >= m) {                                                                                                 \
        for (int32_t p = 0; p < m; ++p)                                                                           \
            for (int32_t q = 0; q < s; ++q)                                                                       \
                VEDRON_FFT_RADIX4_BUTTERFLY(q + s * p, q + s * (p + m), q + s * (p + 2 * m), q + s * (p + 3 * m), \
                                            q + s * 4 * p, q + s * (4 * p + 1), q + s * (4 * p + 2),              \
                                            q + s * (4 * p + 3), p * s)                                           \
    } else {                                                                                                      \
        for (int32_t q = 0; q < s; ++q)                                                                           \
            for (int32_t p = 0; p < m; ++p)                                                                       \
                VEDRON_FFT_RADIX4_BUTTERFLY(q + s * p, q + s * (p + m), q + s * (p + 2 * m), q + s * (p + 3 * m), \
                                            q + s * 4 * p, q + s * (4 * p + 1), q + s * (4 * p + 2),              \
                                            q + s * (4 * p + 3), p * s)                                           \
    }

void Radix4Portable(const double* xr, const double* xi, double* yr, double* yi, const double* cosTable,
                    const double* sinTable, int32_t m, int32_t s) noexcept {
    VEDRON_FFT_RADIX4_BODY
}

void StagePortable(const double* xr, const double* xi, double* yr, double* yi, const double* cosTable,
                   const double* sinTable, int32_t m, int32_t s) noexcept {
    VEDRON_FFT_STAGE_BODY
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void StageAvx2(const double* xr, const double* xi, double* yr, double* yi,
                                               const double* cosTable, const double* sinTable, int32_t m,
                                               int32_t s) noexcept {
    VEDRON_FFT_STAGE_BODY
}
__attribute__((target("avx2"))) void Radix4Avx2(const double* xr, const double* xi, double* yr, double* yi,
                                                const double* cosTable, const double* sinTable, int32_t m,
                                                int32_t s) noexcept {
    VEDRON_FFT_RADIX4_BODY
}
__attribute__((target("avx512f,avx512dq"))) void Radix4Avx512(const double* xr, const double* xi, double* yr,
                                                              double* yi, const double* cosTable,
                                                              const double* sinTable, int32_t m, int32_t s) noexcept {
    VEDRON_FFT_RADIX4_BODY
}
__attribute__((target("avx512f,avx512dq"))) void StageAvx512(const double* xr, const double* xi, double* yr, double* yi,
                                                             const double* cosTable, const double* sinTable, int32_t m,
                                                             int32_t s) noexcept {
    VEDRON_FFT_STAGE_BODY
}
bool Has(TFft::TKernel k) noexcept {
    __builtin_cpu_init();
    switch (k) {
        case TFft::TKernel::Portable:
            return true;
        case TFft::TKernel::Avx2:
            return __builtin_cpu_supports("avx2");
        case TFft::TKernel::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    }
    return false;
}
#else
void StageAvx2(const double* xr, const double* xi, double* yr, double* yi, const double* c, const double* s, int32_t m,
               int32_t st) noexcept {
    StagePortable(xr, xi, yr, yi, c, s, m, st);
}
void StageAvx512(const double* xr, const double* xi, double* yr, double* yi, const double* c, const double* s,
                 int32_t m, int32_t st) noexcept {
    StagePortable(xr, xi, yr, yi, c, s, m, st);
}
void Radix4Avx2(const double* xr, const double* xi, double* yr, double* yi, const double* c, const double* s, int32_t m,
                int32_t st) noexcept {
    Radix4Portable(xr, xi, yr, yi, c, s, m, st);
}
void Radix4Avx512(const double* xr, const double* xi, double* yr, double* yi, const double* c, const double* s,
                  int32_t m, int32_t st) noexcept {
    Radix4Portable(xr, xi, yr, yi, c, s, m, st);
}
bool Has(TFft::TKernel k) noexcept { return k == TFft::TKernel::Portable; }
#endif
#undef VEDRON_FFT_STAGE_BODY
#undef VEDRON_FFT_RADIX4_BODY
#undef VEDRON_FFT_RADIX4_BUTTERFLY

}  // namespace

bool TFft::Available(TKernel k) noexcept { return Has(k); }

TFft::TFft(int32_t log2n)
    : FSize(1 << log2n), FLog2(log2n), FWorkRe(static_cast<size_t>(FSize)), FWorkIm(static_cast<size_t>(FSize)) {
    FCos.resize(static_cast<size_t>(FSize));
    FSin.resize(static_cast<size_t>(FSize));
    for (int32_t j = 0; j < FSize; ++j) {
        // -j/n of a turn, exactly: the phase word (2^64 - j 2^(64 - log2n)).
        const uint64_t phase = (uint64_t{0} - static_cast<uint64_t>(j)) << (64 - log2n);
        ChannelMath::SinCos(phase, FSin[static_cast<size_t>(j)], FCos[static_cast<size_t>(j)]);
    }
    SetKernel(Has(TKernel::Avx512) ? TKernel::Avx512 : Has(TKernel::Avx2) ? TKernel::Avx2 : TKernel::Portable);
}

void TFft::SetKernel(TKernel k) noexcept {
    FStage = k == TKernel::Avx512 && Has(k) ? StageAvx512 : k == TKernel::Avx2 && Has(k) ? StageAvx2 : StagePortable;
    FRadix4 = k == TKernel::Avx512 && Has(k) ? Radix4Avx512
              : k == TKernel::Avx2 && Has(k) ? Radix4Avx2
                                             : Radix4Portable;
}

void TFft::Forward(double* re, double* im) noexcept {
    double* xr = re;
    double* xi = im;
    double* yr = FWorkRe.data();
    double* yi = FWorkIm.data();
    // Radix-4 stages (half the passes over the data of radix 2), and one
    // radix-2 stage first when the length is an odd power of two.
    int32_t s = 1;
    int32_t left = FSize;  // n / s
    if (FLog2 % 2 == 1) {
        FStage(xr, xi, yr, yi, FCos.data(), FSin.data(), left / 2, s);
        std::swap(xr, yr);
        std::swap(xi, yi);
        s *= 2;
        left /= 2;
    }
    for (; left >= 4; s *= 4, left /= 4) {
        FRadix4(xr, xi, yr, yi, FCos.data(), FSin.data(), left / 4, s);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (xr != re) {
        std::copy(xr, xr + FSize, re);
        std::copy(xi, xi + FSize, im);
    }
}
