// The recorder against a private PulseAudio daemon with a null sink (the
// tests skip where none can start): its monitor is listed as a recording
// source, and what is played into the sink comes back from the monitor
// sample for sample. Without a server, or with a source that does not
// exist, the open fails in words and in bounded time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../../session/tests/FolderTest.h"
#include "PrivatePulseWorld.h"
#include "PulseRecorder.h"

namespace {

class PulseRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FWorld = std::make_unique<TPrivatePulseWorld>(FDir.path(), std::vector<const char*>{"PULSE_SOURCE"});
    }
    void TearDown() override {
        if (FServer.state() == QProcess::NotRunning) return;
        FServer.terminate();
        if (!FServer.waitForFinished(5000)) FServer.kill();
        FServer.waitForFinished(5000);
    }

    // norewinds: a stream that starts rewrites what the sink had already
    // played as silence, which its monitor has sent on by then.
    bool StartServer() {
        FServer.setProgram(QStringLiteral("pulseaudio"));
        FServer.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                              "module-null-sink sink_name=vedron_null format=s16le rate=48000 channels=1 norewinds=1 "
                              "sink_properties=device.description=Sandbox",
                              "-L", "module-native-protocol-unix"});
        FServer.setStandardOutputFile(QProcess::nullDevice());
        FServer.setStandardErrorFile(QProcess::nullDevice());
        FServer.start();
        if (!FServer.waitForStarted(5000)) return false;
        const std::string socket = (FDir.path() + "/run/pulse/native").toStdString();
        QDeadlineTimer deadline(10000);
        while (!std::filesystem::exists(socket) && !deadline.hasExpired() && FServer.state() == QProcess::Running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!std::filesystem::exists(socket)) return false;
        // Full volume: the samples pass through the sink unscaled.
        return QProcess::execute(QStringLiteral("pactl"), {"set-sink-volume", "vedron_null", "100%"}) == 0;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPrivatePulseWorld> FWorld;
    QProcess FServer;
};

TEST_F(PulseRecorderTest, WithoutAServerTheOpenFailsInBoundedTime) {
    TPulseRecorder recorder;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(recorder.Open("", 48000, error));
    EXPECT_EQ(error, "no PulseAudio server answers");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    int16_t sample = 0;
    EXPECT_EQ(recorder.Read(&sample, 1, 10), -1);
    std::vector<TInputSource> sources;
    EXPECT_FALSE(ListInputSources(sources, error));
}

TEST_F(PulseRecorderTest, TheMonitorIsListedAsASource) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    std::vector<TInputSource> sources;
    std::string error;
    ASSERT_TRUE(ListInputSources(sources, error)) << error;
    const auto monitor = std::find_if(sources.begin(), sources.end(),
                                      [](const TInputSource& s) { return s.Name == "vedron_null.monitor"; });
    ASSERT_NE(monitor, sources.end());
    EXPECT_TRUE(monitor->Monitor);
    EXPECT_EQ(monitor->Description, "Monitor of Sandbox");
}

TEST_F(PulseRecorderTest, AMissingSourceIsNamed) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPulseRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Open("no_such_source", 48000, error));
    EXPECT_EQ(error, "no recording source 'no_such_source'");
}

TEST_F(PulseRecorderTest, WhatIsPlayedIntoTheSinkComesBackFromItsMonitor) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPulseRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open("vedron_null.monitor", 48000, error)) << error;
    // A ramp that never repeats within the test and is never 0, so that the
    // start shows and a lost or doubled sample would not go unnoticed.
    constexpr int Samples = 24000;
    std::vector<int16_t> played(Samples);
    for (int i = 0; i < Samples; ++i) played[i] = static_cast<int16_t>(1 + (i * 7) % 30000);
    const std::string raw = (FDir.path() + "/ramp.raw").toStdString();
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(played.data()), Samples * 2);
    std::vector<int16_t> recorded;
    std::vector<int16_t> chunk(4800);
    // The monitor records for half a second before the sound starts: the
    // null sink wakes from its idle state first, as it does for a real recorder.
    for (QDeadlineTimer settle(500); !settle.hasExpired();) {
        const long n = recorder.Read(chunk.data(), chunk.size(), 100);
        ASSERT_GE(n, 0) << recorder.Error();
        recorded.insert(recorded.end(), chunk.begin(), chunk.begin() + n);
    }
    QProcess player;
    player.start(QStringLiteral("pacat"), {"--playback", "--device=vedron_null", "--format=s16le", "--rate=48000",
                                           "--channels=1", "--raw", QString::fromStdString(raw)});
    ASSERT_TRUE(player.waitForStarted(5000));
    QDeadlineTimer deadline(15000);
    // Until the ramp has started and then ended in silence again.
    while (!deadline.hasExpired()) {
        const long n = recorder.Read(chunk.data(), chunk.size(), 100);
        ASSERT_GE(n, 0) << recorder.Error();
        recorded.insert(recorded.end(), chunk.begin(), chunk.begin() + n);
        const auto first = std::find_if(recorded.begin(), recorded.end(), [](int16_t v) { return v != 0; });
        if (recorded.end() - first > Samples + 4800) break;
    }
    player.waitForFinished(5000);
    const auto first = std::find_if(recorded.begin(), recorded.end(), [](int16_t v) { return v != 0; });
    ASSERT_GE(recorded.end() - first, Samples);
    const auto [p, r] = std::mismatch(played.begin(), played.end(), first);
    EXPECT_EQ(p, played.end()) << "sample " << (p - played.begin()) << ": played " << *p << ", recorded " << *r;
    EXPECT_EQ(recorder.DroppedSamples(), 0u);
}

}  // namespace
