#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "BitKeying.h"
#include "Prbs.h"

namespace {

// The symbols of bits held samplesPerBit samples each, written out plainly.
std::string Expand(const std::vector<uint8_t>& bits, int32_t samplesPerBit) {
    std::string s;
    for (const uint8_t b : bits) s.append(static_cast<size_t>(samplesPerBit), b ? '1' : '0');
    return s;
}

std::vector<uint8_t> PrbsBits(int order, size_t count) {
    TPrbs p(order);
    std::vector<uint8_t> bits;
    while (bits.size() < count) {
        const uint32_t w = p.Next32();
        for (int i = 0; i < 32; ++i) bits.push_back(static_cast<uint8_t>((w >> i) & 1));
    }
    bits.resize(count);
    return bits;
}

// count symbols from k, in fills of the given sizes in turn.
std::string FillInPieces(TBitKeying& k, size_t count, const std::vector<int32_t>& pieces) {
    std::string s(count, '?');
    size_t at = 0;
    for (size_t i = 0; at < count; ++i) {
        const int32_t n = std::min<int32_t>(pieces[i % pieces.size()], static_cast<int32_t>(count - at));
        k.Fill(s.data() + at, n);
        at += static_cast<size_t>(n);
    }
    return s;
}

}  // namespace

TEST(BitKeying, PrbsSymbolsWhateverTheFillSizes) {
    const std::vector<std::vector<int32_t>> splits = {{12000}, {1}, {7, 31, 32, 33}, {40, 39, 41}, {0, 5}};
    for (const int32_t spb : {1, 2, 3, 37, 40}) {
        const size_t count = 20000;
        const std::string expected = Expand(PrbsBits(9, count / static_cast<size_t>(spb) + 1), spb).substr(0, count);
        for (const auto& pieces : splits) {
            TBitKeying k(9, spb);
            EXPECT_EQ(FillInPieces(k, count, pieces), expected) << "spb " << spb << ", first piece " << pieces[0];
        }
    }
}

TEST(BitKeying, DifferentialSymbolsAreTheRunningXorOfTheBits) {
    // A 1 changes the carrier's phase, a 0 keeps it: symbol k is the XOR of
    // bits 0..k, from '0' before the first. An odd number of ones in a fixed
    // list makes the symbols' period twice the bits'.
    const auto runningXor = [](const std::vector<uint8_t>& bits) {
        std::vector<uint8_t> out(bits.size());
        uint8_t s = 0;
        for (size_t i = 0; i < bits.size(); ++i) out[i] = s ^= bits[i];
        return out;
    };
    const std::vector<uint8_t> fixed = {1, 1, 0, 1, 0, 0, 0};
    std::vector<uint8_t> repeated;
    while (repeated.size() < 3000) repeated.insert(repeated.end(), fixed.begin(), fixed.end());
    for (const int32_t spb : {1, 3, 40}) {
        for (const int order : {0, 15, 31}) {
            const std::vector<uint8_t> bits = order == 0 ? repeated : PrbsBits(order, 3000);
            const size_t count = 2500 * static_cast<size_t>(spb);
            const std::string expected = Expand(runningXor(bits), spb).substr(0, count);
            TBitKeying k = order == 0 ? TBitKeying(fixed, spb) : TBitKeying(order, spb);
            k.SetDifferential(true);
            EXPECT_EQ(FillInPieces(k, count, {7, 31, 32, 33}), expected) << "spb " << spb << ", order " << order;
            k.Reset();
            EXPECT_EQ(FillInPieces(k, count, {12000}), expected) << "after Reset, spb " << spb;
        }
    }
}

TEST(BitKeying, FixedBitsRepeat) {
    struct Case {
        std::vector<uint8_t> bits;
        int32_t spb;
        std::string period;
    } cases[] = {
        {{0, 1, 1, 0}, 3, "000111111000"},
        {{1}, 1, "1"},
        {{0}, 2, "00"},
        // 5 and 33 bits do not divide the 32-bit words the bits are packed in.
        {{1, 0, 0, 1, 1}, 1, "10011"},
        {std::vector<uint8_t>(33, 1), 1, std::string(33, '1')},
    };
    for (const Case& c : cases) {
        std::string expected;
        while (expected.size() < 1000) expected += c.period;
        expected.resize(1000);
        TBitKeying k(c.bits, c.spb);
        EXPECT_EQ(k.PeriodBits(), c.bits.size());
        EXPECT_EQ(FillInPieces(k, 1000, {13, 64, 1}), expected) << c.period;
    }
    std::vector<uint8_t> longList(100);
    for (size_t i = 0; i < longList.size(); ++i) longList[i] = static_cast<uint8_t>((i * 7 / 3) & 1);
    TBitKeying k(longList, 1);
    const std::string once = Expand(longList, 1);
    EXPECT_EQ(FillInPieces(k, 300, {100}), once + once + once);
}

