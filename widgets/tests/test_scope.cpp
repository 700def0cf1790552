// The oscilloscope: grid, trace scaling, zoom, pan, texts, the line drawing
// and the view's mouse handling.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Colors.h"
#include "Scope.h"
#include "StrictDot.h"

namespace {

constexpr int W = 798, H = 180;

// A colour as the RGB565 picture holds it, read back.
QColor In565(const QColor& c) {
    QImage pixel(1, 1, QImage::Format_RGB16);
    pixel.fill(c);
    return pixel.pixelColor(0, 0);
}

const QColor Major = In565({100, 50, 0});
const QColor Minor = In565({0, 90, 0});
const QColor Even = In565({60, 60, 0});
const QColor Black = In565(clBlack);
const QColor Trace = In565(clLime);
const QColor Teal = In565(clTeal);

class ScopeTest : public ::testing::Test {
protected:
    // Draws at the given zoom and pan; returns the pan after the drawing.
    int32_t Draw(int32_t zoom, int32_t pan = 0, const QString& caption = {}, const QString& footer = {}) {
        DrawScopePicture(bitmap, samples.data(), pan, zoom, clLime, caption, footer);
        return pan;
    }
    QColor At(int x, int y) const { return bitmap.pixelColor(x, y); }
    bool TraceAbove(int row) const {
        for (int y = 0; y < row; ++y)
            for (int x = 0; x < W; ++x)
                if (At(x, y) == Trace) return true;
        return false;
    }
    std::vector<int16_t> samples = std::vector<int16_t>(ScopeCopySamples, 0);
    QImage bitmap = CreateScopeBitmap(W, H);
};

TEST_F(ScopeTest, BackBufferIsBlackRgb565) {
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB16);
    EXPECT_EQ(bitmap.size(), QSize(W, H));
    EXPECT_EQ(At(0, 0), Black);
    EXPECT_EQ(At(W - 1, H - 1), Black);
}

TEST_F(ScopeTest, GridRowsAndColumns) {
    Draw(1);
    const struct {
        int y;
        QColor color;
    } rows[] = {{22, Minor}, {45, Minor}, {67, Minor}, {90, Major}, {112, Minor}, {135, Minor}, {157, Minor}};
    for (const auto& r : rows)
        for (int x : {0, 12, 413, W - 1}) EXPECT_EQ(At(x, r.y), r.color) << "row " << r.y << " x " << x;
    // Between the rows: black (away from the columns).
    for (int y : {0, 21, 23, 89, 91, 158, 179}) EXPECT_EQ(At(12, y), Black) << y;

    for (int i = 1; i <= 31; ++i) {
        const int x = 25 * i;
        const QColor expected = (i % 8 == 0) ? Major : (i % 2 != 0 ? Minor : Even);
        for (int y : {0, 10, 22, 90, 179}) EXPECT_EQ(At(x, y), expected) << "column " << x << " y " << y;
        EXPECT_EQ(At(x + 1, 10), Black) << x;
    }
    EXPECT_EQ(At(0, 10), Black);
    EXPECT_EQ(At(W - 1, 10), Black);
}

TEST_F(ScopeTest, FlatBufferDrawsNoTrace) {
    // Without a trace the pan is not checked against the buffer's end.
    EXPECT_EQ(Draw(1, -100), -100);
    EXPECT_FALSE(TraceAbove(H));
}

TEST_F(ScopeTest, TraceSpansTheHeightWithZeroInRange) {
    // At zoom 20 sample j sits at x = round(j * 1.33).
    const struct {
        const char* name;
        int16_t first, second, third;  // samples 0-199, 200-399, 400-601
        int y1, y2, y3;                // their rows
    } cases[] = {
        {"-100..100", 100, 0, -100, 5, 90, 175},
        // 200..1000 is drawn over 0..1000: 200 is not at the bottom.
        // 175 - 600 x 0.17 is 72.999... in doubles: truncated, not rounded.
        {"200..1000", 200, 1000, 600, 141, 5, 72},
        // All negative: 0 is the top (scale 0.5 pixel per unit).
        {"negative only", -68, -170, -340, 39, 90, 175},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int j = 0; j < ScopeBufferSamples; ++j) samples[j] = j < 200 ? c.first : j < 400 ? c.second : c.third;
        Draw(20);
        EXPECT_EQ(At(100, c.y1), Trace);
        EXPECT_EQ(At(400, c.y2), Trace);
        EXPECT_EQ(At(710, c.y3), Trace);
        EXPECT_NE(At(710, c.y1), Trace);
    }
}

