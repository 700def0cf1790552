/*
 * Builds and runs the generator window at fixed pixel positions: ten pattern lines with selector
 * buttons, spin edits, a device box, a Start button, a scope and a debug panel. Most signals are
 * connected through Guarded, so an exception becomes an error box. ReadControls copies the
 * controls into TGenParams for the TSoundController; the controller plays the sound and calls
 * BufferFilled for each buffer to update the scope and LED. ControlsToSettings and
 * SettingsToControls move a TSettings snapshot between the controls and the stored settings or a
 * .gen file. The first showing reads the controls, activation enables drawing, closing stops the
 * sound, and destruction saves the settings.
 */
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
#include <QScreen>
#include <QSlider>
#include <cstdio>

#include "ClickEvents.h"
#include "Colors.h"
#include "LedDisplay.h"
#include "Scope.h"
#include "SpeedButton.h"
#include "SpinEdit.h"

namespace {

// BuildControls places every widget at absolute coordinates inside this size.
constexpr int ClientWidth = 798;   // pixels at 96 dpi
constexpr int ClientHeight = 474;  // pixels, below the menu bar
const char* const WindowCaption = " Кальвер Ведрон v 1.0.0 b";
const char* const FileFilter = "Файл параметров генератора (*.gen)";

// Sizes are given in pixels rather than points, so the text matches the fixed pixel geometry at
// any screen dpi.
QFont PixelFont(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// Without bevel no frame shape is set. autoFillBackground makes the panel paint its palette's
// Window colour, which the LED panel depends on for its dark background.
QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, QFrame::Shadow shadow, bool bevel) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    if (bevel) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(shadow);
        panel->setLineWidth(1);
    }
    panel->setAutoFillBackground(true);
    return panel;
}

// The width follows the text through adjustSize; the height is fixed at 13 pixels.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    label->setFixedHeight(13);
    return label;
}

TSpinEdit* MakeSpin(QWidget* parent, const char* name, QRect geometry, TRange range, int32_t value) {
    auto* spin = new TSpinEdit(parent);
    spin->setObjectName(name);
    spin->setGeometry(geometry);
    spin->SetMinValue(range.Min);
    spin->SetMaxValue(range.Max);
    spin->SetValue(value);
    return spin;
}

// Base is the text-field background role, so this colours the field rather than the text.
void SetLineColour(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, colour);
    edit->setPalette(p);
}

}  // namespace

