/*
 * Shows the sound output's state: the constructor loads the layout, and Show writes each
 * TStatusFigures field into its label. Zero or negative values mean unknown and show as a dash.
 */
#include "StatusWindow.h"

#include <cmath>

#include "Units.h"
#include "ui_StatusWindow.h"

namespace {
// Formats a value in seconds with the given decimals.
QString Seconds(double s, int decimals) { return WindowNumber(s, decimals) + QStringLiteral(" с"); }
}  // namespace

// Qt::Tool makes this a small tool window over its parent.
TStatusWindow::TStatusWindow(QWidget* parent) : QWidget(parent, Qt::Tool), FUi(std::make_unique<Ui::TStatusWindow>()) {
    FUi->setupUi(this);
}

TStatusWindow::~TStatusWindow() = default;

// The level is 20·log10(peak/32768); a peak of 16384 gives about -6.0 дБ.
QString TStatusWindow::PeakText(int32_t peak) {
    if (peak < 0) return QStringLiteral("—");
    if (peak == 0) return QStringLiteral("тишина");
    // Full scale is 32768 (the most negative 16-bit sample).
    return WindowNumber(20.0 * std::log10(peak / 32768.0), 1) + QStringLiteral(" дБ");
}

void TStatusWindow::Show(const TStatusFigures& f) {
    FUi->lblOutput->setText(f.Output.isEmpty() ? QStringLiteral("—") : f.Output);
    FUi->lblLatency->setText(f.Latency > 0 ? Seconds(f.Latency, 2) : QStringLiteral("—"));
    FUi->lblElapsed->setText(Seconds(f.Elapsed, 1));
    FUi->lblUnderruns->setText(
        f.Underruns == 0 ? QStringLiteral("0")
                         : QStringLiteral("%1 (%2 тишины)").arg(f.Underruns).arg(Seconds(f.UnderrunSeconds, 2)));
    FUi->lblPeak->setText(PeakText(f.Peak));
    FUi->lblClipped->setText(QString::number(f.Clipped));
}
