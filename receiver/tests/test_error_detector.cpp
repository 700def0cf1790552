#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "BitReference.h"
#include "ErrorDetector.h"

namespace {

using TBits = std::vector<uint8_t>;

// One period of the PRBS as synth/ sends it, from its first bit.
TBits Period(int order) {
    TPrbs p(order);
    TBits bits;
    const size_t n = static_cast<size_t>(p.PeriodBits());
    while (bits.size() < n) {
        const uint32_t w = p.Next32();
        for (int i = 0; i < 32; ++i) bits.push_back(static_cast<uint8_t>((w >> i) & 1));
    }
    bits.resize(n);
    return bits;
}

// count bits of the repeating sequence from phase on.
TBits Stream(const TBits& seq, size_t phase, size_t count) {
    TBits bits(count);
    for (size_t i = 0; i < count; ++i) bits[i] = seq[(phase + i) % seq.size()];
    return bits;
}

std::vector<uint64_t> Words(const TBits& bits) {
    std::vector<uint64_t> words((bits.size() + 63) / 64, 0);
    for (size_t i = 0; i < bits.size(); ++i) words[i / 64] |= uint64_t{bits[i]} << (i % 64);
    return words;
}

struct TRecorder : TSecondSink {
    std::vector<TSecondCounts> Seconds;
    void Second(const TSecondCounts& s) override { Seconds.push_back(s); }
};

// The word form over a stream handed over in blocks of blockWords words.
TBertCounts Detect(TBitReference& ref, const TBits& bits, TBitRate rate = {}, TRecorder* rec = nullptr,
                   size_t blockWords = 5) {
    TErrorDetector d(ref, rate, rec);
    const std::vector<uint64_t> words = Words(bits);
    const size_t whole = bits.size() / 64;
    for (size_t i = 0; i < whole; i += blockWords)
        d.Push(std::span<const uint64_t>(words).subspan(i, std::min(blockWords, whole - i)));
    d.Finish(whole < words.size() ? words[whole] : 0, static_cast<int>(bits.size() % 64));
    return d.Counts();
}

TBertCounts DetectPrbs(int order, const TBits& bits, TBitRate rate = {}, TRecorder* rec = nullptr) {
    TPrbsReference ref(order);
    return Detect(ref, bits, rate, rec);
}

// --- the bit-at-a-time model ---------------------------------------------------
//
// The same rules, a bit at a time and written plainly: the phase found by
// looking the last n bits up in a table of one period and checking the last
// 64 + n bits (a PRBS) or the last 64 (a reference); one status per bit,
// changed in place when a window is taken back.
struct TModel {
    enum : uint8_t { Before, Right, Wrong, Out };
    const TBits& Seq;
    int Seed;     // bits that fix the phase (n for a PRBS)
    int Confirm;  // further bits that must match
    TBertCounts C;
    std::vector<uint8_t> Status;

    TModel(const TBits& seq, int seed, int confirm) : Seq(seq), Seed(seed), Confirm(confirm) {}

    // A phase (of the bit after the last) and polarity at which the last
    // `need` bits match; none when there is none (the first phase found, as
    // sent before inverted).
    bool Find(const TBits& rx, size_t end, size_t& phase, bool& inverted) {
        const size_t need = static_cast<size_t>(Seed + Confirm);
        if (Seed > 0 && States.empty()) {
            // A PRBS: each n-bit state occurs once a period.
            States.assign(size_t{1} << Seed, SIZE_MAX);
            for (size_t p = 0; p < Seq.size(); ++p) States[StateAt(p)] = p;
        }
        for (int inv = 0; inv < 2; ++inv)
            for (size_t p = 0; p < Seq.size(); ++p) {
                if (Seed > 0) {
                    size_t state = 0;
                    for (int i = 0; i < Seed; ++i)
                        state |= size_t{static_cast<uint8_t>(rx[end - need + static_cast<size_t>(i)] ^ inv)} << i;
                    p = States[state];
                    if (p == SIZE_MAX) break;
                }
                bool all = true;
                for (size_t i = 0; i < need && all; ++i) all = (rx[end - need + i] ^ inv) == Seq[(p + i) % Seq.size()];
                if (all) {
                    phase = (p + need) % Seq.size();
                    inverted = inv != 0;
                    return true;
                }
                if (Seed > 0) break;
            }
        return false;
    }
    // The Seed bits from phase p, the first in bit 0.
    size_t StateAt(size_t p) const {
        size_t state = 0;
        for (int i = 0; i < Seed; ++i) state |= size_t{Seq[(p + static_cast<size_t>(i)) % Seq.size()]} << i;
        return state;
    }
    std::vector<size_t> States;

