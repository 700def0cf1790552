// The sound controller on the stand-in device: a press of Start plays what
// the renderer writes, a stop closes the device, a filter change restarts
// silently and faded with the new filter, a failed open leaves nothing open.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../synth/tests/GeneratorAccess.h"
#include "FakeWaveOut.h"
#include "SoundController.h"
#include "StartSetup.h"

namespace {

// Keying, Sin branch, Invert and a band-pass filter all in play.
TSettings Keyed() {
    // Starts from the file defaults and overrides only what these tests need, so every test that
    // calls Keyed() gets the same settings.
    TSettings s = FileDefaults();
    s.Set[0] = "40 40 40 80";
    s.Set[1] = "100 100 50 250";
    // Clears every flag and then sets only index 1, which makes Set[1] the active line; badLine
    // later breaks exactly this line.
    s.Is = {};
    s.Is[1] = true;
    s.Carrier = 2400;
    s.Amp = 20000;
    s.Pol = 2500;
    s.PerPol = 10;
    s.Kas = 31;
    s.Phase = true;
    s.isBPF = true;
    s.isSin = true;
    s.isCos = false;
    s.Invert = true;
    return s;
}

// What the renderer writes for these settings: the first `buffers` buffers
// of a generator readied for Start.
std::vector<int16_t> Rendered(const TSettings& s, int buffers) {
    // Builds a separate generator, readied the same way Start readies the controller's, so its
    // output can be compared sample for sample with what the device played.
    TGenerator g;
    PrepareGeneratorForStart(s, g);
    // Room for all buffers back to back: with 6 buffers, buffer b is written at offset
    // b*BufferSamples.
    std::vector<int16_t> out(static_cast<size_t>(buffers) * BufferSamples);
    for (int b = 0; b < buffers; ++b)
        g.FillBuffer(out.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
    return out;
}

// Each fill is recorded with its first sample, each close is counted, and warnings are collected,
// so tests can check the controller without a real device.
struct ControllerTest : ::testing::Test {
    ControllerTest() {
        sound.SetFillHandler([this](const TFillResult& r, std::span<const int16_t, StreamBufferSamples> samples) {
            results.push_back(r);
            lastFirst = samples[0];
        });
        sound.SetClosedHandler([this] { ++closes; });
    }
    // Delivers posted events until the device has no pending notifications and no stop check is
    // pending, so each test reads its results only after the controller has reacted.
    void Pump() {
        while (device.PendingNotifications() > 0 || sound.Stream().StopCheckPending())
            QCoreApplication::sendPostedEvents();
    }
    // Advances and pumps one buffer at a time, so each buffer's notification is handled before the
    // next buffer plays.
    void Play(int buffers) {
        for (int b = 0; b < buffers; ++b) {
            device.Advance(BufferSamples);
            Pump();
        }
    }

    TFakeWaveOut device;
    std::vector<std::string> warnings;
    // Declared after device because it holds a reference to it; members are built in declaration
    // order and destroyed in reverse, so the device outlives the controller.
    TSoundController sound{device, [this](const std::string& t) { warnings.push_back(t); },
                           std::chrono::milliseconds(0)};
    std::vector<TFillResult> results;
    int16_t lastFirst = 0;
    int closes = 0;
};

TEST_F(ControllerTest, StartPlaysWhatTheRendererWrites) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    ASSERT_TRUE(sound.Playing());
    Play(6);
    // The device received exactly the samples an independently prepared generator produces.
    EXPECT_EQ(device.Played, Rendered(Keyed(), 6));
    // Ten fills for six played buffers: the fill handler has run more often than the device has
    // played.
    ASSERT_EQ(results.size(), 10u);
    EXPECT_FALSE(results[0].Settled) << "the silent buffer";
    EXPECT_FALSE(results[1].Settled) << "the faded buffer";
    EXPECT_TRUE(results[2].Settled);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ControllerTest, StartPreparedPlaysTheReadiedGenerator) {
    TGenerator prepared;
    PrepareGeneratorForStart(Keyed(), prepared);
    // With a limit of three buffers, playing three of them is enough for the device to close once
    // on its own.
    sound.SetBufferLimit(3);
    sound.StartPrepared(std::move(prepared), WAVE_MAPPER);
    Pump();
    Play(3);
    EXPECT_EQ(device.Played, Rendered(Keyed(), 3));
    EXPECT_EQ(closes, 1) << "the count reached, the device closes";
}

// Stop removes the filter and resets the buffer count at once, but the device closes only after
// the next buffer plays.
TEST_F(ControllerTest, StopClosesOnTheNextBufferAndDropsTheFilter) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    Play(1);
    ASSERT_NE(sound.Generator().Filter(), nullptr);
    sound.Stop();
    EXPECT_EQ(sound.Generator().Filter(), nullptr);
    EXPECT_EQ(sound.Generator().State().FBufferCount, 0);
    Play(1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sound.Playing());
    EXPECT_EQ(device.LiveDevices(), 0);
}

