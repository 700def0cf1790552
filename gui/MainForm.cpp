#include "MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QInputDialog>
#include <QProgressDialog>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QAbstractItemView>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BerCurve.h"
#include "Clipping.h"
#include "IniFile.h"
#include "SoundFile.h"
#include "Render.h"
#include "RenderAhead.h"
#include "ChannelDialog.h"
#include "ReceiverWindow.h"
#include "SignalDialog.h"
#include "StartSetup.h"
#include "ClickEvents.h"
#include "Colors.h"
#include "LedDisplay.h"
#include "Scope.h"
#include "SpeedButton.h"
#include "SpectrumView.h"
#include "SpinEdit.h"
#include "StatusWindow.h"
#include "StrictDot.h"
#include "WindowSettings.h"
#include "ui_MainForm.h"

namespace {
// The window records WAV or FLAC, the two its file dialog offers: FLAC when
// the name ends in .flac (any case), else WAV.
TSoundFormat RecordFormatFor(const std::string& name) {
    TSoundFormat format = TSoundFormat::Wav;
    return SoundFormatFromName(name, format) && format == TSoundFormat::Flac ? format : TSoundFormat::Wav;
}
}  // namespace

namespace {

// The licence as "О программе" states it. The sources declare no licence of
// the program's own; the libraries it is linked with, under theirs, are named.
const char* const LicenceText =
    "Лицензия программы в её исходных текстах не указана.\n"
    "Библиотеки: Qt 6 (LGPL-3), libsndfile (LGPL-2.1+), libpulse (LGPL-2.1+), PortAudio (MIT), "
    "Qt Charts (GPL-3), FFTW 3 (GPL-2+), Highway (Apache-2.0), CLI11 (BSD-3-Clause).";

constexpr int ClientWidth = 798;   // pixels at 96 dpi
constexpr int ClientHeight = 474;  // pixels, below the menu bar
const char* const FileFilter = "Файл параметров генератора (*.gen)";

QFont PixelFont(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// The answer to a file written with samples held at the 16-bit bounds: how
// many, and the amplitude at which none of that same recording's samples
// clips (AmplitudeThatHolds, from how far past the bounds they went).
QString ClippingWarning(const TClipCount& clips, int32_t amp, double sigma) {
    const bool noise = sigma > 0;
    QString text = QString::fromUtf8(
                       "Отсчёты упираются в границы 16 бит (±32767): звук искажён%1. "
                       "Ограничено отсчётов: %2 из %3.")
                       .arg(noise ? QString::fromUtf8(", и шум не тот, что задан") : QString())
                       .arg(clips.Clipped)
                       .arg(clips.Samples);
    const int32_t fit = AmplitudeThatHolds(amp, clips.ClippedPeak);
    if (fit < amp)
        text += QString::fromUtf8(
                    " Без ограничения: амплитуда не больше %1 (с ней ни один отсчёт этой записи не ограничен).")
                    .arg(fit);
    return text;
}

void SetLineColour(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, colour);
    edit->setPalette(p);
}

}  // namespace

