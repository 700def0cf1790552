#pragma once
// The generator: keying pattern, carrier oscillator with keying, and the
// output chain that turns them into finished 16-bit buffers. It reads only
// its parameter snapshot (FCarrier ... FInvert), never any control; whoever
// owns it (the window, the renderer, the player) keeps the snapshot current.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FIRFilter.h"
#include "Hilbert.h"
#include "IntConv.h"

inline constexpr int32_t SampleRate = 48000;        // samples per second
inline constexpr int32_t BufferSamples = 12000;     // samples per buffer (250 ms)
inline constexpr int32_t SineTableSize = 32768;     // entries
inline constexpr int32_t ScopeSamplesSize = 12001;  // last index is never written
inline constexpr int32_t MaxRunLength = 5000;       // samples per run

// What a fill hands on at its end; the window implements it.
class IGeneratorView {
public:
    virtual ~IGeneratorView() = default;
    // The LED meter's position (the buffer's peak), from the third buffer after a restart.
    virtual void SetLedPosition(int32_t position) = 0;
    // Redraw of the scope with the gain caption ("delta 1.00") and the (empty) footer.
    virtual void DrawScope(const std::string& caption, const std::string& footer) = 0;
};

class TGenerator {
public:
    TGenerator();

    // --- sine table and oscillator ---
    // Fills FSineTable unless FTableReady; the stream calls it when the device opens.
    void BuildSineTable();
    // round(carrier * 2^30 / 48000): phase units per sample.
    static uint32_t PhaseIncrement(double carrier);

    // One sample of the carrier: the table entry at the phase, then the phase advances by inc.
    int32_t OscillatorStep(uint32_t inc) noexcept;
    // One sample of keying (FKeying on): reads the next pattern symbol and
    // returns e or -e, switching at once or, when synchronised, at the next
    // zero crossing. The one-argument form decides the mode from FCarrier.
    int32_t KeyingStep(int32_t e, bool synchronised) noexcept;
    int32_t KeyingStep(int32_t e) noexcept { return KeyingStep(e, SynchronisedSwitching()); }
    // True when bits 1 and 3 of the carrier in whole hertz are both 0.
    bool SynchronisedSwitching() const noexcept;

    // --- keying pattern ---
    // Appends the runs of one pattern line to FPattern and sets FPatternLen.
    // Throws EConvertError on a token that is not a whole number; FPattern then
    // holds the runs before it and FPatternLen keeps its previous value.
    void CompilePattern(std::string_view line);
    // The selection handler's generator steps: read position 0, empty
    // pattern, FRunLevel true, compile. Returns true when the pattern's first
    // and last characters differ (the active line is then shown as clInfoBk).
    bool RestartPattern(std::string_view line);
    // Throws the EConvertError that compiling the line would throw; changes nothing.
    static void CheckPatternLine(std::string_view line);

    // --- start, parameters, filter ---
    // The generator's part of a press of Start: phase, gain, peak ratio,
    // buffer count, switching state and run level reset.
    void ResetForStart();
    // Limits the snapshot to the ranges of its controls (upper bounds first).
    void LimitParameters();
    // Destroys the band-pass filter, then designs a new one from the snapshot.
    void DesignFilter();
    void DestroyFilter() { FFilter.reset(); }

    // --- output chain ---
    // Writes buffer[start .. start+count-1] and the same indices of FScopeSamples.
    void FillBuffer(int16_t* buffer, int32_t start, int32_t count);
    // "delta " + gain with two decimals and FDecimalSeparator.
    std::string GainCaption() const;
    static std::string FormatGain(double gain, char decimalSeparator);

    // Parameter snapshot.
    double FCarrier = 0;       // Hz, whole numbers 1..24000
    double FBandwidth = 0;     // Hz, whole numbers 1..22000
    int32_t FTaps = 0;         // 1..255
    double FTransition = 0;    // percent, 1..1000
    int32_t FTargetAmp = 0;    // 1..32767
    bool FKeying = false;
    bool FBPF = false;
    bool FSinOut = false;
    bool FInvert = false;

    // Oscillator and keying.
    std::vector<int16_t> FSineTable;  // 32768 entries, allocated once
    bool FTableReady = false;
    uint32_t FPhase = 0;              // 0 .. 2^30 - 1; one cycle is 2^30
    bool FInverted = false;
    uint8_t FSwitchState = 0;         // 0..4, synchronised switching
    char FPrevSymbol = 0;             // '0', '1' or 0 for none
    int32_t FPrevSample = 0;

    // Keying pattern.
    std::string FPattern;             // one '0'/'1' per sample of one period
    int32_t FPatternLen = 0;
    int32_t FPatternPos = 0;          // 1-based position read last; 0 before the first
    bool FRunLevel = false;

    // Output chain.
    double FGain = 0;
    double FPeakRatio = 0;
    int32_t FPeak = 0;
    int32_t FBufferCount = 0;         // 0..2 buffers since the last restart
    std::unique_ptr<THilbert> FHilbert;
    std::unique_ptr<TFIRFilter> FFilter;
    std::array<int16_t, ScopeSamplesSize> FScopeSamples{};

    IGeneratorView* FView = nullptr;   // may be null: nothing is handed on
    char FDecimalSeparator = '.';

private:
    void AppendRun(std::string_view token);
};
