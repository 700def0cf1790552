// "Вид" -> "Приёмник": the window's defaults from the signal, its figures and
// texts on a recording (a file, or a pipe the test paces), "Сброс", its
// refusals, and that closing it ends the receiver's thread. With
// VEDRON_LOOPBACK_SOURCE set (receiver_loopback.sh, a private sound server
// with `vedron play` playing into its null sink), the window listens to that
// monitor source: no errors.
#include "ReceiverWindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "../../session/tests/FolderTest.h"
#include "../../session/tests/PrbsSignal.h"
#include "FakeWaveOut.h"
#include "WindowMain.h"
#include "BerInterval.h"
#include "BitReceiver.h"
#include "ErrorStrip.h"

namespace {

using TState = TLiveBertFigures::TState;

QString Text(const QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }
QPushButton* Button(const QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }

// Processes events (the window's timer polls) until the file has been read.
TLiveBertFigures WaitEnded(TReceiverWindow& w) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const TState s = w.Figures().State;
            return s == TState::Ended || s == TState::Failed;
        },
        60000));
    QTest::qWait(2 * TReceiverWindow::PollMs);  // the last figures shown
    return w.Figures();
}

TLiveBertConfig FileConfig(const std::string& path) {
    TLiveBertConfig c;
    c.File = path;
    c.PrbsOrder = 9;
    c.CarrierHz = 1800;
    c.Baud = 1200;
    return c;
}

int Threads() { return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

TEST(ReceiverWindow, StartsFromTheWindowsSignal) {
    TTestSignal signal = Prbs9Signal();
    signal.PrbsOrder = 15;
    signal.SamplesPerBit = 160;  // 300 bit/s
    signal.Differential = true;
    TReceiverWindow w(1000, signal);
    const TLiveBertConfig c = w.Config();
    EXPECT_EQ(c.PrbsOrder, 15);
    EXPECT_EQ(c.CarrierHz, 1000);
    EXPECT_EQ(c.Baud, 300);
    EXPECT_TRUE(c.Differential);
    // The equaliser costs about 1 dB on one path: off until asked for.
    EXPECT_FALSE(c.Equalise);
    w.findChild<QCheckBox*>("cbEqualise")->setChecked(true);
    EXPECT_TRUE(w.Config().Equalise);
    EXPECT_EQ(w.windowTitle(), "Приёмник");
    EXPECT_FALSE(Button(w, "btnReset")->isEnabled());
}

TEST(ReceiverWindow, ShowsTheFiguresOfANoisyRecording) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("noisy.wav").toStdString();
    WriteWav(path, SignalSamples(Prbs9Signal(5, true), 10));
    TReceiverWindow w(1800, Prbs9Signal());
    w.Listen(FileConfig(path));
    EXPECT_TRUE(Button(w, "btnListen")->isChecked());
    EXPECT_FALSE(w.findChild<QComboBox*>("cbSource")->isEnabled());
    const TLiveBertFigures f = WaitEnded(w);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    const TBertCounts& c = f.Counts;
    ASSERT_GT(c.Errors, 0u);
    // The BER and its interval as `vedron bert` prints them, "to" in Russian.
    const TBerInterval ber = WilsonInterval(c.Errors, c.Bits);
    EXPECT_EQ(Text(w, "lblBer").toStdString(),
              BerText(ber.Ber) + " (95 %: " + BerText(ber.Low) + " до " + BerText(ber.High) + ")");
    EXPECT_TRUE(Text(w, "lblState").startsWith("файл прочитан; синхронизация")) << Text(w, "lblState").toStdString();
    EXPECT_TRUE(Text(w, "lblState").endsWith("потерь синхронизации 0, проскальзываний 0, смен полярности 0"));
    EXPECT_EQ(Text(w, "lblSeconds"),
              QStringLiteral("ES %1, SES %2, без ошибок %3 (").arg(c.Es).arg(c.Ses).arg(c.Efs) +
                  QString::number(100.0 * static_cast<double>(c.Efs) / static_cast<double>(c.Seconds), 'f', 1) + " %)");
    EXPECT_EQ(Text(w, "lblTime"), "10 с");
    const auto& strip = w.findChild<TErrorStrip*>("strip")->Seconds();
    ASSERT_EQ(strip.size(), c.Seconds);
    uint64_t errors = 0;
    for (const TStripSecond& s : strip) errors += s.Errors;
    EXPECT_EQ(errors, c.Errors);
    // Stopped, the figures stay and the controls are free again.
    w.Stop();
    EXPECT_FALSE(w.Listening());
    EXPECT_FALSE(Button(w, "btnListen")->isChecked());
    EXPECT_TRUE(w.findChild<QComboBox*>("cbSource")->isEnabled());
    EXPECT_EQ(Text(w, "lblBer").toStdString(),
              BerText(ber.Ber) + " (95 %: " + BerText(ber.Low) + " до " + BerText(ber.High) + ")");
}