TEST(BitKeying, ResetStartsAtTheFirstSampleOfTheFirstBit) {
    for (const int32_t spb : {1, 5}) {
        TBitKeying prbs(31, spb);
        TBitKeying fixed({1, 0, 1}, spb);
        for (TBitKeying* k : {&prbs, &fixed}) {
            const std::string first = FillInPieces(*k, 103, {103});
            FillInPieces(*k, 2, {2});  // stop in the middle of a bit and of a word
            k->Reset();
            EXPECT_EQ(FillInPieces(*k, 103, {103}), first);
        }
    }
}

TEST(BitKeying, RefusesBadArguments) {
    EXPECT_THROW(TBitKeying({}, 1), std::invalid_argument);
    EXPECT_THROW(TBitKeying({0, 2}, 1), std::invalid_argument);
    EXPECT_THROW(TBitKeying({0, 1}, 0), std::invalid_argument);
    EXPECT_THROW(TBitKeying(31, -1), std::invalid_argument);
    EXPECT_THROW(TBitKeying(8, 1), std::invalid_argument);
}

TEST(ParseBits, DigitsAndBlanks) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bits;
        std::string error;
    } cases[] = {
        {"0110", {0, 1, 1, 0}, ""},
        {" 01\r\n1 0\t\n\f1\v", {0, 1, 1, 0, 1}, ""},
        {"01x1", {}, "'x' at line 1, column 3 is not a bit (0 or 1)"},
        {"01\n0 2", {}, "'2' at line 2, column 3 is not a bit (0 or 1)"},
        {"0,1", {}, "',' at line 1, column 2 is not a bit (0 or 1)"},
        {"0\xC3\xA9", {}, "byte 0xC3 at line 1, column 2 is not a bit (0 or 1)"},
        {"", {}, "no bits (0 or 1) given"},
        {" \n\t", {}, "no bits (0 or 1) given"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ParseBits(c.text, error), c.bits) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ParseBits, ErrorInsideNulIsNamed) {
    std::string error;
    EXPECT_TRUE(ParseBits(std::string_view("01\0", 3), error).empty());
    EXPECT_EQ(error, "byte 0x00 at line 1, column 3 is not a bit (0 or 1)");
}

TEST(SamplesPerBit, FromText) {
    struct Case {
        const char* text;
        int32_t spb;
    } cases[] = {{"1", 1}, {"40", 40}, {"2147483647", INT32_MAX}, {"0", 0}, {"-3", 0}, {"4.5", 0}, {"", 0}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ParseSamplesPerBit(c.text, error), c.spb) << c.text;
        EXPECT_EQ(error.empty(), c.spb != 0) << c.text << ": " << error;
    }
}

TEST(SamplesPerBit, FromBaud) {
    struct Case {
        const char* text;
        int32_t spb;
        std::string error;
    } cases[] = {
        {"1200", 40, ""},
        {"48000", 1, ""},
        {"9600", 5, ""},
        {"1", 48000, ""},
        {"37.5", 1280, ""},
        {"1200.000", 40, ""},
        {"0.5", 96000, ""},
        {".5", 96000, ""},
        {"0012", 4000, ""},
        {"0.0457763671875", 1048576, ""},  // 375 / 2^13, thirteen decimals
        {"7", 0,
         "48000 / 7 is not a whole number of samples per bit; use a rate that divides 48000, such as 1200 or 9600"},
        {"1200.5", 0,
         "48000 / 1200.5 is not a whole number of samples per bit; use a rate that divides 48000, such as 1200 or "
         "9600"},
        {"48001", 0, "'48001' bits per second is more than one bit per sample (48000 samples per second)"},
        {"99999999999999999999999", 0,
         "'99999999999999999999999' bits per second is more than one bit per sample (48000 samples per second)"},
        {"0", 0, "the bit rate must be above 0"},
        {"0.000", 0, "the bit rate must be above 0"},
        {"0.00001", 0, "'0.00001' bits per second gives more than 2147483647 samples per bit"},
        {"0.000000000000001", 0, "'0.000000000000001' bits per second does not give a whole number of samples per bit"},
        {"", 0, "'' is not a bit rate (bits per second, such as 1200)"},
        {".", 0, "'.' is not a bit rate (bits per second, such as 1200)"},
        {"-1200", 0, "'-1200' is not a bit rate (bits per second, such as 1200)"},
        {"1e3", 0, "'1e3' is not a bit rate (bits per second, such as 1200)"},
        {"1.2.3", 0, "'1.2.3' is not a bit rate (bits per second, such as 1200)"},
        {" 1200", 0, "' 1200' is not a bit rate (bits per second, such as 1200)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(SamplesPerBitFromBaud(c.text, error), c.spb) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}
