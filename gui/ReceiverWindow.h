#pragma once
// "Вид" -> "Приёмник": the error detector on a recording source, live. The
// operator chooses the source (the server's recording sources, monitors
// among them, as `vedron devices --inputs` lists them), the PRBS expected,
// the carrier and the bit rate (at first the window's own signal's), and
// presses "Слушать": a TLiveBert receives on its own thread and the window
// takes its figures four times a second: the BER with its 95 % interval as
// `vedron bert` prints it, the sync state, the errored and severely errored
// seconds, and a strip of errors per second over the last five minutes.
// "Сброс" counts afresh. The window is deleted when closed: with it go the
// receiver, its thread, its recording stream and the timer, so that nothing
// of it runs beside the sound that plays.
#include <QWidget>
#include <memory>
#include <vector>

#include "LiveBert.h"
#include "RegistrySet.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;
class TErrorStrip;

class TReceiverWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int PollMs = 250;  // the figures' refresh

    // carrier, signal: the window's current signal, the receiver's defaults.
    TReceiverWindow(double carrierHz, const TTestSignal& signal, QWidget* parent = nullptr);
    ~TReceiverWindow() override;

    // Fills the source box from the sound server (bounded: 1.5 s without a
    // server); the source named `keep` stays chosen when still there.
    void ListSources(const std::string& keep = {});
    // The receiver's settings as the controls hold them (the chosen source).
    TLiveBertConfig Config() const;
    // Starts listening with config (the button's action; tests give a file),
    // or stops; the controls are locked while listening.
    void Listen(const TLiveBertConfig& config);
    void Stop();
    bool Listening() const { return FBert != nullptr; }
    // The figures the receiver published last (none while not listening).
    TLiveBertFigures Figures() const { return FBert ? FBert->Figures() : TLiveBertFigures{}; }
    // Takes the receiver's figures now (the timer's action).
    void Poll();

    // The texts the window shows, for it and its tests.
    static QString StateText(const TLiveBertFigures& f);
    static QString BerLine(const TBertCounts& c);

private:
    void Show(const TLiveBertFigures& f);
    // Ends the receiver and its timer; the figures shown stay.
    void Release();

    QComboBox* FSource = nullptr;
    QPushButton* FRefresh = nullptr;
    QComboBox* FOrder = nullptr;
    QDoubleSpinBox* FCarrier = nullptr;
    QDoubleSpinBox* FBaud = nullptr;
    QCheckBox* FDifferential = nullptr;
    QCheckBox* FEqualise = nullptr;
    QPushButton* FListen = nullptr;
    QPushButton* FReset = nullptr;
    QLabel *FState = nullptr, *FBer = nullptr, *FBits = nullptr, *FSeconds = nullptr, *FTime = nullptr,
           *FLost = nullptr;
    TErrorStrip* FStrip = nullptr;
    // Both exist only while listening.
    std::unique_ptr<TLiveBert> FBert;
    QTimer* FTimer = nullptr;
};

// Opens the window, or raises it when it is open already; a child of parent.
TReceiverWindow* OpenReceiverWindow(QWidget* parent, double carrierHz, const TTestSignal& signal);
