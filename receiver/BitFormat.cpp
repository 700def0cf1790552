/*
 * Converts between byte streams in three bit forms and 64-bit words whose bit 0 holds the earliest
 * bit. TBitReader keeps the first four bytes until it can refuse known sound-file headers. Decode
 * then turns each block into bits, hands out whole words and carries the rest in FAcc and FAccBits
 * across calls, and Finish returns that rest. Fast paths handle eight bytes at once through a
 * little-endian load and a multiply that gathers one bit per byte. TBitWriter goes the other way,
 * appending characters or bytes to a string, and its Finish flushes a partial packed byte or the
 * last text line.
 */
#include "BitFormat.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t Ones8 = 0x0101010101010101ull;
// Gathers bit 0 of each of 8 bytes (byte i the i-th of the stream) into bits 0..7.
constexpr uint64_t Gather8 = 0x0102040810204080ull;

// memcpy needs no alignment. After the swap on big-endian hosts, the first byte is in bits 0..7 on
// every host.
uint64_t Load8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;  // the byte at p in bits 0..7
}

// Reverses the order of the bits in each byte (the first bit of a byte in
// the most significant bit becomes bit 0).
uint64_t ReverseInBytes(uint64_t x) {
    // Swaps adjacent bits, then pairs, then nibbles, all within each byte; no bit crosses into
    // another byte.
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Works on one byte because the swaps above never move bits between bytes.
uint8_t ReverseByte(uint8_t b) { return static_cast<uint8_t>(ReverseInBytes(b)); }

bool IsSeparator(uint8_t c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\v':
        case '\f':
        case ',':
        case ';':
        case ':':
        case '|':
        case '-':
        case '_':
            return true;
        default:
            return false;
    }
}

struct TSoundMagic {
    std::string_view Magic;
    std::string_view Name;
};
// Only the first four bytes are compared, so no magic may be longer; "ID3" needs just three.
constexpr TSoundMagic SoundMagics[] = {
    {"RIFF", "a WAV file"},     {"RIFX", "a WAV file"},   {"RF64", "a WAV (RF64) file"}, {"fLaC", "a FLAC file"},
    {"OggS", "an Ogg file"},    {"FORM", "an AIFF file"}, {".snd", "an AU file"},        {"caff", "a CAF file"},
    {"wvpk", "a WavPack file"}, {"ID3", "an MP3 file"},
};

