// The waterfall: the colour of a level, the stored levels, the bins each
// pixel column shows, the rows' order as they scroll, and the picture drawn
// row by row against the same picture drawn at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <vector>

#include "Waterfall.h"

namespace {

struct TColorCase {
    double Db;
    int R, G, B;
};

TEST(Waterfall, ColorMap) {
    const TColorCase cases[] = {
        {-120.0, 0, 0, 0},    {-90.0, 0, 0, 255},        {-60.0, 0, 255, 255},
        {-30.0, 255, 255, 0}, {0.0, 255, 255, 255},      {-105.0, 0, 0, 128},  // 127.5 rounds to even
        {-75.0, 0, 128, 255}, {-45.0, 128, 255, 128},    {-15.0, 255, 255, 128},
        {-112.5, 0, 0, 64},  // a quarter of a step: 63.75
        {-200.0, 0, 0, 0},    {3.0, 255, 255, 255},      {std::nan(""), 0, 0, 0},
        {-HUGE_VAL, 0, 0, 0}, {HUGE_VAL, 255, 255, 255},
    };
    for (const auto& c : cases) {
        const QRgb color = WaterfallColor(c.Db);
        EXPECT_EQ(qRed(color), c.R) << c.Db;
        EXPECT_EQ(qGreen(color), c.G) << c.Db;
        EXPECT_EQ(qBlue(color), c.B) << c.Db;
    }
}

TEST(Waterfall, StoredLevels) {
    struct TCase {
        double Db;
        int Level;
    };
    const TCase cases[] = {{-125.0, 0}, {-200.0, 0},  {std::nan(""), 0}, {-124.75, 0},  // half a step: to even
                           {-124.5, 1}, {-124.25, 2}, {0.0, 250},        {-6.02, 238},
                           {2.5, 255},  {40.0, 255},  {-0.26, 249}};
    for (const auto& c : cases) EXPECT_EQ(WaterfallLevel(c.Db), c.Level) << c.Db;
    EXPECT_EQ(WaterfallLevelDb(0), -125.0);
    EXPECT_EQ(WaterfallLevelDb(250), 0.0);
    EXPECT_EQ(WaterfallLevelDb(255), 2.5);
}

TEST(Waterfall, ColumnsOfTheFullBand) {
    const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), {0.0, 24000.0});  // 724 columns
    std::vector<TWaterfallColumn> columns;
    WaterfallColumns(a, columns);
    ASSERT_EQ(columns.size(), 724u);
    // Bin k lies at x = 52 + k x 0.08837890625.
    EXPECT_EQ(columns[0], (TWaterfallColumn{0, 11}));
    EXPECT_EQ(columns[1], (TWaterfallColumn{12, 22}));
    EXPECT_EQ(columns[723], (TWaterfallColumn{8181, 8192}));  // with the bin on the right edge
    // Every bin in exactly one column, in order.
    int32_t next = 0;
    for (const auto& c : columns) {
        ASSERT_EQ(c.First, next);
        ASSERT_GE(c.Last, c.First);
        next = c.Last + 1;
    }
    EXPECT_EQ(next, SpectrumBins);
}

TEST(Waterfall, ColumnsAroundTheCarrier) {
    // 14000 .. 22000 Hz: bins 4779 .. 7509.
    const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), SpectrumBandRange(TSpectrumBand::AroundCarrier, 18000));
    std::vector<TWaterfallColumn> columns;
    WaterfallColumns(a, columns);
    ASSERT_EQ(columns.size(), 724u);
    EXPECT_EQ(columns.front().First, 4779);
    EXPECT_EQ(columns.back().Last, 7509);
    const auto carrier = static_cast<size_t>(std::floor(a.HzToX(18000.0)) - a.Plot.left());
    EXPECT_LE(columns[carrier].First, 6144);
    EXPECT_GE(columns[carrier].Last, 6144);

    // Wider than the bins: one bin per column, the one nearest the column's centre.
    const TSpectrumAxes wide = SpectrumAxesFor(QSize(4000 + 76, 400), {14000.0, 22000.0});
    WaterfallColumns(wide, columns);
    ASSERT_EQ(columns.size(), 4000u);
    for (size_t col = 0; col < columns.size(); col += 97) {
        EXPECT_EQ(columns[col].First, columns[col].Last);
        const double centre = wide.XToHz(wide.Plot.left() + col + 0.5);
        EXPECT_LE(std::abs(TSpectrum::BinHz(columns[col].First) - centre), SpectrumBinHz) << col;
    }
    EXPECT_EQ(columns[0].First, 4779);
    EXPECT_EQ(columns.back().Last, 7509);
}