// The controller is made first, with a warning callback that opens a message box, and its fill
// handler is set before any control exists. FormCreate runs last because it fills the device box
// and loads the stored settings into controls that must already exist and be connected, so their
// handlers run as the values arrive.
TMainForm::TMainForm(TWaveOutService& service, QWidget* parent)
    : QMainWindow(parent),
      FService(service),
      FSound(std::make_unique<TSoundController>(
          service, [this](const std::string& text) { ShowWarning(QString::fromUtf8(text.c_str())); })) {
    FSound->SetFillHandler([this](const TFillResult& result, std::span<const int16_t, StreamBufferSamples> samples) {
        BufferFilled(result, samples);
    });
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

// ---------------------------------------------------------------- layout

void TMainForm::BuildControls() {
    setWindowTitle(QString::fromUtf8(WindowCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(PixelFont(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, clBtnFace);
    pal.setColor(QPalette::Button, clBtnFace);
    setPalette(pal);

    auto* client = new QWidget(this);
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    // GeneratorPanel covers the top 255 pixels; the scope takes 180 below it, and the debug panel
    // takes the last 38.
    GeneratorPanel = MakePanel(client, "GeneratorPanel", {0, 0, 798, 255}, QFrame::Raised, true);
    Panel1 = MakePanel(GeneratorPanel, "Panel1", {2, 2, 794, 204}, QFrame::Plain, false);

    const QFont small = PixelFont(9);
    for (int k = 0; k < 10; ++k) {
        auto* edit = new QLineEdit(Panel1);
        edit->setObjectName(QStringLiteral("Edit%1").arg(k + 1));
        edit->setGeometry(k < 9 ? QRect(1, 20 * k, 740, 19) : QRect(220, 180, 521, 19));
        edit->setFont(small);
        edit->setMaxLength(1024);
        edit->setFrame(true);
        SetLineColour(edit, k == 0 ? clInfoBk : clMoneyGreen);
        Edit[static_cast<size_t>(k)] = edit;
    }

    Panel2 = MakePanel(Panel1, "Panel2", {748, 0, 46, 204}, QFrame::Plain, false);
    for (int k = 0; k < 10; ++k) {
        // Captions "01" to "10": the number padded to two digits with '0'.
        auto* rb = new QRadioButton(QStringLiteral("%1").arg(k + 1, 2, 10, QLatin1Char('0')), Panel2);
        rb->setObjectName(QStringLiteral("RadioButton%1").arg(k + 1));
        rb->setGeometry(6, 20 * k, 38, 21);
        RadioButton[static_cast<size_t>(k)] = rb;
    }
    RadioButton[0]->setChecked(true);

    Ledanel = MakePanel(Panel1, "Ledanel", {1, 180, 216, 19}, QFrame::Sunken, true);
    QPalette ledPal = Ledanel->palette();
    ledPal.setColor(QPalette::Window, cl3DDkShadow);
    Ledanel->setPalette(ledPal);
    LedSignal = new TLedDisplay(Ledanel);
    LedSignal->setObjectName("LedSignal");
    TLedDisplay::ConfigureLedSignal(*LedSignal);
    LedSignal->setGeometry(5, 2, 206, 15);

    Label1 = MakeLabel(GeneratorPanel, "Label1", "Частота", 10, 207);
    lblF1 = MakeLabel(GeneratorPanel, "lblF1", "Hz", 62, 207);
    Label2 = MakeLabel(GeneratorPanel, "Label2", "Амплитуда", 90, 207);
    Label3 = MakeLabel(GeneratorPanel, "Label3", "Устройство вывода", 160, 207);
    Labelpol = MakeLabel(GeneratorPanel, "Labelpol", "Полоса", 450, 207);
    Labelperpol = MakeLabel(GeneratorPanel, "Labelperpol", "Пер. полоса", 520, 207);
    Labelkas = MakeLabel(GeneratorPanel, "Labelkas", "Каскады", 610, 207);

    // Each spin edit's limits come from the matching TGenParams range.
    seCarrierFreq = MakeSpin(GeneratorPanel, "seCarrierFreq", {10, 224, 70, 22}, TGenParams::CarrierRange, 1);
    seAmp = MakeSpin(GeneratorPanel, "seAmp", {90, 224, 61, 22}, TGenParams::TargetAmpRange, 100);

    cbDevice = new QComboBox(GeneratorPanel);
    cbDevice->setObjectName("cbDevice");
    cbDevice->setEditable(true);
    cbDevice->setGeometry(160, 224, 151, 21);

    cbPhase = new QCheckBox(QString::fromUtf8("Фаза"), GeneratorPanel);
    cbPhase->setObjectName("cbPhase");
    cbPhase->setGeometry(320, 224, 51, 21);

    sbBPF = new TSpeedButton(GeneratorPanel);
    sbBPF->setObjectName("sbBPF");
    sbBPF->setGeometry(380, 224, 50, 22);
    sbBPF->SetGlyphs(TSpeedButton::BandPassGlyphs());

    sePol = MakeSpin(GeneratorPanel, "sePol", {440, 224, 70, 22}, TGenParams::BandwidthRange, 1200);
    sePerPol = MakeSpin(GeneratorPanel, "sePerPol", {520, 224, 70, 22}, TGenParams::TransitionRange, 164);
    seKas = MakeSpin(GeneratorPanel, "seKas", {600, 224, 70, 22}, TGenParams::TapsRange, 10);

    BtnDebuga = new TSpeedButton(QStringLiteral("Debug"), GeneratorPanel);
    BtnDebuga->setObjectName("BtnDebuga");
    BtnDebuga->setGeometry(680, 224, 50, 22);
    // Debug starts down, so the debug panel and the scope start out shown.
    BtnDebuga->SetDown(true);
    btnStart = new TSpeedButton(QString::fromUtf8("Старт"), GeneratorPanel);
    btnStart->setObjectName("btnStart");
    btnStart->setGeometry(740, 224, 50, 22);

    PaintBox = new TScopeView(client);
    PaintBox->setObjectName("PaintBox");
    PaintBox->setGeometry(0, 255, 798, 180);

    PanelDebug = MakePanel(client, "PanelDebug", {0, 436, 798, 38}, QFrame::Raised, true);
    tbXScope = new QSlider(Qt::Horizontal, PanelDebug);
    tbXScope->setObjectName("tbXScope");
    tbXScope->setGeometry(4, 3, 180, 30);
    tbXScope->setRange(ScopeZoomRange.Min, ScopeZoomRange.Max);
    tbXScope->setValue(1);
    tbXScope->setPageStep(10);
    tbXScope->setTickInterval(15);
    tbXScope->setTickPosition(QSlider::TicksBothSides);
    Label4 = MakeLabel(PanelDebug, "Label4", "Выходной сигнал :", 520, 13);
    rbSin = new QRadioButton(QStringLiteral("Sin"), PanelDebug);
    rbSin->setObjectName("rbSin");
    rbSin->setGeometry(630, 10, 41, 21);
    rbCos = new QRadioButton(QStringLiteral("Cos"), PanelDebug);
    rbCos->setObjectName("rbCos");
    rbCos->setGeometry(680, 10, 41, 21);
    rbCos->setChecked(true);
    cbInvert = new QCheckBox(QStringLiteral("Invert"), PanelDebug);
    cbInvert->setObjectName("cbInvert");
    cbInvert->setGeometry(730, 9, 51, 21);

    mMain = menuBar()->addMenu(QString::fromUtf8("Файл"));
    mMain->setObjectName("mMain");
    mOpen = mMain->addAction(QString::fromUtf8("Открыть..."));
    mOpen->setObjectName("mOpen");
    mOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mMain->addSeparator()->setObjectName("N3");
    mSave = mMain->addAction(QString::fromUtf8("Сохранить"));
    mSave->setObjectName("mSave");
    mSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mSave->setEnabled(false);
    mSaveAs = mMain->addAction(QString::fromUtf8("Сохранить как..."));
    mSaveAs->setObjectName("mSaveAs");
    mMain->addSeparator()->setObjectName("N1");
    d1 = mMain->addAction(QString::fromUtf8("Очистить"));
    d1->setObjectName("d1");

    // Tab order; the toggle buttons take no focus.
    QWidget* order[] = {seCarrierFreq->Edit(), seAmp->Edit(), cbDevice, sePol->Edit(), seKas->Edit(), sePerPol->Edit()};
    QWidget* previous = nullptr;
    // Each widget follows the previous one in the tab order: the spin edits and device box, the
    // ten lines, their buttons, then the phase box and the debug-panel controls.
    auto chain = [&](QWidget* w) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    };
    for (QWidget* w : order) chain(w);
    for (QLineEdit* e : Edit) chain(e);
    for (QRadioButton* rb : RadioButton) chain(rb);
    chain(cbPhase);
    chain(tbXScope);
    chain(rbSin);
    chain(rbCos);
    chain(cbInvert);

    // Fixes the window at the size its contents ask for, so it cannot be resized.
    setFixedSize(sizeHint());
}

void TMainForm::ConnectHandlers() {
    // All ten line buttons and the phase box share one handler, which recompiles the selected
    // line. The carrier, band, transition and cascade edits share the filter-change handler.
    for (QRadioButton* rb : RadioButton)
        ConnectRadioClick(rb, this, [this] { Guarded([this] { RadioButton1Click(); }); });
    ConnectCheckClick(cbPhase, this, [this] { Guarded([this] { RadioButton1Click(); }); });
    for (TSpinEdit* se : {seCarrierFreq, sePol, sePerPol, seKas})
        connect(se, &TSpinEdit::changed, this, [this] { Guarded([this] { seCarrierFreqChange(); }); });
    connect(seAmp, &TSpinEdit::changed, this, [this] { Guarded([this] { seAmpChange(); }); });
    connect(sbBPF, &TSpeedButton::clicked, this, [this] { Guarded([this] { sbBPFClick(); }); });
    connect(BtnDebuga, &TSpeedButton::clicked, this, [this] { Guarded([this] { BtnDebugaClick(); }); });
    connect(btnStart, &TSpeedButton::clicked, this, [this] { Guarded([this] { btnStartClick(); }); });
    connect(tbXScope, &QSlider::valueChanged, this, [this] { Guarded([this] { tbXScopeChange(); }); });
    ConnectRadioClick(rbSin, this, [this] { Guarded([this] { rbSinClick(); }); });
    ConnectRadioClick(rbCos, this, [this] { Guarded([this] { rbSinClick(); }); });
    ConnectCheckClick(cbInvert, this, [this] { Guarded([this] { cbInvertClick(); }); });
    // Not guarded: a click on the scope only moves the focus to the zoom slider, so the keyboard
    // then moves the zoom.
    connect(PaintBox, &TScopeView::clicked, this, [this] { tbXScope->setFocus(); });
    connect(mOpen, &QAction::triggered, this, [this] { Guarded([this] { mOpenClick(); }); });
    connect(mSaveAs, &QAction::triggered, this, [this] { Guarded([this] { mSaveAsClick(); }); });
    connect(d1, &QAction::triggered, this, [this] { Guarded([this] { d1Click(); }); });
}

// Only std::exception is caught, so any other exception leaves the handler uncaught. A message
// "cannot open" is shown as "cannot open.".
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
    // Only a single ASCII decimal point is kept, so a German locale gives ',' and any non-ASCII
    // point falls back to '.'.
    const QString point = QLocale().decimalPoint();
    FDecimalSeparator = point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
    DeviceList();
    LoadFromRegistry();
    // Drawing stays off until the window is first activated.
    FActivated = false;
    PaintBox->SetDrawing(false);
    PaintBox->SetTraceColor(clAqua);
}

void TMainForm::DeviceList() {
    for (const TWaveDevice& d : ListWaveDevices(FService, MakeStreamFormat()))
        cbDevice->addItem(QString::fromStdString(d.Name), d.Number);
    // Selects the first device, or none (-1) when the list is empty; SelectedDevice turns none
    // into WAVE_MAPPER.
    cbDevice->setCurrentIndex(cbDevice->count() > 0 ? 0 : -1);
}

// Runs once, from the first showEvent, after the controls hold the loaded settings.
void TMainForm::FormShow() {
    PaintBox->CreateBitmap();
    ReadControls();
}

void TMainForm::FormActivate() {
    FActivated = true;
    PaintBox->SetDrawing(true);
}

// Always allows closing, after stopping the sound.
bool TMainForm::FormCloseQuery() {
    FSound->Close();
    return true;
}

// Runs at most once because of FDestroyed. The settings are saved while the controls still exist;
// the controller is released before the scope bitmap.
void TMainForm::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    try {
        SaveToRegistry();
    } catch (const std::exception& e) {
        // The window still closes; the operator learns why the settings were not kept.
        std::fprintf(stderr, "vedron: %s\n", e.what());
    }
    FSound.reset();
    PaintBox->ReleaseBitmap();
}

// Centres the window and runs FormShow only on the first showing; later showings, such as after
// minimising, do nothing more.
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

// Runs on every activation, not only the first; FormActivate only sets flags, so repeats change
// nothing.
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
    // Cleared again afterwards, so a later close request is handled normally.
    FClosing = false;
    if (canClose)
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------- snapshot

void TMainForm::ReadControls() {
    // Copies every control into the controller's parameters and sets the scope zoom. The band-pass
    // controls are enabled only while phase keying is on. The trace is aqua only when band-pass
    // and keying are both on, and lime otherwise.
    TGenParams p;
    p.Keying = cbPhase->isChecked();
    p.BandPass = sbBPF->Down();
    p.SinBranch = rbSin->isChecked();
    p.Invert = cbInvert->isChecked();
    p.Carrier = seCarrierFreq->Value();
    p.Bandwidth = sePol->Value();
    p.Taps = seKas->Value();
    p.Transition = sePerPol->Value();
    p.TargetAmp = seAmp->Value();
    FSound->SetParameters(p);
    PaintBox->SetZoom(tbXScope->value());
    const bool keying = cbPhase->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{sbBPF, sePol, sePerPol, seKas, Labelpol, Labelperpol, Labelkas})
        w->setEnabled(keying);
    PaintBox->SetTraceColor(p.BandPass && keying ? clAqua : clLime);
}