TEST(ReceiverWindow, CleanRecordingShowsTheUpperBound) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("clean.wav").toStdString();
    WriteWav(path, SignalSamples(Prbs9Signal(), 3));
    TReceiverWindow w(1800, Prbs9Signal());
    w.Listen(FileConfig(path));
    const TLiveBertFigures f = WaitEnded(w);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    EXPECT_EQ(f.Counts.Errors, 0u);
    const TBerInterval ber = WilsonInterval(0, f.Counts.Bits);
    EXPECT_EQ(Text(w, "lblBer").toStdString(), "0 (< " + BerText(ber.High) + ", 95 %)");
    EXPECT_TRUE(Text(w, "lblSeconds").startsWith("ES 0, SES 0, без ошибок")) << Text(w, "lblSeconds").toStdString();
}

// "Сброс" between a noisy and a clean half: the strip empties at once and
// the counts that follow are the clean half's.
TEST(ReceiverWindow, ResetButtonCountsAfresh) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pipe.wav").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::vector<int16_t> noisy = SignalSamples(Prbs9Signal(5, true), 4);
    const std::vector<int16_t> clean = SignalSamples(Prbs9Signal(), 8);
    const size_t half = noisy.size();
    TReceiverWindow w(1800, Prbs9Signal());
    w.Listen(FileConfig(path));
    std::ofstream out(path, std::ios::binary);
    out << WavHeader(2 * half);
    out.write(reinterpret_cast<const char*>(noisy.data()), static_cast<std::streamsize>(half * 2));
    out.flush();
    const uint64_t wholeBlocks = half / TBitReceiver::BlockSamples * TBitReceiver::BlockSamples / 40;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Figures().Counts.Received + 64 + 16 >= wholeBlocks; }, 60000));
    QTest::qWait(2 * TReceiverWindow::PollMs);
    EXPECT_NE(Text(w, "lblBer").left(2), "0 ");
    EXPECT_FALSE(w.findChild<TErrorStrip*>("strip")->Seconds().empty());
    Button(w, "btnReset")->click();
    EXPECT_TRUE(w.findChild<TErrorStrip*>("strip")->Seconds().empty());
    out.write(reinterpret_cast<const char*>(clean.data() + half), static_cast<std::streamsize>(half * 2));
    out.close();
    const TLiveBertFigures f = WaitEnded(w);
    ASSERT_EQ(f.State, TState::Ended) << f.Error;
    EXPECT_TRUE(f.Counts.Synced);
    EXPECT_EQ(f.Counts.Errors, 0u);
    EXPECT_GT(f.Counts.Bits, 2000u);
    EXPECT_TRUE(Text(w, "lblBer").startsWith("0 (< ")) << Text(w, "lblBer").toStdString();
    EXPECT_TRUE(Text(w, "lblSeconds").startsWith("ES 0, SES 0")) << Text(w, "lblSeconds").toStdString();
}

TEST(ReceiverWindow, SaysWhyItCannotListen) {
    QTemporaryDir dir;
    TReceiverWindow w(1800, Prbs9Signal());
    // Refused before any thread starts.
    TLiveBertConfig config = FileConfig(dir.filePath("x.wav").toStdString());
    config.CarrierHz = 600;
    w.Listen(config);
    EXPECT_FALSE(w.Listening());
    EXPECT_TRUE(Text(w, "lblState").contains("carrier")) << Text(w, "lblState").toStdString();
    // A source that cannot be opened: its message, and the controls free again.
    w.Listen(FileConfig(dir.filePath("missing.wav").toStdString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Listening(); }, 10000));
    EXPECT_TRUE(Text(w, "lblState").startsWith("ошибка: ")) << Text(w, "lblState").toStdString();
    EXPECT_TRUE(Text(w, "lblState").contains("missing.wav"));
    EXPECT_FALSE(Button(w, "btnListen")->isChecked());
    EXPECT_FALSE(Button(w, "btnReset")->isEnabled());
}