TEST_F(ScopeTest, LastVisibleSampleAtEachZoom) {
    // A single sample of 1000 in a zero buffer is a spike from row 175 to row 5.
    const struct {
        int32_t zoom;
        int index;
        bool visible;
    } cases[] = {
        {1, 0, true},      {1, 11992, true},   // x = round(797.468) = 797
        {1, 11993, true},                      // x = 798, but the rising line starts in column 797
        {1, 11996, false}, {1, 11999, false},  // x = 798 and so is the sample before: off the picture
        {20, 599, true},   {20, 600, true},    // x = 798, but the rising line starts in column 797
        {20, 601, false},                      // x = 799
        {20, 602, false},                      // not drawn at all
    };
    for (const auto& c : cases) {
        std::fill(samples.begin(), samples.end(), 0);
        samples[c.index] = 1000;
        Draw(c.zoom);
        EXPECT_EQ(TraceAbove(150), c.visible) << "zoom " << c.zoom << " sample " << c.index;
    }
}

TEST_F(ScopeTest, PanShiftsTheWindowOfSamples) {
    // A lone peak at the first sample shown puts the trace on the top-left
    // pixel; a peak one sample earlier is not drawn at all.
    const struct {
        int32_t zoom, pan;
        int firstSample;  // -k
        int32_t panAfter;
    } cases[] = {
        {1, 0, 0, 0},          {1, -100, 0, 0},  // zoom 1: any pan runs past the end and snaps back
        {10, -100, 150, -100}, {6, -1, 2, -1},   // round(-2.5) = -2
        {2, -1, 8, -1},                          // round(-7.5) = -8
        {2, -3, 22, -3},                         // round(-22.5) = -22
        {2, -1000, 0, 0},                        // past the end: back to the start
        {10, 50, 0, 0},                          // dragged right of the start
        {10, INT32_MIN, 0, 0},                   // no overflow into a positive shift
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pan " << c.pan);
        for (int m : {c.firstSample - 1, c.firstSample}) {
            if (m < 0) continue;
            std::fill(samples.begin(), samples.end(), 0);
            samples[m] = 1000;
            EXPECT_EQ(Draw(c.zoom, c.pan), c.panAfter);
            if (m == c.firstSample)
                EXPECT_EQ(At(0, 5), Trace);
            else
                EXPECT_FALSE(TraceAbove(50)) << "peak at " << m;
        }
    }
}

TEST_F(ScopeTest, CaptionAndFooterOnOpaqueBlack) {
    const QString caption = QStringLiteral("delta 0,00");
    const QString footer = QStringLiteral("Ведрон");
    Draw(1, 0, caption, footer);
    const QFontMetrics metrics(ScopeFont());
    const struct {
        QString text;
        int y;
    } texts[] = {{caption, 1}, {footer, H - 14}};
    for (const auto& t : texts) {
        int teal = 0;
        // The text cell covers the grid (the column at x = 25): only text and black.
        for (int y = t.y; y < t.y + metrics.height() && y < H; ++y)
            for (int x = 2; x < 2 + metrics.horizontalAdvance(t.text); ++x) {
                const QColor c = At(x, y);
                ASSERT_TRUE(c == Teal || c == Black) << x << "," << y;
                teal += c == Teal;
            }
        EXPECT_GT(teal, 20) << t.y;
    }
    // Nothing teal outside the two cells.
    const QRect cells[] = {{2, 1, metrics.horizontalAdvance(caption), metrics.height()},
                           {2, H - 14, metrics.horizontalAdvance(footer), metrics.height()}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (!cells[0].contains(x, y) && !cells[1].contains(x, y)) {
                ASSERT_NE(At(x, y), Teal) << x << "," << y;
            }
    // The caption's pixels are those of the same text drawn on its own.
    QImage reference(cells[0].size(), QImage::Format_RGB32);
    reference.fill(clBlack);
    {
        QPainter painter(&reference);
        painter.setFont(ScopeFont());
        painter.setPen(clTeal);
        painter.drawText(reference.rect(), Qt::AlignLeft | Qt::AlignTop, caption);
    }
    EXPECT_EQ(bitmap.copy(cells[0]).convertToFormat(QImage::Format_RGB32),
              reference.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32));
}

