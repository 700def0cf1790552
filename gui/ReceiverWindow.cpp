/*
 * Builds and drives the live receiver window. The constructor lays out the settings, the figure
 * labels and the error strip, and wires the buttons. Listen checks the carrier and rate, then
 * creates a TLiveBert and a timer that calls Poll every PollMs; Poll copies the receiver's figures
 * into the labels through Show. Stop takes one last Poll and then Release, which drops the
 * receiver and timer and unlocks the settings. Stop, Poll, Reset and ListSources all treat a
 * non-null FBert as the sign that the window is listening.
 */
#include "ReceiverWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "BerInterval.h"
#include "ErrorStrip.h"
#include "PulseRecorder.h"

namespace {

// The value is widened to qulonglong so that QString::number takes it whatever type uint64_t is on
// the platform.
QString Count(uint64_t n) { return QString::number(static_cast<qulonglong>(n)); }

// The orders the generator makes, as "Сигнал" offers them.
constexpr int Orders[] = {7, 9, 11, 15, 20, 23, 31};

}  // namespace

// Only builds and wires the widgets; the source box stays empty until ListSources is called, as
// OpenReceiverWindow does.
TReceiverWindow::TReceiverWindow(double carrierHz, const TTestSignal& signal, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ReceiverWindow"));
    setWindowTitle(QStringLiteral("Приёмник"));

    FSource = new QComboBox;
    FSource->setObjectName(QStringLiteral("cbSource"));
    FSource->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FRefresh = new QPushButton(QStringLiteral("Обновить"));
    FOrder = new QComboBox;
    FOrder->setObjectName(QStringLiteral("cbOrder"));
    for (int order : Orders) FOrder->addItem(QStringLiteral("ПСП %1").arg(order), order);
    // findData gives -1 when the signal's order is not among Orders, and max(0, …) then picks the
    // first item, order 7.
    FOrder->setCurrentIndex(std::max(0, FOrder->findData(signal.PrbsOrder)));
    FCarrier = new QDoubleSpinBox;
    FCarrier->setObjectName(QStringLiteral("seCarrier"));
    FCarrier->setRange(TDemodConfig::MinBaud, 24000);
    FCarrier->setDecimals(1);
    FCarrier->setValue(carrierHz);
    FBaud = new QDoubleSpinBox;
    FBaud->setObjectName(QStringLiteral("seBaud"));
    FBaud->setRange(TDemodConfig::MinBaud, 12000);
    FBaud->setDecimals(2);
    // The rate is 48000 divided by samples per bit, so 40 samples per bit gives 1200; a
    // non-positive count falls back to 1200.
    FBaud->setValue(signal.SamplesPerBit > 0 ? 48000.0 / signal.SamplesPerBit : 1200.0);
    FDifferential = new QCheckBox(QStringLiteral("Относительная (дифференциальная) манипуляция"));
    FDifferential->setChecked(signal.Differential);
    // Off by default: on a channel of one path it costs about 1 dB.
    FEqualise = new QCheckBox(QStringLiteral("Эквалайзер (многолучевой канал)"));
    FEqualise->setObjectName(QStringLiteral("cbEqualise"));
    FListen = new QPushButton(QStringLiteral("Слушать"));
    FListen->setObjectName(QStringLiteral("btnListen"));
    FListen->setCheckable(true);
    FReset = new QPushButton(QStringLiteral("Сброс"));
    FReset->setObjectName(QStringLiteral("btnReset"));
    // Reset has nothing to clear until a receiver exists; Listen enables it and Release disables
    // it again.
    FReset->setEnabled(false);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(FSource, 1);
    sourceRow->addWidget(FRefresh);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Источник:"), sourceRow);
    form->addRow(QStringLiteral("Ожидается:"), FOrder);
    form->addRow(QStringLiteral("Несущая, Гц:"), FCarrier);
    form->addRow(QStringLiteral("Скорость, бит/с:"), FBaud);
    form->addRow(FDifferential);
    form->addRow(FEqualise);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FListen);
    buttons->addWidget(FReset);
    buttons->addStretch(1);

    // Each figure label starts as a dash, can be selected for copying, and carries an object name
    // so it can be found by findChild.
    const auto label = [](const char* name) {
        auto* l = new QLabel(QStringLiteral("—"));
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    FState = label("lblState");
    FBer = label("lblBer");
    FBits = label("lblBits");
    FSeconds = label("lblSeconds");
    FTime = label("lblTime");
    FLost = label("lblLost");
    QFont big = FBer->font();
    // The BER line is drawn 1.4 times the normal point size and bold, so it stands out from the
    // other figures.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    FBer->setFont(big);
    auto* figures = new QFormLayout;
    figures->addRow(QStringLiteral("Состояние:"), FState);
    figures->addRow(QStringLiteral("BER:"), FBer);
    figures->addRow(QStringLiteral("Биты:"), FBits);
    figures->addRow(QStringLiteral("Секунды:"), FSeconds);
    figures->addRow(QStringLiteral("Время:"), FTime);
    figures->addRow(QStringLiteral("Потери ввода:"), FLost);
    FStrip = new TErrorStrip;
    FStrip->setObjectName(QStringLiteral("strip"));
    auto* stripBox = new QGroupBox(QStringLiteral("Ошибок в секунду за последние 5 минут"));
    auto* stripLayout = new QVBoxLayout(stripBox);
    stripLayout->addWidget(FStrip);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    top->addLayout(figures);
    top->addWidget(stripBox, 1);

    // The chosen source's name is passed as keep, so a refresh leaves the same source selected if
    // the server still lists it.
    connect(FRefresh, &QPushButton::clicked, this,
            [this] { ListSources(FSource->currentData().toString().toStdString()); });
    // The button is checkable, so clicked carries its new state: pressed down starts listening
    // with the current controls, released stops.
    connect(FListen, &QPushButton::clicked, this, [this](bool down) {
        if (down)
            Listen(Config());
        else
            Stop();
    });
    // Counts start afresh inside the same receiver; the strip is cleared at once rather than at
    // the next poll.
    connect(FReset, &QPushButton::clicked, this, [this] {
        if (FBert == nullptr) return;
        FBert->Reset();
        FStrip->SetSeconds({}, TLiveBert::StripSeconds);
    });
    // Empty figures fill every label with its zero or dash text, and the state line is then
    // replaced by the prompt.
    Show({});
    FState->setText(QStringLiteral("выберите источник и нажмите «Слушать»"));
}