// Returns the highest checked index, or -1 when no button is checked.
int TMainForm::ActiveLineIndex() const {
    int active = -1;
    for (int k = 0; k < 10; ++k)
        if (RadioButton[static_cast<size_t>(k)]->isChecked()) active = k;
    return active;
}

// Restarts the pattern from the selected line, or an empty line when none is selected. That line
// is coloured with the info colour if the controller accepts it and the button-face colour if not;
// every other line turns green. It ends with ReadControls, so a phase-box change also reaches the
// parameters.
void TMainForm::RadioButton1Click() {
    const int active = ActiveLineIndex();
    const std::string line = active < 0 ? std::string() : Edit[static_cast<size_t>(active)]->text().toStdString();
    const QColor colour = FSound->RestartPattern(line) ? clInfoBk : clBtnFace;
    for (int k = 0; k < 10; ++k)
        SetLineColour(Edit[static_cast<size_t>(k)],
                      RadioButton[static_cast<size_t>(k)]->isChecked() ? colour : clMoneyGreen);
    ReadControls();
}

// ---------------------------------------------------------------- start and parameters

void TMainForm::btnStartClick() {
    // down is the button's state after the click. On a line that does not compile, SetDown(!down)
    // restores the state it had before the click.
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
            // Rethrown so Guarded shows the compile error.
            throw;
        }
    }
    LedSignal->SetPosition(0);
    // The device cannot be changed while Start is down.
    cbDevice->setEnabled(!down);
    if (!down) {
        // Before the window is activated no device was opened.
        FSound->Stop(FActivated);
        RadioButton1Click();
        return;
    }
    // The line is compiled and the parameters read before Start, so the stream begins with the
    // current line and settings.
    RadioButton1Click();
    FSound->Start(ControlsToSettings(), SelectedDevice(), FActivated);
    // The open result is checked only after activation; before that, the button stays down.
    if (FActivated && FSound->LastOpenResult() != MMSYSERR_NOERROR) {
        // No sound: the button pops up and the device can be chosen again.
        btnStart->SetDown(false);
        cbDevice->setEnabled(true);
    }
}

