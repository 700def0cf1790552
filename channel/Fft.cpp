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
bool Has(TFft::TKernel k) noexcept { return k == TFft::TKernel::Portable; }
#endif
#undef VEDRON_FFT_STAGE_BODY

}  // namespace

bool TFft::Available(TKernel k) noexcept { return Has(k); }

TFft::TFft(int32_t log2n)
    : FSize(1 << log2n), FWorkRe(static_cast<size_t>(FSize)), FWorkIm(static_cast<size_t>(FSize)) {
    const int32_t half = FSize / 2;
    FCos.resize(static_cast<size_t>(half));
    FSin.resize(static_cast<size_t>(half));
    for (int32_t j = 0; j < half; ++j) {
        // -j/n of a turn, exactly: the phase word (2^64 - j 2^(64 - log2n)).
        const uint64_t phase = (uint64_t{0} - static_cast<uint64_t>(j)) << (64 - log2n);
        ChannelMath::SinCos(phase, FSin[static_cast<size_t>(j)], FCos[static_cast<size_t>(j)]);
    }
    SetKernel(Has(TKernel::Avx512) ? TKernel::Avx512 : Has(TKernel::Avx2) ? TKernel::Avx2 : TKernel::Portable);
}

void TFft::SetKernel(TKernel k) noexcept {
    FStage = k == TKernel::Avx512 && Has(k) ? StageAvx512 : k == TKernel::Avx2 && Has(k) ? StageAvx2 : StagePortable;
}

void TFft::Forward(double* re, double* im) noexcept {
    double* xr = re;
    double* xi = im;
    double* yr = FWorkRe.data();
    double* yi = FWorkIm.data();
    int32_t m = FSize / 2;
    for (int32_t s = 1; m >= 1; s *= 2, m /= 2) {
        FStage(xr, xi, yr, yi, FCos.data(), FSin.data(), m, s);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (xr != re) {
        std::copy(xr, xr + FSize, re);
        std::copy(xi, xi + FSize, im);
    }
}
