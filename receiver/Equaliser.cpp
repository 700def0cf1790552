/*
 * Implements the T/2 equaliser with optional decision feedback as three calls made once a symbol,
 * in order: Filter shifts the two new samples into the delay line and forms the output, Adapt
 * applies bounded LMS to the inputs Filter last used, and Decided pushes the decision into the
 * feedback line and updates the forward share. Reset restores the centre tap alone without
 * clearing the delay lines, and CentreOfMass tells where the tap power sits.
 */
#include "Equaliser.h"

#include <algorithm>
#include <stdexcept>

namespace {
// An error's magnitude is held to 2 (a whole decision's distance): the
// symbols' scale follows their power over about 100 symbols, and just
// after a fade a symbol may come out many times too large; one step would
// throw the taps away.
std::complex<double> Bounded(std::complex<double> e) noexcept {
    constexpr double MaxError = 2;
    const double m = std::abs(e);
    // The error is scaled, not clipped per component, so it keeps its phase: an error of magnitude
    // 6 comes out as 2 in the same direction.
    return m > MaxError ? e * (MaxError / m) : e;
}
}  // namespace

TEqualiser::TEqualiser(const TEqualiserConfig& config) : FSpan(config.SpanSymbols), FStep(config.StepSize) {
    if (!(config.SpanSymbols >= TEqualiserConfig::MinSpan && config.SpanSymbols <= TEqualiserConfig::MaxSpan))
        throw std::invalid_argument("the equaliser's span must lie from 1 to 32 symbols each side");
    if (!(config.StepSize > 0 && config.StepSize < 1))
        throw std::invalid_argument("the equaliser's step must lie in (0, 1)");
    if (!(config.FeedbackTaps >= 0 && config.FeedbackTaps <= TEqualiserConfig::MaxFeedback))
        throw std::invalid_argument("the equaliser's feedback taps must number from 0 to 16");
    // 4 x span + 1 taps: a span of 4 gives 17 taps with the centre at 8, and the line holds as
    // many samples, all 0 at first.
    FTaps.resize(static_cast<size_t>(4 * FSpan + 1));
    FLine.assign(FTaps.size(), {0, 0});
    FFeedback.resize(static_cast<size_t>(config.FeedbackTaps));
    FDecisions.assign(FFeedback.size(), {0, 0});
    // Reset sets the centre tap and the share to 1, so a new equaliser passes its input delayed by
    // Delay() symbols.
    Reset();
}

void TEqualiser::Reset() noexcept {
    std::fill(FTaps.begin(), FTaps.end(), std::complex<double>{0, 0});
    FTaps[static_cast<size_t>(Centre())] = 1;
    std::fill(FFeedback.begin(), FFeedback.end(), std::complex<double>{0, 0});
    FShare = 1;
}

std::complex<double> TEqualiser::Filter(std::complex<double> middle, std::complex<double> symbol) noexcept {
    // Two samples a symbol: the line moves by two, the symbol's own newest.
    std::copy_backward(FLine.begin(), FLine.end() - 2, FLine.end());
    FLine[1] = middle;
    FLine[0] = symbol;
    std::complex<double> y{0, 0};
    for (size_t i = 0; i < FTaps.size(); ++i) y += FTaps[i] * FLine[i];
    // Kept apart from the feedback part, so that Decided can measure the feed-forward taps' share
    // alone.
    FForward = y;
    for (size_t i = 0; i < FFeedback.size(); ++i) y += FFeedback[i] * FDecisions[i];
    return y;
}

void TEqualiser::Adapt(std::complex<double> error) noexcept {
    const std::complex<double> g = FStep * Bounded(error);
    for (size_t i = 0; i < FTaps.size(); ++i) FTaps[i] += g * std::conj(FLine[i]);
    for (size_t i = 0; i < FFeedback.size(); ++i) FFeedback[i] += g * std::conj(FDecisions[i]);
}

void TEqualiser::Decided(std::complex<double> decision) noexcept {
    // Without feedback taps the share is never updated and stays at Reset's 1.
    if (FDecisions.empty()) return;
    FShare += ShareWeight * ((FForward * std::conj(decision)).real() - FShare);
    // Shifted in only after Filter and Adapt have used the old decisions, so the next Filter finds
    // this one at index 0.
    std::copy_backward(FDecisions.begin(), FDecisions.end() - 1, FDecisions.end());
    FDecisions[0] = decision;
}

std::complex<double> TEqualiser::Step(std::complex<double> middle, std::complex<double> symbol) noexcept {
    const std::complex<double> y = Filter(middle, symbol);
    const double decision = y.real() >= 0 ? 1.0 : -1.0;
    Adapt(decision - y);
    Decided(decision);
    return y;
}

void TEqualiser::Run(std::span<const std::complex<double>> middles, std::span<const std::complex<double>> symbols,
                     std::span<std::complex<double>> out) noexcept {
    for (size_t k = 0; k < symbols.size(); ++k) out[k] = Step(middles[k], symbols[k]);
}

double TEqualiser::CentreOfMass() const noexcept {
    double sum = 0, moment = 0;
    for (size_t i = 0; i < FTaps.size(); ++i) {
        const double p = std::norm(FTaps[i]);
        sum += p;
        moment += p * static_cast<double>(i);
    }
    // Taps that are all 0 give 0 rather than a division by zero. Example: equal power on taps 8
    // and 10 at a span of 4 gives 9 - 8 = 1 half symbol.
    return sum > 0 ? moment / sum - Centre() : 0;
}
