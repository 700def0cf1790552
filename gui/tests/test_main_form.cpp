// The main window on a stand-in sound device: layout, first run, the
// handlers, Start and Stop, the pattern error, file loads and "Очистить".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>
#include <sndfile.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Colors.h"
#include "FakeWaveOut.h"
#include "../../session/tests/FolderTest.h"
#include "LedDisplay.h"
#include "../../synth/tests/GeneratorAccess.h"
#include "MainForm.h"
#include "Scope.h"
#include "SpectrumView.h"
#include "SpeedButton.h"
#include "SignalDialog.h"
#include "ChannelDialog.h"
#include "SpinEdit.h"
#include "StartSetup.h"
#include "StatusWindow.h"
#include "StrictDot.h"
#include "WindowControls.h"

namespace {

// The window with its boxes and dialogs answered by the test.
class TTestForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    std::vector<QString> Errors, Warnings, Confirms;
    bool ConfirmAnswer = false;
    QString OpenName, SaveName, RecordName, RecordSeconds;
    std::vector<int64_t> ProgressSeen;
    int64_t CancelAt = -1;  // the buffer at which the operator cancels a recording
    // Works "Сигнал" as the operator would; the dialog's OK is pressed when it returns true.
    std::function<bool(TSignalDialog&)> SignalAnswer;
    std::function<bool(TChannelDialog&)> ChannelAnswer;

protected:
    bool AskConfirm(const QString& text) override {
        Confirms.push_back(text);
        return ConfirmAnswer;
    }
    QString AskOpenFileName() override { return OpenName; }
    QString AskSaveFileName() override { return SaveName; }
    QString AskRecordFileName() override { return RecordName; }
    QString AskRecordSeconds() override { return RecordSeconds; }
    bool RecordProgress(int64_t done, int64_t total) override {
        ProgressSeen.push_back(done);
        return CancelAt >= 0 && done == CancelAt && done < total;
    }
    bool RunSignalDialog(TSignalDialog& dialog) override {
        if (!SignalAnswer || !SignalAnswer(dialog)) return false;
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    }
    bool RunChannelDialog(TChannelDialog& dialog) override {
        if (!ChannelAnswer || !ChannelAnswer(dialog)) return false;
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    }
    void ShowError(const QString& text) override { Errors.push_back(text); }
    void ShowWarning(const QString& text) override { Warnings.push_back(text); }
    void ShowAbout(const QString& text) override { Abouts.push_back(text); }

public:
    std::vector<QString> Abouts;
};

class MainFormTest : public FolderTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        Device.Devices = {{"Speakers"}, {"Broken", MMSYSERR_ERROR}, {"Headphones"}};
    }
    void TearDown() override {
        if (Form && Form->isVisible()) Close();
        Form.reset();
    }

    // Creates, shows and activates the window.
    TTestForm& Open() {
        Form = std::make_unique<TTestForm>(Device);
        Form->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Form->Activated());
        return *Form;
    }
    void Pump() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Plays `samples` on the stand-in device and handles what comes back.
    void Play(uint64_t samples) {
        Device.Advance(samples);
        Pump();
    }
    // Closes the window while the stand-in device goes on playing, as a real
    // one would, so that the close query's wait can end.
    bool Close() {
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [this] { Device.Advance(BufferSamples); });
        clock.start(1);
        const bool closed = Form->close();
        return closed;
    }
    void ClickStart() { QTest::mouseClick(Control<TSpeedButton>(*Form, "btnStart"), Qt::LeftButton); }
    std::string ConfigFile() const { return (FDir.path() + "/Varno/settings.ini").toStdString(); }

    TFakeWaveOut Device;
    std::unique_ptr<TTestForm> Form;
    // The per-user store lives in the temporary folder.
    TEnvVar FXdg{"XDG_CONFIG_HOME", FDir.path().toStdString()};
};

QString Caption(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

}  // namespace

TEST_F(MainFormTest, LayoutNamesPlacementsAndCaptions) {
    TTestForm& f = Open();
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(" Кальвер Ведрон v 1.0.0 b"));
    EXPECT_EQ(f.centralWidget()->size(), QSize(798, 474));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());  // not resizable
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Case {
        const char* name;
        QRect geometry;
        const char* caption;
    } cases[] = {
        {"GeneratorPanel", {0, 0, 798, 255}, nullptr}, {"Panel1", {2, 2, 794, 204}, nullptr},
        {"Edit1", {1, 0, 740, 19}, nullptr},           {"Edit9", {1, 160, 740, 19}, nullptr},
        {"Edit10", {220, 180, 521, 19}, nullptr},      {"Panel2", {748, 0, 46, 204}, nullptr},
        {"RadioButton1", {6, 0, 38, 21}, "01"},        {"RadioButton10", {6, 180, 38, 21}, "10"},
        {"Ledanel", {1, 180, 216, 19}, nullptr},       {"LedSignal", {5, 2, 206, 15}, nullptr},
        {"seCarrierFreq", {10, 224, 70, 22}, nullptr}, {"seAmp", {90, 224, 61, 22}, nullptr},
        {"cbDevice", {160, 224, 151, 21}, nullptr},    {"cbPhase", {320, 224, 51, 21}, "Фаза"},
        {"sbBPF", {380, 224, 50, 22}, nullptr},        {"sePol", {440, 224, 70, 22}, nullptr},
        {"sePerPol", {520, 224, 70, 22}, nullptr},     {"seKas", {600, 224, 70, 22}, nullptr},
        {"BtnDebuga", {680, 224, 50, 22}, "Debug"},    {"btnStart", {740, 224, 50, 22}, "Старт"},
        {"PaintBox", {0, 255, 798, 180}, nullptr},     {"PanelDebug", {0, 436, 798, 38}, nullptr},
        {"tbXScope", {4, 3, 180, 30}, nullptr},        {"rbSin", {630, 10, 41, 21}, "Sin"},
        {"rbCos", {680, 10, 41, 21}, "Cos"},           {"cbInvert", {730, 9, 51, 21}, "Invert"},
    };
    for (const Case& c : cases) {
        auto* w = f.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        if (c.caption) {
            EXPECT_EQ(Caption(w), QString::fromUtf8(c.caption)) << c.name;
        }
    }
    struct LabelCase {
        const char* name;
        int left, top;
        const char* text;
    } labels[] = {{"Label1", 10, 207, "Частота"},    {"lblF1", 62, 207, "Hz"},
                  {"Label2", 90, 207, "Амплитуда"},  {"Label3", 160, 207, "Устройство вывода"},
                  {"Labelpol", 450, 207, "Полоса"},  {"Labelperpol", 520, 207, "Пер. полоса"},
                  {"Labelkas", 610, 207, "Каскады"}, {"Label4", 520, 13, "Выходной сигнал :"}};
    for (const LabelCase& l : labels) {
        auto* w = f.findChild<QLabel*>(l.name);
        ASSERT_NE(w, nullptr) << l.name;
        EXPECT_EQ(w->pos(), QPoint(l.left, l.top)) << l.name;
        EXPECT_EQ(w->text(), QString::fromUtf8(l.text)) << l.name;
    }
    // Menu.
    EXPECT_EQ(Control<QMenu>(f, "mMain")->title(), QString::fromUtf8("Файл"));
    EXPECT_EQ(Control<QAction>(f, "mOpen")->text(), QString::fromUtf8("Открыть..."));
    EXPECT_EQ(Control<QAction>(f, "mOpen")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(Control<QAction>(f, "mSave")->text(), QString::fromUtf8("Сохранить"));
    EXPECT_FALSE(Control<QAction>(f, "mSave")->isEnabled());
    EXPECT_EQ(Control<QAction>(f, "mSaveAs")->text(), QString::fromUtf8("Сохранить как..."));
    EXPECT_EQ(Control<QAction>(f, "d1")->text(), QString::fromUtf8("Очистить"));
    // Devices: the one that fails its test has no entry; the others keep their numbers.
    ASSERT_EQ(Control<QComboBox>(f, "cbDevice")->count(), 2);
    EXPECT_EQ(Control<QComboBox>(f, "cbDevice")->itemText(1), "Headphones");
    EXPECT_EQ(Control<QComboBox>(f, "cbDevice")->itemData(1).toInt(), 2);
    EXPECT_EQ(Control<QComboBox>(f, "cbDevice")->currentIndex(), 0);
    // Spin box ranges.
    EXPECT_EQ(Control<TSpinEdit>(f, "seCarrierFreq")->MaxValue(), 24000);
    EXPECT_EQ(Control<TSpinEdit>(f, "seAmp")->MaxValue(), 32767);
    EXPECT_EQ(Control<TSpinEdit>(f, "sePol")->MaxValue(), 22000);
    EXPECT_EQ(Control<TSpinEdit>(f, "sePerPol")->MaxValue(), 1000);
    EXPECT_EQ(Control<TSpinEdit>(f, "seKas")->MaxValue(), 255);
    EXPECT_EQ(Control<QSlider>(f, "tbXScope")->maximum(), 376);
    // Tab reaches the toggle buttons; a click leaves the focus where it was.
    for (const char* name : {"sbBPF", "BtnDebuga", "btnStart"})
        EXPECT_EQ(Control<TSpeedButton>(f, name)->focusPolicy(), Qt::TabFocus) << name;
    EXPECT_EQ(Control<QAction>(f, "mStart")->text(), QString::fromUtf8("Старт"));
    EXPECT_EQ(Control<QAction>(f, "mStart")->shortcut(), QKeySequence(Qt::Key_F5));
}

