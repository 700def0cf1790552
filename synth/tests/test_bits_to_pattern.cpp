#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BitKeying.h"
#include "BitsToPattern.h"
#include "Prbs.h"

namespace {

// One period of what the bit keying plays.
std::string OnePeriod(TBitKeying k) {
    std::string s(static_cast<size_t>(k.PeriodBits()) * static_cast<size_t>(k.SamplesPerBit()), '?');
    k.Fill(s.data(), static_cast<int32_t>(s.size()));
    return s;
}

// The pattern a line compiles to, by the rule of the pattern lines: blanks
// separate whole numbers; each number first flips the level (starting from
// inverted, so the first run is normal) and then adds that many samples (at
// most 5000, none for 0 or less); fewer than 2 samples make "1".
std::string Compiled(const std::string& line) {
    std::string pattern;
    bool inverted = true;
    size_t from = 0;
    while (from < line.size()) {
        size_t to = line.find(' ', from);
        if (to == std::string::npos) to = line.size();
        if (to > from) {
            inverted = !inverted;
            const long n = std::min(std::stol(line.substr(from, to - from)), static_cast<long>(PatternMaxRun));
            if (n > 0) pattern.append(static_cast<size_t>(n), inverted ? '1' : '0');
        }
        from = to + 1;
    }
    return pattern.size() < 2 ? "1" : pattern;
}

std::vector<uint8_t> PrbsPeriod(int order) {
    TPrbs p(order);
    std::vector<uint8_t> bits;
    while (bits.size() < p.PeriodBits()) {
        const uint32_t w = p.Next32();
        for (int i = 0; i < 32; ++i) bits.push_back(static_cast<uint8_t>((w >> i) & 1));
    }
    bits.resize(static_cast<size_t>(p.PeriodBits()));
    return bits;
}

std::vector<uint8_t> Alternating(size_t count, uint8_t first) {
    std::vector<uint8_t> bits(count);
    for (size_t i = 0; i < count; ++i) bits[i] = static_cast<uint8_t>((first + i) & 1);
    return bits;
}

}  // namespace

TEST(BitsToPattern, LinesThatCompileToTheKeying) {
    struct Case {
        std::vector<uint8_t> bits;
        int32_t spb;
        const char* line;
    } cases[] = {
        {{0, 1, 1, 0}, 3, "3 6 3"},
        {{1, 0}, 3, "0 3 3"},  // starts inverted: a run of 0 moves to the inverted level
        {{1, 1, 1}, 1, "0 3"},
        {{0, 0}, 1, "2"},
        {{1}, 1, "0 1"},  // one sample: the short-pattern rule plays it inverted anyway
        {{1}, 2, "0 2"},
        {{0, 0}, 2500, "5000"},  // a run of exactly the largest length
        {{0, 1}, 5000, "5000 5000"},
        {{1, 0, 1}, 7, "0 7 7 7"},  // last and first runs are not joined across the period
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string line = BitsToPatternLine(c.bits, c.spb, error);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Compiled(line), OnePeriod(TBitKeying(c.bits, c.spb))) << c.line;
    }
}

TEST(BitsToPattern, PrbsPeriodsCompileToTheKeying) {
    for (const int order : {7, 9}) {
        for (const int32_t spb : {1, 3, 40}) {
            std::string error;
            const std::string line = BitsToPatternLine(PrbsPeriod(order), spb, error);
            ASSERT_EQ(error, "") << order << " " << spb;
            EXPECT_EQ(Compiled(line), OnePeriod(TBitKeying(order, spb))) << order << " " << spb;
        }
    }
}

TEST(BitsToPattern, LongestLineThatFits) {
    std::string error;
    // 1024 single-bit runs: "1 1 ... 1", 2047 characters.
    const std::vector<uint8_t> bits = Alternating(1024, 0);
    const std::string line = BitsToPatternLine(bits, 1, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(line.size(), 2047u);
    EXPECT_EQ(Compiled(line), OnePeriod(TBitKeying(bits, 1)));
}

TEST(BitsToPattern, Refusals) {
    std::vector<uint8_t> tenZerosThenAlternating(10, 0);  // "10 1 1 ... 1": 2 + 2 * 1023 = 2048 characters
    const std::vector<uint8_t> tail = Alternating(1023, 1);
    tenZerosThenAlternating.insert(tenZerosThenAlternating.end(), tail.begin(), tail.end());
    struct Case {
        std::vector<uint8_t> bits;
        int32_t spb;
        std::string error;
    } cases[] = {
        {{0, 0, 0}, 2000, "bits 1 to 3 (all 0) make a run of 6000 samples; a run holds at most 5000"},
        {{1, 0, 0, 0, 0, 0, 0, 1}, 1000, "bits 2 to 7 (all 0) make a run of 6000 samples; a run holds at most 5000"},
        {{1}, 5001, "bit 1 (1) makes a run of 5001 samples; a run holds at most 5000"},
        {Alternating(1025, 0), 1,
         "the pattern line would be longer than the 2047 characters a line holds (2049 characters by bit 1025 of "
         "1025)"},
        {tenZerosThenAlternating, 1,
         "the pattern line would be longer than the 2047 characters a line holds (2048 characters by bit 1033 of "
         "1033)"},
        {Alternating(100000, 1), 1,  // stops early
         "the pattern line would be longer than the 2047 characters a line holds (2049 characters by bit 1024 of "
         "100000)"},
        {{0},
         1,
         "a single 0 bit of one sample cannot be written as a pattern: a pattern of fewer than 2 samples always plays "
         "inverted"},
        {{}, 1, "no bits to write as a pattern"},
        {{0, 1}, 0, "samples per bit must be at least 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(BitsToPatternLine(c.bits, c.spb, error), "") << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// A line written from the differential symbols keys, as it repeats, exactly
// what differential bit keying plays, over two of its periods: an odd number
// of ones needs the list twice for the phase to come back.
TEST(BitsToPattern, DifferentialLinesRepeatAsTheKeying) {
    struct Case {
        std::vector<uint8_t> bits;
        int32_t spb;
        const char* line;
    } cases[] = {
        {{0, 1, 1, 0}, 3, "3 3 6"},          // even ones: symbols 0 1 0 0, one period
        {{1, 0, 1, 1}, 2, "0 4 2 2 4 2 2"},  // odd ones: 1 1 0 1 0 0 1 0, two passes
        {{1}, 5, "0 5 5"},                   // the carrier turns at every bit
        {{0, 0, 0}, 10, "30"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> symbols = DifferentialPeriod(c.bits);
        std::string error;
        const std::string line = BitsToPatternLine(symbols, c.spb, error);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(error, "");
        TBitKeying keying(c.bits, c.spb);
        keying.SetDifferential(true);
        const std::string once = Compiled(line);
        std::string played(2 * once.size(), '?');
        keying.Fill(played.data(), static_cast<int32_t>(played.size()));
        EXPECT_EQ(played, once + once) << c.line;
    }
    for (const int order : {7, 9}) {  // a PRBS period holds 2^(order-1) ones: one pass
        const std::vector<uint8_t> bits = PrbsPeriod(order);
        EXPECT_EQ(DifferentialPeriod(bits).size(), bits.size()) << order;
        TBitKeying keying(order, 1);
        keying.SetDifferential(true);
        std::string played(2 * bits.size(), '?');
        keying.Fill(played.data(), static_cast<int32_t>(played.size()));
        std::string error;
        const std::string once = Compiled(BitsToPatternLine(DifferentialPeriod(bits), 1, error));
        EXPECT_EQ(played, once + once) << order;
    }
    EXPECT_TRUE(DifferentialPeriod({}).empty());
}
