// Cost of the oscilloscope's repaint while sound plays, one buffer's worth at
// the view's size (798 x 180): the picture drawn into the RGB565 back buffer,
// its rows widened to the screen's RGB32, and the whole repaint of the view.
// Four buffers a second, so the share of one core is 4 x (time per repaint);
// the counter core_percent reports it. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <span>

#include "Colors.h"
#include "PerBuffer.h"
#include "Scope.h"

namespace {

constexpr int32_t Width = 798, Height = 180;

// range(0) is the zoom: at 1 about 15 samples share each column, at 20 (the
// settings' default) each sample has a column or two of its own.
void BM_ScopePicture(benchmark::State& state) {
    QImage bitmap = CreateScopeBitmap(Width, Height);
    const auto samples = KeyedCarrier(ScopeCopySamples);  // the scope's copy ends in a 0
    const auto zoom = static_cast<int32_t>(state.range(0));
    const QString caption = QStringLiteral("x%1").arg(zoom);
    int32_t pan = 0;
    for (auto _ : state) {
        DrawScopePicture(bitmap, samples.data(), pan, zoom, clLime, caption, QString());
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    ReportShare(state);
}
BENCHMARK(BM_ScopePicture)->Arg(1)->Arg(20);

// Qt's fill of the back buffer (as each picture starts), then the rows
// widened: range(0) 1 by the kernel chosen at run time, 0 by the compiler's
// own vectorised loop of the baseline build, 2 by that loop without the fill
// before it. Qt's fill leaves the vector registers' upper halves in use,
// which slows that loop on some processors.
void BM_ScopeFillAndRows(benchmark::State& state) {
    QImage bitmap = CreateScopeBitmap(Width, Height);
    QImage screen(Width, Height, QImage::Format_RGB32);
    const bool kernel = state.range(0) == 1, fill = state.range(0) != 2;
    for (auto _ : state) {
        if (fill) bitmap.fill(clBlack);
        for (int y = 0; y < Height; ++y) {
            const auto* from = reinterpret_cast<const uint16_t*>(bitmap.constScanLine(y));
            auto* to = reinterpret_cast<uint32_t*>(screen.scanLine(y));
            if (kernel)
                ScopeRowTo32(from, to, Width);
            else
                for (int x = 0; x < Width; ++x) to[x] = ScopeRgb565To32(from[x]);
        }
        benchmark::DoNotOptimize(screen.constBits());
    }
    ReportShare(state);
}
BENCHMARK(BM_ScopeFillAndRows)->Arg(0)->Arg(1)->Arg(2);

// The whole repaint of the view with drawing on: the picture, the rows
// widened and the copy to the target.
void BM_ScopeRepaint(benchmark::State& state) {
    TScopeView view;
    view.resize(Width, Height);
    view.CreateBitmap();
    const auto samples = KeyedCarrier();
    view.SetSamples(std::span<const int16_t, ScopeBufferSamples>(samples.data(), ScopeBufferSamples));
    view.SetCaption(QStringLiteral("x1"));
    view.SetTraceColor(clLime);
    view.SetDrawing(true);
    QImage target(view.size(), QImage::Format_RGB32);
    view.render(&target);  // the first paint loads the fonts
    for (auto _ : state) view.render(&target);
    ReportShare(state);
}
BENCHMARK(BM_ScopeRepaint);

}  // namespace
