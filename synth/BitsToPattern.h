#pragma once
// The pattern line (run lengths in samples) that keys exactly like a list of
// bits at a given number of samples per bit, for one period of the bits.
//
// A line's runs alternate between the normal ('0') and the inverted ('1')
// carrier, starting with normal; a run of 0 only moves to the other level, so
// bits that start with 1 give a line that starts with "0". Runs are not joined
// across the end of the period: the compiled pattern is the period itself.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t PatternMaxRun = 5000;       // samples per run a line can hold
inline constexpr size_t PatternMaxLineChars = 2047;  // characters a stored line can hold

// The line for bits (each 0 or 1) at samplesPerBit (>= 1) samples per bit, or
// an empty string and a message when no line reproduces them exactly: a run
// longer than 5000 samples, a line longer than 2047 characters, no bits, or a
// period of a single sample of the normal carrier (a pattern of fewer than two
// samples always plays inverted).
std::string BitsToPatternLine(const std::vector<uint8_t>& bits, int32_t samplesPerBit, std::string& error);

// The symbols (0 normal, 1 inverted) that differential keying (TBitKeying's)
// plays for a repeating list of bits, one per bit, over one period of what
// it plays: the list once when it holds an even number of ones, else twice
// (each pass then starts on the other level). Written as a line, these keep
// the carrier's phase changes on the ones as the list repeats. Empty for no bits.
std::vector<uint8_t> DifferentialPeriod(const std::vector<uint8_t>& bits);