TMainForm::TMainForm(TWaveOutService& service, QWidget* parent)
    : QMainWindow(parent),
      FUi(std::make_unique<Ui::TMainForm>()),
      FService(service),
      FSound(std::make_unique<TSoundController>(
          service, [this](const std::string& text) { ShowWarning(QString::fromUtf8(text.c_str())); })) {
    FSound->SetFillHandler([this](const TFillResult& result, std::span<const int16_t, StreamBufferSamples> samples) {
        BufferFilled(result, samples);
    });
    FSound->Stream().SetFaultHandler([this](const TOutputFault& fault) { OutputFault(fault); });
    FSound->Stream().SetUnderrunHandler([this](const TUnderrun& u) {
        // Also on stderr, in the command line's words, for whoever started the
        // window from a terminal (and for the long playback measurements).
        std::fprintf(stderr, "vedron: underrun at %.1f s: %.2f s of silence\n", u.At, u.Length);
        ShowStatus();
    });
    FSound->SetClosedHandler([this] {
        if (FDevicesStale) DevicesChanged();
        ShowStatus();
    });
    FService.SetDevicesChangedHandler([this] { DevicesChanged(); });
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

// ---------------------------------------------------------------- layout

void TMainForm::BuildControls() {
    FUi->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(PixelFont(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, clBtnFace);
    pal.setColor(QPalette::Button, clBtnFace);
    setPalette(pal);
    FUi->client->setFixedSize(ClientWidth, ClientHeight);
    for (QFrame* panel : {FUi->GeneratorPanel, FUi->Panel1, FUi->Panel2, FUi->Ledanel, FUi->PanelDebug})
        panel->setAutoFillBackground(true);

    const QFont small = PixelFont(9);
    Edit = {FUi->Edit1, FUi->Edit2, FUi->Edit3, FUi->Edit4, FUi->Edit5,
            FUi->Edit6, FUi->Edit7, FUi->Edit8, FUi->Edit9, FUi->Edit10};
    for (size_t k = 0; k < Edit.size(); ++k) {
        Edit[k]->setFont(small);
        SetLineColour(Edit[k], k == 0 ? clInfoBk : clMoneyGreen);
    }
    RadioButton = {FUi->RadioButton1, FUi->RadioButton2, FUi->RadioButton3, FUi->RadioButton4, FUi->RadioButton5,
                   FUi->RadioButton6, FUi->RadioButton7, FUi->RadioButton8, FUi->RadioButton9, FUi->RadioButton10};

    QPalette ledPal = FUi->Ledanel->palette();
    ledPal.setColor(QPalette::Window, cl3DDkShadow);
    FUi->Ledanel->setPalette(ledPal);
    LedSignal = FUi->LedSignal;
    const QRect ledPlace = LedSignal->geometry();
    TLedDisplay::ConfigureLedSignal(*LedSignal);
    LedSignal->setGeometry(ledPlace);

    // Labels are as wide as their text in the window's font and 13 pixels high.
    for (QLabel* label : {FUi->Label1, FUi->lblF1, FUi->Label2, FUi->Label3, FUi->Labelpol, FUi->Labelperpol,
                          FUi->Labelkas, FUi->Label4}) {
        label->adjustSize();
        label->setFixedHeight(13);
    }
    Labelpol = FUi->Labelpol;
    Labelperpol = FUi->Labelperpol;
    Labelkas = FUi->Labelkas;

    const auto spin = [](TSpinEdit* s, TRange range, int32_t value) {
        s->SetMinValue(range.Min);
        s->SetMaxValue(range.Max);
        s->SetValue(value);
        return s;
    };
    seCarrierFreq = spin(FUi->seCarrierFreq, TGenParams::CarrierRange, 1);
    seAmp = spin(FUi->seAmp, TGenParams::TargetAmpRange, 100);
    // Below 1 the box offers "авто", as the command line's --amp auto.
    seAmp->SetSpecialText(QString::fromUtf8("авто"));
    seAmp->setToolTip(
        QString::fromUtf8("Пик чистого сигнала, 1–32767; «авто» (стрелка вниз от 1): наибольший, при котором сигнал "
                          "с каналом и шумом ограничивается реже одного отсчёта на миллион"));
    sePol = spin(FUi->sePol, TGenParams::BandwidthRange, 1200);
    sePerPol = spin(FUi->sePerPol, TGenParams::TransitionRange, 164);
    seKas = spin(FUi->seKas, TGenParams::TapsRange, 10);

    cbDevice = FUi->cbDevice;
    // The list shows long names whole as far as the screen allows, else
    // with their middle left out.
    cbDevice->view()->setTextElideMode(Qt::ElideMiddle);
    cbDevice->view()->setMinimumWidth(360);
    cbPhase = FUi->cbPhase;
    sbBPF = FUi->sbBPF;
    sbBPF->SetGlyphs(TSpeedButton::BandPassGlyphs());
    BtnDebuga = FUi->BtnDebuga;
    BtnDebuga->SetDown(true);
    btnStart = FUi->btnStart;
    PaintBox = FUi->PaintBox;
    PanelDebug = FUi->PanelDebug;
    tbXScope = FUi->tbXScope;
    tbXScope->setRange(ScopeZoomRange.Min, ScopeZoomRange.Max);
    rbSin = FUi->rbSin;
    rbCos = FUi->rbCos;
    cbInvert = FUi->cbInvert;
    mOpen = FUi->mOpen;
    mSaveAs = FUi->mSaveAs;
    d1 = FUi->d1;
    mRecordPlayed = FUi->mRecordPlayed;
    mSpectrum = FUi->mSpectrum;
    mRecordFile = FUi->mRecordFile;
    mSignal = FUi->mSignal;
    mStart = FUi->mStart;
    mChannel = FUi->mChannel;
    mStatus = FUi->mStatus;

    setFixedSize(sizeHint());
}

QAction* TMainForm::OpenAction() const { return mOpen; }

void TMainForm::ConnectHandlers() {
    for (QRadioButton* rb : RadioButton)
        ConnectRadioClick(rb, this, [this] { Guarded([this] { RadioButton1Click(); }); });
    ConnectCheckClick(cbPhase, this, [this] { Guarded([this] { RadioButton1Click(); }); });
    for (TSpinEdit* se : {seCarrierFreq, sePol, sePerPol, seKas})
        connect(se, &TSpinEdit::changed, this, [this] { Guarded([this] { seCarrierFreqChange(); }); });
    connect(seAmp, &TSpinEdit::changed, this, [this] { Guarded([this] { seAmpChange(); }); });
    connect(sbBPF, &TSpeedButton::clicked, this, [this] { Guarded([this] { sbBPFClick(); }); });
    connect(BtnDebuga, &TSpeedButton::clicked, this, [this] { Guarded([this] { BtnDebugaClick(); }); });
    connect(btnStart, &TSpeedButton::clicked, this, [this] { Guarded([this] { btnStartClick(); }); });
    // "Старт" in the menu (F5) presses the button; both show the same state,
    // also when a refused start puts the button back.
    connect(btnStart, &TSpeedButton::toggled, mStart, &QAction::setChecked);
    connect(mStart, &QAction::triggered, this, [this] {
        btnStart->click();
        mStart->setChecked(btnStart->Down());
    });
    connect(tbXScope, &QSlider::valueChanged, this, [this] { Guarded([this] { tbXScopeChange(); }); });
    ConnectRadioClick(rbSin, this, [this] { Guarded([this] { rbSinClick(); }); });
    ConnectRadioClick(rbCos, this, [this] { Guarded([this] { rbSinClick(); }); });
    ConnectCheckClick(cbInvert, this, [this] { Guarded([this] { cbInvertClick(); }); });
    connect(PaintBox, &TScopeView::clicked, this, [this] { tbXScope->setFocus(); });
    connect(mOpen, &QAction::triggered, this, [this] { Guarded([this] { mOpenClick(); }); });
    connect(mSaveAs, &QAction::triggered, this, [this] { Guarded([this] { mSaveAsClick(); }); });
    connect(d1, &QAction::triggered, this, [this] { Guarded([this] { d1Click(); }); });
    connect(mRecordFile, &QAction::triggered, this, [this] { Guarded([this] { mRecordFileClick(); }); });
    connect(mSpectrum, &QAction::triggered, this, [this] { Guarded([this] { mSpectrumClick(); }); });
    connect(mSignal, &QAction::triggered, this, [this] { Guarded([this] { mSignalClick(); }); });
    connect(mChannel, &QAction::triggered, this, [this] { Guarded([this] { mChannelClick(); }); });
    connect(FUi->mBerCurve, &QAction::triggered, this,
            [this] { Guarded([this] { StartBerCurve(this, ControlsToSettings(), FSignal); }); });
    connect(mStatus, &QAction::triggered, this, [this] { Guarded([this] { mStatusClick(); }); });
    // The close button's road: the sound stops, the settings are stored.
    connect(FUi->mExit, &QAction::triggered, this, [this] { close(); });
    connect(FUi->mAbout, &QAction::triggered, this, [this] { Guarded([this] { mAboutClick(); }); });
    connect(FUi->mReceiver, &QAction::triggered, this,
            [this] { Guarded([this] { OpenReceiverWindow(this, ControlsToSettings().Carrier, FSignal); }); });
    // Only the operator's choice is stored, not the box following the list.
    connect(cbDevice, &QComboBox::activated, this, [this] {
        ShowDeviceName();
        FOutputKey = SelectedDeviceKey();
        FOutputChosen = !FOutputKey.empty();
    });
    connect(mRecordPlayed, &QAction::toggled, this,
            [this](bool on) { Guarded([this, on] { mRecordPlayedToggled(on); }); });
}

template <class F>
void TMainForm::Guarded(F&& handler) {
    // An error ends the handler that raised it and is shown in the error box,
    // with a full stop added; the caller (a load, a click) goes on.
    try {
        handler();
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        if (!text.endsWith('.')) text += '.';
        ShowError(text);
    }
}

// ---------------------------------------------------------------- life

void TMainForm::FormCreate() {
    const QString point = QLocale().decimalPoint();
    FDecimalSeparator = point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
    // The output chosen at an earlier run, if it is still there.
    FOutputKey = LoadOutputSettings().Output;
    DeviceList(FOutputKey);
    if (!FOutputKey.empty() && SelectedDeviceKey() != FOutputKey) {
        const QString warning = QStringLiteral("Выход звука «%1» не найден; звук пойдёт на выход по умолчанию.")
                                    .arg(QString::fromStdString(FOutputKey));
        QMetaObject::invokeMethod(
            this, [this, warning] { ShowWarning(warning); }, Qt::QueuedConnection);
    }
    LoadFromRegistry();
    if (LoadAmpAuto()) seAmp->SetText(seAmp->SpecialText());
    FActivated = false;
    PaintBox->SetDrawing(false);
    PaintBox->SetTraceColor(clAqua);
}

namespace {
constexpr int KeyRole = Qt::UserRole + 1;
}  // namespace

void TMainForm::DeviceList(const std::string& keep) {
    const QSignalBlocker quiet(cbDevice);
    cbDevice->clear();
    int select = -1;
    for (const TWaveDevice& d : ListWaveDevices(FService, MakeStreamFormat())) {
        QString text = QString::fromStdString(d.Name);
        if (d.Default && !d.Key.empty()) text += QStringLiteral(" (по умолчанию)");
        cbDevice->addItem(text, d.Number);
        cbDevice->setItemData(cbDevice->count() - 1, QString::fromStdString(d.Key), KeyRole);
        if (!keep.empty() && d.Key == keep) select = cbDevice->count() - 1;
    }
    cbDevice->setCurrentIndex(select >= 0 ? select : cbDevice->count() > 0 ? 0 : -1);
    ShowDeviceName();
}

void TMainForm::ShowDeviceName() {
    const int index = cbDevice->currentIndex();
    const QString full = index < 0 ? QString() : cbDevice->itemText(index);
    cbDevice->setToolTip(full);
    QLineEdit* edit = cbDevice->lineEdit();
    if (edit == nullptr) return;
    // The field's room beside the arrow, less the line edit's own margins
    // (2 pixels a side).
    QStyleOptionComboBox option;
    option.initFrom(cbDevice);
    option.editable = true;
    const int room = cbDevice->style()
                         ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, cbDevice)
                         .width() -
                     4;
    const QSignalBlocker quiet(edit);
    edit->setText(edit->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
    edit->setCursorPosition(0);
}

std::string TMainForm::SelectedDeviceKey() const {
    const int index = cbDevice->currentIndex();
    return index < 0 ? std::string() : cbDevice->itemData(index, KeyRole).toString().toStdString();
}

void TMainForm::DevicesChanged() {
    if (FSound->Playing()) {
        FDevicesStale = true;
        return;
    }
    FDevicesStale = false;
    // The operator's choice where it is back; else what was selected.
    DeviceList(FOutputChosen || SelectedDeviceKey().empty() ? FOutputKey : SelectedDeviceKey());
}

void TMainForm::OutputFault(const TOutputFault& fault) {
    const bool wasPlaying = FSound->Stream().WaveOut() != nullptr;
    if (btnStart->Down()) {
        btnStart->SetDown(false);
        cbDevice->setEnabled(true);
        LedSignal->SetPosition(0);
        // The device closes itself; the generator goes back to its start state.
        if (wasPlaying) FSound->Stop(false);
    }
    QString text;
    switch (fault.Kind) {
        case TOutputProblem::NoDevice:
            text = QStringLiteral("Не найдено устройство вывода звука. Запущен ли звуковой сервер?");
            break;
        case TOutputProblem::NoOutput:
            text = QStringLiteral("У звукового сервера нет ни одного выхода звука.");
            break;
        case TOutputProblem::NoAnswer:
            text = QStringLiteral("Звуковой сервер не отвечает.");
            break;
        case TOutputProblem::DeviceGone:
            text = QStringLiteral("Выход звука пропал (устройство отключено или удалено).");
            break;
        case TOutputProblem::ServerGone:
            text = QStringLiteral("Звуковой сервер перестал работать; воспроизведение остановлено.");
            break;
        case TOutputProblem::StreamError:
            text = QStringLiteral("Звуковой сервер прервал воспроизведение.");
            break;
        case TOutputProblem::OpenFailed:
        case TOutputProblem::None:
            text = QStringLiteral("Не удалось открыть устройство вывода звука.");
            if (!fault.Detail.empty()) text += QStringLiteral("\n") + QString::fromStdString(fault.Detail);
            break;
    }
    ShowStatus();
    ShowWarning(text);
}

void TMainForm::mStatusClick() {
    if (FStatus == nullptr) FStatus = new TStatusWindow(this);
    ShowStatus();
    FStatus->show();
    FStatus->raise();
}

void TMainForm::ShowStatus() {
    if (FStatus == nullptr || !FStatus->isVisible()) return;
    const TWaveStream& stream = FSound->Stream();
    TStatusFigures f;
    if (stream.WaveOut() != nullptr) {
        const QString backend = QString::fromStdString(FService.Backend());
        const QString name = cbDevice->currentIndex() >= 0 ? cbDevice->itemText(cbDevice->currentIndex()) : QString();
        f.Output = backend.isEmpty() ? name : name.isEmpty() ? backend : name + QStringLiteral(" (") + backend + ')';
        f.Latency = FService.Latency(stream.WaveOut());
    }
    f.Elapsed = static_cast<double>(stream.SamplesPlayed()) / 48000.0;
    f.Underruns = stream.Underruns();
    f.UnderrunSeconds = stream.UnderrunSeconds();
    f.Peak = FLastPeak;
    f.Clipped = static_cast<uint64_t>(std::max<int64_t>(FSound->Clips().Clipped, 0));
    FStatus->Show(f);
}

QString TMainForm::AboutText() const {
    const QString backend = QString::fromStdString(FService.Backend());
    return QString::fromUtf8(
               "Ведрон %1\n"
               "Генератор двоичной фазовой манипуляции на звуковых частотах: 48 кГц, 16 бит, моно.\n\n"
               "Звуковая система: %2\n"
               "Векторные команды: %3 (выбраны при запуске по процессору)\n\n"
               "%4")
        .arg(QString::fromUtf8(VEDRON_VERSION),
             backend.isEmpty() ? QString::fromUtf8("нет (звук не выводится)") : backend,
             // Highway calls AVX-512 "AVX3"; the box says both.
             QString::fromStdString(SimdTargetName()) +
                 (SimdTargetName() == "AVX3" ? QStringLiteral(" (AVX-512)") : QString()),
             QString::fromUtf8(LicenceText));
}

void TMainForm::mAboutClick() { ShowAbout(AboutText()); }

void TMainForm::ShowAbout(const QString& text) { QMessageBox::about(this, QString::fromUtf8("О программе"), text); }

void TMainForm::FormShow() {
    PaintBox->CreateBitmap();
    ReadControls();
}

void TMainForm::FormActivate() {
    FActivated = true;
    PaintBox->SetDrawing(true);
}

bool TMainForm::FormCloseQuery() {
    FSound->Close();
    return true;
}

void TMainForm::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    try {
        SaveToRegistry();
        SaveAmpAuto(seAmp->IsSpecial());
        // Written only once the operator has chosen an output.
        if (FOutputChosen) SaveOutputSettings({FOutputKey, std::string()});
    } catch (const std::exception& e) {
        // The window still closes; the operator learns why the settings were not kept.
        std::fprintf(stderr, "vedron: %s\n", e.what());
    }
    FSound.reset();
    if (FPlayRecorder != nullptr) {
        // The last buffers have been played; the recording keeps them.
        if (const TResult r = FPlayRecorder->Close(); !r.Ok()) std::fprintf(stderr, "vedron: %s\n", r.Message.c_str());
        FPlayRecorder.reset();
    }
    PaintBox->ReleaseBitmap();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
    // Activation follows the first showing even where the window manager
    // does not hand the focus over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!FActivated) FormActivate();
        },
        Qt::QueuedConnection);
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (FClosing) {  // a second request while the first waits for the device
        event->ignore();
        return;
    }
    FClosing = true;
    const bool canClose = FormCloseQuery();
    FClosing = false;
    if (canClose)
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------- snapshot

