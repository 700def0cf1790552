// Cost of the spectrum window while sound plays: per 12000-sample buffer one
// Feed (history, Hann window, 16384-point FFT, power average, the waterfall's
// row) and one repaint of the view shown (the trace or the waterfall) at its
// default size. Four buffers a second, so the share of one
// core is 4 x (feed + paint) per second; the counter core_percent reports it.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "PerBuffer.h"
#include "SpectrumView.h"
#include "Waterfall.h"

namespace {

constexpr int32_t Buffer = BenchBufferSamples;

void BM_SpectrumFeed(benchmark::State& state) {
    TSpectrum spectrum;
    const auto samples = KeyedCarrier();
    for (auto _ : state) benchmark::DoNotOptimize(spectrum.Feed(samples.data(), Buffer));
    ReportShare(state);
}
BENCHMARK(BM_SpectrumFeed);

// One repaint of the view at its default size, after range(0) analyses: 4
// draws the trace, 0 only the grid, labels and frame (the cached picture).
void BM_SpectrumPaint(benchmark::State& state) {
    TSpectrum spectrum;
    const auto samples = KeyedCarrier();
    for (int64_t i = 0; i < state.range(0); ++i) spectrum.Feed(samples.data(), Buffer);
    TSpectrumView view(spectrum);
    view.resize(view.sizeHint());
    QImage target(view.size(), QImage::Format_RGB32);
    view.render(&target);  // the first paint loads the fonts
    for (auto _ : state) view.render(&target);
    ReportShare(state);
}
BENCHMARK(BM_SpectrumPaint)->Arg(4)->Arg(0);

void BM_SpectrumFeedAndPaint(benchmark::State& state) {
    TSpectrumWindow window;
    window.show();  // a hidden window ignores buffers
    const auto samples = KeyedCarrier();
    QImage target(window.View()->size(), QImage::Format_RGB32);
    window.View()->render(&target);  // the first paint loads the fonts
    for (auto _ : state) {
        window.BufferFilled(samples.data(), Buffer);
        window.View()->render(&target);
    }
    ReportShare(state);
}
BENCHMARK(BM_SpectrumFeedAndPaint);

// One waterfall row and one repaint of the waterfall view at its default
// size: the row's levels stored, one line drawn into the picture (which
// scrolls), the picture and the cached labels copied.
void BM_WaterfallRowAndPaint(benchmark::State& state) {
    TSpectrum spectrum;
    const auto samples = KeyedCarrier();
    for (int i = 0; i < 2; ++i) spectrum.Feed(samples.data(), Buffer);
    TWaterfall waterfall;
    TWaterfallView view(waterfall);
    view.resize(view.sizeHint());
    QImage target(view.size(), QImage::Format_RGB32);
    view.render(&target);  // the first paint loads the fonts and draws every row
    for (auto _ : state) {
        waterfall.AddRow(spectrum.LatestPowers());
        view.render(&target);
    }
    ReportShare(state);
}
BENCHMARK(BM_WaterfallRowAndPaint);

// The window with the waterfall shown, per buffer: the analysis, the row and the repaint.
void BM_WaterfallFeedAndPaint(benchmark::State& state) {
    TSpectrumWindow window;
    window.ViewBox()->setCurrentIndex(1);
    window.show();
    const auto samples = KeyedCarrier();
    QImage target(window.WaterfallView()->size(), QImage::Format_RGB32);
    window.WaterfallView()->render(&target);
    for (auto _ : state) {
        window.BufferFilled(samples.data(), Buffer);
        window.WaterfallView()->render(&target);
    }
    ReportShare(state);
}
BENCHMARK(BM_WaterfallFeedAndPaint);

}  // namespace