    void Run(const TBits& rx) {
        const size_t need = static_cast<size_t>(Seed + Confirm);
        Status.assign(rx.size(), Before);
        bool inSync = false, ever = false;
        size_t phase = 0, hunted = 0;
        int pol = 0;
        std::vector<size_t> window;  // compared bits of the last 8 blocks
        for (size_t k = 0; k < rx.size(); ++k) {
            if (!inSync) {
                if (ever) Status[k] = Out;
                ++hunted;
                bool found = false, inv = false;
                size_t p = 0;
                if (hunted >= need && Find(rx, k + 1, p, inv)) found = true;
                if (found) {
                    if (ever) {
                        if (p == (phase + 1) % Seq.size()) {
                            if (inv != (pol != 0)) ++C.PolarityChanges;
                        } else {
                            ++C.Slips;
                        }
                    } else {
                        C.Inverted = inv;
                        C.SyncAfter = k + 1;
                    }
                    ever = inSync = true;
                    phase = (p + Seq.size() - 1) % Seq.size();  // the phase of bit k
                    pol = inv;
                }
                if (ever) phase = (phase + 1) % Seq.size();
                continue;
            }
            phase = (phase + 1) % Seq.size();
            // phase is now the phase of bit k+1; bit k is compared with phase - 1.
            const uint8_t expected = Seq[(phase + Seq.size() - 1) % Seq.size()] ^ static_cast<uint8_t>(pol);
            Status[k] = rx[k] == expected ? Right : Wrong;
            window.push_back(k);
            if ((k + 1) % 64 != 0 && k + 1 != rx.size()) continue;
            // The end of a block: the window is the compared bits of the last 8 blocks.
            const size_t blockStart = k / 64 * 64;
            const size_t first = blockStart >= 448 ? blockStart - 448 : 0;
            while (!window.empty() && window.front() < first) window.erase(window.begin());
            int total = 0;
            for (size_t b : window) total += Status[b] == Wrong;
            if (total <= TErrorDetector::LossErrors) continue;
            const int v = static_cast<int>(window.size());
            std::vector<int> after(static_cast<size_t>(v) + 1, 0);
            for (int i = v - 1; i >= 0; --i)
                after[static_cast<size_t>(i)] = after[static_cast<size_t>(i) + 1] +
                                                (Status[window[static_cast<size_t>(i)]] == Wrong);
            int flipAt = v, flipCost = total;
            for (int q = 0; q < v; ++q) {
                const int cost = (total - after[static_cast<size_t>(q)]) + (v - q - after[static_cast<size_t>(q)]);
                if (cost < flipCost) flipCost = cost, flipAt = q;
            }
            int lossAt = 0, lossScore = 5 * total - v;
            for (int q = 1; q < v; ++q) {
                const int score = 5 * after[static_cast<size_t>(q)] - (v - q);
                if (score > lossScore) lossScore = score, lossAt = q;
            }
            if (flipCost <= TErrorDetector::LossErrors / 2) {
                ++C.PolarityChanges;
                pol ^= 1;
                for (size_t i = static_cast<size_t>(flipAt); i < window.size(); ++i)
                    Status[window[i]] = Status[window[i]] == Right ? Wrong : Right;
            } else {
                ++C.SyncLosses;
                for (size_t i = static_cast<size_t>(lossAt); i < window.size(); ++i) Status[window[i]] = Out;
                window.clear();
                inSync = false;
                hunted = 0;
            }
        }
        C.Synced = ever;
        for (uint8_t s : Status) {
            C.Bits += s == Right || s == Wrong;
            C.Errors += s == Wrong;
            C.OutOfSyncBits += s == Out;
        }
    }
};

TBertCounts ModelPrbs(int order, const TBits& rx) {
    static std::map<int, TBits> periods;
    if (!periods.count(order)) periods[order] = Period(order);
    TModel m(periods[order], order, TPrbsReference::ConfirmBits);
    m.Run(rx);
    return m.C;
}

void ExpectSameCounts(const TBertCounts& a, const TBertCounts& b, const std::string& what) {
    EXPECT_EQ(a.Synced, b.Synced) << what;
    EXPECT_EQ(a.Inverted, b.Inverted) << what;
    EXPECT_EQ(a.SyncAfter, b.SyncAfter) << what;
    EXPECT_EQ(a.Bits, b.Bits) << what;
    EXPECT_EQ(a.Errors, b.Errors) << what;
    EXPECT_EQ(a.SyncLosses, b.SyncLosses) << what;
    EXPECT_EQ(a.Slips, b.Slips) << what;
    EXPECT_EQ(a.PolarityChanges, b.PolarityChanges) << what;
    EXPECT_EQ(a.OutOfSyncBits, b.OutOfSyncBits) << what;
}

// --- what is done to a stream ----------------------------------------------------

TBits Flip(TBits b, std::initializer_list<size_t> at) {
    for (size_t i : at) b[i] ^= 1;
    return b;
}
TBits InvertFrom(TBits b, size_t from) {
    for (size_t i = from; i < b.size(); ++i) b[i] ^= 1;
    return b;
}
TBits Drop(TBits b, size_t at) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}
TBits Repeat(TBits b, size_t at) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), b[at]);
    return b;
}
// Random bits over [from, to): a deep fade.
TBits Burst(TBits b, size_t from, size_t to, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = from; i < to; ++i) b[i] = static_cast<uint8_t>(rng() & 1);
    return b;
}

}  // namespace

