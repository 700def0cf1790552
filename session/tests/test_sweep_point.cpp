// One point of a sweep: its signal, the ideal and the reference receiver against the theory of
// coherent BPSK, and the user's demodulator as a command: its bits counted,
// its failures, hangs and silence reported.
#include "SweepPoint.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "Prbs.h"

namespace {

TSweepSignal Prbs9Signal() {
    TSweepSignal s;
    s.Settings = SweepDefaults();
    s.Signal.Source = TKeyingSource::Prbs;
    s.Signal.PrbsOrder = 9;
    s.Signal.SamplesPerBit = 40;
    return s;
}

TPointCounts Measure(const TSweepSignal& sweep, const TSweepPoint& point, const TStopRule& rule,
                     const TReceiverChoice& receiver) {
    TTestSignal signal;
    EXPECT_TRUE(PointSignal(sweep, point, signal).Ok());
    const std::atomic<bool> go{false};
    std::atomic<int64_t> bits{0};
    const TPointCounts c = MeasurePoint(sweep.Settings, signal, rule, receiver, go, bits);
    if (!c.Failed) {
        EXPECT_EQ(bits.load(), c.Bits);
    }
    return c;
}

double CoherentBpsk(double ebn0Db) { return 0.5 * std::erfc(std::sqrt(std::pow(10.0, ebn0Db / 10))); }

TEST(SweepPoint, ThePointsSignal) {
    TSweepSignal sweep = Prbs9Signal();
    sweep.Signal.Channel.FreqOffsetHz = 3;  // kept under a preset
    TTestSignal signal;
    ASSERT_TRUE(PointSignal(sweep, {4, "moderate", -150, 99}, signal).Ok());
    EXPECT_EQ(signal.Noise, TNoiseMode::EbN0);
    EXPECT_EQ(signal.NoiseDb, -1.5);
    EXPECT_EQ(signal.NoiseSeed, 99u);
    EXPECT_EQ(signal.Channel.Seed, PointChannelSeed(99));
    EXPECT_EQ(signal.Channel.PathCount, 2);
    EXPECT_EQ(signal.Channel.FreqOffsetHz, 3);
    ASSERT_TRUE(PointSignal(sweep, {0, "awgn", 0, 1}, signal).Ok());
    EXPECT_EQ(signal.Channel.PathCount, 0);
    sweep.Signal.Source = TKeyingSource::Pattern;
    EXPECT_FALSE(PointSignal(sweep, {0, "awgn", 0, 1}, signal).Ok());
    EXPECT_EQ(SubstitutedCommand("demod -f {carrier} -b {baud} -r {rate} {x}", sweep.Settings, signal),
              "demod -f 1800 -b 1200 -r 48000 {x}");
}

// The ideal and the reference receiver on AWGN from 0 to 8 dB: every point
// with a BER of 1e-4 or more lies within 0.3 dB of coherent BPSK's theory,
// its 95 % interval meeting the theory's between Eb/N0 - 0.3 dB and + 0.3 dB
// (fixed seeds; 200 errors put the interval's edges about 14 % from the
// measured BER, 0.3 dB moves the theory by 20 % to 60 % over this range).
class SweepReceivers : public testing::TestWithParam<TReceiverKind> {};

TEST_P(SweepReceivers, FollowCoherentBpskOnAwgn) {
    const TSweepSignal sweep = Prbs9Signal();
    const TStopRule rule{200, 400000};
    for (const int32_t level : {0, 200, 400, 600, 800}) {
        const TPointCounts c = Measure(sweep, {0, "awgn", level, PointSeed(1, "awgn", level)}, rule,
                                       {GetParam(), "", 60});
        ASSERT_FALSE(c.Failed) << level << ": " << c.Message;
        const double ber = static_cast<double>(c.Errors) / static_cast<double>(c.Bits);
        if (ber < 1e-4) continue;
        const TBerInterval bar = WilsonInterval(static_cast<uint64_t>(c.Errors), static_cast<uint64_t>(c.Bits));
        EXPECT_LE(bar.Low, CoherentBpsk(level / 100.0 - 0.3)) << level << " " << ber;
        EXPECT_GE(bar.High, CoherentBpsk(level / 100.0 + 0.3)) << level << " " << ber;
        EXPECT_GE(c.Errors + c.Bits / rule.MaxBits, 1);
        EXPECT_EQ(c.SyncLosses, 0) << level;
    }
}
INSTANTIATE_TEST_SUITE_P(Receivers, SweepReceivers, testing::Values(TReceiverKind::Ideal, TReceiverKind::Reference));

// Over flat Rayleigh fading the ideal receiver follows 1/2 (1 - sqrt(g/(1+g)))
// within the point's bars, which come from the spread between blocks of 5 s
// (fades come about once a second, and bring their errors in bursts). 600 Bd,
// 80 samples a bit: the keying's transitions take little of a bit's energy.
// 200 s a point, 40 blocks (fixed seeds).
TEST(SweepPoint, TheIdealReceiverFollowsRayleighOverFlatFading) {
    TSweepSignal sweep = Prbs9Signal();
    sweep.Signal.SamplesPerBit = 80;
    const TStopRule rule{1000000000, 120000};
    for (const int32_t level : {0, 1000, 2000}) {
        const TPointCounts c = Measure(sweep, {0, "flat", level, PointSeed(1, "flat", level)}, rule,
                                       {TReceiverKind::Ideal, "", 60});
        ASSERT_FALSE(c.Failed) << c.Message;
        EXPECT_EQ(c.Spread.Blocks, 40) << level;
        const double g = std::pow(10.0, level / 1000.0);
        const double theory = 0.5 * (1 - std::sqrt(g / (1 + g)));
        const TBerInterval bar = PointInterval(c);
        EXPECT_LE(bar.Low, theory) << level << " " << bar.Ber;
        EXPECT_GE(bar.High, theory) << level << " " << bar.Ber;
        // The bursts show: the bars are wider than independent errors' would be.
        const TBerInterval wilson = WilsonInterval(static_cast<uint64_t>(c.Errors), static_cast<uint64_t>(c.Bits));
        EXPECT_GT(bar.High - bar.Low, 1.5 * (wilson.High - wilson.Low)) << level;
    }
}

// A PRBS9 of the given length as the characters a demodulator writes, with
// the bits at `wrong` flipped, inverted throughout if asked.
std::string Prbs9Text(size_t length, const std::vector<size_t>& wrong, bool inverted) {
    TPrbs prbs(9);
    std::string text;
    while (text.size() < length) {
        const uint32_t w = prbs.Next32();
        for (int i = 0; i < 32 && text.size() < length; ++i) text += ((w >> i) & 1) != 0 ? '1' : '0';
    }
    for (const size_t k : wrong) text[k] = text[k] == '1' ? '0' : '1';
    if (inverted)
        for (char& c : text) c = c == '1' ? '0' : '1';
    // Demodulators write lines.
    for (size_t at = 64; at < text.size(); at += 65) text.insert(at, "\n");
    return text;
}

TEST(SweepPoint, ADemodulatorsBitsAreCounted) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/bits.txt";
    std::vector<size_t> wrong;
    for (size_t k = 1000; k < 19000; k += 500) wrong.push_back(k);
    const TSweepSignal sweep = Prbs9Signal();
    for (const bool inverted : {false, true}) {
        std::ofstream(file) << Prbs9Text(20000, wrong, inverted);
        // The bits come from the file; the signal is read and dropped.
        const TReceiverChoice command{TReceiverKind::Command, "cat '" + file + "'; cat > /dev/null", 60};
        TPointCounts c = Measure(sweep, {0, "awgn", 1000, 5}, {1000, 30000}, command);
        ASSERT_FALSE(c.Failed) << c.Message;
        EXPECT_EQ(c.Errors, static_cast<int64_t>(wrong.size()));
        EXPECT_EQ(c.Bits, 20000 - 9 - 64);  // after the register's fill and the confirmation
        EXPECT_EQ(c.SyncLosses, 0);
        // The rule stops the count at the word whose errors complete it, the
        // same word however the pipe cuts the stream.
        c = Measure(sweep, {0, "awgn", 1000, 5}, {10, 30000}, command);
        EXPECT_EQ(c.Errors, 10);
        EXPECT_GT(c.Bits, static_cast<int64_t>(wrong[9]) - 9 - 64);
        EXPECT_LT(c.Bits, static_cast<int64_t>(wrong[10]) - 9 - 64);
        EXPECT_EQ(Measure(sweep, {0, "awgn", 1000, 5}, {10, 30000}, command), c);
    }
}

TEST(SweepPoint, ADemodulatorThatFailsHangsOrSaysNothingIsReported) {
    const TSweepSignal sweep = Prbs9Signal();
    struct TCase {
        const char* Command;
        const char* Said;
    };
    const TCase cases[] = {
        {"echo 'no carrier found' >&2; exit 3", "exited with status 3; its stderr: no carrier found"},
        {"cat > /dev/null", "wrote no bits"},
        {"echo 0110; cat > /dev/null", "no PRBS9 in the demodulator's 4 bits"},
        {"echo started >&2; sleep 30", "wrote nothing for 1 s and was ended; its stderr: started"},
        {"kill -9 $$", "killed by signal 9"},
    };
    for (const TCase& c : cases) {
        const TPointCounts counts = Measure(sweep, {0, "awgn", 1000, 5}, {100, 20000},
                                            {TReceiverKind::Command, c.Command, 1});
        EXPECT_TRUE(counts.Failed) << c.Command;
        EXPECT_NE(counts.Message.find(c.Said), std::string::npos) << c.Command << ": " << counts.Message;
    }
}

}  // namespace
