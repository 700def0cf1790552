#pragma once
// Fixed-length ring of doubles read relative to the newest value; the delay
// line of the FIR filter and of the Hilbert transformer.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by THCicleBuf::Get for an index outside -N..N.
class ERangeError : public std::out_of_range {
public:
    explicit ERangeError(const std::string& message) : std::out_of_range(message) {}
};

class THCicleBuf {
public:
    explicit THCicleBuf(int32_t n);

    // Appends x as the newest value, overwriting the value N pushes old.
    void Push(double x) noexcept {
        ++FPos;
        if (FPos == FSize) FPos = 0;
        FItems[static_cast<size_t>(FPos)] = x;
    }

    // 0 (and +-N) is the newest value; -k is the value k pushes old;
    // +k is the value N - k pushes old (so +1 is the oldest value held).
    double Get(int32_t i) const {
        if (i > FSize || i < -FSize) ThrowRange(i);
        int32_t c = FPos + i;
        if (c >= FSize) c -= FSize;
        if (c < 0) c += FSize;
        return FItems[static_cast<size_t>(c)];
    }

    int32_t Size() const noexcept { return FSize; }

private:
    [[noreturn]] void ThrowRange(int32_t i) const;

    int32_t FSize;
    int32_t FPos = 0;
    std::vector<double> FItems;
};