int32_t TMainForm::TargetAmp() const { return seAmp->IsSpecial() ? FAutoAmp : seAmp->Value(); }

void TMainForm::UpdateAutoAmp() {
    if (!seAmp->IsSpecial()) return;
    TSettings s = ControlsToSettings();
    // The noise's share of the peak is measured at a level the 16 bits hold
    // well (the defaults' amplitude); it does not depend on the level.
    s.Amp = RegistryDefaults().Amp;
    try {
        FAutoAmp = AutoAmplitude(s, FSignal);
    } catch (const std::exception&) {
        // An active line that does not compile, or a signal that cannot be
        // made: the amplitude stays until they can.
    }
}

void TMainForm::ReadControls() {
    UpdateAutoAmp();
    // The one route from settings to generator, as `vedron render` takes it.
    const TGenParams p = ParamsFromSettings(ControlsToSettings());
    FSound->SetParameters(p);
    PaintBox->SetZoom(tbXScope->value());
    const bool keying = cbPhase->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{sbBPF, sePol, sePerPol, seKas, Labelpol, Labelperpol, Labelkas})
        w->setEnabled(keying);
    PaintBox->SetTraceColor(p.BandPass && keying ? clAqua : clLime);
}

int TMainForm::ActiveLineIndex() const {
    int active = -1;
    for (int k = 0; k < 10; ++k)
        if (RadioButton[static_cast<size_t>(k)]->isChecked()) active = k;
    return active;
}

