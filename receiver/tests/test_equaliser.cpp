// The adaptive equaliser against closed forms: it learns the inverse of a
// fixed two-path channel that closes the eye (a fractionally spaced
// equaliser can invert such a channel exactly with finitely many taps), its
// steady-state excess error on white noise is LMS theory's misadjustment,
// and in the demodulator it opens the eye of a two-path passband signal;
// feedback taps on the past decisions take the ISI of a channel near a
// common zero, which the feed-forward taps alone cannot invert.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "Demodulator.h"
#include "Equaliser.h"
#include "ReceiverSignals.h"

namespace {

using TComplex = std::complex<double>;

// The matched filter's output for a rectangular symbol: a triangle, 1 at the
// centre, 0 a symbol away (t in symbols).
double Triangle(double t) { return std::max(0.0, 1 - std::abs(t)); }

// Two paths, the second `delay` symbols later with gain g; sampled `offset`
// symbols after each symbol's centre and halfway before it.
struct TTwoPath {
    double Delay = 0.6;
    TComplex Gain = std::polar(0.9, 2.5);
    double Offset = 0.5;
    TComplex At(const std::vector<double>& a, double t) const {
        TComplex x{0, 0};
        const auto k0 = static_cast<long>(std::floor(t)) - 2;
        for (long k = std::max(0L, k0); k <= k0 + 4 && k < static_cast<long>(a.size()); ++k) {
            const double u = t - static_cast<double>(k);
            x += a[static_cast<size_t>(k)] * (Triangle(u) + Gain * Triangle(u - Delay));
        }
        return x;
    }
};

std::vector<double> Symbols(size_t count, uint64_t seed) {
    std::vector<double> a;
    for (const uint8_t b : RandomBits(count, seed)) a.push_back(b != 0 ? -1.0 : 1.0);
    return a;
}

}  // namespace

TEST(Equaliser, LearnsTheInverseOfATwoPathChannel) {
    // Without the equaliser the eye is closed: at the symbol's instant
    // 0.5 a[k+1] + (0.5 + 0.9 g) a[k] + 0.1 g a[k-1], g = 0.9 e^2.5j, whose
    // real parts are 0.5, -0.15 and -0.07. (A second path in antiphase, g =
    // -0.9, is no test of the equaliser's reach: the channel's two samples a
    // symbol then share a zero near 0.84 and no finite equaliser inverts
    // it; its inverse decays as 0.84^k.)
    const TTwoPath channel;
    const std::vector<double> a = Symbols(30000, 5);
    int closed = 0;
    for (size_t k = 1; k + 1 < 2000; ++k)
        if (channel.At(a, static_cast<double>(k) + channel.Offset).real() * a[k] <= 0) ++closed;
    EXPECT_GT(closed, 200);

    TEqualiser eq(TEqualiserConfig{});
    // Trained with the symbols sent first (the closed eye gives no
    // decisions to start from), then on its own decisions.
    std::vector<TComplex> y(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        const double t = static_cast<double>(k) + channel.Offset;
        const TComplex middle = channel.At(a, t - 0.5), symbol = channel.At(a, t);
        if (k < 10000) {
            y[k] = eq.Filter(middle, symbol);
            if (k >= static_cast<size_t>(eq.Delay())) eq.Adapt(a[k - static_cast<size_t>(eq.Delay())] - y[k]);
        } else {
            y[k] = eq.Step(middle, symbol);
        }
    }
    // The symbol each output stands for: Delay() back (looked for around it
    // and in either polarity, so that a wrong delay would show).
    long best = 0;
    double bestOpening = -1e9;
    for (long d = eq.Delay() - 2; d <= eq.Delay() + 2; ++d)
        for (const double polarity : {1.0, -1.0}) {
            double opening = 1e9;
            for (size_t k = a.size() - 5000; k < a.size(); ++k)
                opening = std::min(opening, polarity * y[k].real() * a[k - static_cast<size_t>(d)]);
            if (opening > bestOpening) {
                bestOpening = opening;
                best = d;
            }
        }
    // The eye open again: every symbol more than 0.8 from the threshold.
    EXPECT_GT(bestOpening, 0.8) << "delay " << best;
    EXPECT_EQ(best, eq.Delay());

    // The channel and the taps together: one symbol through the learnt taps
    // (a copy, so that they stay as learnt) gives 1 at the delay and
    // (almost) nothing elsewhere.
    TEqualiser frozen = eq;
    std::vector<double> one(40, 0.0);
    one[20] = 1;  // after 20 symbols of silence, which clear the taps' line
    double main = 0, rest = 0;
    for (long k = 0; k < 40; ++k) {
        const double t = static_cast<double>(k) + channel.Offset;
        const double c = std::abs(frozen.Filter(channel.At(one, t - 0.5), channel.At(one, t)));
        if (k >= 10) (k == 20 + best ? main : rest) += c * c;
    }
    EXPECT_NEAR(std::sqrt(main), 1, 0.05);
    EXPECT_LT(rest, 0.005);
}

