#include "Generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "KeyingKernels.h"
#include "OutputStage.h"

namespace {

constexpr uint32_t PhaseMask = 0x3FFFFFFFu;  // 30-bit accumulator
constexpr int PhaseShift = 15;               // top 15 of 30 bits index the table
constexpr int32_t SwitchModeMask = 10;       // carrier AND 10 = 0: synchronised
constexpr double FadeStart = 121.0;
constexpr double FadeDecay = 0.00039957;  // per sample

// RoundToInt32 (OutputStage.h) rounds halves to even; values beyond the
// 32-bit range (a runaway gain) saturate instead of overflowing, and NaN
// counts as 0.

// A sample outside the 16-bit range is held at the nearer bound: a wrapped
// sample would be a loud click.
inline int16_t Saturate16(int32_t g) {
    if (g > 32767) return 32767;
    if (g < -32768) return -32768;
    return static_cast<int16_t>(g);
}

}  // namespace

// ---------------------------------------------------------------- shaping pass

void TShapingPass::Reserve(int32_t count) {
    FKeyed.reserve(static_cast<size_t>(HilbertHistory + count));
    FOut.reserve(static_cast<size_t>(count));
    FFilterHead.reserve(static_cast<size_t>(TGenParams::TapsRange.Max - 1));
    FFilterTail.reserve(static_cast<size_t>(TGenParams::TapsRange.Max - 1));
}

void TShapingPass::Begin(bool shape, const double* hilbertHistory, bool quadrature, bool invert,
                         const TFIRFilter* filter, const double* filterHistory, int32_t count) {
    FShape = shape;
    FQuadrature = quadrature;
    FInvert = invert;
    FFilter = shape ? filter : nullptr;
    FFilterHistory = FFilter ? FFilter->HistorySamples() : 0;
    FCount = count;
    FKeyed.resize(static_cast<size_t>(HilbertHistory + count));
    if (!shape) return;
    std::memcpy(FKeyed.data(), hilbertHistory, static_cast<size_t>(HilbertHistory) * sizeof(double));
    FOut.resize(static_cast<size_t>(count));
    FFilterHead.assign(filterHistory, filterHistory + FFilterHistory);
    FFilterTail.resize(static_cast<size_t>(FFilterHistory));
}

void TShapingPass::Branch(const double* x, double* out, int32_t n) const noexcept {
    THilbert::Branch(x, out, n, FQuadrature);
    if (FInvert)
        for (int32_t i = 0; i < n; ++i) out[i] = -out[i];
}

void TShapingPass::Shape(int32_t from, int32_t to, double* scratch) noexcept {
    if (!FShape || from >= to) return;
    const double* keyed = FKeyed.data() + HilbertHistory;
    if (FFilter == nullptr) {
        Branch(keyed + from, FOut.data() + from, to - from);
        return;
    }
    // line: the filter's history, then the sub-block's Hilbert outputs.
    const int32_t h = FFilterHistory;
    double* line = scratch;
    if (from == 0)
        std::memcpy(line, FFilterHead.data(), static_cast<size_t>(h) * sizeof(double));
    else
        Branch(keyed + from - h, line, h);  // the same outputs the part before makes
    for (int32_t b = from; b < to;) {
        const int32_t m = std::min(to - b, SubBlockSamples);
        Branch(keyed + b, line + h, m);
        FFilter->Run(line + h, FOut.data() + b, m);
        std::memmove(line, line + m, static_cast<size_t>(h) * sizeof(double));
        b += m;
    }
    if (to == FCount) std::memcpy(FFilterTail.data(), line, static_cast<size_t>(h) * sizeof(double));
}

const double* TShapingPass::Output() const noexcept {
    if (!FShape) return FKeyed.data() + HilbertHistory;
    return FOut.data();
}

// ---------------------------------------------------------------- generator

TGenerator::TGenerator()
    : FSymbols(static_cast<size_t>(1 + BlockSamples)),
      FCarrier(static_cast<size_t>(1 + BlockSamples)),
      FSigns(static_cast<size_t>(BlockSamples)),
      FEvents(static_cast<size_t>(BlockSamples + KeyingEventSlack)),
      FNoiseWork(static_cast<size_t>(BlockSamples)) {
    FPass.Reserve(BlockSamples);
    FScratch.resize(static_cast<size_t>(TShapingPass::ScratchSamples));
}

