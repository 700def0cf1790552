// The spectrum view and window: the band shown, the mapping between
// frequency/level and pixels, the grid step, the trace, the marker and its
// readout, and when the window analyses and repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <ostream>
#include <numbers>
#include <vector>

#include "SpectrumView.h"
#include "Waterfall.h"

// Failures show the text, not its UTF-16 code units.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

constexpr int32_t Buffer = 12000;

std::vector<int16_t> Sine(double hz, double amplitude, int32_t count) {
    std::vector<int16_t> s(count);
    for (int32_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(
            std::nearbyint(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / SpectrumSampleRate)));
    return s;
}

// Levels at the floor but for one bin.
std::vector<double> Spike(int32_t bin, double db) {
    std::vector<double> levels(SpectrumBins, -120.0);
    levels[bin] = db;
    return levels;
}

struct TRangeCase {
    TSpectrumBand Band;
    double Carrier, From, To;
};

TEST(SpectrumView, BandRange) {
    const TRangeCase cases[] = {
        {TSpectrumBand::Full, 18000.0, 0.0, 24000.0},
        {TSpectrumBand::AroundCarrier, 18000.0, 14000.0, 22000.0},
        {TSpectrumBand::AroundCarrier, 4000.0, 0.0, 8000.0},
        {TSpectrumBand::AroundCarrier, 1000.0, 0.0, 8000.0},        // held at the low edge
        {TSpectrumBand::AroundCarrier, 23000.0, 16000.0, 24000.0},  // held at the high edge
        {TSpectrumBand::AroundCarrier, 96000.0, 16000.0, 24000.0},
        {TSpectrumBand::AroundCarrier, std::nan(""), 0.0, 24000.0},
    };
    for (const auto& c : cases) {
        const TSpectrumRange r = SpectrumBandRange(c.Band, c.Carrier);
        EXPECT_EQ(r.FromHz, c.From) << c.Carrier;
        EXPECT_EQ(r.ToHz, c.To) << c.Carrier;
    }
}

TEST(SpectrumView, AxesMapFrequencyAndLevelToPixels) {
    const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), {0.0, 24000.0});
    EXPECT_EQ(a.Plot, QRectF(52, 10, 724, 352));
    EXPECT_EQ(a.HzToX(0.0), 52.0);
    EXPECT_EQ(a.HzToX(24000.0), 776.0);
    EXPECT_EQ(a.HzToX(12000.0), 414.0);
    EXPECT_EQ(a.DbToY(SpectrumTopDb), 10.0);
    EXPECT_EQ(a.DbToY(SpectrumBottomDb), 362.0);
    EXPECT_EQ(a.DbToY(-70.0), 186.0);  // the middle of +10 .. -150
    for (double x : {52.0, 100.5, 414.0, 776.0}) EXPECT_NEAR(a.HzToX(a.XToHz(x)), x, 1e-9);
    for (double y : {10.0, 77.25, 362.0}) EXPECT_NEAR(a.DbToY(a.YToDb(y)), y, 1e-9);

    const TSpectrumAxes zoom = SpectrumAxesFor(QSize(800, 400), {14000.0, 22000.0});
    EXPECT_EQ(zoom.HzToX(18000.0), 414.0);
    EXPECT_EQ(zoom.XToHz(52.0), 14000.0);
    // A view too small for its margins still has a plot one pixel across.
    EXPECT_EQ(SpectrumAxesFor(QSize(10, 10), {0.0, 24000.0}).Plot, QRectF(52, 10, 1, 1));
}

TEST(SpectrumView, GridStep) {
    EXPECT_EQ(SpectrumGridStep(24000.0, 734.0, 60.0), 2000.0);
    EXPECT_EQ(SpectrumGridStep(8000.0, 734.0, 60.0), 1000.0);
    EXPECT_EQ(SpectrumGridStep(24000.0, 300.0, 60.0), 5000.0);
    EXPECT_EQ(SpectrumGridStep(24000.0, 100.0, 60.0), 20000.0);
    EXPECT_EQ(SpectrumGridStep(1000.0, 100.0, 10.0), 100.0);  // exactly a step
    EXPECT_EQ(SpectrumGridStep(1000.0, 0.0, 60.0), 1000.0);
}