TEST(Equaliser, FeedbackTakesWhatTheLinearFilterCannotInvert) {
    // The second path in antiphase, g = -0.9: the channel's two samples a
    // symbol share a zero near 0.84, whose inverse decays as 0.84^k, far
    // past 4 symbols either side, so the feed-forward taps alone leave ISI.
    // With three feedback taps on the past decisions the feed-forward taps
    // need not invert the trailing ISI, the feedback cancels it. Residual:
    // the energy of the channel, taps and feedback together at every lag but
    // the delay's, each trained on the symbols sent and then on its own
    // decisions (no noise): 0.048 without feedback, 1e-8 with.
    TTwoPath channel;
    channel.Gain = -0.9;
    const std::vector<double> a = Symbols(40000, 7);
    double residual[2] = {0, 0};
    for (const int32_t feedback : {0, 3}) {
        TEqualiser eq(TEqualiserConfig{.FeedbackTaps = feedback});
        const auto delay = static_cast<size_t>(eq.Delay());
        for (size_t k = 0; k < a.size(); ++k) {
            const double t = static_cast<double>(k) + channel.Offset;
            const TComplex middle = channel.At(a, t - 0.5), symbol = channel.At(a, t);
            if (k < 20000) {
                const TComplex y = eq.Filter(middle, symbol);
                const double sent = k >= delay ? a[k - delay] : 0;
                eq.Adapt(sent - y);
                eq.Decided(sent);
            } else {
                eq.Step(middle, symbol);
            }
        }
        // One symbol through the channel and the learnt feed-forward taps
        // (a copy, its decisions' line cleared), then the feedback taps
        // added at the lags they stand for: lag delay + 1 + i for tap i.
        TEqualiser frozen = eq;
        std::vector<double> one(40, 0.0);
        one[20] = 1;
        std::vector<TComplex> lag(20, TComplex{0, 0});
        for (long k = 0; k < 40; ++k) {
            const double t = static_cast<double>(k) + channel.Offset;
            const TComplex c = frozen.Filter(channel.At(one, t - 0.5), channel.At(one, t));
            frozen.Decided(0);
            if (k >= 20) lag[static_cast<size_t>(k - 20)] = c;
        }
        for (size_t i = 0; i < eq.FeedbackTaps().size(); ++i) lag[delay + 1 + i] += eq.FeedbackTaps()[i];
        EXPECT_NEAR(std::abs(lag[delay]), 1, 0.1) << feedback;
        for (size_t l = 0; l < lag.size(); ++l)
            if (l != delay) residual[feedback == 0 ? 0 : 1] += std::norm(lag[l]);
    }
    EXPECT_GT(residual[0], 0.03);
    EXPECT_LT(residual[1], 1e-3);
}

