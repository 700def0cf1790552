/*
 * Counts bit errors in a received stream against a TBitReference, 64 bits a call. Out of sync it
 * feeds the bits one by one to the reference's hunt; in sync it compares each word with the
 * reference's next bits, shifted to the phase found. Compared words wait in a ring of WindowWords
 * before their counts are committed, so that when the window's errors pass LossErrors, CheckWindow
 * can recount them as a polarity flip or a loss of sync from some bit on. Committed bits are split
 * at the boundaries of seconds, each closed second is classed and handed to the sink, and Finish
 * flushes the ring and the last second.
 */
#include "ErrorDetector.h"

#include <bit>

namespace {
// The bits below bit n (n from 0 to 64).
constexpr uint64_t Below(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
uint64_t Count(uint64_t w) { return static_cast<uint64_t>(std::popcount(w)); }
}  // namespace

TErrorDetector::TErrorDetector(TBitReference& reference, TBitRate rate, TSecondSink* sink)
    : FRef(reference), FRate(rate), FSink(sink) {
    FRef.StartHunt();
}

void TErrorDetector::Word(uint64_t in, int count) {
    // Bits from count up are cleared, so a short last word adds no stray ones or errors.
    const uint64_t valid = Below(count);
    in &= valid;
    FCounts.Received += static_cast<uint64_t>(count);
    FCounts.Ones += Count(in);
    if (FInSync) {
        Compare(in, valid);
    } else {
        // Before the first sync ever, hunted bits count only in Received, not as bits or
        // out-of-sync bits.
        const bool counted = FCounts.Synced;
        if (counted) {
            // Where the old sync says the sequence is now.
            FExpPrev = FExpCur;
            FExpCur = NextExpected();
        }
        const int first = HuntBits(in, 0, count);
        const int hunted = first < 0 ? count : first;
        if (counted) Commit(FPos, 0, Below(hunted), false);
        // A sync at bit 10 compares bits 11 to 63 of this word at once; a sync at bit 63 leaves
        // nothing to compare here.
        if (first >= 0 && first < count) Compare(in, valid & ~Below(first));
    }
    FPos += static_cast<uint64_t>(count);
}

int TErrorDetector::HuntBits(uint64_t in, int from, int to) {
    for (int i = from; i < to; ++i) {
        FHistory = (FHistory >> 1) | (((in >> i) & 1) << 63);
        bool inverted = false;
        if (FRef.Hunt(FHistory, inverted)) {
            Synced(i, inverted);
            return i + 1;
        }
    }
    return -1;
}

void TErrorDetector::Synced(int bit, bool inverted) {
    if (FCounts.Synced) {
        // The 64 bits just found against what the old sync expected there.
        const uint64_t predicted = bit == 63 ? FExpCur : (FExpCur << (63 - bit)) | (FExpPrev >> (bit + 1));
        if (FHistory == ~predicted)
            ++FCounts.PolarityChanges;
        else if (FHistory != predicted)
            ++FCounts.Slips;
    } else {
        FCounts.Synced = true;
        FCounts.Inverted = inverted;
        FCounts.SyncAfter = FPos + static_cast<uint64_t>(bit) + 1;
    }
    FInSync = true;
    FPolarity = inverted ? ~uint64_t{0} : 0;
    // The reference's next bits start at word bit bit + 1: a sync at bit 10 shifts each reference
    // word left by 11 and carries its top 11 bits into the next word; a sync at bit 63 needs no
    // shift.
    FShift = (bit + 1) % 64;
    FCarry = 0;
}

uint64_t TErrorDetector::NextExpected() noexcept {
    const uint64_t g = FRef.Next64() ^ FPolarity;
    const uint64_t w = FCarry | (g << FShift);
    // A shift of 0 is taken apart, since shifting a 64-bit value by 64 is undefined.
    FCarry = FShift == 0 ? 0 : g >> (64 - FShift);
    return w;
}

void TErrorDetector::Compare(uint64_t in, uint64_t valid) {
    const uint64_t exp = NextExpected();
    // The last two expected words are kept so that Synced can judge a later resync as a slip or a
    // polarity change.
    FExpPrev = FExpCur;
    FExpCur = exp;
    const uint64_t err = (in ^ exp) & valid;
    // Counts are held back until a word leaves the ring, so a window that CheckWindow recounts has
    // not been committed yet.
    if (FRingSize == WindowWords) {
        const TEntry& old = FRing[FRingStart];
        FWindowErrors -= std::popcount(old.Err);
        Commit(old.Pos, old.Err, old.Valid, true);
        FRingStart = (FRingStart + 1) % WindowWords;
        --FRingSize;
    }
    FRing[(FRingStart + FRingSize) % WindowWords] = {FPos, err, valid};
    ++FRingSize;
    FWindowErrors += std::popcount(err);
    if (FWindowErrors > LossErrors) CheckWindow();
}

void TErrorDetector::CheckWindow() {
    // The window's bits in order: after[i] errors from bit i on.
    int errs[WindowBits];
    int v = 0;
    for (int e = 0; e < FRingSize; ++e) {
        const TEntry& t = FRing[(FRingStart + e) % WindowWords];
        for (int i = 0; i < 64; ++i)
            if ((t.Valid >> i) & 1) errs[v++] = static_cast<int>((t.Err >> i) & 1);
    }
    int after[WindowBits + 1];
    after[v] = 0;
    for (int i = v - 1; i >= 0; --i) after[i] = after[i + 1] + errs[i];
    const int total = after[0];

    // A 180 degree slip: the bits from q on read inverted.
    int flipAt = v, flipCost = total;
    for (int q = 0; q < v; ++q) {
        // Errors before q stay errors, and from q on the correct bits become the errors. Example:
        // 10 bits with errors at 6 to 9 cost 0 at q = 6.
        const int cost = (total - after[q]) + (v - q - after[q]);
        if (cost < flipCost) {
            flipCost = cost;
            flipAt = q;
        }
    }
    // Otherwise the sync ends at the bit after which the errors most exceed 0.2 of the bits.
    int lossAt = 0, lossScore = 5 * total - v;
    for (int q = 1; q < v; ++q) {
        // This is 5 x (errors from q) - (bits from q), five times the excess over 0.2 of the bits;
        // in the example above q = 6 scores 16 against q = 0's 10.
        const int score = 5 * after[q] - (v - q);
        if (score > lossScore) {
            lossScore = score;
            lossAt = q;
        }
    }
    const bool polarity = flipCost <= LossErrors / 2;
    const int at = polarity ? flipAt : lossAt;

    // Each word's bits from bit `at` of the window on.
    int seen = 0;
    for (int e = 0; e < FRingSize; ++e) {
        TEntry& t = FRing[(FRingStart + e) % WindowWords];
        const int n = std::popcount(t.Valid);
        uint64_t from = 0;  // the valid bits of this word that are at or after `at`
        if (seen + n <= at) {
            from = 0;
        } else if (seen >= at) {
            from = t.Valid;
        } else {
            // The (at - seen)-th valid bit and those above it.
            uint64_t rest = t.Valid;
            for (int k = 0; k < at - seen; ++k) rest &= rest - 1;
            from = rest;
        }
        seen += n;
        if (polarity) {
            // Inverting the bits from `at` on swaps their errors and correct bits; the ring is
            // kept, so the window goes on.
            t.Err ^= from;
        } else {
            Commit(t.Pos, t.Err & ~from, t.Valid & ~from, true);
            Commit(t.Pos, 0, from, false);
        }
    }
    if (polarity) {
        ++FCounts.PolarityChanges;
        FPolarity = ~FPolarity;
        // The carried low bits of the next expected word were made with the old polarity, so they
        // are inverted too.
        FCarry ^= Below(FShift);
        FWindowErrors = flipCost;
        return;
    }
    ++FCounts.SyncLosses;
    // Every window bit was committed above, so the ring empties. Word still advances the old
    // sync's expected words while the reference hunts afresh.
    FRingStart = FRingSize = 0;
    FWindowErrors = 0;
    FInSync = false;
    FRef.StartHunt();
}

void TErrorDetector::Commit(uint64_t pos, uint64_t err, uint64_t valid, bool inSync) {
    if (valid == 0) return;
    if (FRate.Bits == 0) {
        // Without a rate there are no seconds: bits in sync count as bits and errors, the rest as
        // out-of-sync bits.
        CommitCounted(pos, inSync ? Count(err & valid) : 0, inSync ? Count(valid) : 0, inSync ? 0 : Count(valid));
        return;
    }
    while (valid != 0) {
        const uint64_t first = pos + static_cast<uint64_t>(std::countr_zero(valid));
        const uint64_t second = first * FRate.Seconds / FRate.Bits;
        if (FSecondOpen && second != FSecond.Index) CloseSecond();
        if (!FSecondOpen) {
            FSecond = TSecondCounts{};
            FSecond.Index = second;
            FSecondOpen = true;
        }
        // The first bit of the next second.
        const uint64_t end = ((second + 1) * FRate.Bits + FRate.Seconds - 1) / FRate.Seconds;
        // Example at 1200 bits a second: a word at 1152 holding bit 1190 is in second 0, which
        // ends at 1200, so bits 0 to 47 count there; on the next pass the rest close second 0 and
        // open second 1.
        const uint64_t part = end - pos >= 64 ? valid : valid & Below(static_cast<int>(end - pos));
        const uint64_t bits = Count(part);
        if (inSync)
            CommitCounted(pos, Count(err & part), bits, 0);
        else
            CommitCounted(pos, 0, 0, bits);
        valid &= ~part;
    }
}

void TErrorDetector::CommitCounted(uint64_t, uint64_t errors, uint64_t bits, uint64_t outOfSync) {
    FCounts.Errors += errors;
    FCounts.Bits += bits;
    FCounts.OutOfSyncBits += outOfSync;
    if (FSecondOpen) {
        FSecond.Errors += errors;
        FSecond.Bits += bits;
        FSecond.OutOfSyncBits += outOfSync;
    }
}

void TErrorDetector::CloseSecond() {
    FSecondOpen = false;
    ++FCounts.Seconds;
    const TSecondCounts& s = FSecond;
    // Any out-of-sync bit makes the second both Es and Ses. Errors make it Ses from 1 in 1000
    // bits: 2 errors in 1200 bits do (2000 >= 1200), but 1 error does not.
    if (s.OutOfSyncBits > 0) {
        ++FCounts.Es;
        ++FCounts.Ses;
    } else if (s.Errors > 0) {
        ++FCounts.Es;
        if (s.Errors * 1000 >= s.Bits) ++FCounts.Ses;
    } else {
        ++FCounts.Efs;
    }
    if (FSink) FSink->Second(s);
}

void TErrorDetector::Finish(uint64_t tail, int count) {
    if (count > 0) Word(tail, count);
    // The ring's words are committed as in sync, with no last check of the window.
    if (FInSync) {
        for (int e = 0; e < FRingSize; ++e) {
            const TEntry& t = FRing[(FRingStart + e) % WindowWords];
            Commit(t.Pos, t.Err, t.Valid, true);
        }
        FRingStart = FRingSize = 0;
        FWindowErrors = 0;
    }
    if (FSecondOpen) CloseSecond();
}