// Tab goes through the row of controls left to right (the toggle buttons
// among them), the lines, the selectors and the debug panel's controls.
TEST_F(MainFormTest, TabOrder) {
    TTestForm& f = Open();
    std::vector<std::string> order = {"seCarrierFreq", "seAmp",    "cbDevice", "cbPhase",   "sbBPF",
                                      "sePol",         "sePerPol", "seKas",    "BtnDebuga", "btnStart"};
    for (int k = 1; k <= 10; ++k) order.push_back("Edit" + std::to_string(k));
    for (int k = 1; k <= 10; ++k) order.push_back("RadioButton" + std::to_string(k));
    for (const char* name : {"tbXScope", "rbSin", "rbCos", "cbInvert"}) order.push_back(name);
    // The row is in the order of its places on the screen.
    for (size_t i = 0; i + 1 < 10; ++i)
        EXPECT_LT(Control<QWidget>(f, order[i].c_str())->x(), Control<QWidget>(f, order[i + 1].c_str())->x())
            << order[i];
    // The widget that takes the focus for a control (a spin box's field).
    const auto taker = [&f](const std::string& name) {
        QWidget* w = Control<QWidget>(f, name.c_str());
        while (w != nullptr && w->focusProxy() != nullptr) w = w->focusProxy();
        return w;
    };
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = taker(order[i])->nextInFocusChain();
        // Skip what takes no focus by Tab, and the spin boxes themselves (their field does).
        while (next != nullptr && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy() != nullptr))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, taker(order[i + 1]))
            << order[i] << " -> " << order[i + 1] << ", got " << (next ? next->objectName().toStdString() : "none");
    }
}

TEST_F(MainFormTest, FirstRunComesUpWithTheStoredDefaultsAndKeepsThem) {
    TTestForm& f = Open();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(ConfigFile()).section('/', 0, -2)));  // folder made at start
    EXPECT_EQ(Line(f, 0)->text(), "100 100");
    for (int k = 1; k < 10; ++k) EXPECT_TRUE(Line(f, static_cast<size_t>(k))->text().isEmpty());
    EXPECT_TRUE(Selector(f, 0)->isChecked());
    EXPECT_EQ(Control<TSpinEdit>(f, "seCarrierFreq")->Value(), 2400);
    EXPECT_EQ(Control<TSpinEdit>(f, "seAmp")->Value(), 30000);
    EXPECT_EQ(Control<TSpinEdit>(f, "sePol")->Value(), 2500);
    EXPECT_EQ(Control<TSpinEdit>(f, "sePerPol")->Value(), 10);
    EXPECT_EQ(Control<TSpinEdit>(f, "seKas")->Value(), 20);
    EXPECT_EQ(Control<QSlider>(f, "tbXScope")->value(), 20);
    EXPECT_TRUE(Control<QCheckBox>(f, "cbPhase")->isChecked());
    EXPECT_FALSE(Control<TSpeedButton>(f, "sbBPF")->Down());
    EXPECT_TRUE(Control<QRadioButton>(f, "rbCos")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(f, "cbInvert")->isChecked());
    EXPECT_TRUE(Control<TSpinEdit>(f, "sePol")->isEnabled());
    EXPECT_TRUE(Control<TSpeedButton>(f, "sbBPF")->isEnabled());
    EXPECT_TRUE(Control<QLabel>(f, "Labelkas")->isEnabled());
    EXPECT_EQ(Control<TScopeView>(f, "PaintBox")->TraceColor(), clLime);
    EXPECT_EQ(f.Sound().Generator().Parameters().Carrier, 2400);
    EXPECT_EQ(f.Sound().Generator().State().FPattern, std::string(100, '0') + std::string(100, '1'));
    EXPECT_TRUE(f.Errors.empty());

    // A changed value survives a restart through the per-user store.
    Control<TSpinEdit>(f, "seCarrierFreq")->SetValue(1000);
    ASSERT_TRUE(Close());
    Form.reset();
    std::ifstream in(ConfigFile());
    std::string line;
    int keys = 0;
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos) ++keys;
    EXPECT_EQ(keys, 31);
    TTestForm& again = Open();
    EXPECT_EQ(Control<TSpinEdit>(again, "seCarrierFreq")->Value(), 1000);
}

TEST_F(MainFormTest, BadStoredLineIsReportedAndTheRestStillLoads) {
    // The line's error ends only its own handler: the keys after it are
    // applied, so the settings saved at exit are still the user's.
    QDir(FDir.path()).mkpath("Varno");
    Make("Varno/settings.ini", "[phase-shift keying]\nSet02=40 x\nIs02=1\nCarrier=1234\nAmp=777\n");
    QStringList boxes;
    QTimer closer;  // answers the error box that the window shows while it is being created
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    closer.start(10);
    TTestForm& f = Open();
    closer.stop();
    // Shown by each run of the selection handler: the line's selector and "Фаза".
    ASSERT_EQ(boxes.size(), 2);
    for (const QString& text : boxes) EXPECT_EQ(text, "'x' is not a valid integer value.");
    EXPECT_EQ(Control<TSpinEdit>(f, "seCarrierFreq")->Value(), 1234);
    EXPECT_EQ(Control<TSpinEdit>(f, "seAmp")->Value(), 777);
    EXPECT_TRUE(Selector(f, 1)->isChecked());
    EXPECT_EQ(Line(f, 1)->text(), "40 x");
}

TEST_F(MainFormTest, PhaseEnablesFilterControlsAndPicksTheTraceColour) {
    TTestForm& f = Open();
    struct Step {
        bool phase, bpf;
        bool enabled;
        QColor colour;
    } steps[] = {
        {true, false, true, clLime},
        {true, true, true, clAqua},
        {false, true, false, clLime},  // unchecking wins over the pressed band-pass
        {true, true, true, clAqua},
    };
    for (const Step& s : steps) {
        if (Control<TSpeedButton>(f, "sbBPF")->Down() != s.bpf)
            QTest::mouseClick(Control<TSpeedButton>(f, "sbBPF"), Qt::LeftButton);
        Control<QCheckBox>(f, "cbPhase")->setChecked(s.phase);
        EXPECT_EQ(Control<TScopeView>(f, "PaintBox")->TraceColor(), s.colour) << s.phase << s.bpf;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Control<TSpeedButton>(f, "sbBPF"), Control<TSpinEdit>(f, "sePol"), Control<TSpinEdit>(f, "sePerPol"),
                 Control<TSpinEdit>(f, "seKas"), Control<QLabel>(f, "Labelpol"), Control<QLabel>(f, "Labelperpol"),
                 Control<QLabel>(f, "Labelkas")})
            EXPECT_EQ(w->isEnabled(), s.enabled) << w->objectName().toStdString();
        EXPECT_EQ(f.Sound().Generator().Parameters().Keying, s.phase);
    }
}

