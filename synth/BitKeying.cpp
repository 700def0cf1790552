#include "BitKeying.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "IntConv.h"

namespace {

void CheckSamplesPerBit(int32_t samplesPerBit) {
    if (samplesPerBit < 1) throw std::invalid_argument("samples per bit must be at least 1");
}

// How a character is shown in a message: itself when printable ASCII, else its code.
std::string ShowChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
    static const char hex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

// text in single quotes. Appended piece by piece: GCC 12 warns falsely
// (-Wrestrict) on "'" + std::string(text).
std::string Quoted(std::string_view text) {
    std::string s(1, '\'');
    s.append(text);
    s += '\'';
    return s;
}

}  // namespace

TBitKeying::TBitKeying(std::vector<uint8_t> bits, int32_t samplesPerBit)
    : FBits(std::move(bits)), FSamplesPerBit(samplesPerBit) {
    CheckSamplesPerBit(samplesPerBit);
    if (FBits.empty()) throw std::invalid_argument("no bits to key");
    for (uint8_t& b : FBits)
        if (b > 1) throw std::invalid_argument("a bit must be 0 or 1");
}

TBitKeying::TBitKeying(int prbsOrder, int32_t samplesPerBit)
    : FPrbs(std::in_place, prbsOrder), FSamplesPerBit(samplesPerBit) {
    CheckSamplesPerBit(samplesPerBit);
}

void TBitKeying::Reset() noexcept {
    if (FPrbs) FPrbs->Reset();
    FBitPos = 0;
    FWord = 0;
    FWordBits = 0;
    FLeft = 0;
    FLastSymbol = 0;
}

uint32_t TBitKeying::NextWord() noexcept {
    uint32_t w = 0;
    if (FPrbs) {
        w = FPrbs->Next32();
    } else {
        const size_t n = FBits.size();
        for (int i = 0; i < 32; ++i) {
            w |= static_cast<uint32_t>(FBits[FBitPos]) << i;
            if (++FBitPos == n) FBitPos = 0;
        }
    }
    if (!FDifferential) return w;
    // The running XOR of the bits, the earliest in bit 0: a prefix XOR in
    // five doublings, then the symbol before the word's first bit.
    w ^= w << 1;
    w ^= w << 2;
    w ^= w << 4;
    w ^= w << 8;
    w ^= w << 16;
    if (FLastSymbol != 0) w = ~w;
    FLastSymbol = w >> 31;
    return w;
}

void TBitKeying::Fill(char* symbols, int32_t count) noexcept {
    // First the rest of a bit that an earlier fill started.
    int32_t k = std::min(FLeft, count);
    std::memset(symbols, FSymbol, static_cast<size_t>(k));
    symbols += k;
    count -= k;
    FLeft -= k;

    if (FSamplesPerBit == 1) {
        // One sample per bit: a symbol straight from each bit of the word.
        while (count > 0) {
            if (FWordBits == 0) {
                FWord = NextWord();
                FWordBits = 32;
            }
            const int32_t n = std::min(FWordBits, count);
            const uint32_t w = FWord;
            for (int32_t i = 0; i < n; ++i) symbols[i] = static_cast<char>('0' + ((w >> i) & 1u));
            symbols += n;
            count -= n;
            FWordBits -= n;
            FWord = n < 32 ? w >> n : 0;
        }
        return;
    }

    while (count > 0) {
        if (FWordBits == 0) {
            FWord = NextWord();
            FWordBits = 32;
        }
        FSymbol = static_cast<char>('0' + (FWord & 1u));
        FWord >>= 1;
        --FWordBits;
        k = std::min(FSamplesPerBit, count);
        std::memset(symbols, FSymbol, static_cast<size_t>(k));
        symbols += k;
        count -= k;
        FLeft = FSamplesPerBit - k;
    }
}

std::vector<uint8_t> ParseBits(std::string_view text, std::string& error) {
    std::vector<uint8_t> bits;
    bits.reserve(text.size());
    int64_t line = 1;
    int64_t column = 0;
    for (const char c : text) {
        ++column;
        if (c == '0' || c == '1') {
            bits.push_back(static_cast<uint8_t>(c - '0'));
        } else if (c == '\n') {
            ++line;
            column = 0;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
            error = ShowChar(c) + " at line " + std::to_string(line) + ", column " + std::to_string(column) +
                    " is not a bit (0 or 1)";
            return {};
        }
    }
    if (bits.empty()) error = "no bits (0 or 1) given";
    return bits;
}

int32_t ParseSamplesPerBit(std::string_view text, std::string& error) {
    int32_t s = 0;
    if (TryStrToInt(text, s) && s >= 1) return s;
    error = Quoted(text) + " is not a whole number of samples per bit from 1 up";
    return 0;
}

int32_t SamplesPerBitFromBaud(std::string_view text, std::string& error) {
    const std::string shown = Quoted(text);
    // text = digits [ "." digits ]: the rate is N / 10^d.
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    const auto allDigits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && frac.empty()) || !allDigits(whole) || !allDigits(frac)) {
        error = shown + " is not a bit rate (bits per second, such as 1200)";
        return 0;
    }
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    // 48000 * 10^14 still fits in 64 bits; no usable rate needs more decimals
    // (48000 / rate must stay a whole number below 2^31).
    constexpr size_t MaxDecimals = 14;
    if (frac.size() > MaxDecimals) {
        error = shown + " bits per second does not give a whole number of samples per bit";
        return 0;
    }
    uint64_t scale = 1;
    for (size_t i = 0; i < frac.size(); ++i) scale *= 10;
    const uint64_t numerator = uint64_t{KeyingSampleRate} * scale;  // 48000 * 10^d
    // N, stopping once it passes 48000 * 10^d (the rate would exceed one bit per sample).
    uint64_t n = 0;
    bool tooFast = false;
    for (const std::string_view part : {whole, frac}) {
        for (const char c : part) {
            n = n * 10 + static_cast<uint64_t>(c - '0');
            if (n > numerator) tooFast = true;
            if (tooFast) n = numerator + 1;  // keeps n * 10 in range
        }
    }
    if (n == 0) {
        error = "the bit rate must be above 0";
        return 0;
    }
    if (tooFast) {
        error = shown + " bits per second is more than one bit per sample (48000 samples per second)";
        return 0;
    }
    if (numerator / n > static_cast<uint64_t>(INT32_MAX)) {
        error = shown + " bits per second gives more than 2147483647 samples per bit";
        return 0;
    }
    if (numerator % n != 0) {
        error = "48000 / " + std::string(text) +
                " is not a whole number of samples per bit; use a rate that divides 48000, such as 1200 or 9600";
        return 0;
    }
    return static_cast<int32_t>(numerator / n);
}
