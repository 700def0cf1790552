/*
 * StartBerCurve turns the window's settings into an Eb/N0 sweep and hands its points to a
 * TBerCurveRun, which has no owner but its parent widget and deletes itself when done. The run
 * measures the points on one worker thread through RunSweep. Meanwhile a 200 ms timer on the GUI
 * thread copies the atomic counters into a modal progress box. "Отмена" only raises the stop flag.
 * Once the worker has stored FFinished, the timer joins it and, unless the sweep was cancelled or
 * gave nothing, opens a TBerCurveWindow that takes over the results, so FResults is read on the
 * GUI thread only after the join.
 */
#include "BerCurve.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <atomic>
#include <thread>

#include "BerPlot.h"
#include "ChannelParams.h"
#include "SweepPoint.h"

// The results are moved in once; the chart is built from them here and SaveTo writes from the same
// copy.
TBerCurveWindow::TBerCurveWindow(std::vector<TPointResult> results, QWidget* parent)
    : QWidget(parent, Qt::Window), FResults(std::move(results)) {
    setWindowTitle(QString::fromUtf8("Кривая ошибок"));
    // The window is made with new and its pointer is kept nowhere, so closing it is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    FView = new QChartView(MakeBerChart(FResults, TPlotLanguage::Russian), this);
    FView->setRenderHint(QPainter::Antialiasing);
    auto* save = new QPushButton(QString::fromUtf8("Сохранить..."), this);
    auto* close = new QPushButton(QString::fromUtf8("Закрыть"), this);
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QString::fromUtf8("Сохранить кривую ошибок"),
                                                          QStringLiteral("ber.png"),
                                                          QStringLiteral("PNG (*.png);;SVG (*.svg)"));
        // A cancelled file dialog returns an empty path, and then nothing is written.
        if (!path.isEmpty()) SaveTo(path);
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FView, 1);
    layout->addLayout(buttons);
    resize(900, 650);
}

// On failure the reason SaveBerPlotFile fills in is shown in a warning box titled as the window.
bool TBerCurveWindow::SaveTo(const QString& path) {
    std::string error;
    if (SaveBerPlotFile(FResults, path, TPlotLanguage::Russian, error)) return true;
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
    return false;
}

// A preset is listed when applying it to a copy of the signal's channel, with the seed put back,
// leaves the copy equal to the channel, that is, when the channel already is that preset; a
// channel without paths adds none.
std::vector<std::string> WindowSweepChannels(const TTestSignal& signal) {
    std::vector<std::string> channels{"awgn"};
    for (const std::string_view preset : ChannelPresetNames) {
        TChannelParams params = signal.Channel;
        ApplyChannelPreset(preset, params);
        params.Seed = signal.Channel.Seed;
        if (params == signal.Channel && signal.Channel.PathCount > 0) channels.emplace_back(preset);
    }
    return channels;
}

