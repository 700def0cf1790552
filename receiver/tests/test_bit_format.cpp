/*
 * Round-trip and known-byte tests for the bit reader and writer in text, packed and unpacked
 * forms. ReadAll feeds bytes in blocks of a chosen size, unpacks each full 64-bit word low bit
 * first and then the tail that Finish returns. WriteAll hands the writer words of changing
 * lengths. RefusedAt reads with 5-byte blocks and returns the offset carried by EBitInput. Block
 * sizes from 1 to 4096 check that a bit or character split across calls reads the same.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BitFormat.h"

namespace {

std::vector<uint8_t> RandomBits(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bits(count);
    for (uint8_t& b : bits) b = static_cast<uint8_t>(rng() & 1);
    return bits;
}

// Reads bytes given in blocks of blockSize; the bits one per element.
std::vector<uint8_t> ReadAll(const std::string& bytes, TBitFormat format, bool lsbFirst, size_t blockSize) {
    TBitReader reader(format, lsbFirst);
    std::vector<uint8_t> bits;
    std::vector<uint64_t> words;
    const auto take = [&bits](uint64_t w, int count) {
        for (int i = 0; i < count; ++i) bits.push_back(static_cast<uint8_t>((w >> i) & 1));
    };
    for (size_t at = 0; at < bytes.size(); at += blockSize) {
        const size_t n = std::min(blockSize, bytes.size() - at);
        // MaxWords(n) sizes the buffer for the most whole words n bytes can complete, counting
        // bits still held from earlier blocks.
        words.assign(TBitReader::MaxWords(n), 0);
        const size_t got = reader.Feed({reinterpret_cast<const uint8_t*>(bytes.data()) + at, n},
                                       std::span<uint64_t>(words));
        for (size_t i = 0; i < got; ++i) take(words[i], 64);
    }
    // Bits left over after the last full word come only from Finish, with their count, and are
    // appended after the words.
    uint64_t tail = 0;
    const int tailBits = reader.Finish(tail);
    take(tail, tailBits);
    // The reader's own count must match every bit unpacked, tail included.
    EXPECT_EQ(reader.Bits(), bits.size());
    return bits;
}

std::string WriteAll(const std::vector<uint8_t>& bits, TBitFormat format, bool lsbFirst, int* padding = nullptr) {
    TBitWriter writer(format, lsbFirst);
    std::string out;
    // Words of uneven lengths, as a demodulator hands them over.
    size_t i = 0;
    // The lengths run 1, 9, 17, …, 57, then (57 + 7) % 64 + 1 = 2, 10, …, so each count from 1 to
    // 64 is reached and words straddle the 64-bit boundaries.
    for (int count = 1; i < bits.size(); count = (count + 7) % 64 + 1) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), bits.size() - i));
        uint64_t w = 0;
        for (int k = 0; k < n; ++k) w |= uint64_t{bits[i + static_cast<size_t>(k)]} << k;
        writer.Put(w, n, out);
        i += static_cast<size_t>(n);
    }
    // Finish flushes the writer's remaining bits and returns the padding it added.
    const int pad = writer.Finish(out);
    if (padding) *padding = pad;
    return out;
}

uint64_t RefusedAt(const std::string& bytes, TBitFormat format, std::string* message = nullptr) {
    try {
        ReadAll(bytes, format, false, 5);
    } catch (const EBitInput& e) {
        if (message) *message = e.what();
        return e.Offset();
    }
    // The all-ones offset cannot match any expected offset, so a missing refusal also fails the
    // caller's check.
    ADD_FAILURE() << "not refused";
    return ~uint64_t{0};
}

}  // namespace

TEST(BitFormat, NamesParseBack) {
    for (TBitFormat f : {TBitFormat::Text, TBitFormat::Packed, TBitFormat::Unpacked}) {
        TBitFormat parsed{};
        ASSERT_TRUE(ParseBitFormat(BitFormatName(f), parsed));
        EXPECT_EQ(parsed, f);
    }
    TBitFormat parsed{};
    // A name differing only in case is refused, as is an empty one.
    EXPECT_FALSE(ParseBitFormat("Text", parsed));
    EXPECT_FALSE(ParseBitFormat("", parsed));
}

TEST(BitFormat, EachFormKnownBytes) {
    // 0x8D = 1000 1101: first bit 1 in the most significant bit.
    EXPECT_EQ(ReadAll("\x8D", TBitFormat::Packed, false, 1), (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0, 1}));
    // Low bit first reverses the byte: 0x8D read from bit 0 up gives 1,0,1,1,0,0,0,1.
    EXPECT_EQ(ReadAll("\x8D", TBitFormat::Packed, true, 1), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(ReadAll(std::string("\x01\x00\x01\x01", 4), TBitFormat::Unpacked, false, 3),
              (std::vector<uint8_t>{1, 0, 1, 1}));
    // Spaces, commas, CR LF, semicolons, bars, dashes, underscores, colons and tabs all count as
    // separators and yield no bit.
    EXPECT_EQ(ReadAll("1 0,1\r\n1;0|0-1_1:0\t", TBitFormat::Text, false, 2),
              (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 1, 1, 0}));
}

TEST(BitFormat, WriterAndReaderAgreeInEveryFormAndBlockSize) {
    for (size_t count : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}, size_t{4099}}) {
        const std::vector<uint8_t> bits = RandomBits(count, static_cast<uint32_t>(count));
        for (TBitFormat f : {TBitFormat::Text, TBitFormat::Packed, TBitFormat::Unpacked})
            for (bool lsb : {false, true}) {
                int padding = 0;
                const std::string bytes = WriteAll(bits, f, lsb, &padding);
                std::vector<uint8_t> expected = bits;
                if (f == TBitFormat::Packed) {
                    // Packed output is padded to whole bytes: 63 bits get 1 zero bit, 65 get 7, 64
                    // get none, and the reader returns those zeros as bits.
                    EXPECT_EQ(padding, static_cast<int>((8 - count % 8) % 8));
                    expected.resize(expected.size() + static_cast<size_t>(padding), 0);
                }
                for (size_t block : {size_t{1}, size_t{7}, size_t{13}, size_t{4096}})
                    EXPECT_EQ(ReadAll(bytes, f, lsb, block), expected)
                        << BitFormatName(f) << " lsb " << lsb << " count " << count << " block " << block;
            }
    }
}

TEST(BitFormat, TextLinesHaveALineEndEvery64Bits) {
    const std::string text = WriteAll(RandomBits(130, 1), TBitFormat::Text, false);
    // 130 bits in three lines: 64 characters and a newline at 64, 64 more and one at 129, then 2
    // bits and a final newline, 133 bytes.
    ASSERT_EQ(text.size(), 130u + 3u);
    EXPECT_EQ(text[64], '\n');
    EXPECT_EQ(text[129], '\n');
    EXPECT_EQ(text.back(), '\n');
}

TEST(BitFormat, ForeignBytesAreRefusedWithTheirOffset) {
    std::string message;
    // The fast path (8 characters at once) and the slow one both find it.
    EXPECT_EQ(RefusedAt("0101010101010101x1", TBitFormat::Text, &message), 16u);
    EXPECT_NE(message.find("byte 16 is 'x'"), std::string::npos) << message;
    // The space is skipped, so the '2' at offset 5 is the first byte that is neither a bit nor a
    // separator.
    EXPECT_EQ(RefusedAt("01 012", TBitFormat::Text), 5u);
    EXPECT_EQ(RefusedAt(std::string("\x01\x00\x01\x00\x01\x00\x01\x00\x01\x02", 10), TBitFormat::Unpacked, &message),
              9u);
    EXPECT_NE(message.find("0x02, not 0 or 1"), std::string::npos) << message;
    // The usual mix-ups get a hint at the right form.
    RefusedAt(std::string("\x01\x00", 2), TBitFormat::Text, &message);
    EXPECT_NE(message.find("--bit-format unpacked"), std::string::npos) << message;
    RefusedAt("0110", TBitFormat::Unpacked, &message);
    EXPECT_NE(message.find("--bit-format text"), std::string::npos) << message;
}

TEST(BitFormat, SoundFilesAreRecognisedBeforeAnyBitIsTaken) {
    // The 16-byte RIFF and WAVE header is refused at offset 0 in every form, though its bytes
    // might otherwise pass as bits.
    const std::string wav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(100, '\0');
    for (TBitFormat f : {TBitFormat::Text, TBitFormat::Packed, TBitFormat::Unpacked}) {
        std::string message;
        EXPECT_EQ(RefusedAt(wav, f, &message), 0u);
        EXPECT_NE(message.find("WAV"), std::string::npos) << message;
    }
    std::string message;
    // Only three bytes: the header check must still run when the input ends before the bytes it
    // looks at are all there.
    RefusedAt("ID3", TBitFormat::Packed, &message);  // shorter than the bytes kept to look at
    EXPECT_NE(message.find("MP3"), std::string::npos) << message;
    RefusedAt(std::string("fLaC\0\0\0\x22", 8), TBitFormat::Unpacked, &message);
    EXPECT_NE(message.find("FLAC"), std::string::npos) << message;
}

TEST(BitFormat, EmptyAndBitlessInputsAreRefused) {
    std::string message;
    EXPECT_EQ(RefusedAt("", TBitFormat::Packed, &message), 0u);
    EXPECT_EQ(message, "the input is empty");
    // Separators alone give no bits, and the refusal points at the end of input, offset 3.
    EXPECT_EQ(RefusedAt(" \n\n", TBitFormat::Text, &message), 3u);
    EXPECT_NE(message.find("no bits"), std::string::npos) << message;
}
