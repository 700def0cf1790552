// The stream protocol on the stand-in device, whose clock only the test moves.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "FakeWaveOut.h"
#include "WaveStream.h"

namespace {

using Strings = std::vector<std::string>;

// Every Advance, Play and Reference below counts in whole stream buffers of this many samples, so
// one Advance of BufferSamples brings back exactly one header.
constexpr int32_t BufferSamples = StreamBufferSamples;

// A source whose every sample tells which buffer and place it came from, so
// that the order and the continuity of what the device plays are seen exactly.
int16_t SampleAt(uint64_t index) { return static_cast<int16_t>((index * 40503u) >> 3); }

struct TCountingSource {
    // Kept between calls; a fresh source, as each Rig and each case makes, starts again at index
    // 0.
    uint64_t next = 0;  // index of the next sample to fill
    void operator()(std::span<int16_t, StreamBufferSamples> buffer) {
        for (int16_t& s : buffer) s = SampleAt(next++);
    }
};

// The first `buffers` buffers that a fresh source produces.
std::vector<int16_t> Reference(int buffers) {
    // The cast comes first so the product is computed in size_t, not int32_t.
    std::vector<int16_t> samples(static_cast<size_t>(buffers) * BufferSamples);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = SampleAt(i);
    return samples;
}

// The stream on a stand-in device, with the presses of the Start button.
struct Rig {
    // Delivers every queued notification, and what they queue in turn.
    void Pump() {
        while (device.PendingNotifications() > 0 || stream.StopCheckPending()) QCoreApplication::sendPostedEvents();
    }
    // A press of Start and the open notification.
    void Start(int32_t number = WAVE_MAPPER) {
        // Every open in these tests clears the closed flag first; the open notification it queues
        // is handled only by the Pump that follows.
        stream.SetClosed(false);
        stream.OpenOutput(number);
        Pump();
    }
    void Stop() {
        // Only flags the stop: with buffers in the device it acts when one comes back, so Pump
        // here may leave the device open.
        stream.SetClosed(false);
        stream.SetStopping(true);
        Pump();
    }
    // Buffer by buffer, each refill written before the next one ends.
    void Play(int buffers) {
        // One buffer at a time, so each done is handled and its header refilled and rewritten
        // before the next Advance, keeping the sound continuous.
        for (int b = 0; b < buffers; ++b) {
            device.Advance(BufferSamples);
            Pump();
        }
    }
    // Header pointers by index, to compare with device.Written, which holds them in write order.
    std::vector<TWaveHeader*> Headers(std::initializer_list<int> indices) {
        std::vector<TWaveHeader*> h;
        for (int i : indices) h.push_back(stream.Header(i));
        return h;
    }

