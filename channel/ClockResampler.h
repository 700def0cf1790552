#pragma once
// The transmitter's sample clock off by a few parts per million: the signal
// resampled so that a tone of f comes out at f (1 + ppm 1e-6) (positive: the
// transmitter's clock runs fast, its samples are played too quickly).
//
// Output k is the input at the position k (1 + ppm 1e-6), kept as a whole
// sample index and a 64-bit fraction, so the positions are exact over any
// length. The value there: a Kaiser-windowed sinc (64 taps, cut-off at half
// the rate, beta 8.6), taken from a table of 512 phases with the
// coefficients interpolated linearly between neighbouring phases. Passband
// flat within 0.001 dB to 0.45 of the rate, images and aliases below -80 dB
// (the measured figures are in the tests). Every output's sum is added in
// one fixed order.
#include <cstddef>
#include <cstdint>
#include <vector>

class TClockResampler {
public:
    static constexpr int32_t Taps = 64;
    static constexpr int32_t PhaseBits = 9;  // 512 phases
    static constexpr double Beta = 8.6;

    // ppm in [-1000, 1000]; maxIn: the most input samples one call takes.
    TClockResampler(double ppm, size_t maxIn);

    // The most outputs a call with n inputs can give.
    size_t MaxOutput(size_t n) const noexcept { return n + n / 512 + 2; }

    // Takes n inputs, writes the outputs they complete (at most maxOut; the
    // inputs of the others are kept for the next call), returns their number.
    size_t Process(const double* in, size_t n, double* out, size_t maxOut = SIZE_MAX) noexcept;

    // Pull mode, for a stream whose blocks keep their length while the clock
    // moves (the generator's buffers): the inputs the next call must give so
    // that exactly `outputs` more outputs are complete. Process(in, that
    // many, out, outputs) then writes exactly `outputs`. At most
    // MaxInput(outputs), so that maxIn = MaxInput(block) suffices.
    size_t InputsFor(size_t outputs) const noexcept;
    // (The first call takes the filter's half length more: output 0 is at input 0.)
    static constexpr size_t MaxInput(size_t outputs) noexcept { return outputs + outputs / 512 + 2 + Taps / 2; }

    // Back to the state of construction (silence before the first input),
    // without allocating.
    void Reset() noexcept;

    // Outputs lag their input position by this many input samples (the
    // filter's half length).
    static constexpr int32_t Lag() noexcept { return Taps / 2; }

    // The reference: output at input position index + frac / 2^64 from a
    // whole signal x (zero outside), by the same table and the same order.
    double At(const double* x, int64_t size, int64_t index, uint64_t frac) const noexcept;

private:
    void Coefficients(uint64_t frac, double* c) const noexcept;

    int64_t FStep;                // (ppm 1e-6) 2^64, the fraction's step beside the whole sample
    int64_t FIndex = 0;           // the next output's whole input position
    uint64_t FFrac = 0;           // and its fraction
    int64_t FBase = 0;            // input index of FBuffer[0]
    size_t FFill = 0;             // samples in FBuffer
    std::vector<double> FBuffer;  // input from FBase on
    std::vector<double> FTable;   // (2^PhaseBits + 1) rows of Taps
};
