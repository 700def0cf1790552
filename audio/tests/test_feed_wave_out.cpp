// The header rules and the hand-back that both sound-system outputs share, on
// a stand-in stream: the test renders in the callback's place and says what
// the stream clock reads, so it is exactly known what is due.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FeedWaveOut.h"

namespace {

// 1000 samples per second and headers of 125 samples keep the stream times
// exact in binary (0.125 s a header).
constexpr double Rate = 1000;
constexpr size_t HeaderSamples = 125;

class TStandInOut : public TFeedWaveOut {
public:
    ~TStandInOut() override { CloseAll(); }

    uint32_t NumDevs() override { return 1; }
    MMRESULT DevCaps(uint32_t, std::string&) override { return MMSYSERR_NOERROR; }
    MMRESULT QueryFormat(uint32_t, const TWaveFormat&) override { return MMSYSERR_NOERROR; }
    MMRESULT Open(HWAVEOUT* handle, int32_t, const TWaveFormat&, IWaveOutReceiver* receiver,
                  QObject* context) override {
        auto open = std::make_unique<TDevice>();
        if (!HasWake(*open)) return MMSYSERR_NOMEM;
        open->SampleRate = Rate;
        Device = open.get();
        Adopt(std::move(open), receiver, context, handle);
        return MMSYSERR_NOERROR;
    }

    // The callback's part: `frames` samples, the first heard at `dac` seconds,
    // and its wake for a finished header.
    void Render(size_t frames, double dac) {
        std::vector<int16_t> out(frames);
        bool gapEnded = false;
        Device->WakeAfterRender(Device->Feed.Render(out.data(), frames, dac, Rate, &gapEnded), gapEnded);
    }
    // The stream clock reads `now`: what is due goes out, as after a wake.
    void Tick(double now) {
        Now = now;
        Deliver(Device);
    }

    TDevice* Device = nullptr;
    double Now = 0;
    MMRESULT StartResult = MMSYSERR_NOERROR;
    bool Refusing = false;
    int Starts = 0, Stops = 0, StreamsClosed = 0;

private:
    void Deliver(TDevice* open) override {
        PostPlayed(open, Now);
        WaitForHeard(open, Now);
    }
    MMRESULT StartIfStopped(TDevice*) override {
        ++Starts;
        return StartResult;
    }
    std::vector<TWaveHeader*> StopAndTakeAll(TDevice* open) override {
        ++Stops;
        return open->Feed.TakeAll();
    }
    void CloseStream(TDevice*) override { ++StreamsClosed; }
    bool Refuses(const TDevice&) const override { return Refusing; }
};

// Every notification as a line, in the order delivered.
class TLog : public IWaveOutReceiver {
public:
    void WomOpen() override { Lines.push_back("open"); }
    void WomDone(TWaveHeader* header) override {
        Lines.push_back("done " + std::to_string(header - First) + ((header->dwFlags & WHDR_DONE) != 0 ? "" : " ?"));
    }
    void WomClose() override { Lines.push_back("close"); }
    void WomUnderrun(const TUnderrun& u) override {
        Lines.push_back("underrun " + std::to_string(u.At) + " " + std::to_string(u.Length));
    }
    // Delivers the queued notifications (no timer, no wake) and takes the lines.
    std::vector<std::string> Take() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return std::exchange(Lines, {});
    }
    const TWaveHeader* First = nullptr;
    std::vector<std::string> Lines;
};

