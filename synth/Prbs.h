#pragma once
// Pseudo-random binary sequences of ITU-T O.150 for bit-error tests.
//
// Each order n has the register of O.150: n stages, the outputs of stage m and
// stage n added modulo 2 and fed back into stage 1 (feedback polynomial
// x^n + x^m + 1), every stage 1 at the start, the sequence taken from stage n.
// The raw sequence a[] therefore obeys a[k] = a[k-n] XOR a[k-m] and begins with
// n ones; its period is 2^n - 1 bits.
//
//   order  polynomial        sent     longest run of ones / zeros per period
//     7    x^7  + x^6  + 1   as is     7 / 6
//     9    x^9  + x^5  + 1   as is     9 / 8
//    11    x^11 + x^9  + 1   as is    11 / 10
//    15    x^15 + x^14 + 1   inverted 14 / 15
//    20    x^20 + x^3  + 1   as is    20 / 19
//    23    x^23 + x^18 + 1   inverted 22 / 23
//    31    x^31 + x^28 + 1   inverted 30 / 31
//
// O.150 sends the 2^15-1, 2^23-1 and 2^31-1 sequences inverted (their longest
// run of zeros is n) and the shorter ones as they leave the register (longest
// run of zeros n-1); a receiver locks onto either polarity at any phase, but a
// bit-error tester set to O.150 expects these. 2^20-1 here is the plain x^20 +
// x^3 + 1 sequence, not the zero-suppressed "QRSS" variant.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TPrbs {
public:
    // order: one of 7, 9, 11, 15, 20, 23, 31; throws std::invalid_argument otherwise.
    explicit TPrbs(int order);

    static bool IsOrder(int order) noexcept;
    // The order from its decimal text, or 0 and a message.
    static int ParseOrder(std::string_view text, std::string& error);

    int Order() const noexcept { return FOrder; }
    int Tap() const noexcept { return FTap; }
    bool Inverted() const noexcept { return FInvert != 0; }
    uint64_t PeriodBits() const noexcept { return (uint64_t{1} << FOrder) - 1; }

    // The next 32 bits as sent (after any inversion), the earliest in bit 0.
    uint32_t Next32() noexcept {
        const uint32_t w = FWindow;
        const uint64_t e = FTable[0][w & 0xFF] ^ FTable[1][(w >> 8) & 0xFF] ^ FTable[2][(w >> 16) & 0xFF] ^
                           FTable[3][w >> 24];
        FWindow = static_cast<uint32_t>(e >> 32);
        return static_cast<uint32_t>(e) ^ FInvert;
    }
    // Back to the first bit of the sequence.
    void Reset() noexcept { FWindow = FSeed; }
    // Continues from any phase: window holds the next n bits as the register
    // makes them (before any inversion), the earliest in bit 0; not all zero.
    // A receiver seeds it from the bits it has received.
    void SetWindow(uint32_t window) noexcept { FWindow = window & FSeed; }

private:
    int FOrder;
    int FTap;
    uint32_t FInvert;  // 0 or all ones
    uint32_t FSeed;    // n ones
    // The next n raw bits, the earliest in bit 0: the whole state of the register.
    uint32_t FWindow;
    // The sequence is linear in the window: the 32 + n raw bits that follow a
    // window are the XOR of one entry per byte of it. Bits 0..31 are the next
    // 32 bits, bits 32..32+n-1 the window after them. 8 KiB, built once, so a
    // word costs four look-ups whatever the polynomial.
    std::array<std::array<uint64_t, 256>, 4> FTable;
};