TEST(SpectrumView, TraceKeepsANarrowPeakAtItsHeight) {
    const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), {0.0, 24000.0});
    QPolygonF trace;
    SpectrumTrace(Spike(6144, -3.0), a, trace);  // 18000 Hz
    // One point per pixel column: 8193 bins over 724 pixels (and the last bin on the right edge).
    EXPECT_EQ(trace.size(), 725);
    double highest = 1e9;
    for (const QPointF& pt : trace) {
        EXPECT_TRUE(a.Plot.adjusted(0, 0, 1, 0).contains(pt)) << pt.x() << "," << pt.y();
        highest = std::min(highest, pt.y());
    }
    EXPECT_EQ(highest, a.DbToY(-3.0));
    // Levels beyond the plot are held at its edges.
    SpectrumTrace(Spike(100, 40.0), a, trace);
    for (const QPointF& pt : trace) {
        EXPECT_GE(pt.y(), a.DbToY(SpectrumTopDb));
        EXPECT_LE(pt.y(), a.DbToY(-120.0));
    }
    std::vector<double> silent(SpectrumBins, SpectrumFloorDb);
    SpectrumTrace(silent, a, trace);
    for (const QPointF& pt : trace) EXPECT_EQ(pt.y(), a.DbToY(SpectrumBottomDb));
}

TEST(SpectrumView, TraceHasAPointPerBinWhenBinsAreWiderThanPixels) {
    // 8000 Hz over 4000 pixels: 1.46 pixels per bin; bins 4779 .. 7509.
    const TSpectrumAxes a = SpectrumAxesFor(QSize(4000 + 76, 400), {14000.0, 22000.0});
    QPolygonF trace;
    SpectrumTrace(Spike(6144, -3.0), a, trace);
    EXPECT_EQ(trace.size(), 7509 - 4779 + 1);
    EXPECT_EQ(trace.first().x(), a.HzToX(TSpectrum::BinHz(4779)));
    EXPECT_EQ(trace[6144 - 4779], QPointF(a.HzToX(18000.0), a.DbToY(-3.0)));
}

TEST(SpectrumView, MarkerReadsWhatTheTraceShowsUnderTheMouse) {
    const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), {0.0, 24000.0});
    const auto levels = Spike(6144, -3.0);
    const double x = a.HzToX(18000.0);  // 595.0
    // Anywhere in the spike's pixel column, though the nearest bin differs.
    for (double mx : {std::floor(x) + 0.3, std::floor(x) + 0.99}) {
        ASSERT_NE(TSpectrum::NearestBin(a.XToHz(mx)), 6144);
        EXPECT_EQ(SpectrumMarkerBin(levels, a, mx), 6144) << mx;
    }
    // One column over: the loudest of that column's bins (all equal: the first).
    const auto next = SpectrumMarkerBin(levels, a, std::floor(x) + 1.0);
    ASSERT_TRUE(next);
    EXPECT_GT(*next, 6144);
    EXPECT_EQ(std::floor(a.HzToX(TSpectrum::BinHz(*next))), std::floor(x) + 1.0);
    // Edges and outside the plot.
    EXPECT_EQ(SpectrumMarkerBin(levels, a, a.Plot.left()), 0);
    EXPECT_EQ(SpectrumMarkerBin(levels, a, a.Plot.right()), SpectrumBins - 1);
    EXPECT_EQ(SpectrumMarkerBin(levels, a, a.Plot.left() - 0.5), std::nullopt);
    EXPECT_EQ(SpectrumMarkerBin(levels, a, a.Plot.right() + 0.5), std::nullopt);

    // Zoomed in past one bin per pixel: the nearest bin.
    const TSpectrumAxes wide = SpectrumAxesFor(QSize(4000 + 76, 400), {14000.0, 22000.0});
    EXPECT_EQ(SpectrumMarkerBin(levels, wide, wide.HzToX(18000.0 + 1.4)), 6144);
    EXPECT_EQ(SpectrumMarkerBin(levels, wide, wide.HzToX(18000.0 + 1.5)), 6145);
    EXPECT_EQ(SpectrumMarkerBin(levels, wide, wide.Plot.left()), 4779);  // 14000 Hz lies before bin 4779
}