// A column shows what the trace shows in the same pixel column: the highest of its bins.
TEST(Waterfall, ColumnsAgreeWithTheTrace) {
    std::vector<double> levels(SpectrumBins);
    for (int32_t k = 0; k < SpectrumBins; ++k) levels[k] = -static_cast<double>((k * 37) % 101);
    for (const TSpectrumRange range : {TSpectrumRange{0.0, 24000.0}, TSpectrumRange{14000.0, 22000.0}}) {
        const TSpectrumAxes a = SpectrumAxesFor(QSize(800, 400), range);
        QPolygonF trace;
        SpectrumTrace(levels, a, trace);
        std::vector<TWaterfallColumn> columns;
        WaterfallColumns(a, columns);
        ASSERT_EQ(trace.size(), static_cast<qsizetype>(columns.size()) + (range.ToHz == 24000.0 ? 1 : 0));
        for (size_t col = 0; col < columns.size(); ++col) {
            double best = levels[columns[col].First];
            for (int32_t k = columns[col].First; k <= columns[col].Last; ++k) best = std::max(best, levels[k]);
            // The trace's last point (the edge bin) joins the last column here.
            double traced = a.YToDb(trace[static_cast<qsizetype>(col)].y());
            if (col + 1 == columns.size() && trace.size() > static_cast<qsizetype>(columns.size()))
                traced = std::max(traced, a.YToDb(trace.back().y()));
            ASSERT_NEAR(best, traced, 1e-9) << col;
        }
    }
}

// Powers with one loud bin (0 dB) over a floor of -100 dB.
std::vector<double> Loud(int32_t bin) {
    std::vector<double> powers(SpectrumBins, 1e-10);
    powers[bin] = 1.0;
    return powers;
}

TEST(Waterfall, RowsScrollInOrder) {
    TWaterfall w;
    EXPECT_EQ(w.Rows(), 0);
    for (int32_t r = 0; r < WaterfallRows + 5; ++r) w.AddRow(Loud(r));
    EXPECT_EQ(w.Rows(), WaterfallRows);
    EXPECT_EQ(w.Added(), WaterfallRows + 5);
    // Age 0 is the newest; the five oldest are gone.
    for (int32_t age = 0; age < WaterfallRows; ++age) {
        const int32_t loud = WaterfallRows + 4 - age;
        ASSERT_EQ(w.Row(age)[loud], 250) << age;
        ASSERT_EQ(w.Row(age)[loud - 1], WaterfallLevel(-100.0)) << age;
    }
    // A spectrum of the wrong size is not a row.
    w.AddRow(std::vector<double>(10, 1.0));
    EXPECT_EQ(w.Added(), WaterfallRows + 5);
    // Zero power and silence read the bottom level.
    std::vector<double> silent(SpectrumBins, 0.0);
    w.AddRow(silent);
    EXPECT_EQ(w.Row(0)[100], 0);
    w.Clear();
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_EQ(w.Added(), 0);
    w.AddRow(Loud(7));
    EXPECT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Row(0)[7], 250);
}

// The view at a size where each row is two pixel lines: the newest row on top.
TEST(Waterfall, ViewDrawsTheNewestRowOnTop) {
    TWaterfall w;
    TWaterfallView view(w);
    view.resize(800, 2 * WaterfallRows + SpectrumMarginTop + SpectrumMarginBottom);
    const TSpectrumAxes a = view.Axes();
    ASSERT_EQ(a.Plot.height(), 2.0 * WaterfallRows);
    const int32_t first = 1024, second = 4096;  // 3000 and 12000 Hz
    auto columnOf = [&](int32_t bin) { return static_cast<int>(std::floor(a.HzToX(TSpectrum::BinHz(bin)))); };
    auto lineOf = [&](int32_t age) { return static_cast<int>(a.Plot.top()) + 2 * age; };
    w.AddRow(Loud(first));
    QImage picture = view.grab().toImage();
    EXPECT_EQ(picture.pixel(columnOf(first), lineOf(0)), WaterfallColor(0.0));
    EXPECT_EQ(picture.pixel(columnOf(second), lineOf(0)), WaterfallColor(-100.0));
    EXPECT_EQ(picture.pixel(columnOf(first), lineOf(1)), WaterfallColor(-125.0));  // no row yet
    w.AddRow(Loud(second));
    picture = view.grab().toImage();
    EXPECT_EQ(picture.pixel(columnOf(second), lineOf(0) + 1), WaterfallColor(0.0));
    EXPECT_EQ(picture.pixel(columnOf(first), lineOf(0)), WaterfallColor(-100.0));
    EXPECT_EQ(picture.pixel(columnOf(first), lineOf(1)), WaterfallColor(0.0));
    EXPECT_EQ(picture.pixel(columnOf(second), lineOf(1)), WaterfallColor(-100.0));

    // The marker reads the row and bin under the mouse.
    view.SetMarker(QPointF(columnOf(first) + 0.5, lineOf(1) + 0.5));
    EXPECT_EQ(view.MarkerText(), QStringLiteral("3000,0 Гц   0,0 дБ   -0,25 с"));
    view.SetMarker(QPointF(columnOf(first) + 0.5, lineOf(2) + 0.5));  // no third row yet
    EXPECT_EQ(view.MarkerText(), QString());
    view.SetMarker(std::nullopt);
    EXPECT_EQ(view.MarkerText(), QString());
}