TEST(ScopeLine, WindowsLineRasterisation) {
    // Start pixel drawn, end pixel not; ties go up (x-major) or left (y-major).
    const struct {
        int x0, y0, x1, y1;
        std::vector<QPoint> pixels;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
        {1, 1, 1, 1, {}},
        {0, 0, 0, 2, {{0, 0}, {0, 1}}},
        {0, 0, 2, 1, {{0, 0}, {1, 0}}},  // tie at x = 1 goes up
        {2, 1, 0, 0, {{2, 1}, {1, 0}}},  // reversed: still up
        {0, 0, 1, 2, {{0, 0}, {0, 1}}},  // tie at y = 1 goes left
        {1, 2, 0, 0, {{1, 2}, {0, 1}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {0, 3, 4, 2, {{0, 3}, {1, 3}, {2, 2}, {3, 2}}},
        {-3, 1, 2, 1, {{0, 1}, {1, 1}}},  // clipped at the left edge
    };
    const uint16_t white = ScopeColor565(Qt::white);
    for (const auto& c : cases) {
        QImage image = CreateScopeBitmap(6, 5);
        DrawScopeLine(image, c.x0, c.y0, c.x1, c.y1, white);
        QSet<QPair<int, int>> drawn, expected;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                if (image.pixelColor(x, y) == Qt::white) drawn.insert({x, y});
        for (const QPoint& p : c.pixels) expected.insert({p.x(), p.y()});
        EXPECT_EQ(drawn, expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

// The line as first written: each pixel's offset divided out anew,
// round(t * minor / major) with a half going down.
void ReferenceLine(QImage& bitmap, int x0, int y0, int x1, int y1, uint16_t color) {
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); };
    const auto roundHalfDown = [&](int64_t num, int64_t den) {
        if (den < 0) {
            num = -num;
            den = -den;
        }
        return -floorDiv(den - 2 * num, 2 * den);
    };
    const auto plot = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height())
            reinterpret_cast<uint16_t*>(bitmap.scanLine(static_cast<int>(y)))[x] = color;
    };
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    if (std::llabs(dx) >= std::llabs(dy)) {
        for (int64_t t = 0; t != dx; t += dx > 0 ? 1 : -1) plot(x0 + t, y0 + roundHalfDown(t * dy, dx));
    } else {
        for (int64_t t = 0; t != dy; t += dy > 0 ? 1 : -1) plot(x0 + roundHalfDown(t * dx, dy), y0 + t);
    }
}

TEST(ScopeLine, SamePixelsAsDividingForEachPixel) {
    // Every direction and length up to 40 pixels from starts inside, on the
    // edge and outside a 32 x 24 bitmap.
    const uint16_t white = ScopeColor565(Qt::white);
    const QPoint starts[] = {{10, 10}, {0, 0}, {31, 23}, {-5, 12}, {16, 30}};
    for (const QPoint& a : starts)
        for (int x1 = -10; x1 <= 42; ++x1)
            for (int y1 = -10; y1 <= 34; ++y1) {
                QImage drawn = CreateScopeBitmap(32, 24), expected = CreateScopeBitmap(32, 24);
                DrawScopeLine(drawn, a.x(), a.y(), x1, y1, white);
                ReferenceLine(expected, a.x(), a.y(), x1, y1, white);
                ASSERT_EQ(drawn, expected) << a.x() << "," << a.y() << " -> " << x1 << "," << y1;
            }
}

// A polyline drawn by TScopeTrace, and the same drawn by DrawScopeLine from
// each point to the next, each on a width x height bitmap.
std::pair<QImage, QImage> TracedAndLines(const std::vector<QPoint>& points, int width, int height) {
    const uint16_t white = ScopeColor565(Qt::white);
    QImage traced = CreateScopeBitmap(width, height), lines = CreateScopeBitmap(width, height);
    {
        TScopeTrace trace(traced, white, points[0].x(), points[0].y());
        for (size_t i = 1; i < points.size(); ++i) trace.LineTo(points[i].x(), points[i].y());
    }
    for (size_t i = 1; i < points.size(); ++i)
        DrawScopeLine(lines, points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y(), white);
    return {traced, lines};
}

// A polyline drawn as a trace and drawn line by line, point to point: the
// same pixels. Each case is a start and the points after it, on a 12 x 10
// bitmap, some of them outside it.
TEST(ScopeTrace, SamePixelsAsALineFromEachPointToTheNext) {
    const struct {
        const char* name;
        std::vector<QPoint> points;
    } cases[] = {
        {"down a column, then on", {{2, 1}, {2, 6}, {3, 6}}},
        {"up and down a column: the top row is an end, not drawn", {{2, 5}, {2, 1}, {2, 7}, {2, 3}, {4, 3}}},
        {"the column's extremes drawn only as starts", {{1, 4}, {1, 2}, {1, 8}, {1, 2}, {1, 8}, {5, 0}}},
        {"back to its start, in place, then on", {{3, 3}, {3, 7}, {3, 7}, {3, 3}, {3, 3}, {9, 3}}},
        {"a trace that ends inside a column", {{0, 0}, {4, 4}, {4, 9}, {4, 2}}},
        {"a column left and taken up again", {{5, 1}, {5, 4}, {6, 8}, {5, 9}, {5, 0}, {7, 2}}},
        {"columns outside, left and right", {{-10, 5}, {-10, 0}, {0, 9}, {11, 0}, {12, 9}, {12, 1}, {15, 4}}},
        {"rows past the top and the bottom", {{1, -20}, {1, 30}, {2, -5}, {2, 40}, {3, 4}}},
        {"steep lines between columns", {{0, 0}, {1, 9}, {1, 2}, {2, 8}, {2, 0}, {3, 9}}},
    };
    for (const auto& c : cases) {
        const auto [traced, lines] = TracedAndLines(c.points, 12, 10);
        EXPECT_EQ(traced, lines) << c.name;
    }
}

TEST(ScopeTrace, SamePixelsAsLinesOnRandomWalks) {
    // Walks that mostly stay in their column, as a zoomed-out trace does,
    // over and past a 16 x 12 bitmap.
    uint32_t seed = 12345;
    const auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int walk = 0; walk < 2000; ++walk) {
        std::vector<QPoint> points{{next(24) - 4, next(20) - 4}};
        for (int i = 0; i < 40; ++i) {
            const int dx = next(8) < 6 ? 0 : next(5) - 1;  // mostly 0, else -1 .. 3
            points.push_back(points.back() + QPoint(dx, next(17) - 8));
        }
        const auto [traced, lines] = TracedAndLines(points, 16, 12);
        ASSERT_EQ(traced, lines) << "walk " << walk;
    }
}