TEST_F(MainFormTest, StartFillsFourThenOnePerReturnedBufferAndStopCloses) {
    TTestForm& f = Open();
    Control<QComboBox>(f, "cbDevice")->setCurrentIndex(1);
    ClickStart();
    Pump();
    EXPECT_TRUE(Control<TSpeedButton>(f, "btnStart")->Down());
    EXPECT_FALSE(Control<QComboBox>(f, "cbDevice")->isEnabled());
    ASSERT_EQ(Device.OpenedDevices, std::vector<int32_t>{2});  // the entry's own device number
    EXPECT_EQ(Device.Prepares, 4);
    EXPECT_EQ(Device.Writes, 4);
    EXPECT_NE(f.Sound().Generator().Filter(), nullptr);

    Play(BufferSamples);
    EXPECT_EQ(Device.Writes, 5);
    Play(2 * BufferSamples);
    EXPECT_EQ(Device.Writes, 7);
    EXPECT_GT(Control<TLedDisplay>(f, "LedSignal")->Position(), 0);  // the third buffer reached the meter

    ClickStart();  // stop
    EXPECT_TRUE(Control<QComboBox>(f, "cbDevice")->isEnabled());
    EXPECT_EQ(f.Sound().Generator().Filter(), nullptr);
    Play(BufferSamples);
    EXPECT_EQ(Device.Writes, 7);  // no refill after the stop
    EXPECT_EQ(Device.Unprepares, 1);
    EXPECT_EQ(Device.Resets, 1);
    EXPECT_EQ(Device.Closes, 1);
    EXPECT_EQ(Device.LiveDevices(), 0);
    EXPECT_TRUE(f.Sound().Stream().Closed());
    EXPECT_TRUE(f.Warnings.empty());

    // A new start prepares all four headers again.
    ClickStart();
    Pump();
    EXPECT_EQ(Device.Prepares, 8);
    EXPECT_TRUE(Close());  // the close query stops the stream and waits for the device to close
    EXPECT_EQ(Device.LiveDevices(), 0);
}

TEST_F(MainFormTest, PatternErrorOnStartPutsTheButtonBackAndStartsNothing) {
    TTestForm& f = Open();
    Line(f, 0)->setText("40 x 40");
    ClickStart();
    Pump();
    ASSERT_EQ(f.Errors.size(), 1u);
    EXPECT_EQ(f.Errors[0], "'x' is not a valid integer value.");
    EXPECT_FALSE(Control<TSpeedButton>(f, "btnStart")->Down());
    EXPECT_TRUE(Control<QComboBox>(f, "cbDevice")->isEnabled());
    EXPECT_EQ(Device.Opens, 0);
    EXPECT_EQ(Control<TLedDisplay>(f, "LedSignal")->Position(), 0);

    // While running, a bad line on the stop press leaves the stream running.
    Line(f, 0)->setText("40 40");
    ClickStart();
    Pump();
    Line(f, 0)->setText("40 y");
    ClickStart();
    Pump();
    EXPECT_EQ(f.Errors.back(), "'y' is not a valid integer value.");
    EXPECT_TRUE(Control<TSpeedButton>(f, "btnStart")->Down());
    Play(BufferSamples);
    EXPECT_EQ(Device.Writes, 5);
    EXPECT_EQ(Device.Closes, 0);
}

TEST_F(MainFormTest, FailedOpenWarnsAndStillLetsTheWindowClose) {
    TTestForm& f = Open();
    Device.OpenResults = {MMSYSERR_ALLOCATED};
    ClickStart();
    Pump();
    ASSERT_EQ(f.Warnings.size(), 1u);
    EXPECT_TRUE(f.Warnings[0].startsWith("OpenError\r\ndevice already allocated")) << f.Warnings[0].toStdString();
    EXPECT_EQ(Device.Writes, 0);
    ClickStart();  // stop
    Pump();
    EXPECT_TRUE(Close());
}

// Outputs by the names the desktop shows, the default marked; the operator's
// choice is stored by its key only once made, chosen again at the next start,
// and the default used with one warning when it has gone.
TEST_F(MainFormTest, OutputChoiceIsStoredByKeyAndChosenAgain) {
    Device.Devices = {{"Sandbox", 0, 0, "sandbox_sink"}, {"USB-Headset", 0, 0, "usb_headset"}};
    Device.DefaultNumber = 0;
    {
        TTestForm& f = Open();
        auto* box = Control<QComboBox>(f, "cbDevice");
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), QString::fromUtf8("Sandbox (по умолчанию)"));
        EXPECT_EQ(box->itemText(1), "USB-Headset");
        EXPECT_TRUE(Close());
        Form.reset();
        EXPECT_EQ(LoadOutputSettings(), TOutputSettings()) << "nothing chosen, nothing stored";
    }
    {
        TTestForm& f = Open();
        auto* box = Control<QComboBox>(f, "cbDevice");
        box->setCurrentIndex(1);
        emit box->activated(1);
        EXPECT_TRUE(Close());
        Form.reset();
        EXPECT_EQ(LoadOutputSettings().Output, "usb_headset");
    }
    // The list's order changed: the key still finds it.
    Device.Devices = {{"USB-Headset", 0, 0, "usb_headset"}, {"Sandbox", 0, 0, "sandbox_sink"}};
    Device.DefaultNumber = 1;
    {
        TTestForm& f = Open();
        Pump();
        EXPECT_EQ(Control<QComboBox>(f, "cbDevice")->currentText(), "USB-Headset");
        EXPECT_TRUE(f.Warnings.empty());
        ClickStart();
        Pump();
        EXPECT_EQ(Device.OpenedDevices, std::vector<int32_t>{0});
        ClickStart();
        EXPECT_TRUE(Close());
        Form.reset();
    }
    Device.Devices = {{"Sandbox", 0, 0, "sandbox_sink"}};
    Device.DefaultNumber = 0;
    TTestForm& f = Open();
    Pump();
    EXPECT_EQ(Control<QComboBox>(f, "cbDevice")->currentIndex(), 0);
    ASSERT_EQ(f.Warnings.size(), 1u);
    EXPECT_EQ(f.Warnings[0],
              QString::fromUtf8("Выход звука «usb_headset» не найден; звук пойдёт на выход по умолчанию."));
}

// Outputs that come and go while stopped update the box at once; while sound
// plays, at the stop.
TEST_F(MainFormTest, DeviceBoxFollowsTheListWhileStopped) {
    Device.Devices = {{"Sandbox", 0, 0, "sandbox_sink"}};
    TTestForm& f = Open();
    auto* box = Control<QComboBox>(f, "cbDevice");
    Device.ChangeDevices({{"Sandbox", 0, 0, "sandbox_sink"}, {"USB-Headset", 0, 0, "usb_headset"}});
    ASSERT_EQ(box->count(), 2);
    box->setCurrentIndex(1);
    emit box->activated(1);
    ClickStart();
    Pump();
    Device.ChangeDevices({{"USB-Headset", 0, 0, "usb_headset"}});
    EXPECT_EQ(box->count(), 2) << "not while playing";
    ClickStart();
    Play(BufferSamples);
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentText(), "USB-Headset");
}

// The output fails while playing: Start comes up, the message shows once in
// Russian, and Start plays again.
TEST_F(MainFormTest, OutputFaultPutsStartUpWarnsOnceAndStartsAgain) {
    TTestForm& f = Open();
    ClickStart();
    Pump();
    Play(BufferSamples);
    Device.Fail({TOutputProblem::ServerGone, "Connection terminated"});
    Pump();
    EXPECT_FALSE(Control<TSpeedButton>(f, "btnStart")->Down());
    EXPECT_TRUE(Control<QComboBox>(f, "cbDevice")->isEnabled());
    EXPECT_EQ(Device.LiveDevices(), 0);
    EXPECT_EQ(f.Warnings, std::vector<QString>{
                              QString::fromUtf8("Звуковой сервер перестал работать; воспроизведение остановлено.")});
    ClickStart();
    Pump();
    EXPECT_EQ(Device.Opens, 2);
    EXPECT_TRUE(Control<TSpeedButton>(f, "btnStart")->Down());
    Play(BufferSamples);
    EXPECT_EQ(f.Warnings.size(), 1u);
}