// A change to carrier, bandwidth, transition or cascades resets the LED and rebuilds the filter
// from fresh parameters, passing whether Start is down.
void TMainForm::seCarrierFreqChange() {
    LedSignal->SetPosition(0);
    ReadControls();
    FSound->ChangeFilter(FSound->Parameters(), btnStart->Down());
}

// The amplitude changes only the target amplitude, with no filter rebuild and no LED reset.
void TMainForm::seAmpChange() {
    TGenParams p = FSound->Parameters();
    p.TargetAmp = seAmp->Value();
    FSound->SetParameters(p);
}

// Uses the same trace-colour rule as ReadControls without reading every control again.
void TMainForm::sbBPFClick() {
    LedSignal->SetPosition(0);
    FSound->ChangeBandPass(sbBPF->Down());
    PaintBox->SetTraceColor(sbBPF->Down() && cbPhase->isChecked() ? clAqua : clLime);
}

void TMainForm::rbSinClick() {
    TGenParams p = FSound->Parameters();
    p.SinBranch = rbSin->isChecked();
    FSound->SetParameters(p);
}

void TMainForm::cbInvertClick() {
    TGenParams p = FSound->Parameters();
    p.Invert = cbInvert->isChecked();
    FSound->SetParameters(p);
}

// Item data holds the device number set by DeviceList; with no selection, WAVE_MAPPER is used.
int32_t TMainForm::SelectedDevice() const {
    const int index = cbDevice->currentIndex();
    return index < 0 ? WAVE_MAPPER : cbDevice->itemData(index).toInt();
}

