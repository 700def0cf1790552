#pragma once
// "Вид" -> "Состояние": a small window beside the main one with what the
// sound output is doing: the output and its sound system, the latency from
// write to ear, the time played, the underruns (gaps in the sound) with their
// seconds of silence, the peak level of the last buffer in dBFS and the
// samples clipped. The layout is StatusWindow.ui; the main window's fixed
// layout stays as it is.
#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class TStatusWindow;
}

struct TStatusFigures {
    QString Output;      // "Sandbox (PulseAudio)"; empty: nothing plays
    double Latency = 0;  // seconds; 0: not known
    double Elapsed = 0;  // seconds of sound played since the start
    uint64_t Underruns = 0;
    double UnderrunSeconds = 0;
    int32_t Peak = -1;     // largest |sample| of the last buffer; -1: none yet
    uint64_t Clipped = 0;  // samples clipped since the start
};

class TStatusWindow : public QWidget {
    Q_OBJECT
public:
    explicit TStatusWindow(QWidget* parent = nullptr);
    ~TStatusWindow() override;
    void Show(const TStatusFigures& figures);

    // The texts it shows, for the window and its tests: "-6,0 дБ", "0,30 с".
    static QString PeakText(int32_t peak);

private:
    std::unique_ptr<Ui::TStatusWindow> FUi;
};
