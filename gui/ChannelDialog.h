#pragma once
// "Канал": the channel between the generator and the listener. A preset
// ("good" .. "flat") or up to four paths of their own (delay, power, Doppler
// spread and shift), the frequency offset and its drift, the transmitter's
// clock offset, impulse noise, the bandwidth the signal-to-noise ratio is
// stated in, and the seed of the fading and the impulses. The layout is
// ChannelDialog.ui; the ranges are those of TChannelParams.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "ChannelParams.h"

namespace Ui {
class TChannelDialog;
}
class QCheckBox;
class QDoubleSpinBox;

class TChannelDialog : public QDialog {
    Q_OBJECT
public:
    // Values the controls cannot hold (NaN, out of range) start at the
    // nearest they can (NaN: 0).
    explicit TChannelDialog(const TChannelParams& params, QWidget* parent = nullptr);
    ~TChannelDialog() override;

    // The choices the controls hold. A value with more decimals than its box
    // shows stays as it came until the operator changes it.
    TChannelParams Params() const;
    // The preset the paths match ("poor"), empty when none does.
    std::string Preset() const;
    // What the controls hold cannot be used: the reason, in Russian; empty
    // when it can.
    QString Problem() const;

    // OK: refused with the reason while Problem() is not empty.
    void accept() override;

protected:
    // The error box, replaceable in tests.
    virtual void ShowError(const QString& text);

private:
    struct TPathRow {
        QCheckBox* On;
        QDoubleSpinBox *Delay, *Power, *Spread, *Shift;
    };
    void ShowPaths(const TChannelParams& params);
    // The checked rows' paths into c (PathCount and Paths).
    void RowPaths(TChannelParams& c) const;
    void PresetChosen(int index);
    void PathsEdited();
    void UpdateControls();

    std::unique_ptr<Ui::TChannelDialog> FUi;
    TPathRow FRows[TChannelParams::MaxPaths];
    TChannelParams FInitial;  // what the dialog opened with
    bool FShowing = false;    // the paths are being set by the dialog, not edited
};
