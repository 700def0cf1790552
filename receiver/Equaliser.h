#pragma once
// An adaptive equaliser for the receiver: a fractionally spaced (T/2)
// transversal filter on the matched filter's output, its complex taps
// adapted once a symbol, so that a channel of several paths (HF's
// multipath: `--channel good` has two 0.6 of a symbol apart) is undone
// before the decisions.
//
// Input: two samples a symbol, the one halfway before the symbol and the
// symbol's own (the timing recovery's), of unit mean power. Output: one
// value a symbol, for the symbol Delay() symbols back (the centre tap's).
// Taps: 4 x SpanSymbols + 1, the newest sample at tap 0, the centre tap (a
// symbol's own sample, 2 x SpanSymbols) started at 1, the rest at 0, so
// that before any adaptation the output is the input delayed.
//
// Adaptation: decision-directed LMS, w += mu e conj(x) with e = decision -
// output, the demodulator's decisions taken after its carrier loop and the
// error turned back into the equaliser's frame (the loop's turn undone), so
// that the taps do not take on the loop's rotation; it adapts only while
// the loop is locked, and starts from the centre tap alone, which is the
// receiver without an equaliser (see docs/receiver.md for why not a blind
// start).
//
// Taps' centre of mass: a fractionally spaced equaliser follows a slow
// shift of the sampling instants by moving its taps, and would walk off its
// ends; the demodulator keeps the centre of mass (|w|^2-weighted) on the
// centre tap by steering the timing with it.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

struct TEqualiserConfig {
    static constexpr int32_t MinSpan = 1, MaxSpan = 32;
    int32_t SpanSymbols = 4;  // symbols on each side of the centre tap
    // LMS's step per symbol, for inputs of unit mean power. The
    // misadjustment is about mu tr(R) / 2 (tr(R): the taps' input power,
    // about 3 x SpanSymbols here): 6 % of the least error at the default
    // span. On three 120 s files through `good` at 20 and 30 dB, 0.01
    // slipped once, 0.005 four times, 0.02 and 0.03 three times each.
    double StepSize = 0.01;
};

class TEqualiser {
public:
    // Allocates the taps and the delay line; throws std::invalid_argument for
    // a span outside MinSpan..MaxSpan or a step that is not in (0, 1).
    explicit TEqualiser(const TEqualiserConfig& config);

    // The halfway sample and the symbol's own in; the output for the symbol
    // Delay() symbols back.
    std::complex<double> Filter(std::complex<double> middle, std::complex<double> symbol) noexcept;
    // LMS on the last Filter's input; error = decision - output, in the
    // equaliser's frame.
    void Adapt(std::complex<double> error) noexcept;

    // Back to the centre tap alone (the delay line kept).
    void Reset() noexcept;

    // Filter then LMS with the decision sign(Re y) on the real axis (a
    // signal whose carrier phase is already right): the reference form the
    // tests hold the adaptation to.
    std::complex<double> Step(std::complex<double> middle, std::complex<double> symbol) noexcept;
    // Step over pairs (middles[k], symbols[k]) into out (out.size() >= symbols.size()).
    void Run(std::span<const std::complex<double>> middles, std::span<const std::complex<double>> symbols,
             std::span<std::complex<double>> out) noexcept;

    // The taps' centre of mass, in half symbols from the centre tap: + when
    // they lean on older samples, that is when the symbols' energy arrives
    // before the instants the timing samples at (the timing is late).
    double CentreOfMass() const noexcept;
    std::span<const std::complex<double>> Taps() const noexcept { return FTaps; }
    int32_t Delay() const noexcept { return FSpan; }
    int32_t Centre() const noexcept { return 2 * FSpan; }

private:
    int32_t FSpan;
    double FStep;
    std::vector<std::complex<double>> FTaps;
    std::vector<std::complex<double>> FLine;  // the last 4 x span + 1 samples, the newest first
};
