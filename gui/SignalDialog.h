#pragma once
// "Сигнал": where the keying comes from (the active pattern line, typed bits
// or bits from a file, a pseudo-random sequence) with its samples per bit,
// and the noise (off, or a signal-to-noise ratio or Eb/N0 in dB, with its
// seed). The layout is SignalDialog.ui. A helper writes the typed bits into
// the window's active pattern line as run lengths.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "RegistrySet.h"

namespace Ui {
class TSignalDialog;
}

class TSignalDialog : public QDialog {
    Q_OBJECT
public:
    TSignalDialog(const TTestSignal& signal, QWidget* parent = nullptr);
    ~TSignalDialog() override;

    // The choices the controls hold.
    TTestSignal Signal() const;
    // What the controls hold cannot be played: the reason, in Russian;
    // empty when it can.
    QString Problem() const;

    // Where the bits-to-line helper writes its line (the window's active
    // pattern line); without a writer the helper says there is no active line.
    void SetPatternLineWriter(std::function<void(const QString&)> writer) { FWriteLine = std::move(writer); }

    // OK: refused with the reason while Problem() is not empty.
    void accept() override;

protected:
    // Boxes, replaceable in tests.
    virtual QString AskBitsFileName();
    virtual void ShowError(const QString& text);

private:
    void LoadBitsFile();
    void BitsToLine();
    void UpdateControls();

    std::unique_ptr<Ui::TSignalDialog> FUi;
    std::function<void(const QString&)> FWriteLine;
    TTestSignal FInitial;  // what the dialog opened with
};
