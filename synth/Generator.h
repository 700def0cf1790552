#pragma once
// The generator: keying pattern, carrier oscillator with keying, and the
// output chain that turns them into finished 16-bit buffers. It is given its
// parameters as one value (TGenParams) and reports what each fill did
// (TFillResult); it knows nothing of who shows or plays the samples.
//
// A fill is a short series of passes over the buffer, each over a block of
// samples: keying symbols, oscillator and switching (sequential, integer),
// Hilbert transformer (the chosen branch), invert, band-pass filter, then
// gain, rounding, fade, saturation and peak. The per-sample steps
// (OscillatorStep, KeyingStep, THilbert::Process, TFIRFilter::Filter) stay
// as the reference the block passes are tested against.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BitKeying.h"
#include "FIRFilter.h"
#include "GenParams.h"
#include "Hilbert.h"
#include "IntConv.h"
#include "Noise.h"

inline constexpr int32_t SampleRate = 48000;     // samples per second
inline constexpr int32_t BufferSamples = 12000;  // samples per buffer (250 ms)
inline constexpr int32_t SineTableSize = 32768;  // entries
inline constexpr int32_t MaxRunLength = 5000;    // samples per run

// What one fill did; the window turns it into the LED position, the scope's
// caption and picture.
struct TFillResult {
    int32_t Peak = 0;      // largest |sample| before silence, fade and saturation
    double Gain = 0;       // the gain the buffer was scaled with
    bool Settled = false;  // past the silent and the faded buffer of a restart: the LED shows Peak
};

// The generator's running state, readable for display and tests.
struct TGeneratorState {
    // Oscillator and keying.
    uint32_t FPhase = 0;  // 0 .. 2^30 - 1; one cycle is 2^30
    bool FInverted = false;
    uint8_t FSwitchState = 0;  // 0..4, synchronised switching
    char FPrevSymbol = 0;      // '0', '1' or 0 for none
    int32_t FPrevSample = 0;
    // Keying pattern.
    std::string FPattern;  // one '0'/'1' per sample of one period
    int32_t FPatternLen = 0;
    int32_t FPatternPos = 0;  // 1-based position read last; 0 before the first
    bool FRunLevel = false;
    // Output chain.
    double FGain = 0;
    double FPeakRatio = 0;
    int32_t FPeak = 0;
    int32_t FBufferCount = 0;  // 0..2 buffers since the last restart
};

class TGenerator {
public:
    TGenerator();

    // --- parameters ---
    // Takes the value, limited to its ranges. A new carrier or band only
    // reaches the band-pass filter through DesignFilter.
    void SetParameters(const TGenParams& params) noexcept { FParams = params.Limited(); }
    const TGenParams& Parameters() const noexcept { return FParams; }

    // --- sine table and oscillator ---
    // round(sin(2 pi i / 32768) * 32767), built once per process.
    static const std::array<int16_t, SineTableSize>& SineTable();
    // round(carrier * 2^30 / 48000): phase units per sample.
    static uint32_t PhaseIncrement(double carrier);

    // One sample of the carrier: the table entry at the phase, then the phase advances by inc.
    int32_t OscillatorStep(uint32_t inc) noexcept;
    // One sample of keying: reads the next pattern symbol and returns e or
    // -e, switching at once or, when synchronised, at the next zero
    // crossing. The one-argument form decides the mode from the carrier.
    int32_t KeyingStep(int32_t e, bool synchronised) noexcept;
    int32_t KeyingStep(int32_t e) noexcept { return KeyingStep(e, SynchronisedSwitching()); }
    // True when bits 1 and 3 of the carrier in whole hertz are both 0.
    bool SynchronisedSwitching() const noexcept;

    // --- keying pattern ---
    // Appends the runs of one pattern line to the pattern and sets its length.
    // Throws EConvertError on a token that is not a whole number; the pattern
    // then holds the runs before it and its length keeps its previous value.
    void CompilePattern(std::string_view line);
    // The selection handler's generator steps: read position 0, empty
    // pattern, run level true, compile. Returns true when the pattern's first
    // and last characters differ (the active line is then shown as clInfoBk).
    bool RestartPattern(std::string_view line);
    // Throws the EConvertError that compiling the line would throw; changes nothing.
    static void CheckPatternLine(std::string_view line);

    // --- test signals ---
    // Keying from a bit stream instead of the pattern (null: the pattern).
    // The stream starts again wherever the pattern would (RestartPattern).
    void SetBitKeying(std::unique_ptr<TBitKeying> bits);
    bool HasBitKeying() const noexcept { return FBits != nullptr; }
    // White Gaussian noise of standard deviation sigma (sample units) added
    // after the gain, before rounding and saturation (0: none). Each Start
    // begins the noise again from its seed, so a render is repeatable.
    void SetNoise(double sigma, uint64_t seed);
    bool HasNoise() const noexcept { return FNoise != nullptr; }
    // A new standard deviation for the noise that plays, its stream going on
    // (the window after a change of the signal's level); nothing without noise.
    void SetNoiseSigma(double sigma) noexcept {
        if (FNoise) FNoise->SetSigma(sigma);
    }

    // --- start, restart, filter ---
    // The generator's part of a press of Start: phase, gain, peak ratio,
    // buffer count, switching state and run level reset.
    void ResetForStart();
    // After a parameter change: the next buffer is silent, the one after it fades in.
    void RestartGain() noexcept { FState.FBufferCount = 0; }
    // Destroys the band-pass filter, then designs a new one from the parameters.
    void DesignFilter();
    void DestroyFilter() { FFilter.reset(); }
    bool HasFilter() const noexcept { return FFilter != nullptr; }
    const TFIRFilter* Filter() const noexcept { return FFilter.get(); }

    // --- output chain ---
    // Writes buffer[start .. start+count-1].
    TFillResult FillBuffer(int16_t* buffer, int32_t start, int32_t count);
    // The gain with two decimals and the given decimal separator.
    static std::string FormatGain(double gain, char decimalSeparator);

    const TGeneratorState& State() const noexcept { return FState; }

private:
    friend struct TGeneratorTestAccess;
    friend class TRenderAhead;
    // A fill's first and last steps: the gain from the last peak, then the
    // peak ratio and the buffer count.
    void BeginFill() noexcept;
    TFillResult EndFill() noexcept;
    // Keyed carrier samples (oscillator and keying), count of them.
    void KeyingPass(double* out, int32_t count) noexcept;
    // A whole fill's output stage over shaped samples w.
    TFillResult OutputPass(const double* w, int16_t* out, int32_t count) noexcept;
    void AppendRun(std::string_view token);
    // The passes of a fill over one block of at most BlockSamples.
    void PatternSymbols(char* symbols, int32_t count) noexcept;
    void OscillatorBlock(uint32_t inc, double* out, int32_t count) noexcept;
    void KeyedBlock(uint32_t inc, bool synchronised, const char* symbols, double* out, int32_t count) noexcept;
    void OutputBlock(const double* w, int16_t* out, int32_t count, double& fade) noexcept;

    static constexpr int32_t BlockSamples = 2048;

    TGenParams FParams;
    TGeneratorState FState;
    std::unique_ptr<TFIRFilter> FFilter;
    THilbert FHilbert;
    // Work space of the block passes, allocated once.
    std::vector<double> FWork;
    std::vector<char> FSymbols;
    std::vector<double> FNoiseWork;
    std::unique_ptr<TBitKeying> FBits;
    std::unique_ptr<TGaussianNoise> FNoise;
    uint64_t FNoiseSeed = 0;
};
