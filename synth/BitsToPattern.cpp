#include "BitsToPattern.h"

#include <algorithm>

#include "BitKeying.h"

std::vector<uint8_t> DifferentialPeriod(const std::vector<uint8_t>& bits) {
    if (bits.empty()) return {};
    const auto ones = std::count(bits.begin(), bits.end(), uint8_t{1});
    const size_t period = bits.size() * (ones % 2 == 0 ? 1 : 2);
    // The keying's own encoder at one sample per bit, so the line cannot
    // drift from what "Биты" plays.
    TBitKeying keying(bits, 1);
    keying.SetDifferential(true);
    std::string symbols(period, '0');
    keying.Fill(symbols.data(), static_cast<int32_t>(period));
    std::vector<uint8_t> result(period);
    std::transform(symbols.begin(), symbols.end(), result.begin(),
                   [](char c) { return static_cast<uint8_t>(c - '0'); });
    return result;
}

std::string BitsToPatternLine(const std::vector<uint8_t>& bits, int32_t samplesPerBit, std::string& error) {
    if (bits.empty()) {
        error = "no bits to write as a pattern";
        return {};
    }
    if (samplesPerBit < 1) {
        error = "samples per bit must be at least 1";
        return {};
    }
    if (bits.size() == 1 && samplesPerBit == 1 && bits[0] == 0) {
        error =
            "a single 0 bit of one sample cannot be written as a pattern: "
            "a pattern of fewer than 2 samples always plays inverted";
        return {};
    }

    std::string line;
    uint8_t level = 0;  // the level the next run of the line gets
    size_t i = 0;
    while (i < bits.size()) {
        size_t j = i + 1;
        while (j < bits.size() && bits[j] == bits[i]) ++j;
        const int64_t run = static_cast<int64_t>(j - i) * samplesPerBit;
        if (run > PatternMaxRun) {
            const std::string which = j - i == 1
                                          ? "bit " + std::to_string(j) + " (" + std::to_string(bits[i]) + ") makes"
                                          : "bits " + std::to_string(i + 1) + " to " + std::to_string(j) + " (all " +
                                                std::to_string(bits[i]) + ") make";
            error = which + " a run of " + std::to_string(run) + " samples; a run holds at most " +
                    std::to_string(PatternMaxRun);
            return {};
        }
        if (bits[i] != level) {
            line += line.empty() ? "0" : " 0";  // only flips the level
            level = bits[i];
        }
        if (!line.empty()) line += ' ';
        line += std::to_string(run);
        level ^= 1;
        // Stop early on a long list; the message gives the length reached so far.
        if (line.size() > PatternMaxLineChars) {
            error = "the pattern line would be longer than the " + std::to_string(PatternMaxLineChars) +
                    " characters a line holds (" + std::to_string(line.size()) + " characters by bit " +
                    std::to_string(j) + " of " + std::to_string(bits.size()) + ")";
            return {};
        }
        i = j;
    }
    return line;
}