void TGenerator::SetAfterGainStage(std::unique_ptr<TAfterGainStage> stage) {
    FAfterGain = std::move(stage);
    if (FAfterGain && FScaled.empty()) FScaled.resize(static_cast<size_t>(BlockSamples));
}

void TGenerator::SetClockStage(std::unique_ptr<TClockStage> stage) {
    FClock = std::move(stage);
    if (FClock && FClocked.empty()) {
        // A block pulls up to MaxInputs(BlockSamples) shaped samples.
        FPass.Reserve(TClockStage::MaxInputs(BlockSamples));
        FClocked.resize(static_cast<size_t>(BlockSamples));
    }
}

void TGenerator::SetBitKeying(std::unique_ptr<TBitKeying> bits) { FBits = std::move(bits); }

void TGenerator::SetNoise(double sigma, uint64_t seed) {
    FNoiseSeed = seed;
    if (sigma > 0)
        FNoise = std::make_unique<TGaussianNoise>(seed, sigma);
    else
        FNoise.reset();
}

const std::array<int16_t, SineTableSize>& TGenerator::SineTable() {
    static const std::array<int16_t, SineTableSize> table = [] {
        std::array<int16_t, SineTableSize> t{};
        for (int32_t i = 0; i < SineTableSize; ++i) {
            const double v = std::sin(i * 2 * std::numbers::pi / 32768) * 32767;
            t[static_cast<size_t>(i)] = static_cast<int16_t>(std::nearbyint(v));
        }
        return t;
    }();
    return table;
}

const int32_t* TGenerator::SineTable32() {
    // The same entries widened once for the vector gathers (128 KiB).
    static const std::array<int32_t, SineTableSize> table = [] {
        std::array<int32_t, SineTableSize> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = SineTable()[i];
        return t;
    }();
    return table.data();
}

uint32_t TGenerator::PhaseIncrement(double carrier) {
    return static_cast<uint32_t>(std::nearbyint(carrier * 1073741824.0 / 48000.0));
}

void TGenerator::AppendRun(std::string_view token) {
    FState.FRunLevel = !FState.FRunLevel;
    int32_t n = StrToInt(token);
    if (n > MaxRunLength) n = MaxRunLength;
    if (n > 0) FState.FPattern.append(static_cast<size_t>(n), FState.FRunLevel ? '1' : '0');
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
    FState.FPatternLen = static_cast<int32_t>(FState.FPattern.size());
    // Short-pattern rule: one sample is always "1", whatever its level.
    if (FState.FPatternLen < 2) {
        FState.FPattern = "1";
        FState.FPatternLen = 1;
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
    if (FBits) FBits->Reset();
    FState.FPatternPos = 0;
    FState.FPattern.clear();
    FState.FRunLevel = true;
    CompilePattern(line);
    return FState.FPattern.front() != FState.FPattern.back();
}

void TGenerator::ResetForStart() {
    if (FNoise) FNoise->Reset(FNoiseSeed);
    if (FAfterGain) FAfterGain->Reset();
    if (FClock) FClock->Reset();
    FState.FPhase = 0;
    FState.FPeakRatio = 0.0;
    FState.FGain = 1.0;
    FState.FBufferCount = 0;
    FState.FSwitchState = 0;
    FState.FRunLevel = true;
}

void TGenerator::DesignFilter() {
    FFilter.reset();  // the old filter goes first
    const double carrier = FParams.Carrier;
    const double bandwidth = FParams.Bandwidth;
    const double f1 = (carrier - bandwidth / 2) / 48000;
    const double f2 = (carrier + bandwidth / 2) / 48000;
    FFilter = std::make_unique<TFIRFilter>(TFIRFilter::BandPass, f1, f2, static_cast<double>(FParams.Transition),
                                           FParams.Taps);
}

std::string TGenerator::FormatGain(double gain, char decimalSeparator) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", gain);
    std::string s(text);
    for (char& c : s)
        if (c == '.') c = decimalSeparator;
    return s;
}

int32_t TGenerator::OscillatorStep(uint32_t inc) noexcept {
    // The table is read before the phase advances.
    const int32_t e = SineTable()[FState.FPhase >> PhaseShift];
    FState.FPhase = (FState.FPhase + inc) & PhaseMask;
    return e;
}