TReceiverWindow::~TReceiverWindow() = default;

// On a listing failure the box is left empty and Listen is disabled. Otherwise the box is
// refilled, showing each description with its name as tooltip, and keep is reselected when
// present. Listen stays enabled with no sources while a receiver runs, so it can still be stopped.
void TReceiverWindow::ListSources(const std::string& keep) {
    std::vector<TInputSource> sources;
    std::string error;
    FSource->clear();
    if (!ListInputSources(sources, error)) {
        FState->setText(QStringLiteral("нет списка источников: ") + QString::fromStdString(error));
        FListen->setEnabled(false);
        return;
    }
    for (const TInputSource& s : sources) {
        QString text = QString::fromStdString(s.Description);
        if (s.Default) text += QStringLiteral(" (по умолчанию)");
        FSource->addItem(text, QString::fromStdString(s.Name));
        FSource->setItemData(FSource->count() - 1, QString::fromStdString(s.Name), Qt::ToolTipRole);
    }
    const int kept = FSource->findData(QString::fromStdString(keep));
    if (kept >= 0) FSource->setCurrentIndex(kept);
    FListen->setEnabled(FSource->count() > 0 || FBert != nullptr);
    if (FSource->count() == 0) FState->setText(QStringLiteral("у звукового сервера нет источников записи"));
}

// Reads each control as it stands; Device is the item's data (the source name), not the text
// shown.
TLiveBertConfig TReceiverWindow::Config() const {
    TLiveBertConfig c;
    c.Device = FSource->currentData().toString().toStdString();
    c.PrbsOrder = FOrder->currentData().toInt();
    c.CarrierHz = FCarrier->value();
    c.Baud = FBaud->value();
    c.Differential = FDifferential->isChecked();
    c.Equalise = FEqualise->isChecked();
    return c;
}

// Stop comes first, so a running receiver is polled one last time and released before its
// replacement starts. If CheckDemodConfig rejects the carrier and rate, the reason goes to the
// state line and the button, already pressed by the click, is released.
void TReceiverWindow::Listen(const TLiveBertConfig& config) {
    Stop();
    TDemodConfig demod;
    demod.CarrierHz = config.CarrierHz;
    demod.Baud = config.Baud;
    if (const std::string why = CheckDemodConfig(demod); !why.empty()) {
        FState->setText(QString::fromStdString(why));
        FListen->setChecked(false);
        return;
    }
    FBert = std::make_unique<TLiveBert>(config);
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TReceiverWindow::Poll);
    FTimer->start(PollMs);
    FListen->setChecked(true);
    FReset->setEnabled(true);
    // While listening, every setting and the refresh button are locked; Release unlocks the same
    // list.
    for (QWidget* w :
         std::initializer_list<QWidget*>{FSource, FRefresh, FOrder, FCarrier, FBaud, FDifferential, FEqualise})
        w->setEnabled(false);
    Show(FBert->Figures());
}

// Poll may itself call Release when the source failed; the second Release is harmless, since
// deleting a null timer and resetting an empty pointer do nothing.
void TReceiverWindow::Stop() {
    if (FBert == nullptr) return;
    Poll();
    Release();
}