void TMainForm::RadioButton1Click() {
    const int active = ActiveLineIndex();
    const std::string line = active < 0 ? std::string() : Edit[static_cast<size_t>(active)]->text().toStdString();
    const QColor colour = FSound->RestartPattern(line) ? clInfoBk : clBtnFace;
    for (int k = 0; k < 10; ++k)
        SetLineColour(Edit[static_cast<size_t>(k)],
                      RadioButton[static_cast<size_t>(k)]->isChecked() ? colour : clMoneyGreen);
    ReadControls();
    LevelNoise();
}

// ---------------------------------------------------------------- start and parameters

void TMainForm::btnStartClick() {
    const bool down = btnStart->Down();
    // The active line is checked before the press is acted on: a line that
    // does not compile shows its error, puts the button back and leaves the
    // stream as it was.
    {
        const int active = ActiveLineIndex();
        try {
            TGenerator::CheckPatternLine(active < 0 ? std::string()
                                                    : Edit[static_cast<size_t>(active)]->text().toStdString());
        } catch (...) {
            btnStart->SetDown(!down);
            throw;
        }
    }
    LedSignal->SetPosition(0);
    cbDevice->setEnabled(!down);
    if (!down) {
        // Before the window is activated no device was opened.
        FSound->Stop(FActivated);
        RadioButton1Click();
        return;
    }
    RadioButton1Click();
    FClipping = false;
    FClipSaidAt = -1;
    LedSignal->ClearClip();
    // A sound server started since the window was made is used from here on.
    if (FActivated && FService.LookAgain()) DevicesChanged();
    FSound->Start(ControlsToSettings(), FSignal, SelectedDevice(), FActivated);
    if (FActivated && FSound->LastOpenResult() != MMSYSERR_NOERROR) {
        // No sound: the button pops up and the device can be chosen again.
        btnStart->SetDown(false);
        cbDevice->setEnabled(true);
    }
}

