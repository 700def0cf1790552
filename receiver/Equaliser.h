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
    // Symbol-spaced feedback taps on the past decisions (a decision-feedback
    // equaliser), 0 for none: they take the ISI that the symbols already
    // decided leave on the next, which the feed-forward taps alone would
    // have to invert, and cannot when the channel's two samples a symbol
    // nearly share a zero.
    static constexpr int32_t MaxFeedback = 16;
    int32_t FeedbackTaps = 0;
};

class TEqualiser {
public:
    // Allocates the taps and the delay lines; throws std::invalid_argument for
    // a span outside MinSpan..MaxSpan, a step that is not in (0, 1) or
    // feedback taps outside 0..MaxFeedback.
    explicit TEqualiser(const TEqualiserConfig& config);

    // The halfway sample and the symbol's own in; the output for the symbol
    // Delay() symbols back.
    std::complex<double> Filter(std::complex<double> middle, std::complex<double> symbol) noexcept;
    // LMS on the last Filter's input (and the decisions it fed back); error =
    // decision - output, in the equaliser's frame.
    void Adapt(std::complex<double> error) noexcept;
    // The decision on the last Filter's output, in the equaliser's frame,
    // into the feedback line (once a symbol after Filter and any Adapt;
    // nothing without feedback taps).
    void Decided(std::complex<double> decision) noexcept;

    // The feed-forward taps' share of the decisions: the slow mean of
    // Re(forward output x conj(decision)), about 1 (the main cursor) while
    // the taps hold the signal. Decision feedback has a second state that
    // LMS settles in just as well: the feedback alone repeating the last
    // decisions (a deterministic sequence, no error, the carrier loop
    // locked on it) and the feed-forward taps gone to 0; there the share
    // falls to 0. Without feedback taps it stays 1.
    double ForwardShare() const noexcept { return FShare; }
    static constexpr double ShareWeight = 0.01;  // a time constant of 100 symbols

    // Back to the centre tap alone, no feedback (the delay lines kept).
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
    // The feedback taps, the one on the last decision first.
    std::span<const std::complex<double>> FeedbackTaps() const noexcept { return FFeedback; }
    int32_t Delay() const noexcept { return FSpan; }
    int32_t Centre() const noexcept { return 2 * FSpan; }

private:
    int32_t FSpan;
    double FStep;
    std::vector<std::complex<double>> FTaps;
    std::vector<std::complex<double>> FLine;  // the last 4 x span + 1 samples, the newest first
    std::vector<std::complex<double>> FFeedback;
    std::vector<std::complex<double>> FDecisions;  // the last decisions, the newest first
    std::complex<double> FForward{0, 0};           // the last Filter's feed-forward part
    double FShare = 1;
};