namespace {

// The sweep under way: its threads, its progress box, its end.
class TBerCurveRun : public QObject {
public:
    TBerCurveRun(QWidget* parent, TSweepSignal sweep, std::vector<TSweepPoint> points)
        : QObject(parent), FParent(parent), FSweep(std::move(sweep)), FPoints(std::move(points)) {
        FProgress = new QProgressDialog(QString::fromUtf8("Кривая ошибок..."), QString::fromUtf8("Отмена"), 0,
                                        static_cast<int>(FPoints.size()), parent);
        FProgress->setWindowModality(Qt::WindowModal);
        FProgress->setMinimumDuration(0);
        // Cancelling only raises FStop; the measurement sees it, and Look then opens no window.
        connect(FProgress, &QProgressDialog::canceled, this, [this] { FStop.store(true); });
        // hardware_concurrency may report 0, so at least one job is asked for.
        const int32_t jobs = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        // The reference receiver decides the bits.
        const TReceiverChoice receiver{TReceiverKind::Reference, {}, 60};
        // The worker uses this object's members; the destructor's join keeps it from outliving
        // them.
        FWorker = std::thread([this, jobs, receiver] {
            FResults = RunSweep(
                FPoints, jobs,
                [this, receiver](const TSweepPoint& p, std::atomic<int64_t>& bits) {
                    TTestSignal signal;
                    // A point whose signal cannot be built gives zero counts carrying
                    // PointSignal's message instead of a measurement.
                    if (TResult r = PointSignal(FSweep, p, signal); !r.Ok())
                        return TPointCounts{0, 0, 0, true, r.Message};
                    return MeasurePoint(FSweep.Settings, signal, WindowSweepRule, receiver, FStop, bits);
                },
                [this](const TSweepPoint& p, const TPointCounts& c) {
                    TPointResult r;
                    r.Point = p;
                    r.Counts = c;
                    const double rate = BitRateOf(FSweep.Signal);
                    r.Levels = LevelsOf(FSweep.Kind, p.Level, rate, NoiseBandwidthOf(FSweep.Signal));
                    // Seconds of signal the counted bits stand for: 200000 bits at 1200 bit/s give
                    // about 166.7 s.
                    r.Seconds = static_cast<double>(c.Bits) / rate;
                    return r;
                },
                FStop, [this](const TPointResult&, int64_t) { FDone.fetch_add(1); }, FBits);
            // Stored only after FResults is assigned, so Look never sees FFinished with the
            // results unset.
            FFinished.store(true);
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Look(); });
        timer->start(200);
    }
    // Destroyed with its parent while still running, it stops the sweep and waits for the worker
    // first.
    ~TBerCurveRun() override {
        FStop.store(true);
        if (FWorker.joinable()) FWorker.join();
    }

private:
    // Runs on the GUI thread every 200 ms and only polls, so the GUI never waits for the worker
    // until it has finished.
    void Look() {
        if (!FFinished.load()) {
            FProgress->setValue(static_cast<int>(FDone.load()));
            FProgress->setLabelText(QString::fromUtf8("Кривая ошибок: точек %1 из %2, бит %3")
                                        .arg(FDone.load())
                                        .arg(FPoints.size())
                                        .arg(static_cast<double>(FBits.load()), 0, 'g', 3));
            return;
        }
        FWorker.join();
        FProgress->deleteLater();
        // A cancelled sweep, or one with no results, ends without a window.
        if (!FStop.load() && !FResults.empty()) {
            auto* window = new TBerCurveWindow(std::move(FResults), FParent);
            window->show();
        }
        // The timer is this object's child, so it stops with it.
        deleteLater();
    }

    QWidget* FParent;
    TSweepSignal FSweep;
    std::vector<TSweepPoint> FPoints;
    QProgressDialog* FProgress;
    std::atomic<bool> FStop{false}, FFinished{false};
    std::atomic<size_t> FDone{0};
    std::atomic<int64_t> FBits{0};
    std::vector<TPointResult> FResults;
    std::thread FWorker;
};

}  // namespace

void StartBerCurve(QWidget* parent, const TSettings& settings, const TTestSignal& signal) {
    if (signal.Source == TKeyingSource::Pattern) {
        QMessageBox::warning(parent, QString::fromUtf8("Кривая ошибок"),
                             QString::fromUtf8("Кривая ошибок считает биты: выберите в «Манипуляция и шум...» "
                                               "ПСП или биты."));
        return;
    }
    TSweepSignal sweep;
    sweep.Settings = settings;
    sweep.Settings.Phase = true;  // the bits key the carrier
    // The level at which 0 dB Eb/N0 is not clipped (SweepDefaults); the
    // ratio, not the loudness, is what is measured.
    sweep.Settings.Amp = SweepDefaults().Amp;
    sweep.Signal = signal;
    sweep.Kind = TSweepAxisKind::EbN0;
    TSweepAxis axis;
    std::string error;
    // The axis described by the header's range, 0 to 10 dB in 1 dB steps; SweepPoints combines it
    // with the channels and the noise's seed.
    ParseSweepRange(WindowSweepRange, axis, error);
    // Kept by no pointer: the run belongs to parent and deletes itself in Look.
    new TBerCurveRun(parent, sweep, SweepPoints(axis, WindowSweepChannels(signal), signal.NoiseSeed));
}