TEST_F(MainFormTest, NoOutputDeviceIsSaidInWords) {
    TTestForm& f = Open();
    const std::pair<TOutputProblem, const char*> cases[] = {
        {TOutputProblem::NoDevice, "Не найдено устройство вывода звука. Запущен ли звуковой сервер?"},
        {TOutputProblem::NoOutput, "У звукового сервера нет ни одного выхода звука."},
        {TOutputProblem::NoAnswer, "Звуковой сервер не отвечает."},
    };
    for (const auto& [kind, text] : cases) {
        f.Warnings.clear();
        Device.OpenResults = {MMSYSERR_NODRIVER};
        Device.OpenKind = kind;
        ClickStart();
        Pump();
        EXPECT_EQ(f.Warnings, std::vector<QString>{QString::fromUtf8(text)});
        EXPECT_FALSE(Control<TSpeedButton>(f, "btnStart")->Down());
    }
    EXPECT_TRUE(Close());
}

// Started while no sound server answered: a Start looks for one again and
// plays through the one it finds, with the device list read anew.
TEST_F(MainFormTest, StartLooksForASoundServerAgain) {
    Device.Devices = {};
    TTestForm& f = Open();
    auto* box = Control<QComboBox>(f, "cbDevice");
    EXPECT_EQ(box->count(), 0);
    Device.FoundOnLook = std::vector<TFakeWaveOut::TDevice>{{"Sandbox", 0, 0, "sandbox_sink"}};
    Device.DefaultNumber = 0;
    ClickStart();
    Pump();
    EXPECT_EQ(Device.Looks, 1);
    ASSERT_EQ(box->count(), 1);
    // The item's whole name (the box may show it elided).
    EXPECT_EQ(box->itemText(box->currentIndex()), QString::fromUtf8("Sandbox (по умолчанию)"));
    EXPECT_EQ(Device.OpenedDevices, std::vector<int32_t>{0});
    EXPECT_TRUE(Control<TSpeedButton>(f, "btnStart")->Down());
    EXPECT_TRUE(Close());
}

// "Вид" -> "Состояние": the output, the time played, the underruns, the peak;
// the main window keeps its size.
TEST_F(MainFormTest, StatusWindowShowsTheOutputAndItsUnderruns) {
    TTestForm& f = Open();
    const QSize size = f.size();
    auto* status = Control<QAction>(f, "mStatus");
    EXPECT_EQ(status->text(), QString::fromUtf8("Состояние"));
    status->trigger();
    auto* window = f.findChild<TStatusWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(f.size(), size);
    ClickStart();
    Pump();
    Play(2 * BufferSamples);
    Device.Gap({1.5, 0.25});
    Pump();
    EXPECT_EQ(Control<QLabel>(*window, "lblOutput")->text(), "Speakers");
    EXPECT_EQ(Control<QLabel>(*window, "lblElapsed")->text(), QString::fromUtf8("0,5 с"));
    EXPECT_EQ(Control<QLabel>(*window, "lblUnderruns")->text(), QString::fromUtf8("1 (0,25 с тишины)"));
    EXPECT_NE(Control<QLabel>(*window, "lblPeak")->text(), QString::fromUtf8("—"));
    ClickStart();
    window->close();
    // Peak levels as the window writes them: full scale is 32768.
    EXPECT_EQ(TStatusWindow::PeakText(16384), QString::fromUtf8("-6,0 дБ"));
    EXPECT_EQ(TStatusWindow::PeakText(0), QString::fromUtf8("тишина"));
}

TEST_F(MainFormTest, SpinBoxEditsReachTheSnapshot) {
    TTestForm& f = Open();
    struct Case {
        TSpinEdit* box;
        const char* text;
        double carrier;
        int32_t amp;
    } cases[] = {
        {Control<TSpinEdit>(f, "seCarrierFreq"), "99999", 24000, 30000},
        {Control<TSpinEdit>(f, "seCarrierFreq"), "", 1, 30000},
        {Control<TSpinEdit>(f, "seCarrierFreq"), "1800", 1800, 30000},
        {Control<TSpinEdit>(f, "seAmp"), "0", 1800, 1},
        {Control<TSpinEdit>(f, "seAmp"), "40000", 1800, 32767},
    };
    for (const Case& c : cases) {
        c.box->Edit()->setFocus();
        c.box->Edit()->selectAll();
        if (*c.text)
            QTest::keyClicks(c.box->Edit(), c.text);
        else
            QTest::keyClick(c.box->Edit(), Qt::Key_Delete);
        EXPECT_EQ(f.Sound().Generator().Parameters().Carrier, c.carrier) << c.text;
        EXPECT_EQ(f.Sound().Generator().Parameters().TargetAmp, c.amp) << c.text;
    }
}

TEST_F(MainFormTest, FilterChangesWhileRunningRedesignAndRestartTheFade) {
    TTestForm& f = Open();
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    ASSERT_EQ(f.Sound().Generator().State().FBufferCount, 2);
    const TFIRFilter* before = f.Sound().Generator().Filter();
    Control<TSpinEdit>(f, "seKas")->SetValue(31);
    EXPECT_EQ(f.Sound().Generator().State().FBufferCount, 0);
    EXPECT_EQ(Control<TLedDisplay>(f, "LedSignal")->Position(), 0);
    ASSERT_NE(f.Sound().Generator().Filter(), nullptr);
    EXPECT_EQ(f.Sound().Generator().Filter()->Count(), 31);
    (void)before;
    ClickStart();
    // While stopped a change designs nothing.
    Control<TSpinEdit>(f, "seKas")->SetValue(40);
    EXPECT_EQ(f.Sound().Generator().Filter(), nullptr);
}

TEST_F(MainFormTest, FileLoadWhileRunningTakesEffectAtOnce) {
    TTestForm& f = Open();
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    f.OpenName = QString::fromStdString(Make(
        "load.gen", "[phase-shift keying]\r\nCarrier=1000\r\nKas=9\r\nSet02=3 2\r\nIs01=0\r\nIs02=1\r\nisBPF=1\r\n"));
    St(f.Sound().Generator()).FPatternPos = 3;
    Control<QAction>(f, "mOpen")->trigger();
    EXPECT_EQ(Control<TSpinEdit>(f, "seCarrierFreq")->Value(), 1000);
    EXPECT_EQ(f.Sound().Generator().Parameters().Carrier, 1000);
    EXPECT_EQ(f.Sound().Generator().State().FBufferCount, 0);  // silence and fade-in start again
    ASSERT_NE(f.Sound().Generator().Filter(), nullptr);
    EXPECT_EQ(f.Sound().Generator().Filter()->Count(), 9);
    EXPECT_TRUE(Selector(f, 1)->isChecked());
    EXPECT_EQ(f.Sound().Generator().State().FPattern, "00011");
    // The band-pass button shows the file's state; the generator keeps its own
    // until the controls are read again.
    EXPECT_TRUE(Control<TSpeedButton>(f, "sbBPF")->Down());
    EXPECT_FALSE(f.Sound().Generator().Parameters().BandPass);
    // Picking a line reads the controls again.
    QTest::mouseClick(Selector(f, 0), Qt::LeftButton);
    QTest::mouseClick(Selector(f, 1), Qt::LeftButton);
    EXPECT_TRUE(f.Sound().Generator().Parameters().BandPass);
    ClickStart();
}

TEST_F(MainFormTest, ClearAsksFirst) {
    TTestForm& f = Open();
    Line(f, 3)->setText("5 5");
    for (bool answer : {false, true}) {
        f.ConfirmAnswer = answer;
        Control<QAction>(f, "d1")->trigger();
        EXPECT_EQ(f.Confirms.back(), QString::fromUtf8("Очистить все строки"));
        EXPECT_EQ(Line(f, 0)->text().isEmpty(), answer);
        EXPECT_EQ(Line(f, 3)->text().isEmpty(), answer);
        EXPECT_EQ(Control<TSpinEdit>(f, "seCarrierFreq")->Value(), 2400);  // spin boxes keep their values
    }
    EXPECT_EQ(f.Sound().Generator().State().FPatternLen, 200);  // not compiled again until the next selection
}