TEST(ErrorDetector, EveryPrbsOrderAndPolarityIsFoundWithoutErrors) {
    for (int order : {7, 9, 11, 15, 20, 23, 31}) {
        TPrbs prbs(order);
        TBits bits;
        for (int i = 0; i < 2000; ++i) {
            const uint32_t w = prbs.Next32();
            for (int k = 0; k < 32; ++k) bits.push_back(static_cast<uint8_t>((w >> k) & 1));
        }
        for (bool invert : {false, true}) {
            // Any phase: the first 1000 bits cut off.
            TBits rx(bits.begin() + 1000, bits.end());
            if (invert) rx = InvertFrom(rx, 0);
            const TBertCounts c = DetectPrbs(order, rx);
            const std::string what = "order " + std::to_string(order) + (invert ? " inverted" : "");
            EXPECT_TRUE(c.Synced) << what;
            EXPECT_EQ(c.Inverted, invert) << what;
            EXPECT_EQ(c.Errors, 0u) << what;
            // Seeded by n bits and confirmed by 64.
            EXPECT_EQ(c.SyncAfter, static_cast<uint64_t>(order + TPrbsReference::ConfirmBits)) << what;
            EXPECT_EQ(c.Bits + c.SyncAfter, rx.size()) << what;
            EXPECT_EQ(c.SyncLosses + c.Slips + c.PolarityChanges + c.OutOfSyncBits, 0u) << what;
        }
    }
}

