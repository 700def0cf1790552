// The sound-server output against a private PulseAudio daemon (started here
// in a temporary folder; the tests skip where none can start): the sinks by
// description and name, the default first; headers played and handed back in
// the order written; a reset hands back the rest; the server going away
// comes back as one fault followed by the held headers. Without a server the
// open fails with "no device" in words.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <csignal>
#include <fstream>

#include "../../session/tests/FolderTest.h"
#include "PrivatePulseWorld.h"
#include "PaWaveOut.h"
#include "PulseWaveOut.h"
#include "SoundSystem.h"

// ALSA's pulse plugin, which PortAudio loads here, is unloaded again at its
// end; the leak checker then finds the plugin's allocations with no module to
// name unless it walks the whole stack down to ALSA (scripts/lsan.supp).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// Records the notifications in order.
struct TRecorder : IWaveOutReceiver {
    std::vector<std::string> Events;
    std::vector<TWaveHeader*> Done;
    std::vector<TOutputFault> Faults;
    void WomOpen() override { Events.push_back("open"); }
    void WomDone(TWaveHeader* h) override {
        Events.push_back("done");
        Done.push_back(h);
    }
    void WomClose() override { Events.push_back("close"); }
    void WomFault(const TOutputFault& f) override {
        Events.push_back("fault");
        Faults.push_back(f);
    }
};

// Handles events until done() holds or 10 s have passed (a hang guard).
template <class F>
bool PumpUntil(F done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

class PulseWaveOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FWorld = std::make_unique<TPrivatePulseWorld>(FDir.path(), std::vector<const char*>{"PULSE_SINK"});
    }
    void TearDown() override {
        ContinueServer();
        StopServer();
    }

    // ALSA's default device is the sound server's (the pulse plugin), as on a
    // desktop: PortAudio reaches the server through it.
    void AlsaToPulse() {
        const std::string path = (FDir.path() + "/asound.conf").toStdString();
        std::ofstream(path)
            << "</usr/share/alsa/alsa.conf>\npcm.!default { type pulse }\nctl.!default { type pulse }\n";
        FEnv.push_back(std::make_unique<TEnvVar>("ALSA_CONFIG_PATH", path));
    }
    void PauseServer() { ::kill(static_cast<pid_t>(FServer.processId()), SIGSTOP); }
    void ContinueServer() {
        if (FServer.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(FServer.processId()), SIGCONT);
    }

    // Starts the daemon with two null sinks; false where it cannot run.
    bool StartServer() {
        FServer.setProgram(QStringLiteral("pulseaudio"));
        FServer.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                              "module-null-sink sink_name=vedron_null format=s16le rate=48000 channels=1 "
                              "sink_properties=device.description=Sandbox",
                              "-L",
                              "module-null-sink sink_name=usb_headset format=s16le rate=48000 channels=1 "
                              "sink_properties=device.description=USB-Headset",
                              "-L", "module-native-protocol-unix"});
        FServer.setStandardOutputFile(QProcess::nullDevice());
        FServer.setStandardErrorFile(QProcess::nullDevice());
        FServer.start();
        if (!FServer.waitForStarted(5000)) return false;
        const std::string socket = (FDir.path() + "/run/pulse/native").toStdString();
        QDeadlineTimer deadline(10000);
        while (!std::filesystem::exists(socket) && !deadline.hasExpired() && FServer.state() == QProcess::Running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return std::filesystem::exists(socket);
    }
    void StopServer() {
        if (FServer.state() == QProcess::NotRunning) return;
        FServer.terminate();
        if (!FServer.waitForFinished(5000)) FServer.kill();
        FServer.waitForFinished(5000);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPrivatePulseWorld> FWorld;
    std::vector<std::unique_ptr<TEnvVar>> FEnv;  // what a test adds (ALSA's configuration)
    QProcess FServer;
};

struct THeaders {
    static constexpr size_t Samples = 24000;  // 0.5 s: the server holds several when it stops
    std::array<std::vector<int16_t>, 4> Buffers;
    std::array<TWaveHeader, 4> Headers{};
    THeaders() {
        for (size_t i = 0; i < 4; ++i) {
            Buffers[i].assign(Samples, static_cast<int16_t>(1000 * (i + 1)));
            Headers[i].lpData = reinterpret_cast<char*>(Buffers[i].data());
            Headers[i].dwBufferLength = Samples * sizeof(int16_t);
        }
    }
};