void TMainForm::seCarrierFreqChange() {
    LedSignal->SetPosition(0);
    ReadControls();
    FSound->ChangeFilter(FSound->Parameters(), btnStart->Down());
    LevelNoise();
}

void TMainForm::seAmpChange() {
    UpdateAutoAmp();
    TGenParams p = FSound->Parameters();
    p.TargetAmp = TargetAmp();
    FSound->SetParameters(p);
    LevelNoise();
}

void TMainForm::sbBPFClick() {
    LedSignal->SetPosition(0);
    FSound->ChangeBandPass(sbBPF->Down());
    if (seAmp->IsSpecial()) {
        UpdateAutoAmp();
        TGenParams p = FSound->Parameters();
        p.TargetAmp = FAutoAmp;
        FSound->SetParameters(p);
    }
    PaintBox->SetTraceColor(sbBPF->Down() && cbPhase->isChecked() ? clAqua : clLime);
    LevelNoise();
}

void TMainForm::rbSinClick() {
    UpdateAutoAmp();
    TGenParams p = FSound->Parameters();
    p.SinBranch = rbSin->isChecked();
    p.TargetAmp = TargetAmp();
    FSound->SetParameters(p);
    LevelNoise();
}

void TMainForm::cbInvertClick() {
    TGenParams p = FSound->Parameters();
    p.Invert = cbInvert->isChecked();
    FSound->SetParameters(p);
}