// ---------------------------------------------------------------- debug panel and scope

void TMainForm::BtnDebugaClick() {
    // Hiding the debug panel also hides the scope and stops its drawing; the pan goes back to 0
    // either way.
    PaintBox->FPanX = 0;
    PanelDebug->setVisible(BtnDebuga->Down());
    PaintBox->setVisible(BtnDebuga->Down());
    PaintBox->SetDrawing(BtnDebuga->Down());
}

void TMainForm::tbXScopeChange() { PaintBox->SetZoom(tbXScope->value()); }

// The gain is formatted with the decimal point taken in FormCreate, so a German locale shows
// "delta 1,5" rather than "delta 1.5".
QString TMainForm::GainCaption() const {
    return QStringLiteral("delta ") + QString::fromStdString(TGenerator::FormatGain(FSound->Gain(), FDecimalSeparator));
}

// Called for each filled buffer. The scope and gain caption update every time, but the LED moves
// only once the result is settled.
void TMainForm::BufferFilled(const TFillResult& result, std::span<const int16_t, StreamBufferSamples> samples) {
    PaintBox->SetSamples(samples);
    if (result.Settled) LedSignal->SetPosition(result.Peak);
    PaintBox->SetCaption(GainCaption());
}

// ---------------------------------------------------------------- menu

