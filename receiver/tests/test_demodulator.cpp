// The receiver end to end on BPSK written out here: no errors when clean with
// the offsets it must follow, and a bit-error ratio near coherent BPSK's in noise.
#include <gtest/gtest.h>

#include "Demodulator.h"
#include "ReceiverSignals.h"

namespace {

struct TCount {
    size_t Bits = 0, Errors = 0;
};

// Hard decisions against the bits sent, from symbol `from` on: the best of
// the lags up to `lags` and both polarities (the loop locks at 0 or 180 degrees).
TCount Compare(const std::vector<float>& soft, const std::vector<uint8_t>& bits, size_t from, int lags = 3) {
    TCount best{0, SIZE_MAX};
    for (int lag = -lags; lag <= lags; ++lag)
        for (int invert = 0; invert < 2; ++invert) {
            TCount c;
            for (size_t i = from; i < soft.size(); ++i) {
                const long k = static_cast<long>(i) + lag;
                if (k < 0 || static_cast<size_t>(k) >= bits.size()) continue;
                ++c.Bits;
                if (((soft[i] < 0) ^ (invert != 0)) != (bits[static_cast<size_t>(k)] != 0)) ++c.Errors;
            }
            if (c.Errors < best.Errors) best = c;
        }
    return best;
}

std::vector<float> Demodulate(const TDemodConfig& config, const std::vector<float>& x, TDemodulator** keep = nullptr) {
    static thread_local std::unique_ptr<TDemodulator> d;
    d = std::make_unique<TDemodulator>(config);
    std::vector<float> soft(static_cast<size_t>(TDemodulator::MaxSymbols(config, static_cast<int64_t>(x.size()))));
    soft.resize(static_cast<size_t>(d->Run(std::span<const float>(x), soft)));
    if (keep != nullptr) *keep = d.get();
    return soft;
}

}  // namespace

TEST(Demodulator, CleanWithOffsetsHasNoErrors) {
    struct TCase {
        const char* name;
        double rate, carrier, baud, offset, drift, ppm;
    };
    const TCase cases[] = {
        {"plain", 48000, 1800, 1200, 0, 0, 0},
        {"+baud/20", 48000, 1800, 1200, 60, 0, 0},
        {"-baud/20", 48000, 1800, 1200, -60, 0, 0},
        {"drift 1 Hz/s", 48000, 1800, 1200, -5, 1, 0},
        {"+1000 ppm", 48000, 1800, 1200, 0, 0, 1000},
        {"-1000 ppm", 48000, 1800, 1200, 10, 0, -1000},
        {"8 kHz, 1000 Hz, 300 baud", 8000, 1000, 300, 15, 0, 100},
        {"192 kHz, 12 kHz, 2400 baud", 192000, 12000, 2400, 120, 0, 0},
    };
    for (const TCase& c : cases) {
        TBpskSignal s{.Rate = c.rate,
                      .Carrier = c.carrier,
                      .Baud = c.baud,
                      .OffsetHz = c.offset,
                      .DriftHzPerS = c.drift,
                      .ClockPpm = c.ppm};
        const std::vector<uint8_t> bits = RandomBits(static_cast<size_t>(c.baud * 8), 11);
        TDemodulator* d = nullptr;
        const std::vector<float> soft = Demodulate({.SampleRate = c.rate, .CarrierHz = c.carrier, .Baud = c.baud},
                                                   Bpsk(s, bits, 7), &d);
        // After 2 s: the loops have settled.
        const TCount n = Compare(soft, bits, static_cast<size_t>(c.baud * 2));
        EXPECT_GT(n.Bits, static_cast<size_t>(c.baud * 4.5)) << c.name;
        EXPECT_EQ(n.Errors, 0u) << c.name;
        EXPECT_EQ(d->Carrier().LockLosses(), 0) << c.name;
        EXPECT_NEAR(d->FrequencyOffsetHz(), c.offset + c.drift * 7, 0.5) << c.name;
    }
}

TEST(Demodulator, DifferentialDecodingIgnoresTheLockPoint) {
    // Symbols are the running XOR of the bits; decoded, the bits come back
    // whichever of 0 and 180 degrees the loop took.
    const std::vector<uint8_t> bits = RandomBits(9600, 12);
    std::vector<uint8_t> symbols(bits.size());
    uint8_t s = 0;
    for (size_t i = 0; i < bits.size(); ++i) symbols[i] = s ^= bits[i];
    for (const double phase : {0.3, 0.3 + 3.14159}) {
        TBpskSignal sig{.OffsetHz = 20, .Phase = phase};
        const std::vector<float> soft = Demodulate({.Differential = true}, Bpsk(sig, symbols, 7));
        // The first symbol only serves as a reference: the decoded bits start one later.
        std::vector<uint8_t> shifted(bits.begin(), bits.end());
        TCount best{0, SIZE_MAX};
        for (int lag = -3; lag <= 3; ++lag) {
            TCount c;
            for (size_t i = 2400; i < soft.size(); ++i) {
                const long k = static_cast<long>(i) + lag;
                if (k < 0 || static_cast<size_t>(k) >= bits.size()) continue;
                ++c.Bits;
                if ((soft[i] < 0) != (bits[static_cast<size_t>(k)] != 0)) ++c.Errors;
            }
            if (c.Errors < best.Errors) best = c;
        }
        EXPECT_EQ(best.Errors, 0u) << phase;
        EXPECT_GT(best.Bits, 5000u);
    }
}