TEST(SpectrumView, MarkerText) {
    EXPECT_EQ(SpectrumMarkerText(18000.0, -3.0), QStringLiteral("18000,0 Гц   -3,0 дБ"));
    EXPECT_EQ(SpectrumMarkerText(TSpectrum::BinHz(341), -0.04), QStringLiteral("999,0 Гц   -0,0 дБ"));
    EXPECT_EQ(SpectrumMarkerText(0.0, SpectrumFloorDb), QStringLiteral("0,0 Гц   -200,0 дБ"));
}

TEST(SpectrumView, ViewMarkerFollowsTheMouse) {
    TSpectrum spectrum;
    const auto s = Sine(3000.0, 32767.0 / 2, SpectrumSize);  // -6.02 dB
    spectrum.Feed(s.data(), SpectrumSize);
    TSpectrumView view(spectrum);
    view.resize(800, 400);
    EXPECT_EQ(view.MarkerText(), QString());
    view.SetMarkerX(view.Axes().HzToX(3000.0));
    EXPECT_EQ(view.MarkerText(), QStringLiteral("3000,0 Гц   -6,0 дБ"));
    view.SetBand(TSpectrumBand::AroundCarrier);
    view.SetCarrier(3000.0);
    EXPECT_EQ(view.Axes().FromHz, 0.0);
    EXPECT_EQ(view.Axes().ToHz, 8000.0);
    view.SetMarkerX(view.Axes().HzToX(3000.0));
    EXPECT_EQ(view.MarkerText(), QStringLiteral("3000,0 Гц   -6,0 дБ"));
    view.SetMarkerX(10.0);  // over the level labels
    EXPECT_EQ(view.MarkerText(), QString());

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(&view, QPoint(static_cast<int>(view.Axes().HzToX(3000.0)), 200));
    EXPECT_EQ(view.MarkerText(), QStringLiteral("3000,0 Гц   -6,0 дБ"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.MarkerText(), QString());
}

TEST(SpectrumView, PictureShowsTheCarrierPeak) {
    TSpectrum spectrum;
    const auto s = Sine(3000.0, 32767.0 / 10, SpectrumSize);  // -20 dB
    spectrum.Feed(s.data(), SpectrumSize);
    TSpectrumView view(spectrum);
    view.resize(800, 400);
    const QImage picture = view.grab().toImage();
    const TSpectrumAxes a = view.Axes();
    const int x = static_cast<int>(std::floor(a.HzToX(3000.0)));
    // The trace's highest yellow pixel in the carrier's column is at -20 dB.
    int top = -1;
    for (int y = 0; y < picture.height() && top < 0; ++y) {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() > 128 && c.green() > 128 && c.blue() < 64) top = y;
    }
    EXPECT_NEAR(top, a.DbToY(-20.0), 1.0);
}

class SpectrumWindowTest : public ::testing::Test {
protected:
    // Counts the view's paint events.
    struct TPaintCounter : QObject {
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++Paints;
            return false;
        }
    };
    TSpectrumWindow window;
    TPaintCounter counter;
    std::vector<int16_t> tone = Sine(3000.0, 32767.0, Buffer);
};

TEST_F(SpectrumWindowTest, TitleAndBandChoice) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Спектр"));
    EXPECT_TRUE(window.isWindow());
    ASSERT_EQ(window.BandBox()->count(), 2);
    EXPECT_EQ(window.BandBox()->itemText(0), QStringLiteral("Вся полоса"));
    EXPECT_EQ(window.BandBox()->itemText(1), QStringLiteral("Около несущей"));
    EXPECT_EQ(window.View()->Band(), TSpectrumBand::Full);
    window.BandBox()->setCurrentIndex(1);
    EXPECT_EQ(window.View()->Band(), TSpectrumBand::AroundCarrier);
    window.SetCarrier(18000);
    EXPECT_EQ(window.View()->Axes().FromHz, 14000.0);
    window.BandBox()->setCurrentIndex(0);
    EXPECT_EQ(window.View()->Band(), TSpectrumBand::Full);
}

