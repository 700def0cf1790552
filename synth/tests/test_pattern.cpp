/*
 * Tests how TGenerator::RestartPattern turns a line of whitespace-separated run lengths into a
 * pattern string of alternating '0' and '1' runs, starting with '0', and what it returns. The
 * first test checks each line's pattern, its length, the returned flag and that the position goes
 * back to 0. The second feeds a token that is not an integer. It expects EConvertError, the runs
 * before that token left in the pattern, the length from the previous line kept, and the same
 * error from CheckPatternLine.
 */
#include <gtest/gtest.h>

#include <string>

#include "GeneratorAccess.h"

namespace {
// Concatenates n copies of each character in order, so {{'0', 3}, {'1', 2}} gives "00011".
std::string Runs(std::initializer_list<std::pair<char, int>> runs) {
    std::string s;
    for (auto [c, n] : runs) s.append(static_cast<size_t>(n), c);
    return s;
}
}  // namespace

// Per the cases: a run of 0 or less adds nothing, so "3 0 2" merges into five zeros and "0 5"
// starts with ones; a run above 5000 is cut to 5000; the flag is true only where the first and
// last samples differ.
TEST(CompilePattern, LinesToPatterns) {
    struct Case {
        const char* line;
        std::string pattern;
        bool endsDiffer;  // the active line's colour: clInfoBk when true, else clBtnFace
    } cases[] = {
        {"40 40 40 40 40 40 40 40 40 80",
         Runs({{'0', 40},
               {'1', 40},
               {'0', 40},
               {'1', 40},
               {'0', 40},
               {'1', 40},
               {'0', 40},
               {'1', 40},
               {'0', 40},
               {'1', 80}}),
         true},
        {"3 2", Runs({{'0', 3}, {'1', 2}}), true},
        {"3 4 5", Runs({{'0', 3}, {'1', 4}, {'0', 5}}), false},
        {"7", Runs({{'0', 7}}), false},
        {"3 0 2", Runs({{'0', 5}}), false},
        {"3 -1 2", Runs({{'0', 5}}), false},
        {"0 5", Runs({{'1', 5}}), false},
        {"6000 1", Runs({{'0', 5000}, {'1', 1}}), true},
        {"5001 1", Runs({{'0', 5000}, {'1', 1}}), true},
        {"2", Runs({{'0', 2}}), false},
        {"1 1", "01", true},
        {"  3  2 ", Runs({{'0', 3}, {'1', 2}}), true},
        // Short-pattern rule: one sample or none gives "1".
        {"1", "1", false},
        {"", "1", false},
        {"    ", "1", false},
        {"0 0", "1", false},
    };
    for (const Case& c : cases) {
        TGenerator g;
        // A non-zero start position shows that compiling resets it to 0.
        St(g).FPatternPos = 17;
        EXPECT_EQ(g.RestartPattern(c.line), c.endsDiffer) << '"' << c.line << '"';
        EXPECT_EQ(St(g).FPattern, c.pattern) << '"' << c.line << '"';
        EXPECT_EQ(St(g).FPatternLen, static_cast<int32_t>(c.pattern.size())) << '"' << c.line << '"';
        EXPECT_EQ(St(g).FPatternPos, 0);
    }
}

TEST(CompilePattern, BadTokenKeepsTheRunsBeforeItAndTheOldLength) {
    struct Case {
        const char* line;
        const char* message;
        // The runs compiled before the bad token, e.g. "3 2 1.5" leaves "00011".
        std::string partial;
    } cases[] = {
        {"40 x 40", "'x' is not a valid integer value", std::string(40, '0')},
        {"3 2 1.5", "'1.5' is not a valid integer value", "00011"},
        {"99999999999", "'99999999999' is not a valid integer value", ""},
        {"$10", "'$10' is not a valid integer value", ""},
    };
    for (const Case& c : cases) {
        TGenerator g;
        // Compiles "00011" with length 5, which must survive the failing line below.
        g.RestartPattern("3 2");
        St(g).FPatternPos = 3;
        try {
            g.RestartPattern(c.line);
            ADD_FAILURE() << "no error for " << c.line;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(St(g).FPattern, c.partial) << c.line;
        EXPECT_EQ(St(g).FPatternLen, 5) << c.line;  // from the previous compilation
        EXPECT_EQ(St(g).FPatternPos, 0) << c.line;
        // The check alone reports the same error and touches nothing.
        try {
            TGenerator::CheckPatternLine(c.line);
            ADD_FAILURE() << "check passed " << c.line;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Signs and surrounding spaces pass the check, as does an empty line.
    for (const char* good : {"", "  ", "3 2", " 40  40 ", "-1 0 +5"})
        EXPECT_NO_THROW(TGenerator::CheckPatternLine(good)) << good;
}