TEST(Equaliser, ForwardShareFallsWhenTheFeedbackAloneDecides) {
    // Trained on the two-path channel with noise (Es/N0 10 dB), the
    // feed-forward taps carry the decisions: the share stays near 1, above
    // the demodulator's limit (0.3). Then silence (a deep fade): the
    // feedback alone makes the decisions and LMS follows it there; the
    // share falls below the limit.
    const TTwoPath channel;
    const std::vector<double> a = Symbols(30000, 9);
    std::mt19937_64 rng(4);
    std::normal_distribution<double> noise(0, std::sqrt(0.1 / 2));
    TEqualiser eq(TEqualiserConfig{.FeedbackTaps = 3});
    const auto delay = static_cast<size_t>(eq.Delay());
    double lowest = 1e9;
    for (size_t k = 0; k < a.size(); ++k) {
        const double t = static_cast<double>(k) + channel.Offset;
        const TComplex middle = channel.At(a, t - 0.5) + TComplex{noise(rng), noise(rng)};
        const TComplex symbol = channel.At(a, t) + TComplex{noise(rng), noise(rng)};
        if (k < 10000) {
            const TComplex y = eq.Filter(middle, symbol);
            const double sent = k >= delay ? a[k - delay] : 0;
            eq.Adapt(sent - y);
            eq.Decided(sent);
        } else {
            eq.Step(middle, symbol);
            if (k >= 12000) lowest = std::min(lowest, eq.ForwardShare());
        }
    }
    EXPECT_GT(lowest, 0.6);
    for (int k = 0; k < 2000; ++k) eq.Step(0, 0);
    EXPECT_LT(eq.ForwardShare(), TDemodulator::ForwardShareLimit);
    eq.Reset();
    EXPECT_EQ(eq.ForwardShare(), 1);
}

TEST(Equaliser, MisadjustmentFollowsLmsTheory) {
    // One path, white complex noise of variance s2 on both samples of a
    // symbol, the data on the symbol's own: the Wiener taps are 1 / (1 + s2)
    // at the centre and 0 elsewhere, the least error Jmin = s2 / (1 + s2),
    // and LMS's steady-state excess is Jmin M with M = mu tr(R) / (2 - mu
    // tr(R)) (Haykin, "Adaptive Filter Theory", for small steps), tr(R) = (2
    // span + 1) (1 + s2) + 2 span s2. At Es/N0 10 dB the decisions are
    // right (Q(4.5) = 4e-6), so decision-directed is LMS with the data.
    const double s2 = 0.1;
    const double jmin = s2 / (1 + s2);
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0, std::sqrt(s2 / 2));
    for (const double mu : {0.005, 0.02}) {
        TEqualiserConfig config;
        config.StepSize = mu;
        TEqualiser eq(config);
        const double span = config.SpanSymbols;
        const double trace = (2 * span + 1) * (1 + s2) + 2 * span * s2;
        const double m = mu * trace / (2 - mu * trace);
        const std::vector<double> a = Symbols(220000, 12);
        double sum = 0;
        size_t n = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            const TComplex middle{noise(rng), noise(rng)};
            const TComplex symbol = a[k] + TComplex{noise(rng), noise(rng)};
            const TComplex y = eq.Step(middle, symbol);
            if (k < 20000) continue;
            sum += std::norm(a[k - static_cast<size_t>(eq.Delay())] - y);
            ++n;
        }
        const double excess = sum / static_cast<double>(n) / jmin - 1;
        // Measured against theory: within a factor of 1.5 either way (the
        // mean over 200000 symbols is good to about 5 % of the excess at
        // mu 0.02, 20 % at 0.005).
        EXPECT_GT(excess, m / 1.5) << mu;
        EXPECT_LT(excess, m * 1.5) << mu;
        EXPECT_NEAR(std::abs(eq.Taps()[static_cast<size_t>(eq.Centre())]), 1 / (1 + s2), 0.03) << mu;
    }
}