// Space is outside the printable range here, so it shows as hex.
std::string ByteShown(uint8_t byte) {
    char text[32];
    if (byte >= 0x21 && byte < 0x7F)
        std::snprintf(text, sizeof text, "'%c' (0x%02X)", byte, byte);
    else
        std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace

bool ParseBitFormat(std::string_view text, TBitFormat& format) {
    for (TBitFormat f : {TBitFormat::Text, TBitFormat::Packed, TBitFormat::Unpacked})
        if (text == BitFormatName(f)) {
            format = f;
            return true;
        }
    return false;
}

std::string_view BitFormatName(TBitFormat format) {
    switch (format) {
        case TBitFormat::Text:
            return "text";
        case TBitFormat::Packed:
            return "packed";
        case TBitFormat::Unpacked:
            return "unpacked";
    }
    // Reached only for a value outside the enum.
    return "";
}

// --- reading ---------------------------------------------------------------

TBitReader::TBitReader(TBitFormat format, bool lsbFirst) : FFormat(format), FLsbFirst(lsbFirst) {}

// The hints name the other form that the refused byte suggests: bytes 0 and 1 in text point to
// unpacked, and '0' or '1' in unpacked point to text.
void TBitReader::Refuse(uint8_t byte, uint64_t offset) const {
    std::string text = "byte " + std::to_string(offset) + " is " + ByteShown(byte);
    if (FFormat == TBitFormat::Unpacked) {
        text += ", not 0 or 1 (unpacked bits: one byte per bit)";
        if (byte == '0' || byte == '1') text += "; the characters 0 and 1 are --bit-format text";
    } else {
        text += ": text bits are the characters 0 and 1, with blanks, line ends or , ; : | - _ between them";
        if (byte <= 1)
            text += "; bytes 0 and 1 are --bit-format unpacked";
        else if (byte >= 0x80 || byte < 0x20)
            text += "; binary bytes are --bit-format packed";
    }
    throw EBitInput(text, offset);
}

// With fewer than four bytes the head is compared as it is, so it matches no four-character magic.
void TBitReader::CheckHead() {
    FHeadChecked = true;
    const std::string_view head(reinterpret_cast<const char*>(FHead), FHeadLen);
    for (const TSoundMagic& m : SoundMagics)
        if (head.starts_with(m.Magic))
            throw EBitInput("this is " + std::string(m.Name) + " (it begins with \"" + std::string(m.Magic) +
                                "\"), not bits: demodulate it first",
                            0);
}

// Until four bytes have come, they go to FHead and nothing is returned. The call that completes
// FHead decodes those bytes before the rest of the block, so stream order is kept. Four bytes are
// at most 32 bits and make no word on their own.
size_t TBitReader::Feed(std::span<const uint8_t> bytes, std::span<uint64_t> words) {
    size_t n = 0;
    if (!FHeadChecked) {
        const size_t take = std::min(bytes.size(), sizeof FHead - FHeadLen);
        std::memcpy(FHead + FHeadLen, bytes.data(), take);
        FHeadLen += take;
        bytes = bytes.subspan(take);
        if (FHeadLen < sizeof FHead) return 0;
        CheckHead();
        n = Decode({FHead, FHeadLen}, words.data());
    }
    return n + Decode(bytes, words.data() + n);
}

// A stream shorter than four bytes is checked and decoded only here. Its 32 bits or fewer cannot
// fill a word, so spare stays unused.
int TBitReader::Finish(uint64_t& tail) {
    if (!FHeadChecked) {
        CheckHead();
        uint64_t spare[MaxWords(sizeof FHead)];
        // Fewer than 64 bits: nothing comes out as a whole word.
        Decode({FHead, FHeadLen}, spare);
    }
    if (FBytes == 0) throw EBitInput("the input is empty", 0);
    // Input with bytes but only separators is refused at its length, an empty one at 0.
    if (FBits == 0) throw EBitInput("the input holds no bits (" + std::to_string(FBytes) + " bytes)", FBytes);
    tail = FAcc;
    return FAccBits;
}

size_t TBitReader::Decode(std::span<const uint8_t> bytes, uint64_t* words) {
    size_t n = 0;
    uint64_t acc = FAcc;
    int accBits = FAccBits;
    // Appends count (1 to 64) bits from bit 0 of v (above them: zeros).
    const auto append = [&](uint64_t v, int count) {
        acc |= v << accBits;
        accBits += count;
        if (accBits >= 64) {
            words[n++] = acc;
            accBits -= 64;
            acc = accBits == 0 ? 0 : v >> (count - accBits);
        }
    };
    const uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    switch (FFormat) {
        case TBitFormat::Packed:
            for (; i + 8 <= size; i += 8) {
                const uint64_t x = Load8(p + i);
                // Without lsbFirst, each byte's first bit is its MSB, so the bits are reversed
                // within each byte. The eight bytes in load order then give 64 bits in stream
                // order.
                append(FLsbFirst ? x : ReverseInBytes(x), 64);
            }
            for (; i < size; ++i) append(FLsbFirst ? p[i] : ReverseByte(p[i]), 8);
            break;
        case TBitFormat::Unpacked:
            for (; i + 8 <= size; i += 8) {
                const uint64_t x = Load8(p + i);
                // Any byte above 1 leaves a bit outside Ones8. The rest of the block is then
                // decoded one byte at a time, so Refuse gets the exact offset.
                if ((x & ~Ones8) != 0) break;  // the byte at fault is found below
                // The multiply moves byte i's bit 0 to bit 56 + i. No two partial products share a
                // bit, so there are no carries, and the top byte holds the eight bits in stream
                // order.
                append((x * Gather8) >> 56, 8);
            }
            for (; i < size; ++i) {
                if (p[i] > 1) Refuse(p[i], FBytes + i);
                append(p[i], 1);
            }
            break;
        case TBitFormat::Text:
            while (i < size) {
                // Eight characters 0 or 1 at once; anything else a character at a time.
                if (i + 8 <= size) {
                    const uint64_t x = Load8(p + i);
                    // XOR with '0' in every byte leaves exactly 0 or 1 for '0' and '1'. Any other
                    // bit set means a separator or a bad byte, which the loop below handles
                    // singly.
                    if (((x ^ (Ones8 * '0')) & ~Ones8) == 0) {
                        append(((x & Ones8) * Gather8) >> 56, 8);
                        i += 8;
                        continue;
                    }
                }
                const uint8_t c = p[i];
                if (c == '0' || c == '1')
                    append(c - '0', 1);
                else if (!IsSeparator(c))
                    Refuse(c, FBytes + i);
                ++i;
            }
            break;
    }
    // Bits added are the whole words plus the change in waiting bits: 5 waiting before, one word
    // out and 9 waiting after gives 64 + 4 = 68.
    FBits += static_cast<uint64_t>(n) * 64 + static_cast<uint64_t>(accBits) - static_cast<uint64_t>(FAccBits);
    FAcc = acc;
    FAccBits = accBits;
    FBytes += size;
    return n;
}

// --- writing -----------------------------------------------------------------

TBitWriter::TBitWriter(TBitFormat format, bool lsbFirst) : FFormat(format), FLsbFirst(lsbFirst) {}

// Takes bits from bit 0 of word. Text breaks its lines every TextLine characters counted across
// calls, and Packed fills a byte from the MSB down unless lsbFirst is set.
void TBitWriter::Put(uint64_t word, int count, std::string& out) {
    FBits += static_cast<uint64_t>(count);
    switch (FFormat) {
        case TBitFormat::Text:
            for (int i = 0; i < count; ++i) {
                out += static_cast<char>('0' + ((word >> i) & 1));
                if (++FColumn == TextLine) {
                    out += '\n';
                    FColumn = 0;
                }
            }
            break;
        case TBitFormat::Unpacked:
            for (int i = 0; i < count; ++i) out += static_cast<char>((word >> i) & 1);
            break;
        case TBitFormat::Packed:
            for (int i = 0; i < count; ++i) {
                const uint32_t bit = (word >> i) & 1;
                // Without lsbFirst, the bits 1, 0, 1 land in bits 7, 6 and 5, giving 0xA0 so far.
                FByte |= FLsbFirst ? bit << FByteBits : bit << (7 - FByteBits);
                if (++FByteBits == 8) {
                    out += static_cast<char>(FByte);
                    FByte = 0;
                    FByteBits = 0;
                }
            }
            break;
    }
}

// The zero padding sits at the low end of the byte without lsbFirst and at the high end with it: 3
// waiting bits give 5 padding bits. Text whose last line is already full gets no extra line end,
// since its column was reset to 0.
int TBitWriter::Finish(std::string& out) {
    int padding = 0;
    if (FFormat == TBitFormat::Packed && FByteBits > 0) {
        padding = 8 - FByteBits;
        out += static_cast<char>(FByte);
        FByte = 0;
        FByteBits = 0;
    }
    if (FFormat == TBitFormat::Text && FColumn > 0) {
        out += '\n';
        FColumn = 0;
    }
    return padding;
}
