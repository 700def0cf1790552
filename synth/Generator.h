#pragma once
// The generator: keying pattern, carrier oscillator with keying, and the
// output chain that turns them into finished 16-bit buffers. It is given its
// parameters as one value (TGenParams) and reports what each fill did
// (TFillResult); it knows nothing of who shows or plays the samples.
//
// A fill is three stages, always in this order: the keying stage (keying
// symbols, oscillator and switching: sequential, integer), the shaping stage
// (Hilbert transformer's chosen branch, invert, band-pass filter: each output
// depends only on inputs, so it may be shared out among threads) and the
// output stage (gain, an optional after-gain stage, noise, rounding, fade,
// saturation and peak: sequential, since each buffer's gain follows the last
// buffer's peak). FillBuffer runs them block by block; TRenderAhead runs the
// same functions over batches of buffers. The per-sample steps
// (OscillatorStep, KeyingStep, THilbert::Process, TFIRFilter::Filter) stay
// as the reference the block passes are tested against.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AfterGainStage.h"
#include "BitKeying.h"
#include "ClockStage.h"
#include "FIRFilter.h"
#include "GenParams.h"
#include "Hilbert.h"
#include "IntConv.h"
#include "LargePageAllocator.h"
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
    // Samples held at the 16-bit bounds (-32768, 32767): the signal, or the
    // signal with its noise, went past them and the sound is distorted.
    int32_t Clipped = 0;
    // The largest |value| of a held sample before the hold (0: none held).
    int32_t ClippedPeak = 0;
    // With an after-gain stage (the channel): the energy, in sample units
    // squared, of the signal as it reaches the output (after the stage,
    // silenced and faded as the output is) and of the noise added to it.
    // Their ratio over the buffers written is the SNR the output holds.
    double SignalEnergy = 0;
    double NoiseEnergy = 0;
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

// The shaping stage over one stretch of keyed samples, held in arrays with
// the Hilbert transformer's history ahead of them. Between
// TGenerator::BeginShaping and EndShaping, Shape reads and writes only this
// pass and the work space it is given, so separate parts of one stretch may
// be shaped on separate threads, each with its own work space.
class TShapingPass {
public:
    TShapingPass() = default;
    // Room for count samples without allocating (the playback path fills
    // from a pass sized once).
    void Reserve(int32_t count);
    // Sets up a stretch of count samples. shape false (keying off): Shape
    // does nothing and Output is the keyed samples themselves. filter null:
    // no band-pass filter; else filterHistory holds its last inputs (the
    // Hilbert outputs before the stretch).
    void Begin(bool shape, const double* hilbertHistory, bool quadrature, bool invert, const TFIRFilter* filter,
               const double* filterHistory, int32_t count);
    // Where the keying stage writes the stretch's samples.
    double* Keyed() noexcept { return FKeyed.data() + HilbertHistory; }
    // Samples [from, to) of the stretch through the Hilbert branch, invert and
    // the band-pass filter, a sub-block at a time so that each sub-block's
    // samples stay in the cache; scratch holds ScratchSamples doubles. A
    // part that does not start the stretch works out the filter's history
    // again from the keyed samples before it, so parts need not wait for
    // each other; it must start at least StretchStartMin() samples in.
    // 48 × 48: a whole number of the dot product's blocks of outputs (six
    // vectors of eight, eight of four or of two), as is half a buffer.
    static constexpr int32_t SubBlockSamples = 2304;
    static constexpr int32_t ScratchSamples = TGenParams::TapsRange.Max - 1 + SubBlockSamples;
    void Shape(int32_t from, int32_t to, double* scratch) noexcept;
    int32_t StretchStartMin() const noexcept { return FFilterHistory; }
    // The stretch's shaped samples.
    const double* Output() const noexcept;
    int32_t Count() const noexcept { return FCount; }
    bool Shapes() const noexcept { return FShape; }
    const TFIRFilter* Filter() const noexcept { return FFilter; }
    // The histories the next stretch starts from: the last inputs of the
    // Hilbert transformer and of the band-pass filter (the latter once the
    // part that ends the stretch is shaped).
    const double* HilbertTail() const noexcept { return FKeyed.data() + FCount; }
    const double* FilterTail() const noexcept { return FFilterTail.data(); }

private:
    // The Hilbert branch and invert for n samples of keyed input at x.
    void Branch(const double* x, double* out, int32_t n) const noexcept;

