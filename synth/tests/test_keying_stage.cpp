#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "GeneratorAccess.h"
#include "StrictDot.h"

namespace {

std::vector<std::string> Targets() {
    std::vector<std::string> names;
    std::istringstream in(SimdTargetsAvailable());
    for (std::string t; in >> t;) names.push_back(t);
    return names;
}

struct KeyingCase {
    int32_t carrier;   // 2400, 800, 1200, 16: at zero crossings; 1000, 3000: at once
    const char* line;  // the pattern
    int32_t stale;     // > 0: a pattern length left by a failed compilation
};

void Prepare(TGenerator& g, const KeyingCase& c) {
    TGenParams p;
    p.Carrier = c.carrier;
    p.Keying = true;
    g.SetParameters(p);
    g.RestartPattern(c.line);
    g.ResetForStart();
    if (c.stale > 0) St(g).FPatternLen = c.stale;
}

// The keying stage's samples by OscillatorStep and KeyingStep, one call each per sample.
void Reference(TGenerator& g, double* out, int32_t count) {
    const uint32_t inc = TGenerator::PhaseIncrement(g.Parameters().Carrier);
    for (int32_t i = 0; i < count; ++i) out[i] = g.KeyingStep(g.OscillatorStep(inc));
}

void ExpectSameState(TGenerator& a, TGenerator& b, const std::string& where) {
    const TGeneratorState &x = St(a), &y = St(b);
    EXPECT_EQ(x.FPhase, y.FPhase) << where;
    EXPECT_EQ(x.FInverted, y.FInverted) << where;
    EXPECT_EQ(x.FSwitchState, y.FSwitchState) << where;
    EXPECT_EQ(x.FPrevSymbol, y.FPrevSymbol) << where;
    EXPECT_EQ(x.FPrevSample, y.FPrevSample) << where;
    EXPECT_EQ(x.FPatternPos, y.FPatternPos) << where;
}

}  // namespace

TEST(KeyingStage, EveryInstructionSetGivesTheStepByStepSamples) {
    // Blocks of uneven sizes, on every instruction set: each sample and the
    // state carried from block to block are the per-sample steps' own, bit
    // for bit (+0.0 where the carrier is 0, never -0.0).
    const KeyingCase setups[] = {
        {2400, "40 40 40 40 40 40 40 40 40 80", 0},
        {800, "7 13 5000 1", 0},
        {1200, "3 1 1 2", 0},
        {16, "1 1 1 1 2000 3", 0},
        {1000, "40 40 40 80", 0},
        {3000, "1", 0},
        {2400, "5 5 5", 9},  // stale length: symbols 0 past the pattern's end
        {1000, "2 3", 8},
        {2400, "", 0},
    };
    const int32_t sizes[] = {1, 2047, 2048, 2049, 12000, 5, 333, 40000};
    for (const std::string& target : Targets()) {
        ASSERT_TRUE(CapSimdTarget(target)) << target;
        for (const KeyingCase& c : setups) {
            TGenerator block, step;
            Prepare(block, c);
            Prepare(step, c);
            for (int32_t size : sizes) {
                std::vector<double> a(static_cast<size_t>(size), 7.0), b(a);
                block.KeyingStage(a.data(), size);
                Reference(step, b.data(), size);
                const std::string where = target + ", " + std::to_string(c.carrier) + " Hz, '" + c.line +
                                          "', block of " + std::to_string(size);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << where;
                ExpectSameState(block, step, where);
            }
        }
    }
    UncapSimdTarget();
}

TEST(KeyingStage, SwitchingModeChangesBetweenFills) {
    // A carrier change between fills hands the state of one switching mode
    // to the other, as the window does when the carrier is typed in.
    TGenerator block, step;
    const KeyingCase c{2400, "30 50 20", 0};
    Prepare(block, c);
    Prepare(step, c);
    const int32_t carriers[] = {2400, 1000, 2400, 3000, 800, 800, 1000};
    const int32_t sizes[] = {777, 4100, 13, 2048, 901, 5000, 12000};
    for (size_t k = 0; k < std::size(carriers); ++k) {
        for (TGenerator* g : {&block, &step}) {
            TGenParams p = g->Parameters();
            p.Carrier = carriers[k];
            g->SetParameters(p);
        }
        std::vector<double> a(static_cast<size_t>(sizes[k])), b(a);
        block.KeyingStage(a.data(), sizes[k]);
        Reference(step, b.data(), sizes[k]);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << "fill " << k;
        ExpectSameState(block, step, "fill " + std::to_string(k));
    }
}

TEST(KeyingStage, KeyingOffIsThePlainCarrier) {
    for (int32_t carrier : {1, 1000, 2400, 23999, 24000}) {
        TGenerator block, step;
        TGenParams p;
        p.Carrier = carrier;
        p.Keying = false;
        block.SetParameters(p);
        step.SetParameters(p);
        std::vector<double> a(5003), b(a.size());
        block.KeyingStage(a.data(), static_cast<int32_t>(a.size()));
        const uint32_t inc = TGenerator::PhaseIncrement(carrier);
        for (double& v : b) v = step.OscillatorStep(inc);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << carrier << " Hz";
        EXPECT_EQ(St(block).FPhase, St(step).FPhase);
    }
}
