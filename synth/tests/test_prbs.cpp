#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "Prbs.h"

namespace {

struct TSequence {
    int order;
    int tap;
    bool inverted;
};
// The polynomials x^n + x^m + 1 and the polarity as sent.
constexpr TSequence Sequences[] = {
    {7, 6, false}, {9, 5, false}, {11, 9, false}, {15, 14, true}, {20, 3, false}, {23, 18, true}, {31, 28, true},
};

// The register as described for the test sequences: stages 1..n all set, each
// clock sends stage n, then shifts and feeds stage m XOR stage n into stage 1.
std::vector<uint8_t> ShiftRegister(const TSequence& s, size_t count) {
    std::array<uint8_t, 32> stage{};
    for (int i = 1; i <= s.order; ++i) stage[static_cast<size_t>(i)] = 1;
    std::vector<uint8_t> out;
    for (size_t t = 0; t < count; ++t) {
        const uint8_t sent = stage[static_cast<size_t>(s.order)];
        out.push_back(s.inverted ? sent ^ 1 : sent);
        const uint8_t feedback = stage[static_cast<size_t>(s.tap)] ^ stage[static_cast<size_t>(s.order)];
        for (int i = s.order; i > 1; --i) stage[static_cast<size_t>(i)] = stage[static_cast<size_t>(i - 1)];
        stage[1] = feedback;
    }
    return out;
}

std::vector<uint8_t> Bits(TPrbs& p, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count + 32);
    while (out.size() < count) {
        const uint32_t w = p.Next32();
        for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>((w >> i) & 1));
    }
    out.resize(count);
    return out;
}

}  // namespace

TEST(Prbs, FirstBitsMatchTheShiftRegister) {
    // Several thousand bits: every order's register has wrapped its stages
    // many times, and the 32-bit words have crossed many window boundaries.
    constexpr size_t Count = 5000;
    for (const TSequence& s : Sequences) {
        TPrbs p(s.order);
        EXPECT_EQ(p.Tap(), s.tap);
        EXPECT_EQ(p.Inverted(), s.inverted);
        EXPECT_EQ(Bits(p, Count), ShiftRegister(s, Count)) << "order " << s.order;
    }
}

TEST(Prbs, StartsWithTheSeed) {
    // All stages 1: n ones leave the register first (n zeros when sent inverted).
    TPrbs p9(9);
    EXPECT_EQ(p9.Next32() & 0x3FFu, 0x1FFu);  // 9 ones, then a[9] = a[0] ^ a[4] = 0
    TPrbs p15(15);
    EXPECT_EQ(p15.Next32() & 0xFFFFu, 0x8000u);  // 15 zeros, then a one
}

TEST(Prbs, PeriodIsTwoToTheNMinusOne) {
    for (const int order : {7, 9, 11, 15, 20}) {
        TPrbs p(order);
        const size_t period = static_cast<size_t>(p.PeriodBits());
        ASSERT_EQ(period, (size_t{1} << order) - 1);
        const std::vector<uint8_t> bits = Bits(p, 2 * period + order);
        // Repeats after one period ...
        EXPECT_TRUE(std::equal(bits.begin(), bits.begin() + static_cast<long>(period + order),
                               bits.begin() + static_cast<long>(period)))
            << "order " << order;
        // ... and not before: the first n bits (the register's start state)
        // come back first at the period.
        uint32_t window = 0;
        const uint32_t mask = (uint32_t{1} << order) - 1;
        uint32_t start = 0;
        for (int i = 0; i < order; ++i) start |= static_cast<uint32_t>(bits[static_cast<size_t>(i)]) << i;
        size_t firstReturn = 0;
        for (size_t k = 0; k < period + order; ++k) {
            window = (window >> 1) | (static_cast<uint32_t>(bits[k]) << (order - 1));
            if (k >= static_cast<size_t>(order) && (window & mask) == start) {
                firstReturn = k + 1 - static_cast<size_t>(order);
                break;
            }
        }
        EXPECT_EQ(firstReturn, period) << "order " << order;
    }
}

TEST(Prbs, LongestRunsOverAPeriod) {
    // As generated, the longest run of ones is n and of zeros n-1; the inverted
    // sequences the other way round. Runs are counted around the period's end.
    for (const TSequence& s : Sequences) {
        if (s.order > 23) continue;  // 2^31 bits is too long for a unit test
        TPrbs p(s.order);
        const size_t period = static_cast<size_t>(p.PeriodBits());
        const std::vector<uint8_t> bits = Bits(p, period);
        int longest[2] = {0, 0};
        // Start just after a change of bit so that no run is split at the wrap.
        size_t start = 1;
        while (bits[start] == bits[start - 1]) ++start;
        int run = 0;
        uint8_t level = bits[start];
        for (size_t k = 0; k < period; ++k) {
            const uint8_t b = bits[(start + k) % period];
            if (b == level) {
                ++run;
            } else {
                longest[level] = std::max(longest[level], run);
                level = b;
                run = 1;
            }
        }
        longest[level] = std::max(longest[level], run);
        const int ones = s.inverted ? s.order - 1 : s.order;
        const int zeros = s.inverted ? s.order : s.order - 1;
        EXPECT_EQ(longest[1], ones) << "order " << s.order;
        EXPECT_EQ(longest[0], zeros) << "order " << s.order;
    }
}

TEST(Prbs, ResetStartsOver) {
    TPrbs p(31);
    const uint32_t first = p.Next32();
    const uint32_t second = p.Next32();
    p.Next32();
    p.Reset();
    EXPECT_EQ(p.Next32(), first);
    EXPECT_EQ(p.Next32(), second);
}

TEST(Prbs, Orders) {
    for (const int order : {0, 1, 6, 8, 10, 16, 29, 32, 63}) {
        EXPECT_FALSE(TPrbs::IsOrder(order)) << order;
        EXPECT_THROW(TPrbs{order}, std::invalid_argument) << order;
    }
    std::string error;
    EXPECT_EQ(TPrbs::ParseOrder("23", error), 23);
    EXPECT_EQ(error, "");
    EXPECT_EQ(TPrbs::ParseOrder("29", error), 0);
    EXPECT_EQ(error, "'29' is not a sequence order; use 7, 9, 11, 15, 20, 23 or 31");
    error.clear();
    EXPECT_EQ(TPrbs::ParseOrder("9x", error), 0);
    EXPECT_NE(error, "");
}