TEST_F(MainFormTest, SaveAsWritesTheControlsAndAddsTheExtension) {
    TTestForm& f = Open();
    Control<TSpinEdit>(f, "seAmp")->SetValue(1234);
    f.SaveName = FDir.path() + "/saved";
    Control<QAction>(f, "mSaveAs")->trigger();
    const TSettings s = LoadFromFile((FDir.path() + "/saved.gen").toStdString());
    EXPECT_EQ(s.Amp, 1234);
    EXPECT_EQ(s.Set[0], "100 100");
    EXPECT_TRUE(f.Errors.empty());

    f.SaveName = FDir.path() + "/no/such/folder/x.gen";
    Control<QAction>(f, "mSaveAs")->trigger();
    ASSERT_EQ(f.Errors.size(), 1u);
    EXPECT_TRUE(f.Errors[0].startsWith("Unable to write to ")) << f.Errors[0].toStdString();
}

TEST_F(MainFormTest, DebugButtonHidesAndShowsTheScope) {
    TTestForm& f = Open();
    const QSize size = f.size();
    Control<TScopeView>(f, "PaintBox")->FPanX = -40;
    QTest::mouseClick(Control<TSpeedButton>(f, "BtnDebuga"), Qt::LeftButton);
    EXPECT_FALSE(Control<QFrame>(f, "PanelDebug")->isVisible());
    EXPECT_FALSE(Control<TScopeView>(f, "PaintBox")->isVisible());
    EXPECT_FALSE(Control<TScopeView>(f, "PaintBox")->Drawing());
    EXPECT_EQ(Control<TScopeView>(f, "PaintBox")->FPanX, 0);
    QTest::mouseClick(Control<TSpeedButton>(f, "BtnDebuga"), Qt::LeftButton);
    EXPECT_TRUE(Control<QFrame>(f, "PanelDebug")->isVisible());
    EXPECT_TRUE(Control<TScopeView>(f, "PaintBox")->Drawing());
    EXPECT_EQ(f.size(), size);
}

TEST_F(MainFormTest, WindowPlaysWhatTheRendererWrites) {
    const std::string path = Make(
        "agree.gen",
        "[phase-shift keying]\nSet01=40 40 40 40 40 40 40 40 40 80\nCarrier=1800\nAmp=20000\nPhase=1\n"
        "isBPF=1\nisSin=1\nisCos=0\nKas=33\nPol=1500\nPerPol=20\n");
    TTestForm& f = Open();
    f.OpenName = QString::fromStdString(path);
    Control<QAction>(f, "mOpen")->trigger();
    ClickStart();
    Pump();
    Play(4 * BufferSamples);

    TGenerator reference;
    PrepareGeneratorForStart(LoadFromFile(path), reference);
    std::vector<int16_t> expected(4 * BufferSamples);
    for (int b = 0; b < 4; ++b) reference.FillBuffer(expected.data() + b * BufferSamples, 0, BufferSamples);
    ASSERT_GE(Device.Played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Device.Played.begin()));
    ClickStart();
}

TEST_F(MainFormTest, ValuesLongerThanAStoredValueGiveOneWarning) {
    std::string runs;
    for (int i = 0; i < 700; ++i) runs += "40 ";
    std::filesystem::create_directories(FDir.path().toStdString() + "/Varno");
    std::ofstream(ConfigFile(), std::ios::binary)
        << "[phase-shift keying]\nSet01=" << runs << "\nSet02=" << runs << "\n";
    TTestForm& f = Open();
    Pump();
    ASSERT_EQ(f.Warnings.size(), 1u);
    EXPECT_EQ(f.Warnings[0].toStdString(), ConfigFile() +
                                               ": a stored value holds at most 2047 characters; the rest was left "
                                               "out:\nSet01 (2099 characters)\nSet02 (2099 characters)");
    // A parameter file within the limits gives none; one beyond them, one more.
    f.OpenName = QString::fromStdString(Make("short.gen", "[phase-shift keying]\nSet01=40 40\n"));
    Control<QAction>(f, "mOpen")->trigger();
    Pump();
    EXPECT_EQ(f.Warnings.size(), 1u);
    f.OpenName = QString::fromStdString(Make("long.gen", "[phase-shift keying]\nSet03=" + runs + "\n"));
    Control<QAction>(f, "mOpen")->trigger();
    Pump();
    ASSERT_EQ(f.Warnings.size(), 2u);
    EXPECT_TRUE(f.Warnings[1].endsWith("\nSet03 (2099 characters)"));
}