// Closed, the window is gone and with it the receiver's thread (a pipe that
// never ends keeps it reading until then).
TEST(ReceiverWindow, ClosingEndsTheReceiver) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pipe.wav").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    QWidget parent;
    QPointer<TReceiverWindow> w = OpenReceiverWindow(&parent, 1800, Prbs9Signal());
    EXPECT_EQ(OpenReceiverWindow(&parent, 1800, Prbs9Signal()), w.data());  // one window, raised again
    QTest::qWait(300);  // the threads the first showing starts (the platform's, fonts') come first
    const int idle = Threads();
    w->Listen(FileConfig(path));
    std::ofstream out(path, std::ios::binary);
    out << WavHeader(48000 * 60);
    const std::vector<int16_t> clean = SignalSamples(Prbs9Signal(), 1);
    out.write(reinterpret_cast<const char*>(clean.data()), static_cast<std::streamsize>(clean.size() * 2));
    out.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Figures().Counts.Received > 0; }, 60000));
    EXPECT_EQ(Threads(), idle + 1);
    w->close();
    // The reader waits in the pipe: the end of the file releases it.
    out.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 10000));
    EXPECT_EQ(Threads(), idle);
}

// The menu entry opens one window, with the signal the main window holds.
class ReceiverMenuTest : public FolderTest {
protected:
    TFakeWaveOut Device;
    TEnvVar FXdg{"XDG_CONFIG_HOME", FDir.path().toStdString()};
};

TEST_F(ReceiverMenuTest, OpensWithTheWindowsSignal) {
    Device.Devices = {{"Speakers"}};
    const std::string path = Make("prbs.gen",
                                  "[phase-shift keying]\nSet01=40 40\nIs01=1\nCarrier=1000\nAmp=12000\nPhase=1\n"
                                  "KeyingSource=prbs\nPrbsOrder=15\nSamplesPerBit=160\nDifferential=1\n");
    TWindowMain window(Device);
    window.show();
    window.OpenFile(QString::fromStdString(path));
    auto* entry = window.findChild<QAction*>("mReceiver");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Приёмник");
    EXPECT_EQ(window.findChild<TReceiverWindow*>(), nullptr);  // made only when chosen
    entry->trigger();
    auto* receiver = window.findChild<TReceiverWindow*>();
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(receiver->isVisible());
    const TLiveBertConfig c = receiver->Config();
    EXPECT_EQ(c.CarrierHz, 1000);
    EXPECT_EQ(c.PrbsOrder, 15);
    EXPECT_EQ(c.Baud, 300);
    EXPECT_TRUE(c.Differential);
    entry->trigger();
    EXPECT_EQ(window.findChildren<TReceiverWindow*>().size(), 1);
}

TEST(ReceiverLoopback, NoErrorsFromTheMonitor) {
    const char* source = std::getenv("VEDRON_LOOPBACK_SOURCE");
    if (source == nullptr) GTEST_SKIP() << "run by receiver_loopback.sh with a private sound server";
    TReceiverWindow w(1800, Prbs9Signal());
    w.ListSources(source);
    ASSERT_EQ(w.findChild<QComboBox*>("cbSource")->currentData().toString(), source);
    Button(w, "btnListen")->click();
    ASSERT_TRUE(w.Listening());
    // Four seconds of the signal that plays.
    QTest::qWait(4000);
    const TLiveBertFigures f = w.Figures();
    EXPECT_EQ(f.State, TState::Listening) << f.Error;
    EXPECT_TRUE(f.Counts.Synced);
    EXPECT_TRUE(f.InSync);
    EXPECT_EQ(f.Counts.Errors, 0u);
    EXPECT_GT(f.Counts.Bits, 3000u);
    EXPECT_EQ(f.Overruns, 0u);
    EXPECT_TRUE(Text(w, "lblState").startsWith("синхронизация")) << Text(w, "lblState").toStdString();
    std::printf("loopback: %llu bits, %llu errors in %.1f s\n", static_cast<unsigned long long>(f.Counts.Bits),
                static_cast<unsigned long long>(f.Counts.Errors), f.Seconds);
    Button(w, "btnListen")->click();
    EXPECT_FALSE(w.Listening());
}

}  // namespace
