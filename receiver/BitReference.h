#pragma once
// The bits an error detector expects: a PRBS (synth/'s TPrbs, so that the
// sequences have one definition) or a file of bits taken as repeating. Each
// finds its phase and polarity in the bits received and then hands out the
// bits that should follow, 64 at a time.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Prbs.h"

class TBitReference {
public:
    virtual ~TBitReference() = default;
    // "PRBS15", "the reference": for messages.
    virtual std::string Name() const = 0;
    // Starts a search afresh (the bits seen before are forgotten).
    virtual void StartHunt() noexcept = 0;
    // Takes the next received bit; last64 holds the last 64 bits received,
    // the newest in bit 63 (the bit just taken), as many of them valid as
    // have been taken since StartHunt. True when the sequence has been found
    // and confirmed ending at the newest bit: Next64 then hands out the bits
    // after it, and inverted says whether the received bits are the
    // complement of the sequence as sent.
    virtual bool Hunt(uint64_t last64, bool& inverted) noexcept = 0;
    // The next 64 bits of the sequence as sent, the earliest in bit 0.
    virtual uint64_t Next64() noexcept = 0;
};

// A PRBS of ITU-T O.150. The sent bits s obey s[k] = s[k-n] ^ s[k-m] ^ c (c:
// whether the order is sent inverted), so the received bits r satisfy
// r[k] ^ r[k-n] ^ r[k-m] = v for a constant v in either polarity (v = c: as
// sent). The search takes n bits as the register's seed and confirms it by
// ConfirmBits further bits that obey the recurrence with one v; an error
// among the seed or them breaks the run and the search goes on.
class TPrbsReference final : public TBitReference {
public:
    static constexpr int ConfirmBits = 64;

    explicit TPrbsReference(int order);
    std::string Name() const override;
    void StartHunt() noexcept override;
    bool Hunt(uint64_t last64, bool& inverted) noexcept override;
    uint64_t Next64() noexcept override {
        const uint64_t low = FPrbs.Next32();
        return low | uint64_t{FPrbs.Next32()} << 32;
    }

private:
    TPrbs FPrbs;
    int FN, FM;
    uint64_t FTaken = 0;  // bits taken since StartHunt
    int FRun = 0;         // consecutive bits that obeyed the recurrence with FV
    int FV = -1;
};

// A file of bits, repeating. The search looks the first 32 of the last 64
// bits up in a table of every phase and confirms all 64; 64 bits that occur
// at two phases of the pattern are passed over until the bits received make
// the phase plain. At most MaxBits bits (the table takes 8 bytes a bit).
class TPatternReference final : public TBitReference {
public:
    static constexpr uint64_t MaxBits = uint64_t{1} << 22;

    // bits: the words as TBitReader hands them out; count bits in all, 1 to MaxBits.
    TPatternReference(std::span<const uint64_t> words, uint64_t count);
    std::string Name() const override { return "the reference"; }
    void StartHunt() noexcept override { FTaken = 0; }
    bool Hunt(uint64_t last64, bool& inverted) noexcept override;
    uint64_t Next64() noexcept override {
        const uint64_t w = Read64(FPhase);
        FPhase = (FPhase + 64) % FLength;
        return w;
    }
    uint64_t Length() const noexcept { return FLength; }

private:
    // The 64 bits from the phase on, repeating.
    uint64_t Read64(uint64_t phase) const noexcept {
        const uint64_t i = phase / 64;
        const unsigned s = static_cast<unsigned>(phase % 64);
        return s == 0 ? FBits[i] : (FBits[i] >> s) | (FBits[i + 1] << (64 - s));
    }
    bool Matches(uint32_t key, uint64_t last64) noexcept;

    uint64_t FLength;
    std::vector<uint64_t> FBits;  // the bits repeated to length + 128
    // (first 32 bits at a phase) << 32 | phase, sorted.
    std::vector<uint64_t> FTable;
    uint64_t FPhase = 0;
    uint64_t FTaken = 0;
};