TEST_F(MainFormTest, RecordingWhatPlaysKeepsEveryBufferSentToTheDevice) {
    TTestForm& f = Open();
    // Both menus are in the menu bar, the new entries beside the old ones.
    const QList<QAction*> bar = f.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), QString::fromUtf8("Файл"));
    EXPECT_EQ(bar[1]->text(), QString::fromUtf8("Вид"));
    EXPECT_EQ(bar[2]->text(), QString::fromUtf8("Сигнал"));
    EXPECT_EQ(bar[3]->text(), QString::fromUtf8("Справка"));
    auto* record = Control<QAction>(f, "mRecordPlayed");
    EXPECT_EQ(record->text(), QString::fromUtf8("Записывать воспроизводимое"));
    EXPECT_TRUE(record->isCheckable());

    // No name chosen: nothing starts.
    record->trigger();
    EXPECT_FALSE(record->isChecked());

    f.RecordName = QString::fromStdString(Path("played.wav"));
    record->trigger();
    ASSERT_TRUE(record->isChecked());
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    record->trigger();  // off: the file is finished
    EXPECT_FALSE(record->isChecked());
    Play(2 * BufferSamples);
    ClickStart();
    EXPECT_TRUE(f.Warnings.empty());

    SF_INFO info{};
    SNDFILE* file = sf_open(Path("played.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> recorded(static_cast<size_t>(info.frames));
    ASSERT_EQ(sf_read_short(file, recorded.data(), info.frames), info.frames);
    sf_close(file);
    // The four buffers queued at the start and one more for each of the
    // three played while recording, as the device got them (the stop cut the
    // last two short on the device, not in the file).
    ASSERT_EQ(recorded.size(), 7u * BufferSamples);
    ASSERT_EQ(Device.Played.size(), 5u * BufferSamples);
    EXPECT_TRUE(std::equal(Device.Played.begin(), Device.Played.end(), recorded.begin()));
}

TEST_F(MainFormTest, SpectrumWindowOpensFromTheViewMenu) {
    TTestForm& f = Open();
    auto* spectrum = Control<QAction>(f, "mSpectrum");
    EXPECT_EQ(spectrum->text(), QString::fromUtf8("Спектр"));
    spectrum->trigger();
    auto* window = f.findChild<TSpectrumWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Спектр"));
    EXPECT_EQ(f.size(), f.minimumSize());  // the main window keeps its fixed size
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    ClickStart();
    window->close();
}

TEST_F(MainFormTest, RecordToFileWritesWhatRenderWouldAndCancelLeavesNothing) {
    TTestForm& f = Open();
    EXPECT_EQ(Control<QAction>(f, "mRecordFile")->text(), QString::fromUtf8("Записать в файл..."));
    Line(f, 0)->setText("30 10 20");
    Control<TSpinEdit>(f, "seCarrierFreq")->SetValue(1800);
    f.RecordSeconds = "0.75";  // three buffers
    f.RecordName = QString::fromStdString(Path("take.flac"));
    Control<QAction>(f, "mRecordFile")->trigger();
    ASSERT_TRUE(f.Warnings.empty()) << f.Warnings.front().toStdString();
    EXPECT_EQ(f.ProgressSeen, (std::vector<int64_t>{0, 1, 2, 3}));

    TGenerator reference;
    PrepareGeneratorForStart(f.ControlsToSettings(), reference);
    std::vector<int16_t> expected(3 * BufferSamples);
    for (int b = 0; b < 3; ++b) reference.FillBuffer(expected.data() + b * BufferSamples, 0, BufferSamples);
    SF_INFO info{};
    SNDFILE* file = sf_open(Path("take.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<int16_t> recorded(static_cast<size_t>(info.frames));
    ASSERT_EQ(sf_read_short(file, recorded.data(), info.frames), info.frames);
    sf_close(file);
    EXPECT_EQ(recorded, expected);

    // Cancelled half-way: no file; a length that is not a number: a warning, no file.
    f.RecordName = QString::fromStdString(Path("cancelled.wav"));
    f.CancelAt = 1;
    Control<QAction>(f, "mRecordFile")->trigger();
    f.RecordSeconds = "ten";
    Control<QAction>(f, "mRecordFile")->trigger();
    EXPECT_EQ(f.Warnings.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Path("cancelled.wav")));
}

namespace {

// The samples of a generator readied for Start, as `vedron render` writes them.
std::vector<int16_t> Rendered(const TSettings& settings, const TTestSignal& signal, int buffers) {
    TGenerator g;
    PrepareGeneratorForStart(settings, g, signal);
    std::vector<int16_t> out(static_cast<size_t>(buffers) * BufferSamples);
    for (int b = 0; b < buffers; ++b)
        g.FillBuffer(out.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
    return out;
}

// PRBS9 at 1200 bit/s with noise 10 dB below the signal.
bool ChoosePrbsWithNoise(TSignalDialog& d) {
    Control<QRadioButton>(d, "rbPrbs")->setChecked(true);
    auto* order = Control<QComboBox>(d, "cbPrbsOrder");
    order->setCurrentIndex(order->findData(9));
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(40);
    Control<QComboBox>(d, "cbNoise")->setCurrentIndex(1);  // ОСШ
    Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(10);
    Control<QLineEdit>(d, "edNoiseSeed")->setText("7");
    return true;
}

}  // namespace

TEST_F(MainFormTest, SignalMenuKeysFromAPrbsWithNoiseAsRenderDoesAndKeepsIt) {
    TTestForm& f = Open();
    EXPECT_EQ(Control<QAction>(f, "mSignal")->text(), QString::fromUtf8("Манипуляция и шум..."));
    Control<TSpinEdit>(f, "seCarrierFreq")->SetValue(1800);
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    f.SignalAnswer = ChoosePrbsWithNoise;
    Control<QAction>(f, "mSignal")->trigger();
    ASSERT_TRUE(f.Errors.empty()) << f.Errors.front().toStdString();
    EXPECT_EQ(f.TestSignal().Source, TKeyingSource::Prbs);
    EXPECT_EQ(f.TestSignal().NoiseSeed, 7u);

    ClickStart();
    Pump();
    Play(4 * BufferSamples);
    const std::vector<int16_t> expected = Rendered(f.ControlsToSettings(), f.TestSignal(), 4);
    ASSERT_GE(Device.Played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Device.Played.begin()));
    ClickStart();

    // A saved file renders what the window played; one without the keys
    // loads the pattern without noise, as before these keys existed.
    f.SaveName = QString::fromStdString(Path("prbs.gen"));
    Control<QAction>(f, "mSaveAs")->trigger();
    EXPECT_EQ(LoadTestSignalFromFile(Path("prbs.gen")), f.TestSignal());
    EXPECT_EQ(Rendered(LoadFromFile(Path("prbs.gen")), LoadTestSignalFromFile(Path("prbs.gen")), 4), expected);
    f.OpenName = QString::fromStdString(Make("plain.gen", "[phase-shift keying]\nSet01=40 40\nIs01=1\n"));
    Control<QAction>(f, "mOpen")->trigger();
    EXPECT_EQ(f.TestSignal(), TTestSignal());
    f.OpenName = QString::fromStdString(Path("prbs.gen"));
    Control<QAction>(f, "mOpen")->trigger();
    EXPECT_EQ(f.TestSignal().Source, TKeyingSource::Prbs);

    // Closing stores it with the other settings; the next window starts with it.
    const TTestSignal chosen = f.TestSignal();
    ASSERT_TRUE(Close());
    Form.reset();
    EXPECT_EQ(LoadTestSignalFromFile(ConfigFile()), chosen);
    EXPECT_EQ(Open().TestSignal(), chosen);
    Pump();
    EXPECT_TRUE(Form->Warnings.empty()) << Form->Warnings.front().toStdString();
}

TEST_F(MainFormTest, WithoutTheSignalMenuNothingNewIsStoredOrPlayed) {
    TTestForm& f = Open();
    Line(f, 0)->setText("30 10 20");
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    // The dialog opened and cancelled changes nothing.
    f.SignalAnswer = [](TSignalDialog& d) {
        ChoosePrbsWithNoise(d);
        return false;
    };
    Control<QAction>(f, "mSignal")->trigger();
    EXPECT_EQ(f.TestSignal(), TTestSignal());
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    const std::vector<int16_t> expected = Rendered(f.ControlsToSettings(), TTestSignal(), 3);
    ASSERT_GE(Device.Played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Device.Played.begin()));
    ClickStart();
    f.SaveName = QString::fromStdString(Path("plain.gen"));
    Control<QAction>(f, "mSaveAs")->trigger();
    ASSERT_TRUE(Close());
    // Only the 31 keys, in the file and in the store.
    for (const std::string& path : {Path("plain.gen"), ConfigFile()}) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("KeyingSource"), std::string::npos) << path;
        EXPECT_EQ(text.find("Noise"), std::string::npos) << path;
    }
}

TEST_F(MainFormTest, SignalChangedWhilePlayingRestartsSilentlyAndTheHelperFillsTheActiveLine) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    f.SignalAnswer = [](TSignalDialog& d) {
        Control<QRadioButton>(d, "rbBits")->setChecked(true);
        Control<QLineEdit>(d, "edBits")->setText("0011");
        Control<QSpinBox>(d, "seSamplesPerBit")->setValue(20);
        Control<QPushButton>(d, "btnToPattern")->click();
        return true;
    };
    Control<QAction>(f, "mSignal")->trigger();
    ASSERT_TRUE(f.Errors.empty()) << f.Errors.front().toStdString();
    const int active = [&] {
        for (size_t k = 0; k < 10; ++k)
            if (Selector(f, k)->isChecked()) return static_cast<int>(k);
        return -1;
    }();
    ASSERT_GE(active, 0);
    EXPECT_EQ(Line(f, static_cast<size_t>(active))->text(), QString("40 40"));
    EXPECT_TRUE(f.Sound().Generator().HasBitKeying());
    EXPECT_EQ(St(f.Sound().Generator()).FBufferCount, 0);  // the next buffer is silent, the one after fades in
    ClickStart();

    // The operator gives up on a choice the dialog refuses: nothing changes.
    f.SignalAnswer = [](TSignalDialog& d) {
        Control<QRadioButton>(d, "rbPattern")->setChecked(true);
        Control<QComboBox>(d, "cbNoise")->setCurrentIndex(2);  // Eb/N0 without bits
        EXPECT_FALSE(d.Problem().isEmpty());
        return false;
    };
    Control<QAction>(f, "mSignal")->trigger();
    EXPECT_EQ(f.TestSignal().Source, TKeyingSource::Bits);
}

TEST_F(MainFormTest, StoredSignalThatCannotPlayWarnsAndKeysFromTheLine) {
    std::filesystem::create_directories(FDir.path().toStdString() + "/Varno");
    std::ofstream(ConfigFile(), std::ios::binary)
        << "[phase-shift keying]\nSet01=40 40\nIs01=1\nKeyingSource=bits\nBits=\nPrbsOrder=8\n";
    TTestForm& f = Open();
    Pump();
    EXPECT_EQ(f.TestSignal().Source, TKeyingSource::Pattern);
    ASSERT_EQ(f.Warnings.size(), 1u);
    const std::string warning = f.Warnings[0].toStdString();
    EXPECT_NE(warning.find("PrbsOrder"), std::string::npos) << warning;
    EXPECT_NE(warning.find("Bits: no bits are given"), std::string::npos) << warning;
}

TEST_F(MainFormTest, NoiseKeepsItsRatioToTheSignalWhenTheAmplitudeChangesWhilePlaying) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    f.SignalAnswer = ChoosePrbsWithNoise;
    Control<QAction>(f, "mSignal")->trigger();
    ClickStart();
    Pump();
    Play(2 * BufferSamples);
    const auto sigma = [&] { return TGeneratorTestAccess::Noise(f.Sound().Generator())->Sigma(); };
    const double before = sigma();
    EXPECT_EQ(before, NoiseSigmaFor(f.ControlsToSettings(), f.TestSignal()));
    auto* amp = Control<TSpinEdit>(f, "seAmp");
    amp->SetValue(amp->Value() / 2);
    EXPECT_EQ(sigma(), NoiseSigmaFor(f.ControlsToSettings(), f.TestSignal()));
    EXPECT_NEAR(sigma() / before, 0.5, 0.01);
    ClickStart();
}