TEST_F(SpectrumWindowTest, HiddenWindowIgnoresBuffers) {
    window.BufferFilled(tone.data(), Buffer);
    window.BufferFilled(tone.data(), Buffer);
    EXPECT_EQ(window.Spectrum().Averaged(), 0);
}

TEST_F(SpectrumWindowTest, AtMostOneAnalysisAndOneRepaintPerBuffer) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    window.View()->installEventFilter(&counter);
    for (int b = 0; b < 5; ++b) {
        window.BufferFilled(tone.data(), Buffer);
        QApplication::processEvents();
    }
    // The first buffer does not fill the 16384-sample history.
    EXPECT_EQ(window.Spectrum().Averaged(), 4);
    EXPECT_EQ(counter.Paints, 4);
    EXPECT_NEAR(window.Spectrum().LevelsDb()[1024], 0.0, 0.01);

    // Hidden and shown again: a fresh average.
    window.hide();
    window.BufferFilled(tone.data(), Buffer);
    window.show();
    EXPECT_EQ(window.Spectrum().Averaged(), 0);
}

// The waterfall: chosen beside the trace, it follows the band; its rows are
// kept while the trace is shown but drawn only when the waterfall is shown,
// one row per analysis; a hidden window keeps and draws nothing.
TEST_F(SpectrumWindowTest, WaterfallIsDrawnOnlyWhenShown) {
    ASSERT_EQ(window.ViewBox()->count(), 2);
    EXPECT_EQ(window.ViewBox()->itemText(0), QStringLiteral("График"));
    EXPECT_EQ(window.ViewBox()->itemText(1), QStringLiteral("Водопад"));
    EXPECT_EQ(window.ViewBox()->currentIndex(), 0);

    window.BufferFilled(tone.data(), Buffer);
    window.BufferFilled(tone.data(), Buffer);
    EXPECT_EQ(window.Waterfall().Rows(), 0);  // hidden

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.View()->isVisible());
    EXPECT_FALSE(window.WaterfallView()->isVisible());
    for (int b = 0; b < 4; ++b) {
        window.BufferFilled(tone.data(), Buffer);
        QApplication::processEvents();
    }
    EXPECT_EQ(window.Waterfall().Rows(), 3);  // the first buffer does not fill the history
    EXPECT_EQ(window.WaterfallView()->RowsDrawn(), 0);
    // The row is the latest analysis: the full-scale tone at 0 dB.
    EXPECT_EQ(window.Waterfall().Row(0)[1024], WaterfallLevel(0.0));

    window.ViewBox()->setCurrentIndex(1);
    EXPECT_FALSE(window.View()->isVisible());
    EXPECT_TRUE(window.WaterfallView()->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(window.WaterfallView()->RowsDrawn(), 3);
    window.WaterfallView()->installEventFilter(&counter);
    for (int b = 0; b < 2; ++b) {
        window.BufferFilled(tone.data(), Buffer);
        QApplication::processEvents();
    }
    EXPECT_EQ(window.WaterfallView()->RowsDrawn(), 5);
    EXPECT_EQ(counter.Paints, 2);

    window.BandBox()->setCurrentIndex(1);
    window.SetCarrier(18000);
    EXPECT_EQ(window.WaterfallView()->Band(), TSpectrumBand::AroundCarrier);
    EXPECT_EQ(window.WaterfallView()->Axes().FromHz, 14000.0);

    // Hidden: nothing kept or drawn; shown again: an empty waterfall.
    window.hide();
    const int64_t drawn = window.WaterfallView()->RowsDrawn();
    window.BufferFilled(tone.data(), Buffer);
    QApplication::processEvents();
    EXPECT_EQ(window.WaterfallView()->RowsDrawn(), drawn);
    window.show();
    EXPECT_EQ(window.Waterfall().Rows(), 0);
}

}  // namespace