TEST(Demodulator, NoisyBerIsNearTheory) {
    // 60 s at Eb/N0 6 dB (theory 2.4e-3, 170 errors expected in 72000 bits):
    // the receiver loses a few tenths of a dB, so the count lies well inside
    // 1 to 2.5 times the theory's (a loss of 0.8 dB would be 2.5 times).
    TBpskSignal s{.OffsetHz = 10, .EbN0Db = 6, .Seed = 21};
    const std::vector<uint8_t> bits = RandomBits(1200 * 62, 13);
    const std::vector<float> soft = Demodulate({}, Bpsk(s, bits, 60));
    const TCount n = Compare(soft, bits, 2400);
    const double ber = static_cast<double>(n.Errors) / static_cast<double>(n.Bits);
    EXPECT_GT(ber, TheoryBer(6) * 0.8);
    EXPECT_LT(ber, TheoryBer(6) * 2.5);
}

TEST(Demodulator, LowEbN0StaysWithinTenthsOfADecibelOfTheory) {
    // 40 s after the first 2, fixed seeds: at 0 dB (theory 7.9e-2, about
    // 3100 errors) and 4.3 dB (1.04e-2, about 500), with the offsets the
    // receiver must follow. The BER lies between the theory's 0.3 dB better
    // and 0.3 dB worse: 10 % and 20 % from it, where the count's own spread
    // is 2 % and 4.5 %. (Before the loops were reworked the loss at 0 dB
    // was 1.7 dB.) With no offset at two carrier phases: at 1800 Hz and 1200
    // baud twice the carrier is a multiple of the baud, the mixer's image
    // then pulls Gardner's lock point by up to 2 samples of 40 depending on
    // the phase (0.5 dB lost at 6 dB at phase 0 before Mueller and Mueller's
    // detector learnt the bias).
    struct TCase {
        double EbN0, Offset, Ppm, Phase;
    };
    const TCase cases[] = {{0, 10, 0, 0.3},      {0, -5, 100, 0.3}, {4.3, 10, 0, 0.3},
                           {4.3, -7, -100, 0.3}, {4.3, 0, 0, 0.0},  {4.3, 0, 0, 0.8}};
    for (const TCase& c : cases) {
        TBpskSignal s{
            .OffsetHz = c.Offset, .ClockPpm = c.Ppm, .Phase = c.Phase, .EbN0Db = c.EbN0, .Seed = 31, .Amplitude = 2000};
        const std::vector<uint8_t> bits = RandomBits(1200 * 43, 14);
        const std::vector<float> soft = Demodulate({}, Bpsk(s, bits, 42));
        // Block by block, as the error detector counts: at 0 dB the carrier
        // loop may slip by 180 degrees, which inverts the bits after it, and
        // the timing may slip a symbol while it acquires.
        TCount n;
        for (size_t from = 2400; from + 2400 <= soft.size(); from += 2400) {
            const TCount b = Compare(std::vector<float>(soft.begin(), soft.begin() + static_cast<long>(from + 2400)),
                                     bits, from, 40);
            n.Bits += b.Bits;
            n.Errors += b.Errors;
        }
        const double ber = static_cast<double>(n.Errors) / static_cast<double>(n.Bits);
        EXPECT_GT(n.Bits, 1200u * 37) << c.EbN0 << " " << c.Offset;
        EXPECT_LT(ber, TheoryBer(c.EbN0 - 0.3)) << c.EbN0 << " " << c.Offset << " " << c.Ppm << " " << c.Phase;
        EXPECT_GT(ber, TheoryBer(c.EbN0 + 0.3)) << c.EbN0 << " " << c.Offset << " " << c.Ppm << " " << c.Phase;
    }
}

TEST(Demodulator, TimingAcquisitionKeepsTheClock) {
    // At 6 dB with the clock exact, the clock the timing learns stays within
    // a few hundred ppm while it acquires: a wide integrator swung it by
    // +-1500 ppm here, and the symbols were sampled off their centre for
    // seconds after.
    TBpskSignal s{.EbN0Db = 6, .Seed = 9};
    const std::vector<uint8_t> bits = RandomBits(1200 * 4, 15);
    const std::vector<float> x = Bpsk(s, bits, 3);
    TDemodulator d({});
    std::vector<float> soft(static_cast<size_t>(TDemodulator::MaxSymbols(d.Config(), 480)));
    double worst = 0;
    for (size_t at = 0; at + 480 <= x.size(); at += 480) {
        d.Run(std::span<const float>(x).subspan(at, 480), soft);
        worst = std::max(worst, std::abs(d.Timing().ClockPpm()));
    }
    EXPECT_LT(worst, 700);
}

TEST(Demodulator, RefusesWhatItCannotReceive) {
    EXPECT_NE(CheckDemodConfig({.SampleRate = 4000}), "");
    EXPECT_NE(CheckDemodConfig({.Baud = 20000}), "");
    EXPECT_NE(CheckDemodConfig({.CarrierHz = 600}), "");
    EXPECT_NE(CheckDemodConfig({.CarrierHz = 23500}), "");
    EXPECT_EQ(CheckDemodConfig({}), "");
    EXPECT_THROW(TDemodulator({.Baud = 1}), std::invalid_argument);
}