TEST_F(PulseWaveOutTest, WithoutAServerTheOpenSaysThereIsNoDevice) {
    TPulseWaveOut service(std::chrono::milliseconds(500));
    EXPECT_FALSE(service.Connected());
    EXPECT_EQ(service.NumDevs(), 0u);
    QObject context;
    TRecorder receiver;
    HWAVEOUT h = nullptr;
    EXPECT_EQ(service.Open(&h, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NODRIVER);
    EXPECT_EQ(service.OpenProblem(), TOutputProblem::NoDevice);
    EXPECT_EQ(OutputProblemText({service.OpenProblem(), {}}),
              "no sound output device found; is a sound server running?");
}

TEST_F(PulseWaveOutTest, SinksByDescriptionAndNameTheDefaultFirst) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPulseWaveOut service;
    ASSERT_TRUE(service.Connected());
    const std::vector<TWaveDevice> devices = ListWaveDevices(service, MakeStreamFormat());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], (TWaveDevice{0, "Sandbox", true, "vedron_null"}));
    EXPECT_EQ(devices[1], (TWaveDevice{1, "USB-Headset", false, "usb_headset"}));
    EXPECT_EQ(FindWaveDevice(devices, "usb_headset"), &devices[1]);
    EXPECT_EQ(FindWaveDevice(devices, "USB-Headset"), &devices[1]);
    EXPECT_EQ(FindWaveDevice(devices, "0"), &devices[0]);
    EXPECT_EQ(FindWaveDevice(devices, "2"), nullptr);
    EXPECT_EQ(FindWaveDevice(devices, "usb"), nullptr);
    EXPECT_EQ(service.Backend(), "PulseAudio");
}

TEST_F(PulseWaveOutTest, HeadersComeBackInTheOrderWrittenAndAResetReturnsTheRest) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPulseWaveOut service;
    QObject context;
    TRecorder receiver;
    THeaders h;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(service.Open(&out, 1, MakeStreamFormat(), &receiver, &context), MMSYSERR_NOERROR);
    for (TWaveHeader& header : h.Headers) {
        ASSERT_EQ(service.PrepareHeader(out, &header), MMSYSERR_NOERROR);
        ASSERT_EQ(service.Write(out, &header), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return receiver.Done.size() >= 2; }));
    EXPECT_GT(service.Latency(out), 0.0);
    EXPECT_EQ(service.Reset(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return receiver.Done.size() == 4; }));
    EXPECT_EQ(receiver.Done, (std::vector<TWaveHeader*>{&h.Headers[0], &h.Headers[1], &h.Headers[2], &h.Headers[3]}));
    for (const TWaveHeader& header : h.Headers) EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    // Written again after the reset: a new stream plays them.
    for (TWaveHeader& header : h.Headers) ASSERT_EQ(service.Write(out, &header), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return receiver.Done.size() == 8; }));
    EXPECT_EQ(service.Close(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return receiver.Events.back() == "close"; }));
    EXPECT_TRUE(receiver.Faults.empty());
}

TEST_F(PulseWaveOutTest, ServerGoneIsOneFaultThenTheHeldHeaders) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPulseWaveOut service;
    QObject context;
    TRecorder receiver;
    THeaders h;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(service.Open(&out, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NOERROR);
    for (TWaveHeader& header : h.Headers) {
        service.PrepareHeader(out, &header);
        ASSERT_EQ(service.Write(out, &header), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return !receiver.Done.empty(); }));
    StopServer();
    ASSERT_TRUE(PumpUntil([&] { return receiver.Done.size() == 4; }));
    ASSERT_EQ(receiver.Faults.size(), 1u);
    EXPECT_TRUE(receiver.Faults[0].Kind == TOutputProblem::ServerGone ||
                receiver.Faults[0].Kind == TOutputProblem::DeviceGone)
        << OutputProblemText(receiver.Faults[0]);
    // The fault comes before the done notifications of the headers it held.
    const auto fault = std::find(receiver.Events.begin(), receiver.Events.end(), "fault");
    ASSERT_NE(fault, receiver.Events.end());
    EXPECT_GE(std::count(fault, receiver.Events.end(), "done"), 2);
    EXPECT_EQ(receiver.Done, (std::vector<TWaveHeader*>{&h.Headers[0], &h.Headers[1], &h.Headers[2], &h.Headers[3]}));
    EXPECT_EQ(service.Write(out, &h.Headers[0]), MMSYSERR_ERROR) << "a failed stream takes nothing more";
    service.Reset(out);
    EXPECT_EQ(service.Close(out), MMSYSERR_NOERROR);
    // Starting again without a server: no device, in words.
    HWAVEOUT again = nullptr;
    EXPECT_EQ(service.Open(&again, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NODRIVER);
    EXPECT_EQ(service.OpenProblem(), TOutputProblem::NoDevice);
}