// The timer is deleted here rather than left to its parent, so no timeout reaches Poll after the
// receiver is gone; the labels keep their last text.
void TReceiverWindow::Release() {
    delete FTimer;
    FTimer = nullptr;
    FBert.reset();
    FListen->setChecked(false);
    FReset->setEnabled(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{FSource, FRefresh, FOrder, FCarrier, FBaud, FDifferential, FEqualise})
        w->setEnabled(true);
}

// Show runs before the state checks, so a failure message or the final end-of-file figures are
// displayed first.
void TReceiverWindow::Poll() {
    if (FBert == nullptr) return;
    const TLiveBertFigures f = FBert->Figures();
    Show(f);
    using TState = TLiveBertFigures::TState;
    // A source that failed: its message stays, the controls are free again.
    if (f.State == TState::Failed) Release();
    // A file read to its end: nothing more will come.
    if (f.State == TState::Ended && FTimer != nullptr) FTimer->stop();
}

// Opening and Failed return their text at once. Otherwise the sync text depends on two flags:
// InSync now, or Synced in the counts but not InSync, which reads as sync lost and searching.
// Loss, slip and polarity counts are added only once Synced is set.
QString TReceiverWindow::StateText(const TLiveBertFigures& f) {
    using TState = TLiveBertFigures::TState;
    const TBertCounts& c = f.Counts;
    switch (f.State) {
        case TState::Opening:
            return QStringLiteral("подключение к источнику…");
        case TState::Failed:
            return QStringLiteral("ошибка: ") + QString::fromStdString(f.Error);
        case TState::Listening:
        case TState::Ended:
            break;
    }
    QString text = f.InSync   ? QStringLiteral("синхронизация")
                   : c.Synced ? QStringLiteral("синхронизация потеряна, поиск")
                              : QStringLiteral("поиск ПСП");
    if (c.Synced && c.Inverted) text += QStringLiteral(" (инверсия)");
    if (c.Synced)
        text += QStringLiteral("; потерь синхронизации %1, проскальзываний %2, смен полярности %3")
                    .arg(Count(c.SyncLosses), Count(c.Slips), Count(c.PolarityChanges));
    if (f.State == TState::Ended) text = QStringLiteral("файл прочитан; ") + text;
    return text;
}

// With no bits compared there is no ratio, so only a dash is shown. Otherwise the BER and its
// Wilson interval are written with " до " between the bounds.
QString TReceiverWindow::BerLine(const TBertCounts& c) {
    if (c.Bits == 0) return QStringLiteral("—");
    const TBerInterval ber = WilsonInterval(c.Errors, c.Bits);
    return QString::fromStdString(BerText(ber.Ber) + " " + BerIntervalText(c.Errors, ber, " до "));
}

void TReceiverWindow::Show(const TLiveBertFigures& f) {
    const TBertCounts& c = f.Counts;
    FState->setText(StateText(f));
    FBer->setText(BerLine(c));
    FBits->setText(QStringLiteral("%1 сравнено, %2 ошибок, %3 вне синхронизации")
                       .arg(Count(c.Bits), Count(c.Errors), Count(c.OutOfSyncBits)));
    FSeconds->setText(
        QStringLiteral("ES %1, SES %2, без ошибок %3 (%4 %)")
            .arg(Count(c.Es), Count(c.Ses), Count(c.Efs))
            .arg(c.Seconds == 0 ? 0.0 : 100.0 * static_cast<double>(c.Efs) / static_cast<double>(c.Seconds), 0, 'f',
                 1));
    FTime->setText(QStringLiteral("%1 с").arg(f.Seconds, 0, 'f', 0));
    FLost->setText(f.Overruns == 0
                       ? QStringLiteral("0")
                       : QStringLiteral("%1 (%2 отсчётов)").arg(Count(f.Overruns), Count(f.DroppedSamples)));
    std::vector<TStripSecond> seconds;
    seconds.reserve(f.Strip.size());
    // Each second of the strip keeps its bit and error counts plus one flag, set when any bit of
    // that second fell outside sync.
    for (const TSecondCounts& s : f.Strip) seconds.push_back({s.Bits, s.Errors, s.OutOfSyncBits != 0});
    FStrip->SetSeconds(std::move(seconds), TLiveBert::StripSeconds);
}

// Any direct child of this type is reused, so a second call only raises the open window and leaves
// its source list and listening untouched. A new window is deleted when closed and fills its
// source list once.
TReceiverWindow* OpenReceiverWindow(QWidget* parent, double carrierHz, const TTestSignal& signal) {
    auto* window = parent->findChild<TReceiverWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr) {
        window = new TReceiverWindow(carrierHz, signal, parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->ListSources();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