TEST_F(MainFormTest, F5AndTheSignalMenuStartAndStopInStepWithTheButton) {
    TTestForm& f = Open();
    auto* start = Control<QAction>(f, "mStart");
    auto* button = Control<TSpeedButton>(f, "btnStart");
    ASSERT_TRUE(start->isCheckable());
    EXPECT_FALSE(start->isChecked());
    QTest::keyClick(&f, Qt::Key_F5);
    Pump();
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(start->isChecked());
    EXPECT_EQ(Device.Opens, 1);
    QTest::keyClick(&f, Qt::Key_F5);
    Pump();
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(start->isChecked());
    // The button's clicks show in the menu.
    ClickStart();
    EXPECT_TRUE(start->isChecked());
    ClickStart();
    EXPECT_FALSE(start->isChecked());
    // From the keyboard alone: Tab to the button, Space presses it.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(start->isChecked());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(start->isChecked());
    // A start refused for its line leaves both up.
    Line(f, 0)->setText("40 x");
    start->trigger();
    EXPECT_EQ(f.Errors.size(), 1u);
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(start->isChecked());
}

TEST_F(MainFormTest, FileThatIsNotAParameterFileChangesNothing) {
    TTestForm& f = Open();
    Control<TSpinEdit>(f, "seCarrierFreq")->SetValue(1234);
    Line(f, 0)->setText("7 7");
    const TSettings before = f.ControlsToSettings();
    std::filesystem::create_directory(Path("folder.gen"));
    struct Case {
        std::string path, reason;
    } cases[] = {
        {Make("notes.txt", "hi\n"), "в нём нет раздела [phase-shift keying]"},
        {Make("empty.gen", ""), "он пуст"},
        {Make("tone.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), "это не текст"},
        {Path("none.gen"), "такого файла нет"},
        {Path("folder.gen"), "это папка"},
    };
    for (const Case& c : cases) {
        f.Errors.clear();
        f.OpenName = QString::fromStdString(c.path);
        Control<QAction>(f, "mOpen")->trigger();
        Pump();
        ASSERT_EQ(f.Errors.size(), 1u) << c.path;
        EXPECT_EQ(f.Errors[0].toStdString(),
                  "Файл " + c.path + " не загружен: " + c.reason + ". Настройки не изменены.");
        EXPECT_EQ(f.ControlsToSettings(), before) << c.path;
        EXPECT_TRUE(f.Warnings.empty());
    }
    // What the window showed is what it stores.
    ASSERT_TRUE(Close());
    Form.reset();
    EXPECT_EQ(LoadFromFile(ConfigFile(), RegistryDefaults()), before);
}

namespace {
// PRBS9 at 1000 bit/s, Eb/N0 4 dB: noise of about 0.6 of the amplitude.
bool ChooseNoisyPrbs(TSignalDialog& d) {
    Control<QRadioButton>(d, "rbPrbs")->setChecked(true);
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(48);
    Control<QComboBox>(d, "cbNoise")->setCurrentIndex(2);  // Eb/N0
    Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(4);
    Control<QLineEdit>(d, "edNoiseSeed")->setText("3");
    return true;
}
bool AnyMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) return true;
    return false;
}
}  // namespace

// Clipping while sound plays lights the meter's clip light, counts in
// "Состояние" and says a line on stderr; no box opens by itself, so the
// window keeps taking input.
TEST_F(MainFormTest, ClippingWhilePlayingLightsTheMeterAndOpensNoBox) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    Control<TSpinEdit>(f, "seAmp")->SetValue(20000);
    f.SignalAnswer = ChooseNoisyPrbs;
    Control<QAction>(f, "mSignal")->trigger();
    ASSERT_TRUE(f.Errors.empty()) << f.Errors.front().toStdString();
    Control<QAction>(f, "mStatus")->trigger();
    auto* status = f.findChild<TStatusWindow*>();
    ASSERT_NE(status, nullptr);
    auto* led = Control<TLedDisplay>(f, "LedSignal");
    for (int start = 0; start < 2; ++start) {
        led->ClearClip();
        testing::internal::CaptureStderr();
        ClickStart();
        Pump();
        Play(6 * BufferSamples);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_GT(f.Sound().Clips().Clipped, 0);
        EXPECT_TRUE(led->ClipLit());
        EXPECT_EQ(led->Image().pixelColor(2 * 100 + 1, 7), clRed);  // LED 100 of 103
        EXPECT_EQ(Control<QLabel>(*status, "lblClipped")->text(), QString::number(f.Sound().Clips().Clipped));
        EXPECT_NE(said.find("vedron: clipping at "), std::string::npos) << said;
        EXPECT_NE(said.find("at amplitude "), std::string::npos) << said;
        EXPECT_TRUE(f.Warnings.empty()) << f.Warnings.front().toStdString();
        EXPECT_FALSE(AnyMessageBox());
        ClickStart();
        Pump();
    }
    // Without the noise the same signal stays within the bounds: the light
    // goes out after its hold and stays out.
    f.SignalAnswer = [](TSignalDialog& d) {
        Control<QComboBox>(d, "cbNoise")->setCurrentIndex(0);
        return true;
    };
    Control<QAction>(f, "mSignal")->trigger();
    ClickStart();
    Pump();
    Play(6 * BufferSamples);
    EXPECT_EQ(f.Sound().Clips().Clipped, 0);
    EXPECT_FALSE(led->ClipLit());
    EXPECT_TRUE(f.Warnings.empty());
    ClickStart();
}

// "авто" in the amplitude box: the amplitude of --amp auto for the controls
// and the test signal, following them; what plays does not clip; kept in
// the store, and the settings' "Amp" holds the amplitude it chose.
TEST_F(MainFormTest, AmplitudeBoxOffersAuto) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    f.SignalAnswer = [](TSignalDialog& d) {
        ChooseNoisyPrbs(d);
        Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(0);  // Eb/N0 0 dB
        return true;
    };
    Control<QAction>(f, "mSignal")->trigger();
    auto* amp = Control<TSpinEdit>(f, "seAmp");
    amp->SetValue(1);
    amp->setFocus();
    QTest::keyClick(amp->Edit(), Qt::Key_Down);
    ASSERT_EQ(amp->Text(), QString::fromUtf8("авто"));
    const auto expected = [&] {
        TSettings s = f.ControlsToSettings();
        s.Amp = 30000;
        return AutoAmplitude(s, f.TestSignal());
    };
    const int32_t chosen = expected();
    EXPECT_GT(chosen, 1000);
    EXPECT_LT(chosen, 20000);  // noise as strong as the signal leaves room
    EXPECT_EQ(f.Sound().Parameters().TargetAmp, chosen);
    EXPECT_EQ(f.ControlsToSettings().Amp, chosen);
    ClickStart();
    Pump();
    Play(8 * BufferSamples);
    EXPECT_EQ(f.Sound().Clips().Clipped, 0);
    EXPECT_EQ(f.Sound().Parameters().TargetAmp, chosen);
    ClickStart();
    // Less noise: a higher amplitude, at once.
    f.SignalAnswer = [](TSignalDialog& d) {
        Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(20);
        return true;
    };
    Control<QAction>(f, "mSignal")->trigger();
    EXPECT_GT(f.Sound().Parameters().TargetAmp, chosen);
    EXPECT_EQ(f.Sound().Parameters().TargetAmp, expected());
    const int32_t stored = f.ControlsToSettings().Amp;
    ASSERT_TRUE(Close());
    Form.reset();
    EXPECT_EQ(LoadFromFile(ConfigFile(), RegistryDefaults()).Amp, stored);

    TTestForm& again = Open();
    EXPECT_EQ(Control<TSpinEdit>(again, "seAmp")->Text(), QString::fromUtf8("авто"));
    EXPECT_EQ(again.Sound().Parameters().TargetAmp, stored);
    Control<TSpinEdit>(again, "seAmp")->UpButton()->click();  // back to a number
    EXPECT_EQ(again.Sound().Parameters().TargetAmp, 1);
    ASSERT_TRUE(Close());
    Form.reset();
    TTestForm& third = Open();
    EXPECT_EQ(Control<TSpinEdit>(third, "seAmp")->Text(), "1");
}

