// The live error detector on its thread: what `vedron bert --demod` counts,
// published while it reads, its reset, and why it cannot start. Files stand
// in for the sound server's source (a pipe where the test paces the input).
#include "LiveBert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "BitReceiver.h"
#include "PrbsSignal.h"

namespace {

using TState = TLiveBertFigures::TState;

// The figures once done(figures) holds, or the last ones after 60 s.
TLiveBertFigures WaitFor(const TLiveBert& bert, const std::function<bool(const TLiveBertFigures&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    TLiveBertFigures f = bert.Figures();
    while (!done(f) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f = bert.Figures();
    }
    return f;
}

bool Finished(const TLiveBertFigures& f) { return f.State == TState::Ended || f.State == TState::Failed; }

TLiveBertConfig FileConfig(const std::string& path) {
    TLiveBertConfig c;
    c.File = path;
    c.PrbsOrder = 9;
    c.CarrierHz = 1800;
    c.Baud = 1200;
    return c;
}

uint64_t StripErrors(const TLiveBertFigures& f) {
    uint64_t n = 0;
    for (const TSecondCounts& s : f.Strip) n += s.Errors;
    return n;
}

TEST(LiveBert, BitRateAsAFraction) {
    const struct {
        double Baud;
        uint64_t Bits, Seconds;
    } cases[] = {{1200, 1200, 1}, {37.5, 75, 2}, {45.45, 909, 20}, {0.001, 0, 1}};
    for (const auto& c : cases) {
        const TBitRate r = BitRateOf(c.Baud);
        EXPECT_EQ(r.Bits, c.Bits) << c.Baud;
        if (c.Bits != 0) {
            EXPECT_EQ(r.Seconds, c.Seconds) << c.Baud;
        }
    }
}

TEST(LiveBert, CountsACleanSignal) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("clean.wav").toStdString();
    WriteWav(path, SignalSamples(Prbs9Signal(), 6));
    TLiveBert bert(FileConfig(path));
    const TLiveBertFigures f = WaitFor(bert, Finished);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    const TBertCounts& c = f.Counts;
    EXPECT_TRUE(c.Synced);
    EXPECT_TRUE(f.InSync);
    EXPECT_EQ(c.Errors, 0u);
    EXPECT_EQ(c.SyncLosses, 0u);
    EXPECT_GT(c.Bits, 6u * 1200 - 1000);  // all but the silent lead-in and the search
    EXPECT_LE(c.Bits, 6u * 1200);
    EXPECT_DOUBLE_EQ(f.Seconds, 6.0);
    EXPECT_EQ(c.Es, 0u);
    EXPECT_EQ(c.Efs, c.Seconds);
    EXPECT_EQ(f.Strip.size(), c.Seconds);
    EXPECT_EQ(f.Overruns, 0u);
}

// Eb/N0 5 dB: coherent BPSK gives 6.0e-3, the receiver a few tenths of a dB
// worse; every second of 1200 bits then holds some 7 errors (Poisson: none
// in 1 of 1100 seconds, at most one in 1 of 140), above a severely errored
// second's 1.2.
TEST(LiveBert, CountsErrorsAndErroredSeconds) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("noisy.wav").toStdString();
    WriteWav(path, SignalSamples(Prbs9Signal(5, true), 10));
    TLiveBert bert(FileConfig(path));
    const TLiveBertFigures f = WaitFor(bert, Finished);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    const TBertCounts& c = f.Counts;
    ASSERT_TRUE(c.Synced) << c.Received << " bits, " << c.Ones << " ones";
    const double ber = static_cast<double>(c.Errors) / static_cast<double>(c.Bits);
    EXPECT_GT(ber, 0.004);
    EXPECT_LT(ber, 0.012);
    EXPECT_EQ(c.SyncLosses, 0u);
    EXPECT_GE(c.Es, 9u);
    EXPECT_GE(c.Ses, 8u);
    // The strip holds every second counted, and so every error.
    EXPECT_EQ(f.Strip.size(), c.Seconds);
    EXPECT_EQ(StripErrors(f), c.Errors);
}

// Six seconds with noise, then, after "Сброс", six clean ones: only these
// are counted. The test writes into a pipe, so that the reset comes between
// the two.
TEST(LiveBert, ResetCountsAfresh) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pipe.wav").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int seconds = 6;
    // The same signal with and without noise, sample for sample: the second
    // half continues the first.
    const std::vector<int16_t> noisy = SignalSamples(Prbs9Signal(5, true), seconds);
    const std::vector<int16_t> clean = SignalSamples(Prbs9Signal(), 2 * seconds);
    const size_t half = noisy.size();
    TLiveBert bert(FileConfig(path));
    std::ofstream out(path, std::ios::binary);  // waits for the reader
    out << WavHeader(2 * half);
    out.write(reinterpret_cast<const char*>(noisy.data()), static_cast<std::streamsize>(half * 2));
    out.flush();
    // Every whole block of the first half received (the reader may wait for
    // a whole one), less the receiver's delay of a few symbols.
    const uint64_t wholeBlocks = half / TBitReceiver::BlockSamples * TBitReceiver::BlockSamples / 40;
    const TLiveBertFigures before = WaitFor(
        bert, [&](const TLiveBertFigures& f) { return f.Counts.Received + 64 + 16 >= wholeBlocks || Finished(f); });
    ASSERT_EQ(before.State, TState::Listening) << before.Error;
    EXPECT_GT(before.Counts.Errors, 10u);
    EXPECT_GT(before.Counts.Es, 3u);
    bert.Reset();
    out.write(reinterpret_cast<const char*>(clean.data() + half), static_cast<std::streamsize>(half * 2));
    out.close();
    const TLiveBertFigures f = WaitFor(bert, Finished);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    const TBertCounts& c = f.Counts;
    EXPECT_TRUE(c.Synced);
    EXPECT_EQ(c.Errors, 0u);
    EXPECT_EQ(c.Es, 0u);
    EXPECT_GT(c.Bits, 4000u);
    EXPECT_LE(c.Bits, static_cast<uint64_t>(seconds) * 1200);
    EXPECT_LE(f.Seconds, seconds + 0.5);
    EXPECT_EQ(StripErrors(f), 0u);
}

TEST(LiveBert, SaysWhyItCannotStart) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("missing.wav").toStdString();
    {
        TLiveBert bert(FileConfig(missing));
        const TLiveBertFigures f = WaitFor(bert, Finished);
        EXPECT_EQ(f.State, TState::Failed);
        EXPECT_NE(f.Error.find("missing.wav"), std::string::npos) << f.Error;
    }
    const std::string path = dir.filePath("clean.wav").toStdString();
    WriteWav(path, SignalSamples(Prbs9Signal(), 1));
    TLiveBertConfig config = FileConfig(path);
    config.CarrierHz = 600;  // below the baud
    TLiveBert bert(config);
    const TLiveBertFigures f = WaitFor(bert, Finished);
    EXPECT_EQ(f.State, TState::Failed);
    EXPECT_NE(f.Error.find("carrier"), std::string::npos) << f.Error;
}

}  // namespace
