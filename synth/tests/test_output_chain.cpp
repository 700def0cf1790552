/*
 * Drives FillBuffer through whole buffers and checks the level control around it. The first fill
 * after a start is silent but still measured. The second fades in with the gain adapted to that
 * measurement. From the third on, the buffer is settled and reported. Chain wraps a configured
 * generator and records each TFillResult in RecordingView. SampleByStepGenerator recomputes a fill
 * per sample from OscillatorStep, KeyingStep, THilbert and TFIRFilter as the bit-exact reference
 * for the block passes. Tests preset FBufferCount, FGain, FPeak and FPeakRatio through St to skip
 * the silence and the fade.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorAccess.h"
#include "OutputStage.h"

namespace {
// What the fills reported: the LED positions of settled buffers and the gains.
struct RecordingView {
    std::vector<int32_t> led;
    std::vector<std::string> captions;
    void Record(const TFillResult& r) {
        // Only settled fills move the LED, so the LED stays unchanged for the first two buffers
        // after any start.
        if (r.Settled) led.push_back(r.Peak);
        captions.push_back("delta " + TGenerator::FormatGain(r.Gain, '.'));
    }
};

struct Chain {
    TGenerator g;
    RecordingView view;
    std::array<int16_t, BufferSamples> buffer{};
    Chain(int32_t carrier, int32_t target, bool keying) {
        Params(g).Carrier = carrier;
        Params(g).TargetAmp = target;
        Params(g).Keying = keying;
        Params(g).Bandwidth = 1200;
        Params(g).Transition = 164;
        Params(g).Taps = 10;
        g.RestartPattern("40 40 40 40 40 40 40 40 40 80");
        g.ResetForStart();
        // DesignFilter comes after the parameters are set; the reference tests build the matching
        // band as (carrier ± 600) / 48000 with these settings.
        g.DesignFilter();
    }
    void Fill() { view.Record(g.FillBuffer(buffer.data(), 0, BufferSamples)); }
    int32_t Peak() const {
        int32_t p = 0;
        // The maximum is held in int32 so that |-32768| fits.
        for (int16_t s : buffer) p = std::max(p, std::abs(static_cast<int32_t>(s)));
        return p;
    }
};
}  // namespace

TEST(FillBuffer, KeyingOff1000HzTarget100OverThreeBuffers) {
    Chain c(1000, 100, false);

    c.Fill();  // silent, but measured
    EXPECT_EQ(c.Peak(), 0);
    // The peak is taken before silencing. A full-scale carrier at gain 1 peaks at 32767, and 32767
    // / 100 gives the ratio 327.67.
    EXPECT_EQ(St(c.g).FPeak, 32767);
    EXPECT_DOUBLE_EQ(St(c.g).FPeakRatio, 327.67);
    EXPECT_EQ(c.view.captions.back(), "delta 1.00");
    EXPECT_TRUE(c.view.led.empty());

    c.Fill();  // faded in at the adapted gain
    // The gain is 1 / 327.67 = 0.0030519. The opening samples round to 0 because the fade divisor
    // starts near 121.
    EXPECT_NEAR(St(c.g).FGain, 0.0030519, 1e-7);
    const int16_t second[] = {0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.buffer[static_cast<size_t>(i)], second[i]) << i;
    EXPECT_EQ(St(c.g).FPeak, 100);
    EXPECT_EQ(c.view.captions.back(), "delta 0.00");
    EXPECT_TRUE(c.view.led.empty());

    c.Fill();  // full level
    // Sample 1 reads table entry 682 (4273), and 4273 × 0.0030519 = 13.04, which rounds to 13.
    const int16_t third[] = {0, 13, 26, 38, 50, 61};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.buffer[static_cast<size_t>(i)], third[i]) << i;
    EXPECT_EQ(c.Peak(), 100);
    ASSERT_EQ(c.view.led.size(), 1u);
    EXPECT_EQ(c.view.led.back(), 100);
    EXPECT_EQ(c.view.captions.size(), 3u);
    // The buffer count stops at 2, the settled value.
    EXPECT_EQ(St(c.g).FBufferCount, 2);
}

TEST(FillBuffer, FadeDivisorRunsFrom121) {
    // Second buffer of a steady full-scale signal: sample i is g / d_i.
    Chain c(12000, 32767, false);  // 12000 Hz: samples 0, 32767, 0, -32767, ...
    c.Fill();
    c.Fill();
    double d = 121.0;
    for (int i = 0; i < BufferSamples; ++i) {
        // The divisor shrinks by the same fraction every sample. It starts just under 121 and ends
        // just under 1 after a full buffer.
        d = d - d * 0.00039957;
        const int32_t g = (i % 4 == 1) ? 32767 : (i % 4 == 3) ? -32767 : 0;
        ASSERT_EQ(c.buffer[static_cast<size_t>(i)], static_cast<int16_t>(std::nearbyint(g / d))) << i;
    }
    EXPECT_NEAR(d, 0.99999235, 1e-8);
}

TEST(FillBuffer, At24000HzGainStartsOverEveryBuffer) {
    Chain c(24000, 100, false);
    for (int n = 0; n < 4; ++n) {
        c.Fill();
        // A 24000 Hz carrier reads only zero entries. The peak is therefore 0 and the ratio 0, so
        // each next fill resets the gain to 1 instead of adapting it.
        EXPECT_EQ(St(c.g).FPeakRatio, 0.0);
        EXPECT_EQ(St(c.g).FGain, 1.0);
        EXPECT_EQ(c.Peak(), 0);
    }
}

TEST(FillBuffer, BranchSwitchesOnlyMatterWithKeying) {
    struct Variant {
        bool sin, invert, bpf;
    } variants[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    std::vector<std::array<int16_t, BufferSamples>> outputs;
    for (const Variant& v : variants) {
        // Keying is off, so the chain uses the oscillator sample directly, and SinBranch, Invert
        // and BandPass never take effect.
        Chain c(1000, 100, false);
        Params(c.g).SinBranch = v.sin;
        Params(c.g).Invert = v.invert;
        Params(c.g).BandPass = v.bpf;
        for (int n = 0; n < 3; ++n) c.Fill();
        outputs.push_back(c.buffer);
    }
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << "variant " << i;
}

TEST(FillBuffer, InvertComesBeforeTheFilter) {
    // Keying on, Sin branch, band-pass on: the inverted run must be the exact
    // negation of the plain run (the filter is linear and starts from zeros).
    std::array<int16_t, BufferSamples> plain{}, inverted{};
    for (bool invert : {false, true}) {
        Chain c(1000, 1000, true);
        Params(c.g).SinBranch = true;
        Params(c.g).BandPass = true;
        Params(c.g).Invert = invert;
        // A count of 2 skips the silence and the fade. An FPeak of 1 keeps the fill from resetting
        // the gain to 1.
        St(c.g).FBufferCount = 2;  // no silence or fade
        St(c.g).FPeak = 1;
        c.Fill();
        (invert ? inverted : plain) = c.buffer;
    }
    // Rounding to nearest is symmetric about zero, so negating before the gain also negates each
    // rounded sample.
    for (int i = 0; i < BufferSamples; ++i)
        ASSERT_EQ(inverted[static_cast<size_t>(i)], -plain[static_cast<size_t>(i)]) << i;
}

TEST(FillBuffer, KeyedChainMatchesStepByStepReference) {
    // Oscillator, keying, Hilbert quadrature, invert, band-pass, gain and rounding,
    // recomputed from the building blocks in the documented order.
    Chain c(1800, 20000, true);
    Params(c.g).SinBranch = true;
    Params(c.g).Invert = true;
    Params(c.g).BandPass = true;
    St(c.g).FBufferCount = 2;
    St(c.g).FGain = 0.5;
    St(c.g).FPeak = 1;
    // A ratio of 0 leaves the preset gain 0.5 in place, because the fill divides only by a nonzero
    // ratio.
    St(c.g).FPeakRatio = 0;

    TGenerator ref;
    Params(ref).Carrier = 1800;
    Params(ref).Keying = true;
    ref.RestartPattern("40 40 40 40 40 40 40 40 40 80");
    THilbert h;
    TFIRFilter f(2, (1800 - 600.0) / 48000, (1800 + 600.0) / 48000, 164, 10);
    const uint32_t inc = TGenerator::PhaseIncrement(1800);

    c.Fill();
    int32_t peak = 0;
    for (int i = 0; i < BufferSamples; ++i) {
        const int32_t k = ref.KeyingStep(ref.OscillatorStep(inc));
        double a, q;
        h.Process(k, a, q);
        const double w = f.Filter(-q);
        const auto g = static_cast<int32_t>(std::nearbyint(w * 0.5));
        peak = std::max(peak, std::abs(g));
        // The peak is taken before the clamp, as the generator measures the unclipped value.
        ASSERT_EQ(c.buffer[static_cast<size_t>(i)], std::clamp(g, -32768, 32767)) << i;
    }
    EXPECT_EQ(St(c.g).FPeak, peak);
}

TEST(FillBuffer, OutOfRangeSamplesSaturate) {
    // A gain that overshoots (the raw peak grew since the last buffer) must
    // clip at the 16-bit bounds, never wrap.
    Chain c(1000, 32767, false);
    St(c.g).FBufferCount = 2;
    St(c.g).FPeak = 1;
    St(c.g).FGain = 3.0;
    // Gain 3 on the full-scale 1000 Hz carrier gives 32767 × 3 = 98301 at the crest, far past the
    // 16-bit bound.
    c.Fill();
    EXPECT_EQ(*std::max_element(c.buffer.begin(), c.buffer.end()), 32767);
    EXPECT_EQ(*std::min_element(c.buffer.begin(), c.buffer.end()), -32768);
    EXPECT_EQ(St(c.g).FPeak, 98301);  // measured before the clip
    for (int i = 1; i < 48; ++i) {    // no sign flip between neighbours near the crest
        const int16_t s = c.buffer[static_cast<size_t>(i)];
        if (s == 32767) {
            EXPECT_GT(c.buffer[static_cast<size_t>(i - 1)], 0) << i;
        }
    }
}

TEST(FillBuffer, ParameterRestartSilencesAndFadesWithTheAdaptedGain) {
    Chain c(1000, 100, false);
    for (int n = 0; n < 3; ++n) c.Fill();
    const double gain = St(c.g).FGain;
    St(c.g).FBufferCount = 0;  // as a carrier change does
    // The last settled ratio was 100 / 100 = 1, so dividing by it leaves the gain unchanged
    // through the restart.
    c.Fill();
    EXPECT_EQ(c.Peak(), 0);
    EXPECT_NEAR(St(c.g).FGain, gain, 1e-12);
    EXPECT_EQ(c.view.led.size(), 1u);  // not set during the restart's first two buffers
    c.Fill();
    EXPECT_EQ(c.view.led.size(), 1u);
    c.Fill();
    // The third fill after the restart is settled again.
    EXPECT_EQ(c.view.led.size(), 2u);
}

TEST(FillBuffer, GainCaptionUsesTheDecimalSeparator) {
    struct Case {
        double gain;
        char sep;
        const char* text;
    } cases[] = {
        {0, ',', "0,00"}, {1, '.', "1.00"}, {0.0030519, '.', "0.00"}, {327.67, ',', "327,67"}, {2.005, '.', "2.00"}};
    // The gain is shown with two decimals and the given separator, so 0.0030519 shows as 0.00, as
    // in the second fill above.
    for (const Case& c : cases) EXPECT_EQ(TGenerator::FormatGain(c.gain, c.sep), c.text) << c.gain;
}

namespace {
// The whole fill by the per-sample steps, as the generator made it before
// its passes worked on blocks: the reference for the block passes.
struct SampleByStepGenerator {
    TGenerator g;  // for its oscillator, keying and pattern
    THilbert hilbert;
    std::unique_ptr<TFIRFilter> filter;
    TFillResult Fill(int16_t* buffer, int32_t count) {
        TGeneratorState& s = St(g);
        const TGenParams& p = g.Parameters();
        // After a zero peak, a fill starts again from gain 1. Otherwise the last gain is divided
        // by the last ratio, so a ratio of 327.67 turns 1 into 0.0030519.
        if (s.FPeak <= 0) s.FGain = 1.0;
        if (s.FPeakRatio != 0) s.FGain = s.FGain / s.FPeakRatio;
        const uint32_t inc = TGenerator::PhaseIncrement(p.Carrier);
        s.FPeak = 0;
        int32_t clipped = 0;
        double d = 121.0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t e = g.OscillatorStep(inc);
            double w;
            if (p.Keying) {
                const int32_t k = g.KeyingStep(e);
                double a, q;
                hilbert.Process(static_cast<double>(k), a, q);
                w = p.SinBranch ? q : a;
                if (p.Invert) w = -w;
                if (p.BandPass && filter) w = filter->Filter(w);
            } else {
                w = static_cast<double>(e);
            }
            const double x = w * s.FGain;
            // The conversion maps NaN to 0 and holds values beyond ±2147483647 at that bound
            // instead of overflowing the cast.
            int32_t v = std::isnan(x)        ? 0
                        : x >= 2147483647.0  ? INT32_MAX
                        : x <= -2147483647.0 ? -INT32_MAX
                                             : static_cast<int32_t>(std::nearbyint(x));
            // The peak is measured before silence, fade and the 16-bit clamp, so a silent buffer
            // still steers the next gain.
            s.FPeak = std::max(s.FPeak, std::abs(v));
            if (s.FBufferCount < 1) v = 0;
            // During the fade the sample is divided by a divisor that shrinks from 121 toward 1.
            // The quotient is held within int32 again.
            if (s.FBufferCount < 2) {
                d = d - d * 0.00039957;
                const double y = v / d;
                v = y >= 2147483647.0    ? INT32_MAX
                    : y <= -2147483647.0 ? -INT32_MAX
                                         : static_cast<int32_t>(std::nearbyint(y));
            }
            buffer[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
            // Clipped counts the samples that the 16-bit clamp changed.
            if (buffer[i] != v) ++clipped;
        }
        // This fill's peak against the target gives the ratio that the next fill divides its gain
        // by.
        s.FPeakRatio = static_cast<double>(s.FPeak) / p.TargetAmp;
        // Settled uses the count before it is raised, so the second fill after a start still
        // reports false.
        const TFillResult r{s.FPeak, s.FGain, s.FBufferCount > 1, clipped};
        if (s.FBufferCount < 2) ++s.FBufferCount;
        return r;
    }
};
}  // namespace

TEST(FillBuffer, BlockPassesMatchTheSampleBySampleChain) {
    struct Case {
        int32_t carrier;  // 1000, 3000: switching at once; 800, 2400: at zero crossings
        bool keying, sin, invert, bandPass;
        int32_t taps;
        const char* line;
    } cases[] = {
        {1000, false, false, false, false, 20, "40 40"}, {2400, true, false, false, false, 20, "40 40 40 80"},
        {1000, true, true, false, true, 35, "100 100"},  {800, true, true, true, true, 255, "7 13 5000 1"},
        {3000, true, false, true, true, 1, "33 17 50"},  {2400, true, true, false, true, 2, "1"},
    };
    // The cases cover both switching modes, keying off, each branch and invert setting, and tap
    // counts from 1 to 255.
    for (const Case& c : cases) {
        TGenParams p;
        p.Carrier = c.carrier;
        p.Bandwidth = 1200;
        p.Transition = 50;
        p.Taps = c.taps;
        p.TargetAmp = 20000;
        p.Keying = c.keying;
        p.SinBranch = c.sin;
        p.Invert = c.invert;
        p.BandPass = c.bandPass;
        TGenerator block;
        SampleByStepGenerator ref;
        for (TGenerator* g : {&block, &ref.g}) {
            g->SetParameters(p);
            g->RestartPattern(c.line);
            g->ResetForStart();
        }
        block.DesignFilter();
        const double f1 = (c.carrier - 600.0) / 48000, f2 = (c.carrier + 600.0) / 48000;
        ref.filter = std::make_unique<TFIRFilter>(TFIRFilter::BandPass, f1, f2, 50.0, c.taps);
        // Buffers of uneven sizes, through the silent, the faded and settled buffers.
        const int32_t sizes[] = {12000, 12000, 12000, 5000, 1, 2047, 12000};
        for (int32_t size : sizes) {
            std::vector<int16_t> a(static_cast<size_t>(size)), b(a);
            const TFillResult ra = block.FillBuffer(a.data(), 0, size);
            const TFillResult rb = ref.Fill(b.data(), size);
            ASSERT_EQ(a, b) << c.carrier << " Hz, " << c.taps << " taps, buffer of " << size;
            EXPECT_EQ(ra.Peak, rb.Peak);
            EXPECT_EQ(ra.Gain, rb.Gain);
            EXPECT_EQ(ra.Settled, rb.Settled);
            EXPECT_EQ(ra.Clipped, rb.Clipped);
        }
    }
}

namespace {
// An after-gain stage that keeps what it was given and scales it.
struct ScalingStage : TAfterGainStage {
    double factor;
    std::vector<double>* seen;
    int32_t* resets;
    ScalingStage(double f, std::vector<double>* s, int32_t* r) : factor(f), seen(s), resets(r) {}
    // Counts resets so the test can check that ResetForStart reaches the stage.
    void Reset() override { ++*resets; }
    // Records the samples before scaling them in place, so seen holds exactly what the stage
    // received.
    void Process(double* x, int32_t count) noexcept override {
        seen->insert(seen->end(), x, x + count);
        for (int32_t i = 0; i < count; ++i) x[i] *= factor;
    }
};
}  // namespace

TEST(FillBuffer, AfterGainStageWorksAfterTheGainBeforeTheNoise) {
    // The stage sees the gained signal (rounded, it is the output without
    // the stage), its result takes the noise, the rounding and the
    // saturation, and the gain still follows the clean signal's peak.
    constexpr double Sigma = 300;
    constexpr uint64_t Seed = 7;
    const auto make = [](TGenerator& g) {
        Params(g).Carrier = 2400;
        Params(g).TargetAmp = 20000;
        Params(g).Keying = Params(g).BandPass = Params(g).SinBranch = true;
        Params(g).Bandwidth = 1200;
        Params(g).Transition = 50;
        Params(g).Taps = 35;
        g.RestartPattern("40 40 40 80");
        g.SetNoise(Sigma, Seed);
    };
    constexpr int32_t Buffers = 5;  // silent, faded, then settled
    std::vector<int16_t> clean(static_cast<size_t>(Buffers) * BufferSamples), noisy(clean);
    std::vector<TFillResult> results;
    {
        TGenerator a, b;
        make(a);
        make(b);
        // b is the same generator without noise, so its output is the clean reference; a keeps the
        // noise.
        b.SetNoise(0, Seed);
        for (TGenerator* g : {&a, &b}) {
            g->ResetForStart();
            g->DesignFilter();
        }
        for (int32_t n = 0; n < Buffers; ++n) {
            results.push_back(a.FillBuffer(noisy.data(), n * BufferSamples, BufferSamples));
            b.FillBuffer(clean.data(), n * BufferSamples, BufferSamples);
        }
    }
    for (const double factor : {1.0, 0.5, 10.0}) {
        TGenerator g;
        make(g);
        std::vector<double> seen;
        int32_t resets = 0;
        g.SetAfterGainStage(std::make_unique<ScalingStage>(factor, &seen, &resets));
        g.ResetForStart();
        g.DesignFilter();
        // Installing the stage and starting resets it once.
        EXPECT_EQ(resets, 1);
        std::vector<int16_t> out(clean.size());
        for (int32_t n = 0; n < Buffers; ++n) {
            const TFillResult r = g.FillBuffer(out.data(), n * BufferSamples, BufferSamples);
            // Peak and gain match the noisy run without a stage for every factor, since neither
            // the stage nor the noise enters the measured peak.
            EXPECT_EQ(r.Peak, results[static_cast<size_t>(n)].Peak) << factor << ", buffer " << n;
            EXPECT_EQ(r.Gain, results[static_cast<size_t>(n)].Gain) << factor << ", buffer " << n;
        }
        // The stage receives every sample, including those of the silent and faded buffers.
        ASSERT_EQ(seen.size(), out.size());
        // From the third buffer on the gained signal, rounded, is the clean output.
        for (size_t i = 2 * BufferSamples; i < seen.size(); ++i)
            ASSERT_EQ(std::clamp(RoundToInt32(seen[i]), -32768, 32767), clean[i]) << factor << ", sample " << i;
        if (factor == 1.0) {
            EXPECT_EQ(out, noisy);  // a stage that changes nothing changes no byte
            continue;
        }
        // The noise sequence is generated again from the same seed and sigma to predict each
        // output sample.
        TGaussianNoise noise(Seed, Sigma);
        std::vector<double> n(out.size());
        noise.Fill(n);
        // The first buffer stays silent even with noise and a stage.
        for (size_t i = 0; i < BufferSamples; ++i) ASSERT_EQ(out[i], 0) << factor << ", silent sample " << i;
        for (size_t i = 2 * BufferSamples; i < out.size(); ++i)
            ASSERT_EQ(out[i], std::clamp(RoundToInt32(seen[i] * factor + n[i]), -32768, 32767))
                << factor << ", sample " << i;
        // Factor 10 drives the 20000 target to 200000, past both 16-bit bounds.
        if (factor == 10.0) {
            EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
            EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
        }
        g.ResetForStart();
        // A second start resets the stage a second time.
        EXPECT_EQ(resets, 2);
    }
}