// The colour scale set as SDR waterfalls set it: white at the reference
// level, black the range below it; automatic, the reference follows the
// noise floor (the median level) and every row takes the new colours.
TEST(Waterfall, ScaleByReferenceAndRangeOrFromTheNoiseFloor) {
    TWaterfall w;
    TWaterfallView view(w);
    view.resize(800, 2 * WaterfallRows + SpectrumMarginTop + SpectrumMarginBottom);
    const TSpectrumAxes a = view.Axes();
    const int32_t tone = 1024, floor = 4096;
    auto columnOf = [&](int32_t bin) { return static_cast<int>(std::floor(a.HzToX(TSpectrum::BinHz(bin)))); };
    const int top = static_cast<int>(a.Plot.top());
    w.AddRow(Loud(tone));  // 0 dB at the tone, -100 dB elsewhere
    EXPECT_EQ(WaterfallFloorDb(w.Row(0)), -100.0);
    view.grab();
    struct Case {
        TWaterfallScale scale;
        double white, black;  // the levels the colours are taken between
    } cases[] = {
        {{0, 120, false}, 0, -120},
        {{-20, 40, false}, -20, -60},
        {{-50, 60, false}, -50, -110},
        {{0, 300, false}, 0, -120},                         // range held to 20 .. 120 dB
        {{0, 40, true}, -100 + 0.8 * 40, -100 - 0.2 * 40},  // the floor a fifth of the range above black
        {{-40, 120, true}, -100 + 0.8 * 120, -100 - 0.2 * 120},
    };
    for (const Case& c : cases) {
        view.SetScale(c.scale);
        EXPECT_EQ(view.ReferenceDb(), c.white);
        const QImage picture = view.grab().toImage();
        EXPECT_EQ(picture.pixel(columnOf(tone), top), WaterfallColor(0.0, c.black, c.white)) << c.white;
        EXPECT_EQ(picture.pixel(columnOf(floor), top), WaterfallColor(-100.0, c.black, c.white)) << c.white;
    }
    // Automatic: a louder floor moves the reference with it.
    std::vector<double> louder(SpectrumBins, std::pow(10.0, -6.0));  // -60 dB
    w.AddRow(louder);
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(view.ReferenceDb(), -60 + 0.8 * 120);
    EXPECT_EQ(picture.pixel(columnOf(floor), top), WaterfallColor(-60.0, -84.0, 36.0));
    // Rows not yet analysed stay black, though the floor's colour is not.
    EXPECT_EQ(picture.pixel(columnOf(floor), static_cast<int>(a.Plot.bottom()) - 1), qRgb(0, 0, 0));
}

// A tone drifting across the band, painted after every row (scrolling the
// picture), gives exactly the picture of a view painted once at the end,
// through a change of band and past the ring's wrap.
TEST(Waterfall, ScrolledPictureEqualsOneDrawnAtOnce) {
    TWaterfall w;
    TWaterfallView scrolled(w);
    scrolled.resize(800, 400);
    QImage frame;
    for (int32_t r = 0; r < WaterfallRows + 30; ++r) {
        w.AddRow(Loud(1000 + 7 * r));
        if (r % 3 != 0) frame = scrolled.grab().toImage();  // sometimes two rows come between paints
        if (r == 100) scrolled.SetBand(TSpectrumBand::AroundCarrier);
    }
    frame = scrolled.grab().toImage();
    TWaterfallView once(w);
    once.resize(800, 400);
    once.SetBand(TSpectrumBand::AroundCarrier);
    EXPECT_EQ(frame, once.grab().toImage());
    // Drawn whole twice (the first paint, the change of band), otherwise one row at a time.
    EXPECT_LE(scrolled.RowsDrawn(), 2 * WaterfallRows + WaterfallRows + 30);
}

}  // namespace