TEST(Equaliser, RefusesBadConfigurations) {
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.SpanSymbols = 0}), std::invalid_argument);
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.SpanSymbols = 33}), std::invalid_argument);
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.StepSize = 0}), std::invalid_argument);
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.StepSize = 1}), std::invalid_argument);
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.FeedbackTaps = -1}), std::invalid_argument);
    EXPECT_THROW(TEqualiser(TEqualiserConfig{.FeedbackTaps = 17}), std::invalid_argument);
}

namespace {

// A passband signal through two fixed paths 0.6 of a symbol apart, the
// second `second` as strong and in antiphase, at Eb/N0 20 dB, received with
// `config`: the fewest wrong decisions in the last 10 s at the best lag and
// polarity.
size_t TwoPathErrors(double second, const TDemodConfig& config, bool* timingFromTaps = nullptr) {
    TBpskSignal first, later;
    first.Start = 0.97;  // the second path 0.6 of a symbol later,
    later.Start = 0.37;
    later.Phase = first.Phase + std::numbers::pi;  // in antiphase
    const std::vector<uint8_t> bits = RandomBits(40000, 13);
    const std::vector<float> a = Bpsk(first, bits, 20), b = Bpsk(later, bits, 20);
    std::vector<double> x(a.size());
    for (size_t n = 0; n < x.size(); ++n) x[n] = a[n] + second * b[n];
    const double sigma = std::sqrt(first.Amplitude * first.Amplitude * 40 / (4 * std::pow(10, 20.0 / 10)));
    TGaussianNoise(3, sigma).Add(x);
    const std::vector<float> input(x.begin(), x.end());
    TDemodulator d(config);
    std::vector<float> soft(static_cast<size_t>(TDemodulator::MaxSymbols(config, static_cast<int64_t>(x.size()))));
    soft.resize(static_cast<size_t>(d.Run(std::span<const float>(input), soft)));
    size_t fewest = SIZE_MAX;
    for (long lag = -8; lag <= 8; ++lag)
        for (const bool invert : {false, true}) {
            size_t wrong = 0;
            for (size_t i = soft.size() - 12000; i < soft.size(); ++i) {
                const long k = static_cast<long>(i) + lag;
                if (((soft[i] < 0) != invert) != (bits[static_cast<size_t>(k)] != 0)) ++wrong;
            }
            fewest = std::min(fewest, wrong);
        }
    if (timingFromTaps != nullptr) *timingFromTaps = d.TimingFromTaps();
    return fewest;
}

}  // namespace

TEST(Equaliser, DemodulatorOpensATwoPathEye) {
    // The second path 0.8 as strong: the receiver without the equaliser
    // makes errors (17 in the last 10 s), with it none.
    for (const bool equalise : {false, true}) {
        TDemodConfig config;
        config.Equalise = equalise;
        bool fromTaps = false;
        const size_t wrong = TwoPathErrors(0.8, config, &fromTaps);
        if (equalise) {
            EXPECT_EQ(wrong, 0U);
            EXPECT_TRUE(fromTaps);
        } else {
            EXPECT_GT(wrong, 5U);
        }
    }
}

TEST(Equaliser, DemodulatorWithFeedbackNearACommonZero) {
    // The second path 0.97 as strong: the channel's two samples a symbol
    // come near a common zero, the feed-forward taps alone leave ISI (21
    // wrong in the last 10 s; 7 at 0.93, none at 0.87); with three feedback
    // taps none.
    for (const int32_t feedback : {0, 3}) {
        TDemodConfig config;
        config.Equalise = true;
        config.Equaliser.FeedbackTaps = feedback;
        const size_t wrong = TwoPathErrors(0.97, config);
        if (feedback == 0)
            EXPECT_GT(wrong, 5U);
        else
            EXPECT_EQ(wrong, 0U);
    }
}
