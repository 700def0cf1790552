#pragma once
// White Gaussian noise that is the same, bit for bit, on every machine and
// compiler for a given 64-bit seed.
//
// Why written out here: the standard library's distributions (normal_distribution
// and even uniform_real_distribution) are free to differ between libraries, and
// libm's log, sin and cos may differ in the last bit between libraries and
// versions, which would change a rounded sample now and then. So the uniform
// bits come from a named generator (xoshiro256**, seeded through SplitMix64,
// both by Blackman and Vigna) and the Gaussian transform (Box-Muller) uses only
// operations that IEEE 754 defines exactly (+ - * / sqrt, and bit moves), with
// fixed-order polynomials for log, sin and cos (the published fdlibm kernels).
// This relies on double arithmetic without extended precision and without fused
// multiply-add (-ffp-contract=off), which the build enforces.
//
// The stream: each pair of outputs uses one 64-bit generator output x, its
// top 40 bits for the radius and its low 24 bits for the angle:
//   u  = 2 - (1 + (x >> 24) * 2^-40)             in [2^-40, 1]
//   r  = sqrt(-2 * log(u)) * sigma
//   q  = (x >> 22) mod 4 (quadrant), g = (x mod 2^22) * 2^-22 - 0.5   in [-1/2, 1/2)
//   t  = g * (pi/2)                               in [-pi/4, pi/4)
//   angle = q * pi/2 + t, uniform over the circle in 2^24 steps
//   out = r * cos(angle), r * sin(angle)
// One output per pair rather than two halves the generator's share of the
// time. The price: no value exceeds 7.45 sigma (a Gaussian does with
// probability 1e-13, once in some 7 years at 48000 samples per second), and
// the angle step (2^-24 turn) moves even the largest value at sigma 10000 by
// less than 0.04, far below the rounding to whole sample values.
// cos and sin of the angle are the kernels at t with signs and order taken
// from q, so they are exact rotations of the kernel values. The values do not
// depend on how the output is split between calls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// SplitMix64: the seeding generator for xoshiro, 64 bits of state.
class TSplitMix64 {
public:
    explicit TSplitMix64(uint64_t seed) noexcept : FState(seed) {}
    uint64_t Next() noexcept {
        uint64_t z = (FState += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

private:
    uint64_t FState;
};

// xoshiro256**: 256 bits of state, period 2^256 - 1.
class TXoshiro256StarStar {
public:
    // The state from four outputs of SplitMix64 started at seed.
    explicit TXoshiro256StarStar(uint64_t seed) noexcept;
    // The state as given (not all zero).
    explicit TXoshiro256StarStar(const std::array<uint64_t, 4>& state) noexcept : FS(state) {}

    uint64_t Next() noexcept {
        const uint64_t result = Rotl(FS[1] * 5, 7) * 9;
        const uint64_t t = FS[1] << 17;
        FS[2] ^= FS[0];
        FS[3] ^= FS[1];
        FS[1] ^= FS[2];
        FS[0] ^= FS[3];
        FS[2] ^= t;
        FS[3] = Rotl(FS[3], 45);
        return result;
    }

private:
    static uint64_t Rotl(uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
    std::array<uint64_t, 4> FS;
};

class TGaussianNoise {
public:
    // sigma: standard deviation in output units (sample values), >= 0.
    TGaussianNoise(uint64_t seed, double sigma) noexcept;

    // Writes out.size() values of N(0, sigma^2). Allocates nothing.
    void Fill(std::span<double> out) noexcept;
    // Adds out.size() values of N(0, sigma^2) to out, the same values Fill would write.
    void Add(std::span<double> out) noexcept;

    // Back to the first value for this seed.
    void Reset(uint64_t seed) noexcept;
    double Sigma() const noexcept { return FSigma; }
    // A new level for the values from here on, the stream going on (the
    // second value of a pair already made keeps the old level).
    void SetSigma(double sigma) noexcept { FSigma = sigma; }

private:
    template <bool Accumulate>
    void Run(double* out, size_t count) noexcept;

    TXoshiro256StarStar FRng;
    double FSigma;
    double FSpare = 0;  // the second value of a pair that a fill did not take
    bool FHasSpare = false;
};

// The kernels, fixed in their order of operations (declared for their tests).
namespace NoiseMath {
// Natural logarithm of a positive normal double (fdlibm's e_log reduction and
// polynomial, one branch-free path).
double Log(double x) noexcept;
// sin and cos of t for |t| <= pi/4 (fdlibm's __kernel_sin and __kernel_cos).
double SinKernel(double t) noexcept;
double CosKernel(double t) noexcept;
// The transform of n generator outputs into n pairs, compiled for the baseline
// processor and, on x86-64, again for 256-bit (AVX2) and 512-bit (AVX-512)
// vectors; Fill uses the widest the processor has. All give the same values.
enum class TTransform { Portable, Avx2, Avx512 };
bool Available(TTransform t) noexcept;
void Pairs(TTransform t, const uint64_t* x, size_t n, double sigma, double* a, double* b) noexcept;
}  // namespace NoiseMath