int32_t TMainForm::SelectedDevice() const {
    const int index = cbDevice->currentIndex();
    return index < 0 ? WAVE_MAPPER : cbDevice->itemData(index).toInt();
}

// ---------------------------------------------------------------- debug panel and scope

void TMainForm::BtnDebugaClick() {
    PaintBox->FPanX = 0;
    PanelDebug->setVisible(BtnDebuga->Down());
    PaintBox->setVisible(BtnDebuga->Down());
    PaintBox->SetDrawing(BtnDebuga->Down());
}

void TMainForm::tbXScopeChange() { PaintBox->SetZoom(tbXScope->value()); }

QString TMainForm::GainCaption() const {
    return QStringLiteral("delta ") + QString::fromStdString(TGenerator::FormatGain(FSound->Gain(), FDecimalSeparator));
}

void TMainForm::BufferFilled(const TFillResult& result, std::span<const int16_t, StreamBufferSamples> samples) {
    PaintBox->SetSamples(samples);
    if (FStatus != nullptr && FStatus->isVisible()) {
        int32_t peak = 0;
        for (const int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
        FLastPeak = peak;
        ShowStatus();
    }
    if (result.Settled) LedSignal->SetPosition(result.Peak);
    PaintBox->SetCaption(GainCaption());
    // Clipping while playing is shown where the operator looks, never in a
    // box (one that pops up by itself would stop the window): the meter's
    // clip light, the count in "Состояние", and a line on stderr when a run
    // of clipped buffers begins.
    if (result.Clipped > 0) {
        LedSignal->ShowClip();
        const TClipCount& clips = FSound->Clips();
        const int64_t at = clips.Samples - StreamBufferSamples;  // the buffer's first sample since Start
        // Noise that clips now and then would give a line every few buffers:
        // at most one in ClipLineSamples (the count since Start says the rest).
        if (!FClipping && (FClipSaidAt < 0 || at - FClipSaidAt >= ClipLineSamples)) {
            FClipSaidAt = at;
            std::fprintf(stderr,
                         "vedron: clipping at %.2f s: %d of %d samples in that buffer, %lld since Start; at "
                         "amplitude %d none of them would clip\n",
                         static_cast<double>(at) / 48000.0, result.Clipped, StreamBufferSamples,
                         static_cast<long long>(clips.Clipped),
                         AmplitudeThatHolds(FSound->Parameters().TargetAmp, clips.ClippedPeak));
        }
    }
    FClipping = result.Clipped > 0;
    const auto count = static_cast<int32_t>(samples.size());
    if (FSpectrum != nullptr && FSpectrum->isVisible()) {
        FSpectrum->SetCarrier(FSound->Parameters().Carrier);
        FSpectrum->BufferFilled(samples.data(), count);
    }
    if (FPlayRecorder != nullptr && FPlayRecorder->IsOpen()) {
        if (const TResult r = FPlayRecorder->Write(samples.data(), count); !r.Ok()) {
            FPlayRecorder.reset();
            const QSignalBlocker quiet(mRecordPlayed);
            mRecordPlayed->setChecked(false);
            ShowWarning(QString::fromStdString(r.Message));
        }
    }
}

void TMainForm::mSpectrumClick() {
    if (FSpectrum == nullptr) FSpectrum = new TSpectrumWindow(this);
    FSpectrum->SetCarrier(FSound->Parameters().Carrier);
    FSpectrum->show();
    FSpectrum->raise();
    FSpectrum->activateWindow();
}

void TMainForm::mRecordFileClick() {
    const QString seconds = AskRecordSeconds();
    if (seconds.isEmpty()) return;
    int64_t buffers = 0;
    if (!SecondsToBuffers(seconds.toStdString(), buffers) || buffers > MaxWavBuffers) {
        ShowWarning(QString::fromUtf8("Длительность: число секунд больше 0 (например, 10 или 0.5)"));
        return;
    }
    const QString path = AskRecordFileName();
    if (path.isEmpty()) return;
    // The samples of `vedron render` with the settings the controls hold:
    // a generator of its own, prepared by the same route, so the sound that
    // plays goes on undisturbed.
    TGenerator generator;
    PrepareGeneratorForStart(ControlsToSettings(), generator, FSignal);
    TRenderRequest request;
    request.Buffers = buffers;
    request.Output = QFile::encodeName(path).toStdString();
    request.Format = RecordFormatFor(request.Output);
    request.Threads = TRenderAhead::DefaultThreads();
    request.Progress = [this](int64_t done, int64_t total) { return RecordProgress(done, total); };
    TClipCount clips;
    const TResult r = RenderSound(generator, request, {}, {}, &clips);
    RecordProgress(buffers, buffers);
    // A cancel says nothing.
    if (!r.Message.empty()) ShowWarning(QString::fromStdString(r.Message));
    if (r.Ok() && clips.Clipped > 0)
        ShowWarning(ClippingWarning(clips, generator.Parameters().TargetAmp, generator.NoiseSigma()));
}

QString TMainForm::AskRecordSeconds() {
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromUtf8("Записать в файл"),
                                               QString::fromUtf8("Длительность, с:"), QLineEdit::Normal,
                                               QStringLiteral("10"), &ok);
    return ok ? text.trimmed() : QString();
}