// The whole picture, its trace drawn by lines from each sample to the next
// with the scaling as the picture's description gives it, against the
// picture: the same pixels at zooms where many samples share a column and
// where none do, and with a pan.
TEST_F(ScopeTest, TraceAsLinesFromEachSampleToTheNext) {
    for (int j = 0; j < ScopeBufferSamples; ++j)
        samples[j] = static_cast<int16_t>(std::lround(30000 * std::sin(j * 0.31) * ((j / 440) % 2 ? -1 : 1)));
    const uint16_t pen = ScopeColor565(clLime);
    for (const int32_t zoom : {1, 2, 3, 7, 19, 20, 100, 376})
        for (const int32_t pan : {0, -37}) {
            int32_t drawnPan = Draw(zoom, pan);
            std::vector<int16_t> flat(ScopeCopySamples, 0);
            QImage expected = CreateScopeBitmap(W, H);
            int32_t unused = pan;
            DrawScopePicture(expected, flat.data(), unused, zoom, clLime, {}, {});  // the grid alone
            const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
            const double scale = (H - 10) / double(*hi - *lo), base = *hi / double(*hi - *lo) * (H - 10) + 5;
            const auto k = static_cast<int64_t>(std::nearbyint(double(drawnPan) * 15 / zoom));
            const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::nearbyint(12000.0 / zoom)), 11998);
            int x0 = -10, y0 = H / 2;
            for (int64_t j = 0; j <= n + 1; ++j) {
                const int x = static_cast<int>(std::nearbyint(double(j) * (W / 12000.0) * zoom));
                const int y = static_cast<int>(std::trunc(base - samples[j - k] * scale));
                DrawScopeLine(expected, x0, y0, x, y, pen);
                x0 = x;
                y0 = y;
            }
            EXPECT_EQ(bitmap, expected) << "zoom " << zoom << " pan " << pan;
        }
}

