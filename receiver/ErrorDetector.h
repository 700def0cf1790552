#pragma once
// The bit-error detector: received bits against the sequence expected, 64 at
// a time (an XOR and a population count per word).
//
// Synchronisation. While hunting, each received bit goes to the reference's
// search (TBitReference::Hunt: a PRBS seeds its register from the bits and
// confirms it over 64 more, a file's phase is looked up and confirmed over 64
// bits). Once found, the bits after it are compared with the sequence's
// continuation in the polarity found. The bits before the first sync are
// counted apart and never compared.
//
// Sync loss. The errors of the last WindowWords words of the input (512 bits)
// are kept; more than LossErrors of them (0.2 of the window) ends the sync. A
// stream in sync, even at a BER of 0.1, is 7.5 standard deviations below that
// (mean 51 errors of 512, sigma 6.8); a stream out of sync (half the bits in
// error, mean 256, sigma 11.3) is 13 above it, so the loss is declared within
// one window. Then:
//   - when the window reads as the sequence inverted from some bit on (with
//     at most LossErrors/2 errors counting the bits after it as inverted), the
//     receiver's carrier has slipped by 180 degrees: a polarity change, the
//     bits after it compared inverted, and the sync kept;
//   - else the sync is lost from the bit q after which the errors most exceed
//     0.2 of the bits (the largest 5 * errors - bits over the rest of the
//     window): the bits before q are counted, those from q on are out of
//     sync, and the search starts again with the next word. When it finds the
//     sequence at the phase the old sync predicts, the sync returns; in the
//     other polarity, a polarity change; at another phase, a slip (a bit
//     dropped or repeated by the demodulator's clock).
// Bits are counted once they leave the window (512 bits late), so that a
// polarity change or a sync loss can still take them back.
//
// Seconds (with a bit rate): each second of the input's bits from the one of
// the first sync on, the first and the last possibly partial, is errored (ES)
// with at least one error, severely errored (SES) when its BER is 1e-3 or
// more, error-free (EFS) otherwise, after ITU-T G.821; a second that holds
// bits out of sync counts as errored and severely errored.
#include <cstdint>
#include <span>

#include "BitReference.h"

struct TSecondCounts {
    uint64_t Index = 0;  // from the input's first bit (second 0 holds bits 0 up to the rate)
    uint64_t Bits = 0;   // compared
    uint64_t Errors = 0;
    uint64_t OutOfSyncBits = 0;
};

class TSecondSink {
public:
    virtual ~TSecondSink() = default;
    virtual void Second(const TSecondCounts& second) = 0;
};

struct TBertCounts {
    uint64_t Received = 0;   // all bits taken
    uint64_t Ones = 0;       // of them, ones
    bool Synced = false;     // found at least once
    bool Inverted = false;   // the polarity at the first sync
    uint64_t SyncAfter = 0;  // bits before the first compared one
    uint64_t Bits = 0;       // compared
    uint64_t Errors = 0;
    uint64_t SyncLosses = 0;
    uint64_t Slips = 0;
    uint64_t PolarityChanges = 0;
    uint64_t OutOfSyncBits = 0;
    // With a bit rate: the seconds counted and their kinds.
    uint64_t Seconds = 0;
    uint64_t Es = 0;
    uint64_t Ses = 0;
    uint64_t Efs = 0;
};

// A bit rate as a fraction: Bits bits every Seconds seconds (37.5 bit/s is 75/2).
struct TBitRate {
    uint64_t Bits = 0;  // 0: no seconds are counted
    uint64_t Seconds = 1;
};

class TErrorDetector {
public:
    static constexpr int WindowWords = 8;
    static constexpr int WindowBits = WindowWords * 64;
    static constexpr int LossErrors = WindowBits / 5;  // more errors than this in the window: sync lost

    // rate: with no bits, no seconds are counted; sink (may be null) gets each second as it ends.
    TErrorDetector(TBitReference& reference, TBitRate rate = {}, TSecondSink* sink = nullptr);

    // The next whole words of the stream (64 bits each, the earliest in bit 0).
    void Push(std::span<const uint64_t> words) {
        for (uint64_t w : words) Word(w, 64);
    }
    // The end: the last count (0 to 63) bits, then the window is counted and
    // the last second closed.
    void Finish(uint64_t tail, int count);

    const TBertCounts& Counts() const noexcept { return FCounts; }
    // Locked to the sequence now (a live progress line shows it).
    bool InSync() const noexcept { return FInSync; }

private:
    struct TEntry {
        uint64_t Pos;    // the word's first bit
        uint64_t Err;    // errors among Valid
        uint64_t Valid;  // the bits compared
    };

    void Word(uint64_t in, int count);
    // The bits [from, to) of the word at FPos while hunting; returns the bit
    // after the one the sequence was found at, or to.
    int HuntBits(uint64_t in, int from, int to);
    void Synced(int bit, bool inverted);
    uint64_t NextExpected() noexcept;
    void Compare(uint64_t in, uint64_t valid);
    void CheckWindow();
    void Commit(uint64_t pos, uint64_t err, uint64_t valid, bool inSync);
    void CommitCounted(uint64_t pos, uint64_t errors, uint64_t bits, uint64_t outOfSync);
    void CloseSecond();

    TBitReference& FRef;
    TBitRate FRate;
    TSecondSink* FSink;
    TBertCounts FCounts;

    uint64_t FPos = 0;  // the first bit of the word being taken
    bool FInSync = false;
    uint64_t FHistory = 0;  // the last 64 bits received, the newest in bit 63
    // The expected bits aligned to the input's words: FShift is where the
    // sequence's 64-bit blocks start in a word, FCarry the rest of the last block.
    int FShift = 0;
    uint64_t FCarry = 0;
    uint64_t FPolarity = 0;  // all ones when the received bits are inverted
    // The expected words of the last two input words (kept running while
    // hunting after a loss, to tell a return at the old phase from a slip).
    uint64_t FExpPrev = 0, FExpCur = 0;

    TEntry FRing[WindowWords] = {};
    int FRingStart = 0, FRingSize = 0;
    int FWindowErrors = 0;

    // The second being counted.
    TSecondCounts FSecond;
    bool FSecondOpen = false;
};