bool TMainForm::RecordProgress(int64_t done, int64_t total) {
    if (done >= total) {
        FRecordProgress.reset();
        return false;
    }
    if (FRecordProgress == nullptr) {
        FRecordProgress = std::make_unique<QProgressDialog>(QString::fromUtf8("Запись в файл..."),
                                                            QString::fromUtf8("Отмена"), 0, 1000, this);
        FRecordProgress->setWindowModality(Qt::WindowModal);
        FRecordProgress->setMinimumDuration(300);  // ms: short recordings show no box
    }
    FRecordProgress->setValue(static_cast<int>(done * 1000 / total));
    QCoreApplication::processEvents();
    if (!FRecordProgress->wasCanceled()) return false;
    FRecordProgress.reset();
    return true;
}

void TMainForm::mRecordPlayedToggled(bool on) {
    if (!on) {
        StopRecordingPlayed();
        return;
    }
    const QString path = AskRecordFileName();
    TResult r{ExitInterrupted, {}};  // no name: cancelled, nothing to say
    if (!path.isEmpty()) {
        const std::string name = QFile::encodeName(path).toStdString();
        FPlayRecorder = std::make_unique<TSoundFileWriter>();
        r = FPlayRecorder->Open(name, RecordFormatFor(name));
    }
    if (!r.Ok()) {
        FPlayRecorder.reset();
        const QSignalBlocker quiet(mRecordPlayed);
        mRecordPlayed->setChecked(false);
        if (!r.Message.empty()) ShowWarning(QString::fromStdString(r.Message));
    }
}

void TMainForm::StopRecordingPlayed() {
    if (FPlayRecorder == nullptr) return;
    const TResult r = FPlayRecorder->Close();
    FPlayRecorder.reset();
    if (!r.Ok()) ShowWarning(QString::fromStdString(r.Message));
}

// ---------------------------------------------------------------- test signal

void TMainForm::mSignalClick() {
    TSignalDialog dialog(FSignal, this);
    const int active = ActiveLineIndex();
    if (active >= 0)
        dialog.SetPatternLineWriter([this, active](const QString& line) {
            // As if typed into the line, then the line chosen again: it plays at once.
            Edit[static_cast<size_t>(active)]->setText(line);
            RadioButton1Click();
        });
    if (RunSignalDialog(dialog)) UseTestSignal(dialog.Signal());
}