TEST_F(PulseWaveOutTest, TheAutoChoiceTakesAServerStartedLater) {
    AlsaToPulse();
    const std::unique_ptr<TWaveOutService> service = MakeWaveOutService(TBackendChoice::Auto);
    EXPECT_EQ(service->Backend(), "PortAudio");
    EXPECT_FALSE(service->LookAgain()) << "still no server";
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    EXPECT_TRUE(service->LookAgain());
    EXPECT_EQ(service->Backend(), "PulseAudio");
    EXPECT_EQ(service->NumDevs(), 2u);
    EXPECT_FALSE(service->LookAgain()) << "the server answers: nothing changes";
}

TEST_F(PulseWaveOutTest, TheAutoChoiceKeepsAServerThatDoesNotAnswer) {
    // PortAudio would wait for it without end in ALSA's pulse device.
    AlsaToPulse();
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    PauseServer();
    const std::unique_ptr<TWaveOutService> service = MakeWaveOutService(TBackendChoice::Auto);
    EXPECT_EQ(service->Backend(), "PulseAudio");
    QObject context;
    TRecorder receiver;
    HWAVEOUT h = nullptr;
    EXPECT_EQ(service->Open(&h, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NODRIVER);
    EXPECT_EQ(service->OpenProblem(), TOutputProblem::NoAnswer);
    EXPECT_EQ(OutputProblemText({service->OpenProblem(), {}}), "the sound server does not answer");
}

TEST_F(PulseWaveOutTest, ServerWithoutASinkSaysSo) {
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-null-sink"});
    TPulseWaveOut service;
    ASSERT_TRUE(service.Connected());
    QObject context;
    TRecorder receiver;
    HWAVEOUT h = nullptr;
    EXPECT_EQ(service.Open(&h, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NODRIVER);
    EXPECT_EQ(service.OpenProblem(), TOutputProblem::NoOutput);
}

TEST_F(PulseWaveOutTest, PortAudioThroughTheServerEndsAsTheServerGoes) {
    AlsaToPulse();
    if (!StartServer()) GTEST_SKIP() << "no PulseAudio daemon";
    TPaWaveOut service;
    QObject context;
    TRecorder receiver;
    THeaders h;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(service.Open(&out, WAVE_MAPPER, MakeStreamFormat(), &receiver, &context), MMSYSERR_NOERROR);
    for (TWaveHeader& header : h.Headers) {
        service.PrepareHeader(out, &header);
        ASSERT_EQ(service.Write(out, &header), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return !receiver.Done.empty(); }));
    StopServer();
    ASSERT_TRUE(PumpUntil([&] { return receiver.Done.size() == 4; }));
    ASSERT_EQ(receiver.Faults.size(), 1u);
    EXPECT_EQ(receiver.Faults[0].Kind, TOutputProblem::DeviceGone) << OutputProblemText(receiver.Faults[0]);
    const auto fault = std::find(receiver.Events.begin(), receiver.Events.end(), "fault");
    ASSERT_NE(fault, receiver.Events.end());
    EXPECT_GE(std::count(fault, receiver.Events.end(), "done"), 1);
    EXPECT_EQ(service.Write(out, &h.Headers[0]), MMSYSERR_ERROR) << "a stream that ended takes nothing more";
    // Neither waits for the server that is gone.
    EXPECT_EQ(service.Reset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(service.Close(out), MMSYSERR_NOERROR);
    EXPECT_FALSE(service.Stuck());
}

// The stream time by which a header counts as heard. 48000 bytes written is
// 0.5 s of sound; the stream's clock stands at 0.49 s where the server has
// run dry, 10 ms (the sink's latency) short of the end.
TEST(PulseHeardBy, TheEndOfWhatWasWrittenOnceTheServerRanDryAndTheSinkPlayedItOut) {
    struct Case {
        const char* what;
        TPulseWaveOut::TClockLook look;
        double heard;
    };
    using L = TPulseWaveOut::TClockLook;
    const Case cases[] = {
        {"playing: the clock", L{0.49, true, true, 48000, 48000, 10000, 20000}, 0.49},
        {"run dry, all read, the sink's latency passed", L{0.49, true, false, 48000, 48000, 10000, 10000}, 0.5},
        {"run dry, all read, the sink still playing its part", L{0.49, true, false, 48000, 48000, 10000, 9999}, 0.49},
        {"run dry with writes on their way: the clock", L{0.3, true, false, 28800, 48000, 10000, 50000}, 0.3},
        {"not started (prebuffering)", L{0.0, true, false, 0, 24000, 10000, 50000}, 0.0},
        {"nothing written", L{-1, true, false, 0, 0, 0, 50000}, -1},
        {"no timing yet", L{-1, false, false, 48000, 48000, 0, 0}, -1},
        {"a clock already past the end stays", L{0.52, true, false, 48000, 48000, 10000, 20000}, 0.52},
    };
    for (const Case& c : cases) EXPECT_EQ(TPulseWaveOut::HeardBy(c.look), c.heard) << c.what;
}

}  // namespace