void TMainForm::d1Click() {
    // Clears all ten lines only after a Yes; the selection and the other controls stay as they
    // are.
    if (!AskConfirm(QString::fromUtf8("Очистить все строки"))) return;
    for (QLineEdit* e : Edit) e->clear();
}

void TMainForm::mOpenClick() {
    const QString path = AskOpenFileName();
    if (!path.isEmpty()) LoadFromFile(path);
}

// An empty path means the dialog was cancelled.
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
    // Qt draws the dialog itself, so the options set here take effect the same way on every
    // platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Lets the dialog's file list rename and delete entries.
    dialog.setOption(QFileDialog::ReadOnly, false);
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
    // Copies all ten lines with their selection flags, plus every value control. isSin and isCos
    // are kept as separate flags, mirroring the two buttons.
    TSettings s;
    for (size_t k = 0; k < 10; ++k) {
        s.Set[k] = Edit[k]->text().toStdString();
        s.Is[k] = RadioButton[k]->isChecked();
    }
    s.Carrier = seCarrierFreq->Value();
    s.Amp = seAmp->Value();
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
    // The buttons are set after the line texts, so the handler they trigger compiles the newly
    // loaded line, not the old one.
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

// The loaded values go through SettingsToControls, so the same handlers run as for a file load.
void TMainForm::LoadFromRegistry() {
    TLoadReport report;
    SettingsToControls(::LoadFromRegistry(&report));
    // Values cut to what a stored value holds: one warning, once the window runs.
    const QString cut = QString::fromStdString(CutValuesWarning(UserSettingsPath(), report));
    // Queued, so the box appears only once the event loop runs and the window is up, not during
    // construction.
    if (!cut.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, cut] { ShowWarning(cut); }, Qt::QueuedConnection);
}

void TMainForm::SaveToRegistry() { ::SaveToRegistry(ControlsToSettings()); }

void TMainForm::LoadFromFile(const QString& path) {
    TLoadReport report;
    // The path is converted with the file-name encoding, so non-ASCII names reach the file
    // functions as the system spells them. Values missing from the file take FileDefaults.
    SettingsToControls(::LoadFromFile(QFile::encodeName(path).toStdString(), FileDefaults(), &report));
    const QString cut = QString::fromStdString(CutValuesWarning(QFile::encodeName(path).toStdString(), report));
    if (!cut.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, cut] { ShowWarning(cut); }, Qt::QueuedConnection);
}

// Errors thrown by the save reach Guarded through mSaveAsClick and show in the error box.
void TMainForm::SaveToFile(const QString& path) {
    ::SaveToFile(QFile::encodeName(path).toStdString(), ControlsToSettings());
}
