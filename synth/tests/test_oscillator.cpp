/*
 * Tests the generator's oscillator and keying one sample at a time: the sine table, the phase
 * increment per carrier, the carrier bits that choose immediate or zero-crossing switching, and
 * how inversion, switch state and pattern position move. The fixture and tests set and inspect
 * private state through Params and St. Each Keyed call advances the oscillator once and passes
 * that sample to KeyingStep.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GeneratorAccess.h"

namespace {
// A generator right after program start, at a carrier, with a pattern line.
struct Fixture {
    TGenerator g;
    uint32_t inc;
    Fixture(int32_t carrier, const char* line) {
        Params(g).Carrier = carrier;
        Params(g).Keying = true;
        g.RestartPattern(line);
        g.ResetForStart();
        inc = TGenerator::PhaseIncrement(carrier);
    }
    int32_t Keyed() { return g.KeyingStep(g.OscillatorStep(inc)); }
};
}  // namespace

TEST(Oscillator, SineTableEntries) {
    struct Case {
        int index, value;
    } cases[] = {{0, 0}, {1, 6}, {682, 4273}, {8192, 32767}, {16384, 0}, {16385, -6}, {24576, -32767}, {32767, -6}};
    // Index 8192 is the positive crest, 24576 the negative one, and 16385 mirrors index 1, so the
    // entries trace one period of a sine with amplitude 32767.
    for (const Case& c : cases) EXPECT_EQ(TGenerator::SineTable()[static_cast<size_t>(c.index)], c.value) << c.index;
}

TEST(Oscillator, PhaseIncrements) {
    struct Case {
        double carrier;
        uint32_t inc;
    } cases[] = {{1, 22370},       {440, 9842633},     {1000, 22369621},  {1200, 26843546},
                 {2400, 53687091}, {12000, 268435456}, {24000, 536870912}};
    // Each expected increment is carrier × 2^30 / 48000 rounded to nearest: 1 Hz gives 22369.6,
    // which becomes 22370, and 24000 Hz gives exactly 2^29.
    for (const Case& c : cases) EXPECT_EQ(TGenerator::PhaseIncrement(c.carrier), c.inc) << c.carrier;
}

TEST(Oscillator, ImmediateKeyingAt1000Hz) {
    Fixture f(1000, "3 2");
    const int32_t expected[] = {0, 4273, 8479, -12534, -16380, 19946, 23165, 25993, -28376, -30270, 31649, 32486};
    for (int32_t v : expected) EXPECT_EQ(f.Keyed(), v);
}

TEST(Oscillator, SwitchingModeFollowsCarrierBits) {
    // carrier AND 10 = 0 means synchronised: a symbol alone does not invert.
    struct Case {
        int32_t carrier;
        bool immediate;
    } cases[] = {{1, false},    {2, true},    {440, true},   {800, false},  {1000, true},
                 {1200, false}, {1800, true}, {2400, false}, {23999, true}, {24000, false}};
    // Example: 1000 AND 10 = 8, which is nonzero, so switching is immediate; 800 AND 10 = 0, so it
    // waits for a crossing.
    for (const Case& c : cases) {
        TGenerator g;
        Params(g).Carrier = c.carrier;
        g.RestartPattern("0 5");  // all "1"
        St(g).FPrevSample = 100;  // e = 0 at the first sample: no crossing
        g.KeyingStep(0);
        EXPECT_EQ(St(g).FInverted, c.immediate) << c.carrier;
    }
}

TEST(Oscillator, SynchronisedKeyingAt800Hz) {
    Fixture f(800, "40 40");
    std::vector<int32_t> k;
    std::vector<bool> inverted;
    for (int i = 0; i < 130; ++i) {
        k.push_back(f.Keyed());
        inverted.push_back(St(f.g).FInverted);
    }
    // The raw sine passes zero at sample 60 (value -6). From sample 61 the sign is flipped, so
    // k[61] = -3424 mirrors the positive value. Inversion lasts 30 samples, half of the 60-sample
    // period at 800 Hz.
    for (int i = 0; i < 120; ++i) EXPECT_EQ(inverted[static_cast<size_t>(i)], i >= 61 && i <= 90) << i;
    EXPECT_EQ(k[59], -3430);
    EXPECT_EQ(k[60], -6);
    EXPECT_EQ(k[61], -3424);
    EXPECT_EQ(k[62], -6811);
}

TEST(Oscillator, FirstCrossingAt1200HzComesAtSample81920) {
    Fixture f(1200, "40 40");
    const uint32_t inc = f.inc;
    for (int i = 0; i < 81920; ++i) {
        f.g.KeyingStep(f.g.OscillatorStep(inc));
        ASSERT_FALSE(St(f.g).FInverted) << i;
        ASSERT_NE(St(f.g).FSwitchState, 2) << i;
        ASSERT_NE(St(f.g).FSwitchState, 4) << i;
    }
    EXPECT_EQ(St(f.g).FPrevSample, -5125);
    const int32_t e = TGenerator::SineTable()[St(f.g).FPhase >> 15];
    f.g.KeyingStep(f.g.OscillatorStep(inc));
    EXPECT_EQ(e, 6);
    // Sample 81920 starts a pattern period ("0" after "1") on the crossing.
    EXPECT_EQ(St(f.g).FSwitchState, 4);
    EXPECT_FALSE(St(f.g).FInverted);
}

TEST(Oscillator, At24000HzEverySampleIsZero) {
    TGenerator g;
    const uint32_t inc = TGenerator::PhaseIncrement(24000);
    // 2^29 >> 15 moves the table index by 16384 each sample, so it alternates between 0 and 16384,
    // and both of those entries are zero.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(g.OscillatorStep(inc), 0);
}

TEST(Oscillator, NoSymbolBeyondAStalePatternLeavesInversion) {
    // After a failed compilation FPattern can be shorter than FPatternLen.
    for (int32_t carrier : {1000, 800}) {
        TGenerator g;
        Params(g).Carrier = carrier;
        St(g).FPattern = "11";
        St(g).FPatternLen = 5;
        St(g).FInverted = true;
        St(g).FSwitchState = 2;
        const uint32_t inc = TGenerator::PhaseIncrement(carrier);
        // Positions 2 to 4 lie past the two-symbol string, so those samples carry no symbol. After
        // five samples the position wraps to 0 and the inversion is untouched.
        for (int i = 0; i < 5; ++i) g.KeyingStep(g.OscillatorStep(inc));
        EXPECT_TRUE(St(g).FInverted) << carrier;
        EXPECT_EQ(St(g).FPatternPos, 0) << carrier;
        EXPECT_EQ(St(g).FPrevSymbol, 0) << carrier;  // none: the next symbol counts as a change
    }
}

TEST(Oscillator, StateCarriesOverANewStart) {
    // FInverted, FPrevSymbol and FPrevSample are never reset by a start.
    Fixture f(800, "40 40");
    // 70 samples at 800 Hz land inside the inverted span 61..90 seen above.
    for (int i = 0; i < 70; ++i) f.Keyed();
    ASSERT_TRUE(St(f.g).FInverted);
    f.g.ResetForStart();
    f.g.RestartPattern("40 40");
    EXPECT_TRUE(St(f.g).FInverted);
    EXPECT_EQ(St(f.g).FPrevSymbol, '1');
    f.Keyed();  // first symbol "0" differs from "1": waits for a crossing
    EXPECT_EQ(St(f.g).FSwitchState, 3);
    EXPECT_TRUE(St(f.g).FInverted);
}