TEST(ScopeColors, Rgb565To32AsQtConvertsEveryValue) {
    QImage all(256, 256, QImage::Format_RGB16);
    for (int v = 0; v < 65536; ++v) reinterpret_cast<uint16_t*>(all.scanLine(v / 256))[v % 256] = uint16_t(v);
    const QImage wide = all.convertToFormat(QImage::Format_RGB32);
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(ScopeRgb565To32(uint16_t(v)), reinterpret_cast<const uint32_t*>(wide.constScanLine(v / 256))[v % 256])
            << v;
}

TEST(ScopeColors, EveryInstructionSetConvertsARowPixelByPixel) {
    std::vector<uint16_t> all(65536 + 70);
    for (size_t v = 0; v < all.size(); ++v) all[v] = uint16_t(v * 40503u);  // every value, shuffled
    std::istringstream targets(SimdTargetsAvailable());
    for (std::string target; targets >> target;) {
        ASSERT_TRUE(CapSimdTarget(target));
        // Rows shorter than a vector, a vector and a tail, from odd addresses.
        for (const int64_t start : {0, 1, 3})
            for (const int64_t count : {0, 1, 7, 8, 15, 16, 17, 31, 33, 64, 65, 798, 65536}) {
                std::vector<uint32_t> got(count + 1, 0x12345678u);
                ScopeRowTo32(all.data() + start, got.data(), count);
                for (int64_t x = 0; x < count; ++x)
                    ASSERT_EQ(got[x], ScopeRgb565To32(all[start + x])) << target << " count " << count << " x " << x;
                EXPECT_EQ(got[count], 0x12345678u) << target << " wrote past the row's end, count " << count;
            }
    }
    UncapSimdTarget();
}

// The view: drags, clicks and the copy to the screen.
class ScopeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.CreateBitmap();
        view.SetTraceColor(clLime);
        view.SetCaption(QStringLiteral("delta 0,00"));
        view.SetDrawing(true);
        QObject::connect(&view, &TScopeView::panChanged, [this] { Redraw(); });
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The inputs and a paint, as the window's buffer handler and the next paint do.
    void Redraw() {
        view.SetSamples(std::span<const int16_t, ScopeBufferSamples>(samples.data(), ScopeBufferSamples));
        view.SetZoom(zoom);
        view.repaint();
    }
    std::vector<int16_t> samples = std::vector<int16_t>(ScopeCopySamples, 0);
    int32_t zoom = 10;
    TScopeView view;
};

TEST_F(ScopeViewTest, LeftDragPans) {
    samples[150] = 1000;
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 90));
    QTest::mouseMove(&view, QPoint(300, 90));
    EXPECT_TRUE(view.FDragging);
    EXPECT_EQ(view.FPanX, -100);
    EXPECT_EQ(view.Bitmap().pixelColor(0, 5), Trace);  // k = -150
    QTest::mouseMove(&view, QPoint(320, 90));
    EXPECT_EQ(view.FPanX, -80);  // measured from where the drag began
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(320, 90));
    EXPECT_FALSE(view.FDragging);

    // A second drag starts from the pan the first one left.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 90));
    EXPECT_EQ(view.FDragPanX, -80);
    QTest::mouseMove(&view, QPoint(90, 90));
    EXPECT_EQ(view.FPanX, -90);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(90, 90));
}

TEST_F(ScopeViewTest, AtZoomOneADragLeftSnapsBack) {
    zoom = 1;
    samples[0] = 1000;  // a flat buffer draws no trace and checks no pan
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 90));
    QTest::mouseMove(&view, QPoint(300, 90));
    EXPECT_EQ(view.FPanX, 0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 90));
}

TEST_F(ScopeViewTest, RightButtonDragChangesNothing) {
    QSignalSpy pans(&view, &TScopeView::panChanged);
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(400, 90));
    EXPECT_EQ(view.FDragX, 400);
    EXPECT_FALSE(view.FDragging);
    QTest::mouseMove(&view, QPoint(300, 90));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(300, 90));
    EXPECT_EQ(view.FPanX, 0);
    EXPECT_EQ(pans.count(), 0);
}

TEST_F(ScopeViewTest, ReleasingAnyButtonEndsALeftDrag) {
    view.PaintBoxMouseDown(Qt::LeftButton, 400);
    view.PaintBoxMouseMove(350);
    EXPECT_EQ(view.FPanX, -50);
    view.PaintBoxMouseDown(Qt::RightButton, 380);  // moves FDragX only
    EXPECT_EQ(view.FDragX, 380);
    view.PaintBoxMouseUp(Qt::RightButton);
    EXPECT_FALSE(view.FDragging);
    view.PaintBoxMouseMove(200);
    EXPECT_EQ(view.FPanX, -50);
}

