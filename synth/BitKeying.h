#pragma once
// Keying from a bit stream: one keying symbol per sample, each bit held for a
// whole number of samples. A 1 bit gives '1' (carrier inverted), a 0 bit '0'
// (carrier as is): the symbols the generator's keying reads from a pattern.
// The bits come from a fixed list that repeats, or from a pseudo-random
// sequence generated as it is read (never stored, so a 2^31-1 sequence costs
// no more memory than a short one). Fill allocates nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Prbs.h"

inline constexpr int32_t KeyingSampleRate = 48000;  // samples per second

class TBitKeying {
public:
    // A fixed list of bits (each 0 or 1, at least one), repeated without end.
    // samplesPerBit >= 1; throws std::invalid_argument otherwise.
    TBitKeying(std::vector<uint8_t> bits, int32_t samplesPerBit);
    // The pseudo-random sequence of that order (see Prbs.h).
    TBitKeying(int prbsOrder, int32_t samplesPerBit);

    // Writes count symbols, '0' or '1', one per sample.
    void Fill(char* symbols, int32_t count) noexcept;
    // Back to the first sample of the first bit.
    void Reset() noexcept;
    // Differential keying: each 1 bit changes the carrier's phase (the symbol
    // turns from '0' to '1' or back), each 0 keeps it; the symbols are the
    // running XOR of the bits, starting from '0'. Set before the first Fill.
    void SetDifferential(bool on) noexcept { FDifferential = on; }
    bool Differential() const noexcept { return FDifferential; }

    int32_t SamplesPerBit() const noexcept { return FSamplesPerBit; }
    // Bits in one period of the stream.
    uint64_t PeriodBits() const noexcept { return FPrbs ? FPrbs->PeriodBits() : FBits.size(); }

private:
    uint32_t NextWord() noexcept;

    std::vector<uint8_t> FBits;
    size_t FBitPos = 0;  // next bit of FBits to pack
    std::optional<TPrbs> FPrbs;
    int32_t FSamplesPerBit;
    uint32_t FWord = 0;     // bits not yet started, the next in bit 0
    int32_t FWordBits = 0;  // how many of them
    int32_t FLeft = 0;      // samples left of the current bit
    char FSymbol = '0';     // the current bit's symbol
    bool FDifferential = false;
    uint32_t FLastSymbol = 0;  // differential: the symbol of the last bit packed (0 or 1)
};

// Bits written as ASCII '0' and '1'; blanks, tabs and line ends are ignored.
// On any other character, or when there is no bit at all, error names the
// character and its place (line and column, from 1) and the result is empty.
std::vector<uint8_t> ParseBits(std::string_view text, std::string& error);

// Samples per bit from its decimal text: a whole number from 1 up. 0 and a
// message otherwise.
int32_t ParseSamplesPerBit(std::string_view text, std::string& error);

// Samples per bit for a rate in bits per second (decimal, fraction allowed:
// "1200", "37.5"); 48000 divided by it must be a whole number. 0 and a
// message otherwise. The check is exact: no binary floating point is involved.
int32_t SamplesPerBitFromBaud(std::string_view text, std::string& error);
