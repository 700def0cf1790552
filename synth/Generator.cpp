#include "Generator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr uint32_t PhaseMask = 0x3FFFFFFFu;  // 30-bit accumulator
constexpr int PhaseShift = 15;               // top 15 of 30 bits index the table
constexpr int32_t SwitchModeMask = 10;       // carrier AND 10 = 0: synchronised
constexpr double FadeStart = 121.0;
constexpr double FadeDecay = 0.00039957;     // per sample

// Rounds halves to even; values beyond the 32-bit range (a runaway gain)
// saturate instead of overflowing, and NaN counts as 0.
int32_t RoundToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483647.0) return -INT32_MAX;
    return static_cast<int32_t>(std::nearbyint(x));
}

// A sample outside the 16-bit range is held at the nearer bound: a wrapped
// sample would be a loud click.
int16_t Saturate16(int32_t g) {
    if (g > 32767) return 32767;
    if (g < -32768) return -32768;
    return static_cast<int16_t>(g);
}

}  // namespace

TGenerator::TGenerator()
    : FSineTable(static_cast<size_t>(SineTableSize), 0), FHilbert(std::make_unique<THilbert>()) {}

void TGenerator::BuildSineTable() {
    if (FTableReady) return;
    for (int32_t i = 0; i < SineTableSize; ++i) {
        const double v = std::sin(i * 2 * std::numbers::pi / 32768) * 32767;
        FSineTable[static_cast<size_t>(i)] = static_cast<int16_t>(std::nearbyint(v));
    }
    FTableReady = true;
}

uint32_t TGenerator::PhaseIncrement(double carrier) {
    return static_cast<uint32_t>(std::nearbyint(carrier * 1073741824.0 / 48000.0));
}

void TGenerator::AppendRun(std::string_view token) {
    FRunLevel = !FRunLevel;
    int32_t n = StrToInt(token);
    if (n > MaxRunLength) n = MaxRunLength;
    if (n > 0) FPattern.append(static_cast<size_t>(n), FRunLevel ? '1' : '0');
}

void TGenerator::CompilePattern(std::string_view line) {
    // Only the blank separates; empty tokens (leading, trailing or repeated
    // blanks) neither add samples nor flip the level.
    std::string_view text = line;
    size_t p;
    while ((p = text.find(' ')) != std::string_view::npos) {
        const std::string_view token = text.substr(0, p);
        if (!token.empty()) AppendRun(token);
        text = text.substr(p + 1);
    }
    if (!text.empty()) AppendRun(text);
    FPatternLen = static_cast<int32_t>(FPattern.size());
    // Short-pattern rule: one sample is always "1", whatever its level.
    if (FPatternLen < 2) {
        FPattern = "1";
        FPatternLen = 1;
    }
}

void TGenerator::CheckPatternLine(std::string_view line) {
    size_t from = 0;
    while (from <= line.size()) {
        size_t p = line.find(' ', from);
        if (p == std::string_view::npos) p = line.size();
        if (p > from) StrToInt(line.substr(from, p - from));
        from = p + 1;
    }
}

bool TGenerator::RestartPattern(std::string_view line) {
    FPatternPos = 0;
    FPattern.clear();
    FRunLevel = true;
    CompilePattern(line);
    return FPattern.front() != FPattern.back();
}

void TGenerator::ResetForStart() {
    FPhase = 0;
    FPeakRatio = 0.0;
    FGain = 1.0;
    FBufferCount = 0;
    FSwitchState = 0;
    FRunLevel = true;
}

void TGenerator::LimitParameters() {
    if (FCarrier > 24000) FCarrier = 24000;
    if (FBandwidth > 22000) FBandwidth = 22000;
    if (FTaps > 255) FTaps = 255;
    if (FTransition > 1000) FTransition = 1000;
    if (FTargetAmp > 32767) FTargetAmp = 32767;
    if (FCarrier < 1) FCarrier = 1;
    if (FBandwidth < 1) FBandwidth = 1;
    if (FTaps < 1) FTaps = 1;
    if (FTransition < 1) FTransition = 1;
    if (FTargetAmp < 1) FTargetAmp = 1;
}

