#pragma once
// Bit streams as demodulators write them, read and written a 64-bit word at a
// time. Inside the program a word holds 64 bits of the stream, the earliest in
// bit 0 (as TPrbs::Next32 hands them out).
//
//   text      the characters '0' and '1'; blanks, tabs, line ends and the
//             separators , ; : | - _ between them are skipped; anything else
//             is refused with its offset
//   packed    8 bits a byte, the first in the most significant bit (or, with
//             lsbFirst, in the least significant bit)
//   unpacked  one byte per bit, 0 or 1 (what GNU Radio's slicers write); any
//             other byte value is refused with its offset
//
// The reader recognises sound files given as bits by their first bytes (RIFF,
// fLaC, OggS ...) and refuses them before a single bit is counted.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

enum class TBitFormat { Text, Packed, Unpacked };

// "text", "packed" or "unpacked"; false for anything else.
bool ParseBitFormat(std::string_view text, TBitFormat& format);
std::string_view BitFormatName(TBitFormat format);

// Input that is not a bit stream of the form asked for. Offset: the byte at
// fault, counted from 0 (the stream's length for a stream that is empty or
// ends too early).
class EBitInput : public std::runtime_error {
public:
    EBitInput(const std::string& message, uint64_t offset) : std::runtime_error(message), FOffset(offset) {}
    uint64_t Offset() const noexcept { return FOffset; }

private:
    uint64_t FOffset;
};

class TBitReader {
public:
    explicit TBitReader(TBitFormat format, bool lsbFirst = false);

    // The most whole words that Feed can hand back for a block of bytes.
    static constexpr size_t MaxWords(size_t bytes) noexcept { return bytes / 8 + 2; }

    // Reads the next block of the stream; the complete words of bits go to
    // words (at least MaxWords(bytes.size()) long), and their number is
    // returned. The bits of an incomplete word wait for the next block.
    // Throws EBitInput.
    size_t Feed(std::span<const uint8_t> bytes, std::span<uint64_t> words);
    // The end of the stream: the last, incomplete word (bits from bit 0) and
    // the number of its bits, 0 to 63. Throws EBitInput for an empty stream
    // (or one without a single bit) and for a sound file.
    int Finish(uint64_t& tail);

    uint64_t Bytes() const noexcept { return FBytes; }
    // Bits read so far, whole words and the waiting ones.
    uint64_t Bits() const noexcept { return FBits; }

private:
    size_t Decode(std::span<const uint8_t> bytes, uint64_t* words);
    void CheckHead();
    [[noreturn]] void Refuse(uint8_t byte, uint64_t offset) const;

    TBitFormat FFormat;
    bool FLsbFirst;
    uint64_t FAcc = 0;  // the waiting bits, from bit 0
    int FAccBits = 0;
    uint64_t FBytes = 0;  // bytes decoded
    uint64_t FBits = 0;
    // The first bytes, kept until there are enough to tell a sound file (fewer
    // than 64 bits in any form, so that Finish has no whole word to hand back).
    uint8_t FHead[4] = {};
    size_t FHeadLen = 0;
    bool FHeadChecked = false;
};

// Writes bits in any of the forms; bytes are appended to a caller's string.
class TBitWriter {
public:
    // Text: a line end after this many characters.
    static constexpr int TextLine = 64;

    explicit TBitWriter(TBitFormat format, bool lsbFirst = false);

    // The first count bits of word (from bit 0), count 0 to 64.
    void Put(uint64_t word, int count, std::string& out);
    void Put(bool bit, std::string& out) { Put(bit ? 1u : 0u, 1, out); }
    // The end: the last byte of a packed stream, padded with 0 bits, and the
    // last line end of text. Returns the padding bits (packed: 0 to 7).
    int Finish(std::string& out);

    uint64_t Bits() const noexcept { return FBits; }

private:
    TBitFormat FFormat;
    bool FLsbFirst;
    uint32_t FByte = 0;  // packed: the bits of the byte being filled
    int FByteBits = 0;
    int FColumn = 0;  // text: characters on the current line
    uint64_t FBits = 0;
};