TEST(ErrorDetector, KnownCasesGiveExactCounts) {
    const TBits seq = Period(15);
    const TBits clean = Stream(seq, 12345, 100000);
    struct TCase {
        const char* name;
        TBits rx;
        uint64_t errors, losses, slips, polarity;
        bool inverted;
    };
    const TCase cases[] = {
        {"clean", clean, 0, 0, 0, 0, false},
        {"isolated errors", Flip(clean, {500, 501, 9000, 40000, 99998}), 5, 0, 0, 0, false},
        {"inverted throughout", InvertFrom(clean, 0), 0, 0, 0, 0, true},
        {"errors, inverted", InvertFrom(Flip(clean, {700, 800}), 0), 2, 0, 0, 0, true},
        {"polarity change", InvertFrom(clean, 30000), 0, 0, 0, 1, false},
        {"two polarity changes", InvertFrom(InvertFrom(clean, 30000), 60001), 0, 0, 0, 2, false},
        {"polarity change with errors", Flip(InvertFrom(clean, 30000), {29990, 30010, 50000}), 3, 0, 0, 1, false},
        // A slip takes the bits from about where it happened out of the count:
        // the errors counted are only those injected before it.
        {"dropped bit", Drop(Flip(clean, {1000}), 50000), 1, 1, 1, 0, false},
        {"repeated bit", Repeat(clean, 50000), 0, 1, 1, 0, false},
        // A fade of 5000 random bits: the sync is lost and found again at the same phase.
        {"deep fade", Burst(clean, 20000, 25000, 3), 0, 1, 0, 0, false},
        {"fade, then inverted", InvertFrom(Burst(clean, 20000, 25000, 4), 22000), 0, 1, 0, 1, false},
    };
    for (const TCase& c : cases) {
        const TBertCounts got = DetectPrbs(15, c.rx);
        ExpectSameCounts(got, ModelPrbs(15, c.rx), c.name);
        EXPECT_EQ(got.SyncLosses, c.losses) << c.name;
        EXPECT_EQ(got.Slips, c.slips) << c.name;
        EXPECT_EQ(got.PolarityChanges, c.polarity) << c.name;
        EXPECT_EQ(got.Inverted, c.inverted) << c.name;
        if (c.losses == 0) {
            EXPECT_EQ(got.Errors, c.errors) << c.name;
            EXPECT_EQ(got.Bits + got.SyncAfter, c.rx.size()) << c.name;
        } else {
            // Errors in the random bits are not counted; at most a few near the loss are.
            EXPECT_GE(got.Errors, c.errors) << c.name;
            EXPECT_LE(got.Errors, c.errors + 8) << c.name;
            EXPECT_EQ(got.Bits + got.SyncAfter + got.OutOfSyncBits, c.rx.size()) << c.name;
        }
    }
}

TEST(ErrorDetector, WordFormMatchesTheBitModelOnRandomDamage) {
    // Streams with random errors at several BERs, slips, inversions and fades,
    // at every alignment of the sync to the words.
    std::mt19937 rng(29);
    for (int order : {7, 9, 11}) {
        const TBits seq = Period(order);
        for (int trial = 0; trial < 12; ++trial) {
            TBits rx = Stream(seq, rng() % seq.size(), 20000 + rng() % 64);
            const double ber = trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 1e-3 : 0.05;
            std::bernoulli_distribution error(ber);
            for (auto& b : rx) b ^= static_cast<uint8_t>(error(rng));
            if (trial % 4 == 1) rx = InvertFrom(rx, 5000 + rng() % 5000);
            if (trial % 4 == 2) rx = Drop(rx, 7000 + rng() % 5000);
            if (trial % 4 == 3) rx = Burst(rx, 9000, 9000 + rng() % 3000, static_cast<uint32_t>(trial));
            const std::string what = "order " + std::to_string(order) + " trial " + std::to_string(trial);
            ExpectSameCounts(DetectPrbs(order, rx), ModelPrbs(order, rx), what);
        }
    }
}

TEST(ErrorDetector, NoSyncInNoiseOrDeadBits) {
    std::mt19937 rng(5);
    TBits noise(100000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng() & 1);
    for (int order : {7, 15, 31}) {
        EXPECT_FALSE(DetectPrbs(order, noise).Synced) << order;
        EXPECT_FALSE(DetectPrbs(order, TBits(5000, 0)).Synced) << order;
        EXPECT_FALSE(DetectPrbs(order, TBits(5000, 1)).Synced) << order;
    }
    // Another order's sequence is not taken for this one.
    EXPECT_FALSE(DetectPrbs(15, Stream(Period(9), 0, 20000)).Synced);
}