// Whether the callback's wake-up is pending (the GUI thread would wake).
bool Woken(const TWakeSignal& wake) {
    pollfd p{wake.Fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

class FeedWaveOutTest : public ::testing::Test {
protected:
    FeedWaveOutTest() : samples(HeaderSamples, 7), headers(THeaderFeed::MaxHeaders + 1) {
        for (TWaveHeader& h : headers) {
            h.lpData = reinterpret_cast<char*>(samples.data());
            h.dwBufferLength = static_cast<uint32_t>(HeaderSamples * sizeof(int16_t));
        }
        log.First = headers.data();
    }
    void SetUp() override {
        ASSERT_EQ(out.Open(&handle, WAVE_MAPPER, MakeStreamFormat(), &log, &context), MMSYSERR_NOERROR);
        for (TWaveHeader& h : headers) ASSERT_EQ(out.PrepareHeader(handle, &h), MMSYSERR_NOERROR);
        EXPECT_EQ(log.Take(), std::vector<std::string>{"open"});
    }

    std::vector<int16_t> samples;
    std::vector<TWaveHeader> headers;
    QObject context;
    TLog log;
    TStandInOut out;
    HWAVEOUT handle = nullptr;
};

TEST_F(FeedWaveOutTest, WritesThatAreRefusedLeaveTheHeaderOutOfTheQueue) {
    TWaveHeader unprepared = headers[0];
    unprepared.dwFlags = 0;
    EXPECT_EQ(out.Write(nullptr, &headers[0]), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(out.Write(handle, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(out.Write(handle, &unprepared), WAVERR_UNPREPARED);
    out.Refusing = true;
    EXPECT_EQ(out.Write(handle, &headers[0]), MMSYSERR_ERROR) << "a failed stream takes nothing more";
    out.Refusing = false;
    out.StartResult = MMSYSERR_NODRIVER;
    EXPECT_EQ(out.Write(handle, &headers[0]), MMSYSERR_NODRIVER) << "the start's own result";
    EXPECT_EQ(out.Device->Feed.Held(), 0u) << "a stream that did not start holds nothing";
    EXPECT_EQ(headers[0].dwFlags, WHDR_PREPARED);
    out.StartResult = MMSYSERR_NOERROR;
    for (size_t i = 0; i < THeaderFeed::MaxHeaders; ++i) ASSERT_EQ(out.Write(handle, &headers[i]), MMSYSERR_NOERROR);
    EXPECT_EQ(out.Write(handle, &headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(out.UnprepareHeader(handle, &headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(out.Write(handle, &headers.back()), MMSYSERR_NOMEM) << "more than the feed holds";
    EXPECT_EQ(headers.back().dwFlags, WHDR_PREPARED);
    EXPECT_EQ(out.Close(handle), WAVERR_STILLPLAYING);
    EXPECT_TRUE(log.Take().empty()) << "a refused write comes back with no notification";
}

TEST_F(FeedWaveOutTest, HeadersComeBackOnceHeardThenGapsThenTheRestOnAReset) {
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(out.Write(handle, &headers[i]), MMSYSERR_NOERROR);
    out.Render(300, 0);  // headers 0 and 1 finished, heard by 0.125 s and 0.25 s
    out.Tick(-1);
    EXPECT_TRUE(log.Take().empty()) << "no stream time yet: nothing is heard";
    EXPECT_EQ(out.Device->DueTimer->interval(), 10);
    out.Tick(0.125);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"done 0"});
    EXPECT_EQ(out.Device->DueTimer->interval(), 125) << "until header 1 has been heard";
    out.Tick(0.3);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"done 1"});

    out.Render(200, 0.3);  // header 2 ends at 0.375 s, then silence
    ASSERT_EQ(out.Write(handle, &headers[3]), MMSYSERR_NOERROR);
    out.Render(HeaderSamples, 0.5);  // the gap ends: header 3, heard by 0.625 s
    out.Tick(0.4);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"done 2", "underrun 0.375000 0.125000"}));
    EXPECT_TRUE(out.Device->DueTimer->isActive());

    ASSERT_EQ(out.Write(handle, &headers[4]), MMSYSERR_NOERROR);
    EXPECT_EQ(out.Reset(handle), MMSYSERR_NOERROR);
    EXPECT_FALSE(out.Device->DueTimer->isActive());
    EXPECT_EQ(out.Close(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"done 3", "done 4", "close"}));
    EXPECT_EQ(out.Starts, 5);
    EXPECT_EQ(out.Stops, 1);
    EXPECT_EQ(out.StreamsClosed, 1);
}

TEST_F(FeedWaveOutTest, AHeaderFinishedWhileTheTimerWaitsWakesNoOneAndComesBackAtTheTimersLook) {
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(out.Write(handle, &headers[i]), MMSYSERR_NOERROR);
    out.Render(HeaderSamples, 0);  // header 0 finished, heard by 0.125 s
    EXPECT_TRUE(Woken(out.Device->Wake)) << "no timer yet: the first finished header wakes";
    out.Device->Wake.Drain();
    out.Tick(0.05);
    ASSERT_TRUE(out.Device->DueTimer->isActive());
    out.Render(HeaderSamples, 0.125);  // header 1, heard by 0.25 s
    EXPECT_FALSE(Woken(out.Device->Wake)) << "the timer, set for header 0, looks after it anyway";
    // The timer's own look (75 ms from now) finds both heard.
    out.Now = 0.3;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    QObject::connect(out.Device->DueTimer.get(), &QTimer::timeout, &loop, &QEventLoop::quit);  // after the look
    loop.exec();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"done 0", "done 1"}));
    EXPECT_FALSE(out.Device->DueTimer->isActive());
    out.Render(HeaderSamples, 0.25);  // header 2
    EXPECT_TRUE(Woken(out.Device->Wake)) << "nothing left for the timer: a finished header wakes again";
}

TEST_F(FeedWaveOutTest, AWakeFromTheCallbackDeliversWhatIsDue) {
    ASSERT_EQ(out.Write(handle, &headers[0]), MMSYSERR_NOERROR);
    out.Render(HeaderSamples, 0);
    out.Now = 1;
    out.Device->Wake.Signal();
    // The wake is readable already: the event loop's first look sees it.
    for (int i = 0; i < 100 && log.Lines.empty(); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(log.Take(), std::vector<std::string>{"done 0"});
}

}  // namespace
