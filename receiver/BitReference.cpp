#include "BitReference.h"

#include <algorithm>
#include <stdexcept>

TPrbsReference::TPrbsReference(int order) : FPrbs(order), FN(order), FM(FPrbs.Tap()) {}

std::string TPrbsReference::Name() const { return "PRBS" + std::to_string(FN); }

void TPrbsReference::StartHunt() noexcept {
    FTaken = 0;
    FRun = 0;
    FV = -1;
}

bool TPrbsReference::Hunt(uint64_t last64, bool& inverted) noexcept {
    ++FTaken;
    if (FTaken <= static_cast<uint64_t>(FN)) return false;
    // r[k] in bit 63, r[k-j] in bit 63-j (n and m are below 32).
    const int e = static_cast<int>(((last64 >> 63) ^ (last64 >> (63 - FN)) ^ (last64 >> (63 - FM))) & 1);
    if (e == FV) {
        ++FRun;
    } else {
        FV = e;
        FRun = 1;
    }
    if (FRun < ConfirmBits) return false;
    // The register's raw bits a = r ^ v; the last n of them, the earliest in
    // bit 0, followed by the n that come next by a[k] = a[k-n] ^ a[k-m].
    const uint64_t mask = (uint64_t{1} << FN) - 1;
    uint64_t a = ((last64 >> (64 - FN)) ^ (FV ? mask : 0)) & mask;
    if (a == 0) {
        // All zeros or all ones obey the recurrence too: the register's one
        // state outside the sequence (a dead or squelched demodulator).
        FRun = 0;
        return false;
    }
    for (int k = FN; k < 2 * FN; ++k) a |= (((a >> (k - FN)) ^ (a >> (k - FM))) & 1) << k;
    FPrbs.SetWindow(static_cast<uint32_t>(a >> FN));
    // The register's output as sent is a ^ c; the received bits are a ^ v.
    inverted = (FV != 0) != FPrbs.Inverted();
    StartHunt();
    return true;
}

namespace {
// The shortest p that the bits repeat with (a divisor of their length, the
// length itself when there is none), from the prefix function of the bits.
uint64_t ShortestPeriod(std::span<const uint64_t> words, uint64_t count) {
    const auto bit = [&words](uint64_t i) { return (words[i / 64] >> (i % 64)) & 1; };
    std::vector<uint32_t> prefix(count, 0);
    for (uint64_t i = 1; i < count; ++i) {
        uint32_t k = prefix[i - 1];
        while (k > 0 && bit(i) != bit(k)) k = prefix[k - 1];
        if (bit(i) == bit(k)) ++k;
        prefix[i] = k;
    }
    const uint64_t p = count - prefix[count - 1];
    return count % p == 0 ? p : count;
}
}  // namespace

TPatternReference::TPatternReference(std::span<const uint64_t> words, uint64_t count) : FLength(count) {
    if (count == 0 || count > MaxBits || words.size() * 64 < count)
        throw std::invalid_argument("a reference of " + std::to_string(count) + " bits");
    // A file that holds its pattern several times is that pattern: every phase
    // of the table is then a different place in the sequence.
    count = FLength = ShortestPeriod(words, count);
    const auto bit = [&words](uint64_t i) { return (words[i / 64] >> (i % 64)) & 1; };
    FBits.assign((count + 128) / 64 + 2, 0);
    for (uint64_t i = 0; i < count + 128; ++i) FBits[i / 64] |= bit(i % count) << (i % 64);
    FTable.resize(count);
    for (uint64_t p = 0; p < count; ++p) FTable[p] = (Read64(p) << 32) | p;
    std::sort(FTable.begin(), FTable.end());
}

bool TPatternReference::Matches(uint32_t key, uint64_t last64) noexcept {
    const uint64_t from = uint64_t{key} << 32;
    int found = 0;
    uint64_t at = 0;
    for (auto it = std::lower_bound(FTable.begin(), FTable.end(), from); it != FTable.end() && (*it >> 32) == key;
         ++it) {
        const uint64_t phase = *it & 0xFFFFFFFFu;
        if (Read64(phase) == last64) {
            at = phase;
            // The same 64 bits at two places of the pattern: which one is
            // told only by later bits, so the search goes on.
            if (++found > 1) return false;
        }
    }
    if (found == 1) FPhase = (at + 64) % FLength;
    return found == 1;
}

bool TPatternReference::Hunt(uint64_t last64, bool& inverted) noexcept {
    if (++FTaken < 64) return false;
    // The sequence as it is first; a reference that is its own complement
    // at some phase ("01") is then found as sent.
    for (bool complement : {false, true}) {
        const uint64_t w = complement ? ~last64 : last64;
        if (Matches(static_cast<uint32_t>(w), w)) {
            inverted = complement;
            FTaken = 0;
            return true;
        }
    }
    return false;
}