// A file written with clipped samples is the answer to the operator's own
// action: one box, whose amplitude, when followed, clips nothing.
TEST_F(MainFormTest, ClippedRecordingAdvisesAnAmplitudeThatHolds) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    Control<TSpinEdit>(f, "seAmp")->SetValue(20000);
    f.SignalAnswer = ChooseNoisyPrbs;
    Control<QAction>(f, "mSignal")->trigger();
    f.RecordSeconds = "2";
    f.RecordName = QString::fromStdString(Path("loud.wav"));
    Control<QAction>(f, "mRecordFile")->trigger();
    ASSERT_EQ(f.Warnings.size(), 1u);
    const std::string text = f.Warnings[0].toStdString();
    EXPECT_EQ(text.rfind("Отсчёты упираются в границы 16 бит (±32767): звук искажён, и шум не тот, что задан.", 0), 0u)
        << text;
    const std::string advice = "Без ограничения: амплитуда не больше ";
    const size_t at = text.find(advice);
    ASSERT_NE(at, std::string::npos) << text;
    const int amp = std::stoi(text.substr(at + advice.size()));
    EXPECT_LT(amp, 20000);
    Control<TSpinEdit>(f, "seAmp")->SetValue(amp);
    f.RecordName = QString::fromStdString(Path("held.wav"));
    Control<QAction>(f, "mRecordFile")->trigger();
    EXPECT_EQ(f.Warnings.size(), 1u) << f.Warnings.back().toStdString();
}

// "Файл" -> "Выход" closes the window by the close button's road;
// "Справка" -> "О программе" names the version, the sound system, the
// instruction set and the licence.
TEST_F(MainFormTest, ExitAndAbout) {
    TTestForm& f = Open();
    auto* exit = Control<QAction>(f, "mExit");
    EXPECT_EQ(exit->text(), QString::fromUtf8("Выход"));
    EXPECT_EQ(exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(Control<QMenu>(f, "mHelp")->title(), QString::fromUtf8("Справка"));
    auto* about = Control<QAction>(f, "mAbout");
    EXPECT_EQ(about->text(), QString::fromUtf8("О программе"));
    about->trigger();
    ASSERT_EQ(f.Abouts.size(), 1u);
    const QString text = f.Abouts[0];
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Ведрон ") + QString::fromUtf8(VEDRON_VERSION)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(SimdTargetName()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Лицензия"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Звуковая система: "))) << text.toStdString();

    ClickStart();
    Pump();
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [this] { Device.Advance(BufferSamples); });
    clock.start(1);
    exit->trigger();
    clock.stop();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Sound().Playing());
}

// A long output name shows its start and end; the whole name is the tooltip.
TEST_F(MainFormTest, LongOutputNameIsElidedInTheMiddle) {
    const QString name = QString::fromUtf8("Встроенное аудио Аналоговый стерео выход Headphones Output");
    Device.Devices = {{name.toStdString()}, {"Short"}};
    TTestForm& f = Open();
    auto* box = Control<QComboBox>(f, "cbDevice");
    ASSERT_EQ(box->itemText(box->currentIndex()), name);
    const QString shown = box->lineEdit()->text();
    EXPECT_LT(shown.size(), name.size());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(name.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(name.right(4))) << shown.toStdString();
    EXPECT_EQ(box->toolTip(), name);
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(box->lineEdit()->text(), QString("Short"));
    EXPECT_EQ(box->toolTip(), QString("Short"));
}

// "Канал...": beside the signal dialog; a change while playing restarts the
// sound as a change of the signal does; kept with the settings; cancelled,
// nothing changes.
TEST_F(MainFormTest, ChannelMenuChangesTheChannelAndKeepsIt) {
    TTestForm& f = Open();
    EXPECT_EQ(Control<QAction>(f, "mChannel")->text(), QString::fromUtf8("Канал..."));
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    f.ChannelAnswer = [](TChannelDialog& d) {
        auto* list = Control<QComboBox>(d, "cbPreset");
        list->setCurrentIndex(list->findData(QStringLiteral("poor")));
        emit list->activated(list->currentIndex());
        Control<QDoubleSpinBox>(d, "seFreqOffset")->setValue(7.5);
        return true;
    };
    Control<QAction>(f, "mChannel")->trigger();
    ASSERT_TRUE(f.Errors.empty()) << f.Errors.front().toStdString();
    TChannelParams expected;
    ASSERT_EQ(ApplyChannelPreset("poor", expected), "");
    expected.FreqOffsetHz = 7.5;
    EXPECT_EQ(f.TestSignal().Channel, expected);
    EXPECT_EQ(St(f.Sound().Generator()).FBufferCount, 0);  // restarted: the next buffer is silent
    ClickStart();

    // Cancelled: nothing changes.
    f.ChannelAnswer = [](TChannelDialog& d) {
        Control<QDoubleSpinBox>(d, "seClockPpm")->setValue(50);
        return false;
    };
    Control<QAction>(f, "mChannel")->trigger();
    EXPECT_EQ(f.TestSignal().Channel, expected);
    ASSERT_TRUE(Close());
    Form.reset();
    std::ifstream in(ConfigFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Channel=poor\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FreqOffset=7.5\n"), std::string::npos) << text;
}

// "Часы передатчика" acts on what plays: the generator gets the clock stage
// (the buffers keep their length), and losing it again when set back to 0.
TEST_F(MainFormTest, TransmitterClockActsOnWhatPlays) {
    TTestForm& f = Open();
    Control<QCheckBox>(f, "cbPhase")->setChecked(true);
    ClickStart();
    Pump();
    Play(3 * BufferSamples);
    EXPECT_FALSE(f.Sound().Generator().HasClockStage());
    for (const double ppm : {100.0, 0.0}) {
        f.ChannelAnswer = [ppm](TChannelDialog& d) {
            Control<QDoubleSpinBox>(d, "seClockPpm")->setValue(ppm);
            return true;
        };
        Control<QAction>(f, "mChannel")->trigger();
        ASSERT_TRUE(f.Errors.empty()) << f.Errors.front().toStdString();
        EXPECT_EQ(f.TestSignal().Channel.ClockPpm, ppm);
        EXPECT_EQ(f.Sound().Generator().HasClockStage(), ppm != 0);
        Play(2 * BufferSamples);
    }
    ClickStart();
}

// A file's run over 5000 samples and a carrier held at half the rate load as
// they always did, with one warning that names the file, the key and the value.
TEST_F(MainFormTest, CutRunsAndASilentCarrierAreSaidOnLoading) {
    TTestForm& f = Open();
    Pump();
    ASSERT_TRUE(f.Warnings.empty());
    // Each file through "Открыть..."; the warnings it adds.
    const auto load = [&](const std::string& name, const std::string& bytes) {
        const std::string file = Make(name, bytes);
        const size_t before = f.Warnings.size();
        f.OpenName = QString::fromStdString(file);
        Control<QAction>(f, "mOpen")->trigger();
        Pump();
        std::vector<std::string> added;
        for (size_t i = before; i < f.Warnings.size(); ++i) added.push_back(f.Warnings[i].toStdString());
        return std::pair{file, added};
    };
    const auto [cut, cutWarnings] = load("cut.gen", "[phase-shift keying]\nSet01=40 6000\nIs01=1\nCarrier=99999\n");
    EXPECT_EQ(cutWarnings,
              std::vector<std::string>{
                  cut +
                  ": Set01: the run 6000 is longer than 5000 samples, the longest a line holds; 5000 is used for "
                  "each longer run\n" +
                  cut +
                  ": Carrier: 24000 Hz is half the sample rate, where the carrier is silence: the output "
                  "holds no signal"});
    // A noise bandwidth above half the rate is the whole band, and said so.
    const auto [wide, wideWarnings] = load("wide.gen", "[phase-shift keying]\nCarrier=1000\nNoiseBandwidth=30000\n");
    EXPECT_EQ(
        wideWarnings,
        std::vector<std::string>{
            wide + ": NoiseBandwidth: 30000 Hz is above 24000 Hz, half the sample rate; the whole band (24000 Hz) "
                   "is used"});
}