bool TGenerator::SynchronisedSwitching() const noexcept { return (FParams.Carrier & SwitchModeMask) == 0; }

int32_t TGenerator::KeyingStep(int32_t e, bool synchronised) noexcept {
    TGeneratorState& s = FState;
    ++s.FPatternPos;
    const char symbol = s.FPatternPos <= static_cast<int32_t>(s.FPattern.size())
                            ? s.FPattern[static_cast<size_t>(s.FPatternPos - 1)]
                            : 0;
    // The second test only matters after a failed compilation left a stale
    // length: the position then wraps instead of overflowing.
    if (s.FPatternPos == s.FPatternLen || s.FPatternPos == INT32_MAX) s.FPatternPos = 0;

    if (!synchronised) {
        if (symbol == '1')
            s.FInverted = true;
        else if (symbol == '0')
            s.FInverted = false;
    } else {
        // Inversions wait for the carrier's next strict change of sign.
        const bool crossing = (s.FPrevSample < 0 && e > 0) || (s.FPrevSample > 0 && e < 0);
        const bool changed = symbol != s.FPrevSymbol;
        if (symbol == '1' && changed) s.FSwitchState = 1;
        if (s.FSwitchState == 1 && crossing) s.FSwitchState = 2;
        if (symbol == '0' && changed) s.FSwitchState = 3;
        if (s.FSwitchState == 3 && crossing) s.FSwitchState = 4;
        s.FPrevSymbol = symbol;
        s.FPrevSample = e;
        if (s.FSwitchState == 2) s.FInverted = true;
        if (s.FSwitchState == 4) s.FInverted = false;
    }
    return s.FInverted ? -e : e;
}

// ---------------------------------------------------------------- block passes

void TGenerator::PatternSymbols(char* symbols, int32_t count) noexcept {
    if (FBits) {
        FBits->Fill(symbols, count);
        return;
    }
    // KeyingStep's reading of the pattern, one symbol per sample (0 where a
    // stale length points past the pattern's end).
    TGeneratorState& s = FState;
    const int32_t size = static_cast<int32_t>(s.FPattern.size());
    const char* pattern = s.FPattern.data();
    int32_t pos = s.FPatternPos;
    if (s.FPatternLen == size && pos >= 0 && pos < size) {
        // The usual case: the position wraps at the pattern's end, so the
        // symbols are stretches of the pattern copied whole.
        for (int32_t i = 0; i < count;) {
            const int32_t n = std::min(count - i, size - pos);
            std::memcpy(symbols + i, pattern + pos, static_cast<size_t>(n));
            i += n;
            pos += n;
            if (pos == size) pos = 0;
        }
        s.FPatternPos = pos;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ++pos;
        symbols[i] = pos <= size ? pattern[pos - 1] : 0;
        if (pos == s.FPatternLen || pos == INT32_MAX) pos = 0;
    }
    s.FPatternPos = pos;
}

void TGenerator::OscillatorBlock(uint32_t inc, double* out, int32_t count) noexcept {
    int32_t* e = FCarrier.data() + 1;
    CarrierSamples(SineTable32(), FState.FPhase, inc, e, count);
    SignedSamples(e, nullptr, out, count);
    FState.FPhase = (FState.FPhase + static_cast<uint32_t>(count) * inc) & PhaseMask;
}