TEST_F(ScopeViewTest, LeftClickIsReported) {
    QSignalSpy clicks(&view, &TScopeView::clicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ScopeViewTest, ScreenShowsTheBackBuffer) {
    samples[5] = -700;
    Redraw();
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, view.Bitmap().convertToFormat(QImage::Format_RGB32));
}

TEST(ScopeViewBitmap, DrawingWithoutABackBufferDoesNothing) {
    TScopeView view;
    view.SetDrawing(true);
    view.FPanX = 10;
    view.grab();  // a paint
    EXPECT_TRUE(view.Bitmap().isNull());
    EXPECT_EQ(view.FPanX, 10);
    view.CreateBitmap();
    EXPECT_EQ(view.Bitmap().size(), QSize(W, H));
    view.grab();
    EXPECT_EQ(view.FPanX, 0);
}

TEST(ScopeViewBitmap, WhileDrawingIsOffThePictureStays) {
    TScopeView view;
    view.CreateBitmap();
    view.SetTraceColor(clLime);
    std::vector<int16_t> samples(ScopeBufferSamples, 0);
    samples[0] = 1000;
    view.SetSamples(std::span<const int16_t, ScopeBufferSamples>(samples.data(), ScopeBufferSamples));
    view.grab();
    EXPECT_EQ(view.Bitmap().pixelColor(W / 2, H / 2), Black) << "nothing drawn before drawing is on";
    view.SetDrawing(true);
    view.grab();
    const QImage drawn = view.Bitmap().copy();
    EXPECT_NE(drawn, CreateScopeBitmap(W, H));
    view.SetDrawing(false);
    samples[0] = -1000;
    view.SetSamples(std::span<const int16_t, ScopeBufferSamples>(samples.data(), ScopeBufferSamples));
    view.grab();
    EXPECT_EQ(view.Bitmap(), drawn);
}

// At a screen scale of 1.5 and 2 the back buffer has the screen's pixels: the
// columns stay one pixel wide at equal distances and the caption is drawn at
// that size (the pixels of the text drawn at that scale), not enlarged.
TEST(ScopeScaled, EvenGridAndSharpCaption) {
    for (const qreal ratio : {1.5, 2.0}) {
        const int w = static_cast<int>(std::lround(W * ratio)), h = static_cast<int>(std::lround(H * ratio));
        QImage bitmap = CreateScopeBitmap(w, h);
        bitmap.setDevicePixelRatio(ratio);
        std::vector<int16_t> samples(ScopeCopySamples, 0);
        int32_t pan = 0;
        const QString caption = QStringLiteral("delta 0,00");
        DrawScopePicture(bitmap, samples.data(), pan, 1, clLime, caption, {});

        const int step = static_cast<int>(std::lround(w / 32.0));
        const int y = h * 3 / 16;  // between the first two rows, below the caption
        std::vector<int> columns;
        for (int x = 0; x < w; ++x)
            if (bitmap.pixelColor(x, y) != Black) columns.push_back(x);
        ASSERT_EQ(columns.size(), 31u) << ratio;
        for (size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(columns[i], step * static_cast<int>(i + 1)) << ratio;

        const QFontMetrics metrics(ScopeFont());
        QImage reference(static_cast<int>(std::ceil(metrics.horizontalAdvance(caption) * ratio)),
                         static_cast<int>(std::ceil(metrics.height() * ratio)), QImage::Format_RGB32);
        reference.setDevicePixelRatio(ratio);
        reference.fill(clBlack);
        {
            QPainter painter(&reference);
            painter.setFont(ScopeFont());
            painter.setPen(clTeal);
            painter.drawText(QRectF(QPointF(0, 0), reference.deviceIndependentSize()), Qt::AlignLeft | Qt::AlignTop,
                             caption);
        }
        const QRect cell(QPoint(static_cast<int>(std::lround(2 * ratio)), static_cast<int>(std::lround(1 * ratio))),
                         reference.size());
        QImage shown = bitmap.copy(cell).convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        QImage expected = reference.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
        expected.setDevicePixelRatio(1);
        EXPECT_EQ(shown, expected) << ratio;
    }
}

}  // namespace
