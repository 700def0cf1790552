#pragma once
// "Сигнал → Кривая ошибок...": a sweep of the window's signal over Eb/N0 on
// AWGN (and on the channel chosen in "Канал...", when it is a preset), run in
// the background with a progress box and "Отмена", then its plot in a window
// of its own that can save it as PNG or SVG.
#include <QWidget>
#include <vector>

#include "RegistrySet.h"
#include "Sweep.h"

class QChartView;

// The window of a finished sweep: the plot and "Сохранить...".
class TBerCurveWindow : public QWidget {
    Q_OBJECT
public:
    explicit TBerCurveWindow(std::vector<TPointResult> results, QWidget* parent = nullptr);
    // Writes the plot, PNG or SVG by the name; false with the reason in a box.
    bool SaveTo(const QString& path);

private:
    std::vector<TPointResult> FResults;
    QChartView* FView;
};

// The sweep the window runs: Eb/N0 from 0 to 10 dB in steps of 1 dB, 100
// errors or 200000 bits a point, the seeds from the noise's seed.
inline constexpr const char* WindowSweepRange = "0:10:1";
inline constexpr TStopRule WindowSweepRule{100, 200000};

// The channels the window sweeps: "awgn", and the preset the signal's channel is, if any.
std::vector<std::string> WindowSweepChannels(const TTestSignal& signal);

// Starts the sweep of these settings; the progress box and then the plot
// window belong to parent. A signal keyed from a pattern line is refused
// with a box (a sweep counts bits).
void StartBerCurve(QWidget* parent, const TSettings& settings, const TTestSignal& signal);