void TGenerator::KeyedBlock(uint32_t inc, bool synchronised, const char* symbols, double* out, int32_t count) noexcept {
    // KeyingStep's switching, in passes over the block: the carrier's
    // samples, the samples where the symbol changes, the steps at those
    // samples alone, and the signs applied. Between two changes of symbol no
    // rule of the step fires but a zero crossing while an inversion waits
    // (state 1 or 3), so after each change only the samples up to the first
    // crossing are looked at; elsewhere the inversion stays as it is (state 2
    // always comes with it set, state 4 with it cleared). symbols[-1] is the
    // previous block's last symbol.
    if (count <= 0) return;
    TGeneratorState& s = FState;
    int32_t* e = FCarrier.data() + 1;
    e[-1] = s.FPrevSample;
    CarrierSamples(SineTable32(), s.FPhase, inc, e, count);
    s.FPhase = (s.FPhase + static_cast<uint32_t>(count) * inc) & PhaseMask;
    int32_t* events = FEvents.data();
    // The first sample is always stepped: it reads the state carried in.
    events[0] = 0;
    const int32_t found = 1 + KeyingEvents(e, symbols, false, events + 1, count);
    int32_t* signs = FSigns.data();
    bool inverted = s.FInverted;
    uint8_t state = s.FSwitchState;
    int32_t runFrom = 0;  // where the current sign began
    const auto invertFrom = [&](int32_t i, bool now) {
        if (now == inverted) return;
        std::fill(signs + runFrom, signs + i, inverted ? -1 : 0);
        runFrom = i;
        inverted = now;
    };
    const auto crossing = [](int32_t before, int32_t v) { return (before < 0 && v > 0) || (before > 0 && v < 0); };
    for (int32_t k = 0; k < found; ++k) {
        const int32_t i = events[k];
        const char symbol = symbols[i];
        if (!synchronised) {
            invertFrom(i, symbol == '1' ? true : symbol == '0' ? false : inverted);
            continue;
        }
        const bool crosses = crossing(e[i - 1], e[i]);  // e[-1]: the sample before the block
        const bool changed = symbol != symbols[i - 1];
        if (symbol == '1' && changed) state = 1;
        if (state == 1 && crosses) state = 2;
        if (symbol == '0' && changed) state = 3;
        if (state == 3 && crosses) state = 4;
        if (state == 2) invertFrom(i, true);
        if (state == 4) invertFrom(i, false);
        if (state != 1 && state != 3) continue;
        // Waiting for a crossing: the first one before the next change.
        const int32_t end = k + 1 < found ? events[k + 1] : count;
        for (int32_t j = i + 1; j < end; ++j)
            if (crossing(e[j - 1], e[j])) {
                state = state == 1 ? 2 : 4;
                invertFrom(j, state == 2);
                break;
            }
    }
    std::fill(signs + runFrom, signs + count, inverted ? -1 : 0);
    SignedSamples(e, signs, out, count);
    s.FInverted = inverted;
    if (synchronised) {
        s.FSwitchState = state;
        s.FPrevSymbol = symbols[count - 1];
        s.FPrevSample = e[count - 1];
    }
}

void TGenerator::OutputBlock(const double* w, int16_t* out, int32_t count, double& fade) noexcept {
    TGeneratorState& s = FState;
    const double gain = s.FGain;
    int32_t peak = s.FPeak;
    const double* noise = nullptr;
    if (FNoise) {
        FNoise->Fill(std::span<double>(FNoiseWork.data(), static_cast<size_t>(count)));
        noise = FNoiseWork.data();
    }
    if (s.FBufferCount >= 2 && !FAfterGain) {
        // The common case in one vectorised pass: gain, peak, noise, rounding, saturation.
        s.FPeak = OutputSettled(w, gain, noise, out, count, peak, &FClipped, &FClippedPeak);
        return;
    }
    // The gained signal; its peak (the clean signal's, before any after-gain
    // stage and noise) sets the next fill's gain.
    double* v = FAfterGain ? FScaled.data() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const double x = w[i] * gain;
        const int32_t g = RoundToInt32(x);
        peak = std::max(peak, g < 0 ? -g : g);
        // The stage gets the silent buffer as the output has it: at the
        // unsettled gain of 1 the raw carrier (peak 32767) would pass the
        // channel and come out of its delay line into the faded buffer, a
        // burst far above the target amplitude.
        if (v != nullptr) v[i] = s.FBufferCount < 1 ? 0.0 : x;
    }
    s.FPeak = peak;
    if (v != nullptr) FAfterGain->Process(v, count);
    if (s.FBufferCount >= 2) {
        // x * 1.0 is x exactly, so this is the noise, rounding and saturation alone.
        OutputSettled(v, 1.0, noise, out, count, 0, &FClipped, &FClippedPeak);
        for (int32_t i = 0; i < count; ++i) FSignalEnergy += v[i] * v[i];
        if (noise != nullptr)
            for (int32_t i = 0; i < count; ++i) FNoiseEnergy += noise[i] * noise[i];
        return;
    }
    double d = fade;
    for (int32_t i = 0; i < count; ++i) {
        const double x = v != nullptr ? v[i] : w[i] * gain;
        // The noise is silenced and faded in with the signal.
        int32_t g = RoundToInt32(noise != nullptr ? x + noise[i] : x);
        if (s.FBufferCount < 1) g = 0;
        d = d - d * FadeDecay;
        g = RoundToInt32(g / d);
        out[i] = Saturate16(g);
        FClipped += out[i] != g ? 1 : 0;
        if (out[i] != g) FClippedPeak = std::max(FClippedPeak, g < 0 ? -g : g);
        // The silent buffer holds nothing; the faded one both parts faded alike.
        if (v != nullptr && s.FBufferCount >= 1) {
            FSignalEnergy += (x / d) * (x / d);
            if (noise != nullptr) FNoiseEnergy += (noise[i] / d) * (noise[i] / d);
        }
    }
    fade = d;
}

