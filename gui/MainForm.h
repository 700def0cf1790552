#pragma once
// The main window: ten pattern lines with their selectors, the generator's
// parameters, Start, the LED meter, the oscilloscope and the "Файл" menu. It
// owns the generator and the wave-output stream; everything runs on the GUI
// thread, so every parameter change falls between two buffer fills.
#include <QColor>
#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>

#include "Generator.h"
#include "RegistrySet.h"
#include "SoundController.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;
class TLedDisplay;
class TScopeView;
class TSpeedButton;
class TSpinEdit;
class TSpectrumWindow;
class TSoundFileWriter;
class QProgressDialog;
class TSignalDialog;
class TChannelDialog;
class TStatusWindow;

namespace Ui {
class TMainForm;
}

// The layout (names, places, captions, tab order) is MainForm.ui; the
// controls are its members, reached by name here and by findChild from outside.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // service: the sound output (PortAudio, or a stand-in in tests).
    // Construction builds the controls and runs FormCreate.
    explicit TMainForm(TWaveOutService& service, QWidget* parent = nullptr);
    // Runs FormDestroy: the settings are stored.
    ~TMainForm() override;

    // The generator with the parameter value the controls hold, the stream.
    TSoundController& Sound() { return *FSound; }
    // The window has been activated once (the scope draws, Start opens the device).
    bool Activated() const { return FActivated; }
    // The controls' states as the 31 keys.
    TSettings ControlsToSettings() const;
    // The keying source and noise of "Сигнал", stored with the settings.
    const TTestSignal& TestSignal() const { return FSignal; }
    // What "О программе" says (plain text, one fact a line).
    QString AboutText() const;