void TGenerator::DesignFilter() {
    FFilter.reset();  // the old filter goes first
    const double f1 = (FCarrier - FBandwidth / 2) / 48000;
    const double f2 = (FCarrier + FBandwidth / 2) / 48000;
    FFilter = std::make_unique<TFIRFilter>(TFIRFilter::BandPass, f1, f2, FTransition, FTaps);
}

std::string TGenerator::FormatGain(double gain, char decimalSeparator) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", gain);
    std::string s(text);
    for (char& c : s)
        if (c == '.') c = decimalSeparator;
    return s;
}

std::string TGenerator::GainCaption() const { return "delta " + FormatGain(FGain, FDecimalSeparator); }

int32_t TGenerator::OscillatorStep(uint32_t inc) noexcept {
    // The table is read before the phase advances.
    const int32_t e = FSineTable[FPhase >> PhaseShift];
    FPhase = (FPhase + inc) & PhaseMask;
    return e;
}

bool TGenerator::SynchronisedSwitching() const noexcept {
    return (static_cast<int32_t>(std::nearbyint(FCarrier)) & SwitchModeMask) == 0;
}

int32_t TGenerator::KeyingStep(int32_t e, bool synchronised) noexcept {
    ++FPatternPos;
    const char symbol =
        FPatternPos <= static_cast<int32_t>(FPattern.size()) ? FPattern[static_cast<size_t>(FPatternPos - 1)] : 0;
    // The second test only matters after a failed compilation left a stale
    // length: the position then wraps instead of overflowing.
    if (FPatternPos == FPatternLen || FPatternPos == INT32_MAX) FPatternPos = 0;

    if (!synchronised) {
        if (symbol == '1') FInverted = true;
        else if (symbol == '0') FInverted = false;
    } else {
        // Inversions wait for the carrier's next strict change of sign.
        const bool crossing = (FPrevSample < 0 && e > 0) || (FPrevSample > 0 && e < 0);
        const bool changed = symbol != FPrevSymbol;
        if (symbol == '1' && changed) FSwitchState = 1;
        if (FSwitchState == 1 && crossing) FSwitchState = 2;
        if (symbol == '0' && changed) FSwitchState = 3;
        if (FSwitchState == 3 && crossing) FSwitchState = 4;
        FPrevSymbol = symbol;
        FPrevSample = e;
        if (FSwitchState == 2) FInverted = true;
        if (FSwitchState == 4) FInverted = false;
    }
    return FInverted ? -e : e;
}

void TGenerator::FillBuffer(int16_t* buffer, int32_t start, int32_t count) {
    if (FPeak <= 0) FGain = 1.0;
    if (FPeakRatio != 0) FGain = FGain / FPeakRatio;
    const uint32_t inc = PhaseIncrement(FCarrier);
    FPeak = 0;
    double d = FadeStart;
    // The carrier cannot change within a fill, so neither can the switching mode.
    const bool synchronised = SynchronisedSwitching();

    for (int32_t i = start; i < start + count; ++i) {
        const int32_t e = OscillatorStep(inc);
        double w;
        if (FKeying) {
            const int32_t k = KeyingStep(e, synchronised);
            double a, q;
            FHilbert->Process(static_cast<double>(k), a, q);
            w = FSinOut ? q : a;
            if (FInvert) w = -w;
            if (FBPF && FFilter) w = FFilter->Filter(w);
        } else {
            w = static_cast<double>(e);
        }

        int32_t g = RoundToInt32(w * FGain);
        const int32_t magnitude = g < 0 ? -g : g;
        if (magnitude > FPeak) FPeak = magnitude;
        if (FBufferCount < 1) g = 0;
        if (FBufferCount < 2) {
            d = d - d * FadeDecay;
            g = RoundToInt32(g / d);
        }
        const int16_t sample = Saturate16(g);
        buffer[i] = sample;
        FScopeSamples[static_cast<size_t>(i)] = sample;
    }

    FPeakRatio = static_cast<double>(FPeak) / FTargetAmp;
    if (FBufferCount > 1 && FView) FView->SetLedPosition(FPeak);
    if (FView) FView->DrawScope(GainCaption(), std::string());
    if (FBufferCount < 2) ++FBufferCount;
}