void TGenerator::BeginFill() noexcept {
    TGeneratorState& s = FState;
    if (s.FPeak <= 0) s.FGain = 1.0;
    if (s.FPeakRatio != 0) s.FGain = s.FGain / s.FPeakRatio;
    s.FPeak = 0;
    FClipped = 0;
    FClippedPeak = 0;
    FSignalEnergy = 0;
    FNoiseEnergy = 0;
}

TFillResult TGenerator::EndFill() noexcept {
    TGeneratorState& s = FState;
    s.FPeakRatio = static_cast<double>(s.FPeak) / FParams.TargetAmp;
    const TFillResult result{s.FPeak, s.FGain, s.FBufferCount > 1, FClipped, FClippedPeak, FSignalEnergy, FNoiseEnergy};
    if (s.FBufferCount < 2) ++s.FBufferCount;
    return result;
}

void TGenerator::KeyingStage(double* out, int32_t count) noexcept {
    const uint32_t inc = PhaseIncrement(FParams.Carrier);
    // The carrier cannot change within a fill, so neither can the switching mode.
    const bool synchronised = SynchronisedSwitching();
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(count - done, BlockSamples);
        if (FParams.Keying) {
            // symbols[-1]: the last symbol the switching saw.
            char* symbols = FSymbols.data() + 1;
            symbols[-1] = FState.FPrevSymbol;
            PatternSymbols(symbols, m);
            KeyedBlock(inc, synchronised, symbols, out + done, m);
        } else {
            OscillatorBlock(inc, out + done, m);
        }
        done += m;
    }
}

void TGenerator::BeginShaping(TShapingPass& pass, int32_t count) const {
    // Keying off: the plain carrier, with neither history moving.
    const TFIRFilter* filter = FParams.BandPass ? FFilter.get() : nullptr;
    pass.Begin(FParams.Keying, FHilbert.History(), FParams.SinBranch, FParams.Invert, filter,
               filter ? filter->History() : nullptr, count);
}

void TGenerator::EndShaping(const TShapingPass& pass) noexcept {
    if (!pass.Shapes()) return;
    FHilbert.SetHistory(pass.HilbertTail());
    if (pass.Filter() != nullptr && pass.Filter() == FFilter.get()) FFilter->SetHistory(pass.FilterTail());
}

TFillResult TGenerator::OutputStage(const double* w, int16_t* out, int32_t count) noexcept {
    BeginFill();
    double fade = FadeStart;
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(count - done, BlockSamples);
        OutputBlock(w + done, out + done, m, fade);
        done += m;
    }
    return EndFill();
}

TFillResult TGenerator::FillBuffer(int16_t* buffer, int32_t start, int32_t count) {
    // The output stage's steps spread over the blocks, so that each block's
    // samples are still in the cache when they are finished.
    BeginFill();
    double fade = FadeStart;
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(count - done, BlockSamples);
        // With a clock offset the transmitter makes n samples for the m of the block.
        const int32_t n = FClock ? FClock->InputsFor(m) : m;
        BeginShaping(FPass, n);
        KeyingStage(FPass.Keyed(), n);
        FPass.Shape(0, n, FScratch.data());
        EndShaping(FPass);
        const double* w = FPass.Output();
        if (FClock) {
            FClock->Process(w, n, FClocked.data(), m);
            w = FClocked.data();
        }
        OutputBlock(w, buffer + start + done, m, fade);
        done += m;
    }
    return EndFill();
}
