#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "StrictDot.h"

namespace {

// Values whose sums depend on the order of addition: mixed magnitudes and signs.
std::vector<double> Signal(size_t n, unsigned seed) {
    std::vector<double> x(n);
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (double& v : x) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double m = static_cast<double>(static_cast<int64_t>(s >> 11) % 2000001 - 1000000);
        v = m * ((s & 1) ? 1e-7 : 31.0);
    }
    return x;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<std::string> Targets() {
    std::vector<std::string> names;
    std::istringstream in(SimdTargetsAvailable());
    for (std::string t; in >> t;) names.push_back(t);
    return names;
}

}  // namespace

TEST(StrictDot, EveryInstructionSetGivesThePlainLoopsBits) {
    struct Case {
        int32_t taps, count;
    } cases[] = {{1, 1}, {2, 7}, {35, 0}, {35, 3}, {35, 64}, {35, 2048}, {255, 131}, {255, 2048}, {17, 1001}};
    const auto targets = Targets();
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets) {
        ASSERT_TRUE(CapSimdTarget(target)) << target;
        EXPECT_EQ(SimdTargetName(), target);
        for (const Case& c : cases) {
            const auto coef = Signal(static_cast<size_t>(c.taps), 7);
            // Offsets out of order, as the band-pass filter's are.
            std::vector<int32_t> offsets(static_cast<size_t>(c.taps));
            for (int32_t i = 0; i < c.taps; ++i) offsets[static_cast<size_t>(i)] = (i * 7 + 3) % c.taps;
            const auto x = Signal(static_cast<size_t>(c.count + c.taps), 3);
            std::vector<double> fast(static_cast<size_t>(c.count) + 1, -1.0), slow(fast);
            StrictDot(x.data(), offsets.data(), coef.data(), c.taps, fast.data(), c.count);
            StrictDotScalar(x.data(), offsets.data(), coef.data(), c.taps, slow.data(), c.count);
            for (size_t n = 0; n < fast.size(); ++n)
                ASSERT_TRUE(SameBits(fast[n], slow[n])) << target << " taps " << c.taps << " n " << n;
        }
    }
    UncapSimdTarget();
}

TEST(StrictDot, StepwiseOffsetsGiveThePlainLoopsBits) {
    // The filters' own offsets, whose reads step a pointer: the band-pass
    // filter's (tap 0 reads 0, tap i >= 1 reads i - N) and the Hilbert
    // transformer's (tap i reads -i); counts that leave every kind of
    // remainder after the blocks of six, four and one vectors.
    const int32_t counts[] = {1, 7, 31, 47, 48, 80, 2047, 2048, 2049, 6000};
    for (const std::string& target : Targets()) {
        ASSERT_TRUE(CapSimdTarget(target)) << target;
        for (int32_t taps : {3, 35, 254, 255}) {
            for (bool filter : {true, false}) {
                std::vector<int32_t> offsets(static_cast<size_t>(taps));
                for (int32_t i = 0; i < taps; ++i)
                    offsets[static_cast<size_t>(i)] = filter ? (i == 0 ? 0 : i - taps) : -i;
                const auto coef = Signal(static_cast<size_t>(taps), 11);
                const auto x = Signal(static_cast<size_t>(6000 + taps), 5);
                const double* origin = x.data() + taps;  // every offset is at least -taps
                for (int32_t count : counts) {
                    std::vector<double> fast(static_cast<size_t>(count) + 1, -1.0), slow(fast);
                    StrictDot(origin, offsets.data(), coef.data(), taps, fast.data(), count);
                    StrictDotScalar(origin, offsets.data(), coef.data(), taps, slow.data(), count);
                    for (size_t n = 0; n < fast.size(); ++n)
                        ASSERT_TRUE(SameBits(fast[n], slow[n])) << target << (filter ? " filter" : " Hilbert")
                                                                << " taps " << taps << " count " << count << " n " << n;
                }
            }
        }
    }
    UncapSimdTarget();
}

TEST(StrictDot, TermsAreAddedInTheirGivenOrder) {
    // Near 1e16 the doubles are 2 apart, so a 1 survives only when the two
    // large terms meet first: a kernel that reassociated the sums would show it.
    const double coef[] = {1.0, 1.0, 1.0};
    const int32_t offsets[] = {0, 1, 2};
    const double x[] = {1e16, 1.0, -1e16, 1e16, 1.0};
    double out[3];
    StrictDot(x, offsets, coef, 3, out, 3);
    EXPECT_EQ(out[0], 0.0);  // (1e16 + 1) - 1e16
    EXPECT_EQ(out[1], 0.0);  // (1 - 1e16) + 1e16; reversed it would be 1
    EXPECT_EQ(out[2], 1.0);  // (-1e16 + 1e16) + 1; reversed it would be 0
}

TEST(StrictDot, UnknownCapIsRefused) {
    EXPECT_FALSE(CapSimdTarget("mmx"));
    EXPECT_FALSE(CapSimdTarget(""));
}