    static constexpr int32_t HilbertHistory = THilbert::HistorySamples;
    // The keyed samples after the Hilbert history; the shaped samples; the
    // band-pass filter's history before the stretch and after it.
    // A batch's arrays are megabytes: on large pages (TLargePageAllocator).
    std::vector<double, TLargePageAllocator<double>> FKeyed, FOut;
    std::vector<double> FFilterHead, FFilterTail;
    const TFIRFilter* FFilter = nullptr;
    int32_t FFilterHistory = 0;
    int32_t FCount = 0;
    bool FShape = false, FQuadrature = false, FInvert = false;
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
    // The same entries as 32-bit integers, for the vector passes.
    static const int32_t* SineTable32();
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
    const TBitKeying* BitKeying() const noexcept { return FBits.get(); }
    // White Gaussian noise of standard deviation sigma (sample units) added
    // after the gain, before rounding and saturation (0: none). Each Start
    // begins the noise again from its seed, so a render is repeatable.
    void SetNoise(double sigma, uint64_t seed);
    bool HasNoise() const noexcept { return FNoise != nullptr; }
    // The noise's standard deviation in sample units; 0 without noise.
    double NoiseSigma() const noexcept { return FNoise ? FNoise->Sigma() : 0.0; }
    // A new standard deviation for the noise that plays, its stream going on
    // (the window after a change of the signal's level); nothing without noise.
    void SetNoiseSigma(double sigma) noexcept {
        if (FNoise) FNoise->SetSigma(sigma);
    }
    // A stage on the gained signal before the noise (see AfterGainStage.h;
    // null: none). Each Start begins it again (Reset).
    void SetAfterGainStage(std::unique_ptr<TAfterGainStage> stage);
    bool HasAfterGainStage() const noexcept { return FAfterGain != nullptr; }
    const TAfterGainStage* AfterGainStage() const noexcept { return FAfterGain.get(); }
    // The transmitter's clock offset (ClockStage.h; null: none): between the
    // shaping and the output stage, pulling as many shaped samples per block
    // as the clock needs, so that every fill keeps its length. Each Start
    // begins it again (Reset).
    void SetClockStage(std::unique_ptr<TClockStage> stage);
    bool HasClockStage() const noexcept { return FClock != nullptr; }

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
    // Writes buffer[start .. start+count-1]: the three stages block by block.
    TFillResult FillBuffer(int16_t* buffer, int32_t start, int32_t count);

    // --- the stages of a fill, for the routes that run them over batches ---
    // Keying stage: count keyed carrier samples (the plain carrier when
    // keying is off).
    void KeyingStage(double* out, int32_t count) noexcept;
    // Shaping stage: sets the pass up for count samples with the generator's
    // histories and parameters; after its Shape calls, EndShaping hands the
    // histories back, as if the samples had been shaped block by block.
    void BeginShaping(TShapingPass& pass, int32_t count) const;
    void EndShaping(const TShapingPass& pass) noexcept;
    // Output stage of one whole fill over the shaped samples w.
    TFillResult OutputStage(const double* w, int16_t* out, int32_t count) noexcept;
    // The gain with two decimals and the given decimal separator.
    static std::string FormatGain(double gain, char decimalSeparator);

    const TGeneratorState& State() const noexcept { return FState; }

private:
    friend struct TGeneratorTestAccess;
    // The output stage's first and last steps: the gain from the last peak,
    // then the peak ratio and the buffer count.
    void BeginFill() noexcept;
    TFillResult EndFill() noexcept;
    void AppendRun(std::string_view token);
    // The passes of a fill over one block of at most BlockSamples.
    void PatternSymbols(char* symbols, int32_t count) noexcept;
    void OscillatorBlock(uint32_t inc, double* out, int32_t count) noexcept;
    void KeyedBlock(uint32_t inc, bool synchronised, const char* symbols, double* out, int32_t count) noexcept;
    // The output stage over one block; fade carries from block to block of a fill.
    void OutputBlock(const double* w, int16_t* out, int32_t count, double& fade) noexcept;

    static constexpr int32_t BlockSamples = 2048;

    TGenParams FParams;
    TGeneratorState FState;
    std::unique_ptr<TFIRFilter> FFilter;
    THilbert FHilbert;
    // Work space of the block passes, allocated once.
    TShapingPass FPass;
    std::vector<double> FScratch;   // FPass's work space
    std::vector<char> FSymbols;     // one symbol per sample, after the last one of the block before
    std::vector<int32_t> FCarrier;  // the carrier's samples, after the last one of the block before
    std::vector<int32_t> FSigns;    // 0 or -1 per sample: keep or invert the carrier
    std::vector<int32_t> FEvents;   // the samples where the switching may act
    std::vector<double> FNoiseWork;
    std::vector<double> FScaled;  // the gained signal the after-gain stage works on
    std::unique_ptr<TAfterGainStage> FAfterGain;
    std::unique_ptr<TClockStage> FClock;
    std::vector<double> FClocked;  // the clock stage's output of one block
    std::unique_ptr<TBitKeying> FBits;
    std::unique_ptr<TGaussianNoise> FNoise;
    uint64_t FNoiseSeed = 0;
    int32_t FClipped = 0;  // samples held at the bounds in the fill under way
    int32_t FClippedPeak = 0;
    double FSignalEnergy = 0, FNoiseEnergy = 0;  // of the fill under way, with an after-gain stage
};