protected:
    // Boxes and dialogs, replaceable in tests.
    virtual bool AskConfirm(const QString& text);
    virtual QString AskOpenFileName();
    virtual QString AskSaveFileName();
    // The file that "Записывать воспроизводимое" writes to (WAV or FLAC).
    virtual QString AskRecordFileName();
    // The length of "Записать в файл..." in seconds as typed ("10", "0.5"); empty: cancelled.
    virtual QString AskRecordSeconds();
    // Progress of "Записать в файл...": shown buffer by buffer; true when the operator cancels.
    virtual bool RecordProgress(int64_t done, int64_t total);
    // Runs "Сигнал"; true when the operator pressed OK.
    virtual bool RunSignalDialog(TSignalDialog& dialog);
    virtual bool RunChannelDialog(TChannelDialog& dialog);
    // An error that ended a handler ("'x' is not a valid integer value.").
    virtual void ShowError(const QString& text);
    // A failure of the sound output.
    virtual void ShowWarning(const QString& text);
    // "О программе"'s box, replaceable in tests.
    virtual void ShowAbout(const QString& text);
    // The menu's "Открыть...".
    QAction* OpenAction() const;

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // --- handlers ---
    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormDestroy();
    void ReadControls();
    void RadioButton1Click();
    void btnStartClick();
    void seCarrierFreqChange();
    void seAmpChange();
    void sbBPFClick();
    void rbSinClick();
    void cbInvertClick();
    void BtnDebugaClick();
    void tbXScopeChange();
    void d1Click();
    void mOpenClick();
    void mSaveAsClick();
    void mSpectrumClick();
    void mRecordFileClick();
    void mRecordPlayedToggled(bool on);
    void mSignalClick();
    void mChannelClick();
    void mStatusClick();
    // The device failed while playing, or could not be opened for a reason
    // the service names: Start comes up and the message shows once.
    void OutputFault(const TOutputFault& fault);
    // "Справка" -> "О программе": the version, the sound system, the vector
    // instruction set chosen at run time and the licence.
    void mAboutClick();
    // The status window's figures, while it is shown.
    void ShowStatus();
    // A keying source and noise from the dialog or a load: kept, and while
    // sound plays, set going at once.
    void UseTestSignal(const TTestSignal& signal);
    // The noise's level measured again after a change of what it is
    // measured against, while sound plays with noise.
    void LevelNoise();
    // Ends a recording of what plays; a failure to finish the file is shown.
    void StopRecordingPlayed();

    // --- settings ---
    // Puts the values into the controls in key order; their handlers run.
    void SettingsToControls(const TSettings& s);
    void LoadFromRegistry();
    void SaveToRegistry();
    void LoadFromFile(const QString& path);
    void SaveToFile(const QString& path);
    // The test-signal keys the load found (report.Signal) put to use, with
    // one warning for what it could not use.
    void LoadTestSignal(const std::string& path, const TLoadReport& report, const TSettings& loaded);

    // The device number of cbDevice's selected entry, or the default output.
    int32_t SelectedDevice() const;
    // The amplitude the generator gets: the box's, or while it shows "авто"
    // the one UpdateAutoAmp found.
    int32_t TargetAmp() const;
    // While the box shows "авто": the amplitude of `--amp auto`
    // (AutoAmplitude, session/StartSetup.h) for the controls and the test
    // signal as they now are; kept as it was when they cannot be made.
    void UpdateAutoAmp();
    // "delta " and the gain with the locale's decimal separator.
    QString GainCaption() const;

    // The end of every buffer fill: the LED meter (past a restart's silent
    // and faded buffers), the scope's samples and caption.
    void BufferFilled(const TFillResult& result, std::span<const int16_t, StreamBufferSamples> samples);

    void BuildControls();
    void ConnectHandlers();
    // Runs a handler, showing what it raised in the error box.
    template <class F>
    void Guarded(F&& handler);
    int ActiveLineIndex() const;  // 0..9, or -1 when no selector is checked
    // Fills the device box: the outputs by the names the desktop shows, the
    // default first and marked; the entry with key `keep` is selected when
    // present, else the default.
    void DeviceList(const std::string& keep = {});
    // The selected name in the box: its middle left out when it does not
    // fit, the whole name as the box's tooltip.
    void ShowDeviceName();
    // The service's list changed: the box follows while nothing plays.
    void DevicesChanged();
    // The stable name (sink name) of the selected entry; empty for none.
    std::string SelectedDeviceKey() const;

    std::unique_ptr<Ui::TMainForm> FUi;
    // The controls the code uses, from the layout.
    std::array<QLineEdit*, 10> Edit{};            // Edit1 .. Edit10
    std::array<QRadioButton*, 10> RadioButton{};  // RadioButton1 .. RadioButton10
    TLedDisplay* LedSignal = nullptr;
    QLabel *Labelpol = nullptr, *Labelperpol = nullptr, *Labelkas = nullptr;
    TSpinEdit *seCarrierFreq = nullptr, *seAmp = nullptr, *sePol = nullptr, *sePerPol = nullptr, *seKas = nullptr;
    QComboBox* cbDevice = nullptr;
    QCheckBox *cbPhase = nullptr, *cbInvert = nullptr;
    TSpeedButton *sbBPF = nullptr, *BtnDebuga = nullptr, *btnStart = nullptr;
    TScopeView* PaintBox = nullptr;
    QFrame* PanelDebug = nullptr;
    QSlider* tbXScope = nullptr;
    QRadioButton *rbSin = nullptr, *rbCos = nullptr;
    QAction *mOpen = nullptr, *mSaveAs = nullptr, *d1 = nullptr, *mRecordPlayed = nullptr, *mSpectrum = nullptr,
            *mRecordFile = nullptr, *mSignal = nullptr, *mStart = nullptr, *mChannel = nullptr, *mStatus = nullptr;
    // Made when "Вид" -> "Состояние" is first chosen; updated every buffer while shown.
    TStatusWindow* FStatus = nullptr;
    int32_t FLastPeak = -1;
    // The output the operator chose in the box (a sink name), stored at the
    // end; the stored one at the start until another is chosen.
    std::string FOutputKey;
    bool FOutputChosen = false;
    // The list changed while sound played: the box follows at the stop.
    bool FDevicesStale = false;
    std::unique_ptr<QProgressDialog> FRecordProgress;
    // Made when "Вид" -> "Спектр" is first chosen; fed every buffer while shown.
    TSpectrumWindow* FSpectrum = nullptr;
    // Open while "Записывать воспроизводимое" is checked: every buffer that goes to the device.
    std::unique_ptr<TSoundFileWriter> FPlayRecorder;

    // The keying source and noise; the default plays the active pattern line without noise.
    TTestSignal FSignal;

    TWaveOutService& FService;
    std::unique_ptr<TSoundController> FSound;
    bool FActivated = false;
    bool FShown = false;
    bool FDestroyed = false;
    bool FClosing = false;     // the close query is waiting for the device
    bool FClipping = false;    // the last buffer filled had clipped samples
    int32_t FAutoAmp = 30000;  // the amplitude "авто" chose last
    // The sample (since Start) of the last clipping line on stderr; -1: none yet.
    int64_t FClipSaidAt = -1;
    static constexpr int64_t ClipLineSamples = 5 * 48000;  // 5 s of sound
    char FDecimalSeparator = '.';
};

// The application's title, the error boxes' caption.
inline const char* const AppTitle = "Ведрон";