TEST_F(ControllerTest, FilterChangeRestartsSilentAndFadedWithTheNewFilter) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    Play(2);
    TGenParams p = sound.Parameters();
    p.Taps = 9;
    p.Carrier = 1000;
    // While playing, the new tap count designs a new filter, and the count resets, so the next
    // three fills go silent, faded, then settled.
    sound.ChangeFilter(p, true);
    EXPECT_EQ(sound.Generator().State().FBufferCount, 0);
    ASSERT_NE(sound.Generator().Filter(), nullptr);
    EXPECT_EQ(sound.Generator().Filter()->Count(), 9);
    results.clear();
    Play(3);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].Settled);
    EXPECT_FALSE(results[1].Settled);
    EXPECT_TRUE(results[2].Settled);
    EXPECT_EQ(sound.Parameters().Carrier, 1000);

    // Not playing: the value changes, no filter is designed.
    sound.Stop();
    p.Taps = 20;
    // After Stop, ChangeFilter stores the tap count but designs no filter.
    sound.ChangeFilter(p, false);
    EXPECT_EQ(sound.Generator().Filter(), nullptr);
    EXPECT_EQ(sound.Parameters().Taps, 20);
}

TEST_F(ControllerTest, BandPassChangeRestartsTheGain) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    Play(2);
    sound.ChangeBandPass(false);
    EXPECT_FALSE(sound.Parameters().BandPass);
    EXPECT_EQ(sound.Generator().State().FBufferCount, 0);
}

TEST_F(ControllerTest, FailedOpenLeavesNothingOpen) {
    device.OpenResults = {MMSYSERR_ALLOCATED};
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    EXPECT_EQ(sound.LastOpenResult(), MMSYSERR_ALLOCATED);
    EXPECT_FALSE(sound.Playing());
    EXPECT_EQ(warnings, std::vector<std::string>{"OpenError\r\ndevice already allocated"});
    // The next press opens again.
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    EXPECT_TRUE(sound.Playing());
    EXPECT_EQ(device.Opens, 2);
}

TEST_F(ControllerTest, StartWithoutOpenReadiesTheGeneratorOnly) {
    // Passing false readies the filter and parameters but never opens the device.
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER, false);
    EXPECT_EQ(device.Opens, 0);
    EXPECT_NE(sound.Generator().Filter(), nullptr);
    EXPECT_EQ(sound.Generator().Parameters(), ParamsFromSettings(Keyed()));
}

TEST_F(ControllerTest, CloseWaitsForTheDeviceWithoutPolling) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    // The device plays on while the close waits in its event loop.
    QTimer clock;
    // A timer advances the device every millisecond, so Close can finish while waiting in the
    // event loop and no loop here has to poll.
    QObject::connect(&clock, &QTimer::timeout, [this] { device.Advance(BufferSamples); });
    clock.start(1);
    sound.Close();
    EXPECT_EQ(device.LiveDevices(), 0);
    EXPECT_FALSE(sound.Playing());
    EXPECT_EQ(closes, 1);
}

TEST_F(ControllerTest, TestSignalChangedWhilePlayingRestartsSilentlyOrChangesNothing) {
    sound.Start(Keyed(), TTestSignal(), WAVE_MAPPER);
    Pump();
    Play(2);
    TTestSignal prbs;
    prbs.Source = TKeyingSource::Prbs;
    prbs.Noise = TNoiseMode::Snr;
    prbs.NoiseDb = 10;
    prbs.NoiseSeed = 3;
    // Switching to PRBS keying with SNR noise restarts from a count of zero and installs bit
    // keying and noise whose sigma matches NoiseSigmaFor.
    sound.ChangeTestSignal(Keyed(), prbs);
    const TGenerator& g = sound.Generator();
    EXPECT_EQ(g.State().FBufferCount, 0);
    EXPECT_TRUE(g.HasBitKeying());
    ASSERT_NE(TGeneratorTestAccess::Noise(g), nullptr);
    const double sigma = TGeneratorTestAccess::Noise(g)->Sigma();
    EXPECT_EQ(sigma, NoiseSigmaFor(Keyed(), prbs));
    results.clear();
    Play(3);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].Settled);
    EXPECT_TRUE(results[2].Settled);

    // No bits to key from, or an active line that does not compile: refused before anything changes.
    TTestSignal noBits;
    noBits.Source = TKeyingSource::Bits;
    // Both bad inputs throw before anything changes: the keying and the sigma checked below are
    // the same as before.
    EXPECT_THROW(sound.ChangeTestSignal(Keyed(), noBits), ETestSignalError);
    TSettings badLine = Keyed();
    badLine.Set[1] = "40 x";
    EXPECT_THROW(sound.ChangeTestSignal(badLine, TTestSignal()), EConvertError);
    EXPECT_TRUE(g.HasBitKeying());
    EXPECT_EQ(TGeneratorTestAccess::Noise(g)->Sigma(), sigma);

    // Half the amplitude: the noise follows, to keep its ratio to the signal.
    TSettings half = Keyed();
    half.Amp /= 2;
    // SetParameters runs before LevelNoise, so the noise is sized from the halved amplitude and
    // its sigma drops to about half.
    sound.SetParameters(ParamsFromSettings(half));
    sound.LevelNoise(half, prbs);
    EXPECT_EQ(TGeneratorTestAccess::Noise(g)->Sigma(), NoiseSigmaFor(half, prbs));
    EXPECT_NEAR(TGeneratorTestAccess::Noise(g)->Sigma() / sigma, 0.5, 0.01);
    sound.Stop();
}

}  // namespace