TEST(ErrorDetector, ReferenceFileIsFoundAtAnyPhaseAndPolarity) {
    std::mt19937 rng(11);
    TBits ref(1000);
    for (auto& b : ref) b = static_cast<uint8_t>(rng() & 1);
    const std::vector<uint64_t> words = Words(ref);
    for (bool invert : {false, true})
        for (size_t phase : {size_t{0}, size_t{1}, size_t{999}, size_t{517}}) {
            TBits rx = Flip(Stream(ref, phase, 30000), {300, 20000});
            if (invert) rx = InvertFrom(rx, 0);
            TPatternReference pattern(words, ref.size());
            const TBertCounts c = Detect(pattern, rx);
            TModel model(ref, 0, 64);
            model.Run(rx);
            ExpectSameCounts(c, model.C, "phase " + std::to_string(phase));
            EXPECT_EQ(c.Errors, 2u);
            EXPECT_EQ(c.Inverted, invert);
            EXPECT_EQ(c.SyncAfter, 64u);
        }
    // A short reference repeats: 0110 keyed over and over.
    const TBits shortRef = {0, 1, 1, 0};
    TPatternReference pattern(Words(shortRef), 4);
    const TBertCounts c = Detect(pattern, Flip(Stream(shortRef, 3, 1000), {500}));
    EXPECT_EQ(c.Errors, 1u);
    EXPECT_EQ(c.Bits, 1000u - 64u);
}

TEST(ErrorDetector, SecondsAfterG821) {
    // 1000 bit/s: second 3 has one error, a BER of 1e-3 (ES and, by G.821's
    // ">= 1e-3", SES); second 7 a fade (out of sync: ES and SES); second 0
    // begins before the first sync and counts from it.
    const TBitRate rate{1000, 1};
    const TBits seq = Period(11);
    TBits rx = Stream(seq, 0, 10000);
    rx = Flip(rx, {3500});
    rx = Burst(rx, 7000, 7600, 1);
    TRecorder rec;
    const TBertCounts c = DetectPrbs(11, rx, rate, &rec);
    ASSERT_EQ(rec.Seconds.size(), 10u);
    EXPECT_EQ(c.Seconds, 10u);
    EXPECT_EQ(rec.Seconds[0].Index, 0u);
    EXPECT_EQ(rec.Seconds[3].Errors, 1u);
    EXPECT_GT(rec.Seconds[7].OutOfSyncBits, 0u);
    uint64_t bits = 0;
    for (const TSecondCounts& s : rec.Seconds) bits += s.Bits + s.OutOfSyncBits;
    EXPECT_EQ(bits, c.Bits + c.OutOfSyncBits);
    EXPECT_EQ(c.Es, 2u);
    EXPECT_EQ(c.Ses, 2u);
    EXPECT_EQ(c.Efs, 8u);
}

TEST(ErrorDetector, FractionalBitRateSplitsSecondsExactly) {
    // 37.5 bit/s (1280 samples a bit): seconds of 38 and 37 bits by turns;
    // PRBS7 found after 71 bits, in second 1 ([38, 75)).
    TRecorder rec;
    const TBertCounts c = DetectPrbs(7, Stream(Period(7), 0, 3000), TBitRate{75, 2}, &rec);
    ASSERT_GE(rec.Seconds.size(), 4u);
    EXPECT_EQ(rec.Seconds[0].Index, 1u);
    EXPECT_EQ(rec.Seconds[0].Bits, 4u);
    EXPECT_EQ(rec.Seconds[1].Bits, 38u);
    EXPECT_EQ(rec.Seconds[2].Bits, 37u);
    EXPECT_EQ(c.Seconds, rec.Seconds.size());
    EXPECT_EQ(c.Efs, c.Seconds);
}

TEST(ErrorDetector, ReferenceThatRepeatsInsideItselfIsFoundAtItsTruePhase) {
    // 100 bits made of a 15-bit motif and a seam: most 64-bit stretches occur
    // at several phases; only the stretches across the seam tell them apart.
    TBits ref(100);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>((i * i * 7 + i / 3) % 5 % 2);
    for (size_t phase : {size_t{0}, size_t{36}, size_t{64}, size_t{99}}) {
        TPatternReference pattern(Words(ref), ref.size());
        const TBertCounts c = Detect(pattern, Flip(Stream(ref, phase, 20000), {10000}));
        EXPECT_EQ(c.Errors, 1u) << phase;
        EXPECT_EQ(c.SyncLosses, 0u) << phase;
        EXPECT_LE(c.SyncAfter, 64u + 100u) << phase;
    }
    // A file that holds its pattern twice is the pattern once.
    const TBits twice = {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1};
    EXPECT_EQ(TPatternReference(Words(twice), twice.size()).Length(), 10u);
}