bool TMainForm::RunSignalDialog(TSignalDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

void TMainForm::mChannelClick() {
    TChannelDialog dialog(FSignal.Channel, this);
    if (!RunChannelDialog(dialog)) return;
    // The channel is part of the test signal: a change while sound plays
    // restarts it as a change of the signal does.
    TTestSignal signal = FSignal;
    signal.Channel = dialog.Params();
    UseTestSignal(signal);
}

bool TMainForm::RunChannelDialog(TChannelDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

void TMainForm::UseTestSignal(const TTestSignal& signal) {
    if (signal == FSignal) return;
    CheckTestSignal(signal);  // one that cannot be made changes nothing
    FSignal = signal;
    if (seAmp->IsSpecial()) {
        UpdateAutoAmp();
        TGenParams p = FSound->Parameters();
        p.TargetAmp = FAutoAmp;
        FSound->SetParameters(p);
    }
    if (!btnStart->Down()) return;
    try {
        FSound->ChangeTestSignal(ControlsToSettings(), signal);
    } catch (const EConvertError&) {
        // The active line does not compile (its error has been shown): the
        // new signal starts with the next Start.
    }
}

void TMainForm::LevelNoise() {
    // Only while sound plays: a press of Start measures the level itself.
    if (FSignal.Noise == TNoiseMode::Off || !btnStart->Down() || !FSound->Playing()) return;
    try {
        FSound->LevelNoise(ControlsToSettings(), FSignal);
    } catch (const std::exception&) {
        // An active line that does not compile yet: the level stays as it was.
    }
}

// ---------------------------------------------------------------- menu

void TMainForm::d1Click() {
    if (!AskConfirm(QString::fromUtf8("Очистить все строки"))) return;
    for (QLineEdit* e : Edit) e->clear();
}

void TMainForm::mOpenClick() {
    const QString path = AskOpenFileName();
    if (!path.isEmpty()) LoadFromFile(path);
}

void TMainForm::mSaveAsClick() {
    QString path = AskSaveFileName();
    if (path.isEmpty()) return;
    // A name typed without an extension gets ".gen".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".gen");
    SaveToFile(path);
}

bool TMainForm::AskConfirm(const QString& text) {
    return QMessageBox::question(this, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString TMainForm::AskOpenFileName() {
    QFileDialog dialog(this);
    dialog.setNameFilter(QString::fromUtf8(FileFilter));
    dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString TMainForm::AskRecordFileName() {
    QFileDialog dialog(this);
    dialog.setNameFilter(QString::fromUtf8("Звук (*.wav *.flac)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString TMainForm::AskSaveFileName() {
    QFileDialog dialog(this);
    dialog.setNameFilter(QString::fromUtf8(FileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("gen"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void TMainForm::ShowError(const QString& text) { QMessageBox::critical(this, QString::fromUtf8(AppTitle), text); }

void TMainForm::ShowWarning(const QString& text) { QMessageBox::warning(this, QStringLiteral("Warning"), text); }

// ---------------------------------------------------------------- settings

TSettings TMainForm::ControlsToSettings() const {
    TSettings s;
    for (size_t k = 0; k < 10; ++k) {
        s.Set[k] = Edit[k]->text().toStdString();
        s.Is[k] = RadioButton[k]->isChecked();
    }
    s.Carrier = seCarrierFreq->Value();
    s.Amp = TargetAmp();
    s.Pol = sePol->Value();
    s.PerPol = sePerPol->Value();
    s.Kas = seKas->Value();
    s.XScope = tbXScope->value();
    s.Phase = cbPhase->isChecked();
    s.isBPF = sbBPF->Down();
    s.isSin = rbSin->isChecked();
    s.isCos = rbCos->isChecked();
    s.Invert = cbInvert->isChecked();
    return s;
}

void TMainForm::SettingsToControls(const TSettings& s) {
    // Key order; each control's handler runs as its state changes.
    for (size_t k = 0; k < 10; ++k) Edit[k]->setText(QString::fromStdString(s.Set[k]));
    for (size_t k = 0; k < 10; ++k) SetRadioChecked(RadioButton[k], s.Is[k]);
    seCarrierFreq->SetValue(s.Carrier);
    seAmp->SetValue(s.Amp);
    sePol->SetValue(s.Pol);
    sePerPol->SetValue(s.PerPol);
    seKas->SetValue(s.Kas);
    tbXScope->setValue(s.XScope);
    cbPhase->setChecked(s.Phase);
    sbBPF->SetDown(s.isBPF);
    SetRadioChecked(rbSin, s.isSin);
    SetRadioChecked(rbCos, s.isCos);
    cbInvert->setChecked(s.Invert);
}

void TMainForm::LoadFromRegistry() {
    TLoadReport report;
    const TSettings loaded = ::LoadFromRegistry(&report);
    SettingsToControls(loaded);
    LoadTestSignal(UserSettingsPath(), report, loaded);
}

void TMainForm::SaveToRegistry() { ::SaveToRegistry(ControlsToSettings(), FSignal); }

void TMainForm::LoadFromFile(const QString& path) {
    const std::string name = QFile::encodeName(path).toStdString();
    // Read once; a file that cannot be a parameter file would only put the
    // defaults into every control (and the close would store them), so it
    // is refused and the controls stay as they are.
    std::string bytes;
    const int err = ReadFileBytes(name, bytes);
    QString reason;
    if (err == ENOENT)
        reason = QString::fromUtf8("такого файла нет");
    else if (err == EISDIR)
        reason = QString::fromUtf8("это папка");
    else if (err == EFBIG)
        reason = QString::fromUtf8("он больше %1 МиБ, а файл параметров занимает несколько килобайт")
                     .arg(IniMaxFileBytes / (1024 * 1024));
    else if (err != 0)
        reason = QString::fromUtf8("его не удалось прочитать (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    else
        switch (ParameterFileFault(bytes)) {
            case TParameterFileFault::None:
                break;
            case TParameterFileFault::Empty:
                reason = QString::fromUtf8("он пуст");
                break;
            case TParameterFileFault::NotText:
                reason = QString::fromUtf8("это не текст");
                break;
            case TParameterFileFault::NoSection:
                reason = QString::fromUtf8("в нём нет раздела [%1]").arg(QString::fromUtf8(SettingsSection));
                break;
        }
    if (!reason.isEmpty()) {
        ShowError(QString::fromUtf8("Файл %1 не загружен: %2. Настройки не изменены.").arg(path, reason));
        return;
    }
    TLoadReport report;
    const TSettings loaded = ::LoadFromBytes(bytes, FileDefaults(), &report);
    SettingsToControls(loaded);
    LoadTestSignal(name, report, loaded);
}

void TMainForm::LoadTestSignal(const std::string& path, const TLoadReport& report, const TSettings& loaded) {
    // Values cut to what a stored value holds, runs cut to 5000 samples, a
    // silent carrier and test-signal values that could not be used: one
    // warning, once the window runs.
    TTestSignal signal = report.Signal;
    std::string text = CutValuesWarning(path, report);
    for (const std::string& w : KeptValueWarnings(path, loaded)) text += w + "\n";
    for (const std::string& p : report.SignalProblems) text += path + ": " + p + "\n";
    for (const std::string& w : KeptValueWarnings(path, signal)) text += w + "\n";
    try {
        CheckTestSignal(signal);
    } catch (const ETestSignalError& e) {
        // Keying from no bits, or Eb/N0 without bits: the pattern line keys
        // and the noise is off, as in a file without these keys.
        text += path + ": " + e.what() + "; the active pattern line keys the carrier without noise\n";
        signal.Source = TKeyingSource::Pattern;
        signal.Noise = TNoiseMode::Off;
    }
    UseTestSignal(signal);
    const QString warning = QString::fromStdString(text).trimmed();
    if (!warning.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, warning] { ShowWarning(warning); }, Qt::QueuedConnection);
}

void TMainForm::SaveToFile(const QString& path) {
    ::SaveToFile(QFile::encodeName(path).toStdString(), ControlsToSettings(), FSignal);
}