    // Declared before stream, so they are built before it captures them and destroyed after it.
    TFakeWaveOut device;
    TCountingSource source;
    Strings warnings;
    std::function<void()> onWarning;  // runs inside the warning, as a modal box's loop would
    // Each warning is recorded, then onWarning runs while the stream is still inside its warning
    // call.
    TWaveStream stream{device, [this](std::span<int16_t, StreamBufferSamples> b) { source(b); },
                       [this](const std::string& text) {
                           warnings.push_back(text);
                           if (onWarning) onWarning();
                       },
                       std::chrono::milliseconds(0)};
};

// Inherited as protected, so test bodies reach device, stream and the helpers directly.
class WaveStreamTest : public ::testing::Test, protected Rig {};

TEST_F(WaveStreamTest, FourBuffersAheadThenOneFillPerDone) {
    // The open writes headers 0 to 3 at once, each prepared once.
    Start();
    EXPECT_EQ(stream.BuffersFilled(), 4u);
    EXPECT_EQ(device.Written, Headers({0, 1, 2, 3}));
    EXPECT_EQ(device.Prepares, 4);

    // One sample short of a whole buffer: header 0 has not finished, so no done is queued.
    device.Advance(BufferSamples - 1);
    Pump();
    EXPECT_EQ(stream.BuffersFilled(), 4u) << "nothing comes back before a buffer has played out";
    device.Advance(1);
    Pump();
    EXPECT_EQ(stream.BuffersFilled(), 5u);
    // Six buffers have now played: 4 filled ahead plus one refill per done, 4 + 6 = 10, with the
    // writes cycling 0, 1, 2, 3.
    Play(5);
    EXPECT_EQ(stream.BuffersFilled(), 10u);
    EXPECT_EQ(device.Written, Headers({0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(stream.InDevice(), 4);
    EXPECT_EQ(device.Played, Reference(6)) << "the buffers play as one continuous sound";
    EXPECT_TRUE(warnings.empty());
}

TEST_F(WaveStreamTest, StopClosesOnTheNextBufferBack) {
    Start();
    Play(2);
    Stop();
    EXPECT_EQ(device.Resets, 0) << "the stop waits for a buffer to come back";
    // Taken before the last buffer plays, to show the stop adds no fill and no write.
    const uint64_t filled = stream.BuffersFilled();
    const int writes = device.Writes;

    Play(1);
    // Only the header that came back is unprepared; the reset takes the others.
    EXPECT_EQ(device.Unprepares, 1);
    EXPECT_EQ(device.Resets, 1);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_EQ(stream.BuffersFilled(), filled) << "the headers of the reset are not refilled";
    EXPECT_EQ(device.Writes, writes);
    EXPECT_EQ(stream.WaveOut(), nullptr);
    EXPECT_TRUE(stream.Closed());
    EXPECT_EQ(device.LiveDevices(), 0);
    EXPECT_TRUE(stream.Stopping()) << "stays set until the next open";
}

TEST_F(WaveStreamTest, RestartPreparesEveryHeaderAgain) {
    Start();
    Play(1);
    Stop();
    Play(1);
    ASSERT_TRUE(stream.Closed());

    Start();
    // 4 prepares from the first open and 4 from the second: the stop unprepared all of them.
    EXPECT_EQ(device.Prepares, 8);
    EXPECT_FALSE(stream.Stopping());
    EXPECT_EQ(std::vector<TWaveHeader*>(device.Written.end() - 4, device.Written.end()), Headers({0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) {
        const TWaveHeader* h = stream.Header(i);
        EXPECT_EQ(h->lpData, reinterpret_cast<char*>(stream.Buffer(i)));
        // 24000 bytes is one buffer of 16-bit samples.
        EXPECT_EQ(h->dwBufferLength, 24000u);
        EXPECT_EQ(h->dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    }
}

// Prepare, write and open failures: the texts shown and what goes on.
TEST_F(WaveStreamTest, DeviceFailures) {
    // Each deque holds the results the fake returns, one per call in turn; the cases show that an
    // empty deque lets every call succeed.
    struct Case {
        const char* name;
        std::deque<MMRESULT> open, prepare, write;
        std::string detail;
        Strings texts;
        int inDevice;
        uint64_t filled;
    } cases[] = {
        {"write fails", {}, {}, {0, 0, MMSYSERR_NOMEM}, "", {" memory allocation error"}, 3, 4},
        {"prepare fails", {}, {0, MMSYSERR_ERROR}, {}, "", {"unspecified error", "header not prepared"}, 3, 4},
        {"open fails", {MMSYSERR_ALLOCATED}, {}, {}, "", {"OpenError\r\ndevice already allocated"}, 0, 0},
        {"open fails, with the service's words",
         {WAVERR_BADFORMAT},
         {},
         {},
         "Invalid sample rate",
         {"OpenError\r\nunsupported wave format\r\nInvalid sample rate"},
         0,
         0},
    };
    for (const Case& c : cases) {
        TFakeWaveOut fake;
        fake.OpenResults = c.open;
        fake.PrepareResults = c.prepare;
        fake.WriteResults = c.write;
        fake.OpenDetail = c.detail;
        Strings shown;
        TWaveStream s(
            fake, TCountingSource{}, [&](const std::string& t) { shown.push_back(t); }, std::chrono::milliseconds(0));
        s.SetClosed(false);
        s.OpenOutput(WAVE_MAPPER);
        while (fake.PendingNotifications() > 0) QCoreApplication::sendPostedEvents();
        EXPECT_EQ(shown, c.texts) << c.name;
        EXPECT_EQ(s.InDevice(), c.inDevice) << c.name;
        EXPECT_EQ(s.BuffersFilled(), c.filled) << c.name;
        // A failed open counts as closed; otherwise the stream runs on.
        EXPECT_EQ(s.Closed(), !c.open.empty()) << c.name;
        EXPECT_EQ(s.WaveOut() == nullptr, !c.open.empty()) << c.name;
        // With the device still open, one more buffer played brings one header back and one more
        // fill.
        if (c.open.empty()) {
            fake.Advance(BufferSamples);
            while (fake.PendingNotifications() > 0) QCoreApplication::sendPostedEvents();
            EXPECT_EQ(s.BuffersFilled(), c.filled + 1) << c.name << ": the others go round";
        }
    }
}

TEST_F(WaveStreamTest, WriteErrorLeavesOneBufferFewer) {
    // The third write fails: header 2 is filled but never reaches the device, and the other three
    // go round alone.
    device.WriteResults = {0, 0, MMSYSERR_NOMEM};
    Start();
    Play(8);
    EXPECT_EQ(stream.InDevice(), 3);
    // The failed write is not in Written: 3 from the open, then one per buffer played.
    EXPECT_EQ(device.Written.size(), 3u + 8u);
    for (const TWaveHeader* h : device.Written) EXPECT_NE(h, stream.Header(2));
    EXPECT_NE(stream.WaveOut(), nullptr);
}

TEST_F(WaveStreamTest, StopWithNoBufferInTheDeviceStillCloses) {
    // Every write fails, so no buffer will ever come back to trigger the stop.
    device.WriteResults = {MMSYSERR_ERROR, MMSYSERR_ERROR, MMSYSERR_ERROR, MMSYSERR_ERROR};
    Start();
    ASSERT_EQ(warnings.size(), 4u);
    ASSERT_NE(stream.WaveOut(), nullptr);
    Stop();
    // With nothing in the device the stop closes at once, unpreparing all four prepared headers.
    EXPECT_EQ(device.Unprepares, 4) << "every prepared header";
    EXPECT_EQ(device.Resets, 1);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_TRUE(stream.Closed());
}

TEST_F(WaveStreamTest, StopWhileOpeningClosesWithoutFilling) {
    stream.SetClosed(false);
    stream.OpenOutput(WAVE_MAPPER);
    // The stop flag is set while the open notification is still queued, so the stream closes
    // instead of filling.
    stream.SetStopping(true);  // before the open notification is handled
    Pump();
    EXPECT_EQ(stream.BuffersFilled(), 0u);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_TRUE(stream.Closed());
}

TEST_F(WaveStreamTest, UnprepareFailureAtTheStopStillResetsAndCloses) {
    // The first unprepare fails; its warning is the only one, and the reset and close still
    // follow.
    device.UnprepareResults = {MMSYSERR_INVALHANDLE};
    Start();
    Stop();
    Play(1);
    EXPECT_EQ(warnings, Strings{"device handle is invalid"});
    EXPECT_EQ(device.Resets, 1);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_TRUE(stream.Closed());
}

TEST_F(WaveStreamTest, DoneDuringTheStopsWarningDoesNotStopTwice) {
    device.UnprepareResults = {MMSYSERR_ERROR};
    Start();
    Stop();
    // Delivers events inside the warning, so the second done is handled while the stop is midway.
    onWarning = [] { QCoreApplication::sendPostedEvents(); };
    // Two dones arrive together; the first starts the stop, and the second must not start another
    // reset or close.
    device.Advance(2 * BufferSamples);  // two buffers come back at once
    Pump();
    EXPECT_EQ(device.Resets, 1);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_TRUE(stream.Closed());
}

TEST_F(WaveStreamTest, FailedCloseCountsAsClosed) {
    // The close fails, yet the stream counts as closed and the close query still ends.
    device.CloseResults = {MMSYSERR_ERROR};
    Start();
    Stop();
    Play(1);
    EXPECT_TRUE(stream.Closed());
    EXPECT_TRUE(stream.CloseQuery());
}

// The close query ends in every state, the device closed.
TEST_F(WaveStreamTest, CloseQueryEnds) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> before;
    } cases[] = {
        {"idle", [](Rig&) {}},
        {"running", [](Rig& t) { t.Start(); }},
        {"opening",
         [](Rig& t) {
             t.stream.SetClosed(false);
             t.stream.OpenOutput(WAVE_MAPPER);
         }},
        {"after a failed open",
         [](Rig& t) {
             t.device.OpenResults = {MMSYSERR_ALLOCATED};
             t.Start();
         }},
        {"stop after a failed open",
         [](Rig& t) {
             t.device.OpenResults = {MMSYSERR_ALLOCATED};
             t.Start();
             t.Stop();
         }},
        {"stopped",
         [](Rig& t) {
             t.Start();
             t.Stop();
             t.Play(1);
         }},
    };
    for (const Case& c : cases) {
        Rig t;
        c.before(t);
        // The device plays on while the query loops.
        QMetaObject::invokeMethod(
            qApp, [&t] { t.device.Advance(BufferSamples); }, Qt::QueuedConnection);
        EXPECT_TRUE(t.stream.CloseQuery()) << c.name;
        EXPECT_EQ(t.device.LiveDevices(), 0) << c.name;
        EXPECT_EQ(t.stream.WaveOut(), nullptr) << c.name;
        // Delivers the queued advance if the query never ran it, while t, which it captures by
        // reference, still exists.
        QCoreApplication::sendPostedEvents();
    }
}

// A Start soon after a Stop: the old device is closed before the new one opens.
TEST_F(WaveStreamTest, StartWhileTheOldDeviceIsClosing) {
    struct Case {
        const char* name;
        bool bufferBack;  // the stop's buffer came back; only the close notification is pending
    } cases[] = {{"stopping", false}, {"closing", true}};
    for (const Case& c : cases) {
        Rig t;
        t.Start();
        t.Play(1);
        t.stream.SetClosed(false);
        t.stream.SetStopping(true);
        // Advance without Pump: the stop's buffer is back but its done notification waits in the
        // queue.
        if (c.bufferBack) t.device.Advance(BufferSamples);
        // This Start comes before any queued notification of the old device is delivered.
        t.Start();
        EXPECT_EQ(t.device.Opens, 2) << c.name;
        // At most one device was open at any moment: the old one closed before the new one opened.
        EXPECT_EQ(t.device.MaxLiveDevices, 1) << c.name;
        EXPECT_EQ(t.device.Resets, 1) << c.name;
        EXPECT_EQ(t.device.Closes, 1) << c.name;
        EXPECT_EQ(t.stream.InDevice(), 4) << c.name;
        EXPECT_FALSE(t.stream.Closed()) << c.name;
        t.Play(1);
        EXPECT_EQ(t.stream.InDevice(), 4) << c.name << ": the new device runs";
    }
}

TEST_F(WaveStreamTest, BufferLimitPlaysExactlyThatManyThenCloses) {
    for (int limit : {2, 6}) {
        Rig t;
        // The stream fills only limit buffers, then closes and calls the handler.
        t.stream.SetBufferLimit(static_cast<uint64_t>(limit));
        bool closed = false;
        t.stream.SetClosedHandler([&closed] { closed = true; });
        t.Start();
        t.Play(limit - 1);
        EXPECT_FALSE(closed) << limit;
        t.Play(1);
        EXPECT_TRUE(closed) << limit;
        // Exactly limit fills, even for 2, fewer than the 4 an open normally fills ahead.
        EXPECT_EQ(t.stream.BuffersFilled(), static_cast<uint64_t>(limit));
        EXPECT_EQ(t.device.Played, Reference(limit)) << limit;
        EXPECT_EQ(t.device.Closes, 1) << limit;
    }
}

TEST(WaveDeviceList, KeepsTheNumbersOfTheUsableDevices) {
    TFakeWaveOut fake;
    // Each entry's second and third fields are the fake's results for its capabilities and format
    // queries; a nonzero result leaves the device out.
    fake.Devices = {{"first", 0, 0}, {"no caps", 6, 0}, {"no 48000 Hz mono", 0, WAVERR_BADFORMAT}, {"fourth", 0, 0}};
    // Usable devices keep their own numbers, 0 and 3, not their places in the list.
    EXPECT_EQ(ListWaveDevices(fake, MakeStreamFormat()), (std::vector<TWaveDevice>{{0, "first"}, {3, "fourth"}}));
    fake.Devices.clear();
    // No devices gives an empty list.
    EXPECT_TRUE(ListWaveDevices(fake, MakeStreamFormat()).empty());
}

TEST(WaveDeviceList, TheDefaultOutputComesFirst) {
    TFakeWaveOut fake;
    fake.Devices = {{"hw:0"}, {"hw:1"}, {"no 48000 Hz mono", 0, WAVERR_BADFORMAT}, {"default"}, {"pulse"}};
    struct Case {
        int32_t defaultNumber;
        std::vector<TWaveDevice> list;
    } cases[] = {
        {3, {{3, "default", true}, {0, "hw:0"}, {1, "hw:1"}, {4, "pulse"}}},
        {0, {{0, "hw:0", true}, {1, "hw:1"}, {3, "default"}, {4, "pulse"}}},
        {2, {{0, "hw:0"}, {1, "hw:1"}, {3, "default"}, {4, "pulse"}}},  // unusable: not listed, none marked
        {WAVE_MAPPER, {{0, "hw:0"}, {1, "hw:1"}, {3, "default"}, {4, "pulse"}}},
    };
    for (const Case& c : cases) {
        // A usable default comes first and is marked; an unusable default (2) or WAVE_MAPPER
        // leaves the list in number order with none marked.
        fake.DefaultNumber = c.defaultNumber;
        EXPECT_EQ(ListWaveDevices(fake, MakeStreamFormat()), c.list) << c.defaultNumber;
    }
}

}  // namespace
