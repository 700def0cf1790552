#include "Scope.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Colors.h"

namespace {

const QColor MajorGrid{100, 50, 0};
const QColor MinorGrid{0, 90, 0};
const QColor EvenColumn{60, 60, 0};
constexpr int32_t PanFactor = 15;  // samples of shift per pixel of drag, times the zoom
constexpr int32_t Margin = 5;      // pixels above and below the trace
constexpr int32_t MaxSampleCount = 11998;

// The bitmap's pixels, reached once per line drawn: QImage::scanLine checks
// whether the image is shared on every call, which cost more than the pixel.
struct TPixels {
    explicit TPixels(QImage& bitmap)
        : Bits(reinterpret_cast<uint16_t*>(bitmap.bits())),
          Stride(bitmap.bytesPerLine() / 2),
          Width(bitmap.width()),
          Height(bitmap.height()) {}
    uint16_t* Bits;
    int64_t Stride, Width, Height;
};

inline void Plot(const TPixels& p, int64_t x, int64_t y, uint16_t color) {
    if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return;
    p.Bits[y * p.Stride + x] = color;
}

// The text in clTeal on its black cell (the advance of the text times the
// font's line height) with the top-left corner at (x, y), both in the
// bitmap's logical pixels. The cell is drawn in 32 bits and then converted:
// Qt 6.4 garbles aliased text drawn straight into a 16-bit image (rows land
// half a line apart). At a device pixel ratio other than 1 the cell has the
// bitmap's pixels, so the glyphs are rendered at that size, not scaled.
void DrawOpaqueText(QImage& bitmap, int x, int y, const QString& text) {
    if (text.isEmpty()) return;
    const qreal ratio = bitmap.devicePixelRatio();
    // The caption and the footer come back unchanged paint after paint: their
    // cells are kept, in the bitmap's format (the scope is drawn on the GUI
    // thread only).
    struct TCell {
        QString Text;
        qreal Ratio = 0;
        QImage Image;
    };
    static TCell cells[2];
    static int next = 0;
    TCell* found = nullptr;
    for (TCell& c : cells)
        if (c.Ratio == ratio && c.Text == text) found = &c;
    if (found == nullptr) {
        found = &cells[next];
        next = 1 - next;
        const QFont font = ScopeFont();
        const QFontMetrics metrics(font);
        QImage image(static_cast<int>(std::ceil(metrics.horizontalAdvance(text) * ratio)),
                     static_cast<int>(std::ceil(metrics.height() * ratio)), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(clBlack);
        {
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(clTeal);
            painter.drawText(QRectF(QPointF(0, 0), image.deviceIndependentSize()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        *found = {text, ratio, image.convertToFormat(QImage::Format_RGB16)};
    }
    // Copied to whole pixels of the bitmap, row by row: a painter would place
    // the cell at a fraction of a pixel at some ratios (y = 1 at 1.5 is 1.5)
    // and smooth it, and at 1 would cost more than the copy.
    const QImage& cell = found->Image;
    const int left = static_cast<int>(std::lround(x * ratio)), top = static_cast<int>(std::lround(y * ratio));
    const int from = std::max(0, -left), to = std::min(cell.width(), bitmap.width() - left);
    if (from >= to) return;
    const TPixels pixels(bitmap);
    for (int row = std::max(0, -top); row < cell.height() && top + row < bitmap.height(); ++row) {
        const auto* source = reinterpret_cast<const uint16_t*>(cell.constScanLine(row));
        std::copy(source + from, source + to, pixels.Bits + (top + row) * pixels.Stride + left + from);
    }
}

// Row y of the bitmap in color (a grid row), and rows top..bottom of column
// x (a grid column, or the trace's span in a column), clipped to the bitmap.
void FillScopeRow(const TPixels& p, int64_t y, uint16_t color) {
    if (y >= 0 && y < p.Height) std::fill_n(p.Bits + y * p.Stride, p.Width, color);
}

void FillScopeColumn(const TPixels& p, int64_t x, int64_t top, int64_t bottom, uint16_t color) {
    if (x < 0 || x >= p.Width) return;
    for (int64_t y = std::max<int64_t>(top, 0); y <= std::min(bottom, p.Height - 1); ++y)
        p.Bits[y * p.Stride + x] = color;
}

}  // namespace

uint16_t ScopeColor565(const QColor& color) {
    QImage pixel(1, 1, QImage::Format_RGB16);
    pixel.fill(color);
    return *reinterpret_cast<const uint16_t*>(pixel.constScanLine(0));
}

QImage CreateScopeBitmap(int width, int height) {
    QImage bitmap(width, height, QImage::Format_RGB16);
    bitmap.fill(clBlack);
    return bitmap;
}

QFont ScopeFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void DrawScopeLine(QImage& bitmap, int x0, int y0, int x1, int y1, uint16_t color) {
    const TPixels pixels(bitmap);
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // Along the major axis, step i (0 .. n - 1) of n = |major| moves the minor
    // coordinate by round(i * minor / n), a half going down: ceil((2 i minor
    // - n) / 2n). That quotient is kept with its remainder and stepped by
    // 2 minor each pixel (|2 minor| <= 2n, so one correction at most): the
    // same pixels as dividing anew at every one, without the division.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t n = std::llabs(major), step = major > 0 ? 1 : -1;
    if (n == 0) return;
    const int64_t m = 2 * n, advance = 2 * minor;
    int64_t q = 0;  // ceil(-n / 2n), the offset of the start pixel
    int64_t r = n;  // -n = q * 2n - r, 0 <= r < 2n
    for (int64_t i = 0; i < n; ++i) {
        const int64_t t = i * step;
        if (xMajor)
            Plot(pixels, x0 + t, y0 + q, color);
        else
            Plot(pixels, x0 + q, y0 + t, color);
        r -= advance;
        if (r < 0) {
            r += m;
            ++q;
        } else if (r >= m) {
            r -= m;
            --q;
        }
    }
}

TScopeTrace::TScopeTrace(QImage& bitmap, uint16_t color, int x, int y)
    : FBitmap(bitmap), FColor(color), FX(x), FY(y), FTop(1), FBottom(0) {}

void TScopeTrace::LineTo(int x, int y) {
    if (x != FX) {
        Finish();
        DrawScopeLine(FBitmap, FX, FY, x, y, FColor);
    } else if (y != FY) {
        // A line down a column covers its start row up to the row before its
        // end. Each line starts where the last one ended, next to the rows
        // already covered, so the rows stay one span.
        const int64_t top = y > FY ? FY : int64_t(y) + 1, bottom = y > FY ? int64_t(y) - 1 : FY;
        const bool first = FTop > FBottom;
        FTop = first ? top : std::min(FTop, top);
        FBottom = first ? bottom : std::max(FBottom, bottom);
    }
    FX = x;
    FY = y;
}

void TScopeTrace::Finish() {
    if (FTop <= FBottom) FillScopeColumn(TPixels(FBitmap), FX, FTop, FBottom, FColor);
    FTop = 1;
    FBottom = 0;
}

void DrawScopePicture(QImage& bitmap, const int16_t* samples, int32_t& panX, int32_t xScope, const QColor& traceColor,
                      const QString& caption, const QString& footer) {
    const int32_t W = bitmap.width(), H = bitmap.height();
    xScope = std::clamp(xScope, ScopeMinZoom, ScopeMaxZoom);

    // 1-2. Pan and sample shift. The product is formed in 64 bits: a 32-bit
    // one could wrap to a positive shift and read before the buffer.
    if (panX > 0) panX = 0;
    int64_t k = static_cast<int64_t>(std::nearbyint(static_cast<double>(int64_t(panX) * PanFactor) / xScope));

    // 3. Background.
    bitmap.fill(clBlack);

    // The grid's colours in the bitmap's format, converted once.
    static const uint16_t odd = ScopeColor565(MinorGrid), even = ScopeColor565(EvenColumn),
                          major = ScopeColor565(MajorGrid);
    // 4. Rows; the eighth falls on y = H, below the picture.
    // Each is a line from one edge to the other, written straight: its start
    // pixel is drawn, the end pixel (past the picture) is not.
    const TPixels grid(bitmap);
    for (int i = 1; i <= 8; ++i) {
        const uint16_t color = i == 4 ? major : odd;
        FillScopeRow(grid, static_cast<int>(std::trunc(H / 8.0 * i)), color);
    }
    // 5. Columns.
    const int s = static_cast<int>(std::nearbyint(W / 32.0));
    for (int i = 1; i <= 31; ++i) {
        const uint16_t color = (i == 8 || i == 16 || i == 24) ? major : (i % 2 != 0 ? odd : even);
        FillScopeColumn(grid, i * s, 0, H - 1, color);
    }
    // 6. Pen.
    const uint16_t pen = ScopeColor565(traceColor);

    // 7. Range; the last value is always 0, so 0 is always inside.
    // Found among the integers (a loop the compiler vectorises), then widened.
    int16_t top = samples[0], bottom = samples[0];
    for (int32_t i = 1; i < ScopeCopySamples; ++i) {
        top = std::max(top, samples[i]);
        bottom = std::min(bottom, samples[i]);
    }
    const double hi = top, lo = bottom;

    // 8-9. Trace, unless the buffer is flat.
    if (hi != lo) {
        const double scale = (H - 2 * Margin) / (hi - lo);
        const double base = hi / (hi - lo) * (H - 2 * Margin) + Margin;
        const auto yOf = [&](int16_t v) { return static_cast<int>(std::trunc(base - v * scale)); };
        const double xs = W / static_cast<double>(ScopeBufferSamples);
        TScopeTrace trace(bitmap, pen, -10, H / 2);
        int64_t n = static_cast<int64_t>(std::nearbyint(static_cast<double>(ScopeBufferSamples) / xScope));
        if (n >= MaxSampleCount + 1) n = MaxSampleCount;
        if (n - k >= ScopeBufferSamples - 1) {
            // The window of samples would run past the buffer's end.
            panX = 0;
            k = 0;
        }
        for (int64_t j = 0; j <= n + 1; ++j) {
            const int x = static_cast<int>(std::nearbyint(static_cast<double>(j) * xs * xScope));
            trace.LineTo(x, yOf(samples[j - k]));
        }
    }

    // 10. Texts on an opaque black background (in logical pixels).
    const int logicalH = static_cast<int>(std::lround(H / bitmap.devicePixelRatio()));
    DrawOpaqueText(bitmap, 2, 1, caption);
    DrawOpaqueText(bitmap, 2, logicalH - 14, footer);
}

TScopeView::TScopeView(QWidget* parent) : QWidget(parent) {
    // The picture covers the whole view; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(798, 180);
}

void TScopeView::CreateBitmap() {
    const qreal ratio = devicePixelRatioF();
    FScopeBitmap = CreateScopeBitmap(static_cast<int>(std::lround(width() * ratio)),
                                     static_cast<int>(std::lround(height() * ratio)));
    FScopeBitmap.setDevicePixelRatio(ratio);
    CopyToScreen();
}

void TScopeView::CopyToScreen() {
    if (FScopeBitmap.isNull()) {
        FScreen = QImage();
        return;
    }
    if (FScreen.size() != FScopeBitmap.size()) FScreen = QImage(FScopeBitmap.size(), QImage::Format_RGB32);
    FScreen.setDevicePixelRatio(FScopeBitmap.devicePixelRatio());
    for (int y = 0; y < FScopeBitmap.height(); ++y)
        ScopeRowTo32(reinterpret_cast<const uint16_t*>(FScopeBitmap.constScanLine(y)),
                     reinterpret_cast<uint32_t*>(FScreen.scanLine(y)), FScopeBitmap.width());
}

void TScopeView::SetSamples(std::span<const int16_t, ScopeBufferSamples> samples) {
    std::copy(samples.begin(), samples.end(), FSamples.begin());
    InputChanged();
}

void TScopeView::SetZoom(int32_t xScope) {
    FZoom = xScope;
    InputChanged();
}

void TScopeView::SetTraceColor(const QColor& color) {
    FTraceColor = color;
    InputChanged();
}

void TScopeView::SetCaption(const QString& caption) {
    FCaption = caption;
    InputChanged();
}

void TScopeView::SetDrawing(bool on) {
    FDrawing = on;
    InputChanged();
}

void TScopeView::InputChanged() {
    if (FDrawing) update();
}

void TScopeView::PaintBoxMouseDown(Qt::MouseButton button, int x) {
    FDragX = x;
    if (button == Qt::LeftButton) {
        FDragging = true;
        FDragPanX = FPanX;
    }
}

void TScopeView::PaintBoxMouseMove(int x) {
    if (!FDragging) return;
    // Formed in 64 bits and held to 32: no drag can overflow the pan.
    const int64_t pan = int64_t(FDragPanX) + x - FDragX;
    FPanX = static_cast<int32_t>(std::clamp<int64_t>(pan, INT32_MIN, INT32_MAX));
    InputChanged();
    emit panChanged();
}

void TScopeView::PaintBoxMouseUp(Qt::MouseButton) { FDragging = false; }

void TScopeView::paintEvent(QPaintEvent* event) {
    // A screen scale that changed since (the window moved to another screen).
    if (!FScopeBitmap.isNull() && FScopeBitmap.devicePixelRatio() != devicePixelRatioF()) CreateBitmap();
    if (FDrawing && !FScopeBitmap.isNull()) {
        DrawScopePicture(FScopeBitmap, FSamples.data(), FPanX, FZoom, FTraceColor, FCaption, QString());
        CopyToScreen();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    const QRect picture(QPoint(0, 0), FScopeBitmap.deviceIndependentSize().toSize());
    // Outside the back buffer (none yet, or the view grew) the window's colour shows.
    const QRegion outside = QRegion(area) - QRegion(picture);
    for (const QRect& r : outside) painter.fillRect(r, palette().color(QPalette::Window));
    if (FScopeBitmap.isNull()) return;
    if (FScopeBitmap.devicePixelRatio() == 1) {
        const QRect inside = area & picture;
        if (!inside.isEmpty()) painter.drawImage(inside.topLeft(), FScreen, inside);
    } else {
        // Pixel for pixel: the back buffer has the screen's pixels.
        painter.drawImage(QPointF(0, 0), FScreen);
    }
}

void TScopeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FLeftPressed = true;
    PaintBoxMouseDown(event->button(), event->position().toPoint().x());
}

void TScopeView::mouseMoveEvent(QMouseEvent* event) { PaintBoxMouseMove(event->position().toPoint().x()); }

void TScopeView::mouseReleaseEvent(QMouseEvent* event) {
    PaintBoxMouseUp(event->button());
    if (event->button() == Qt::LeftButton && FLeftPressed) {
        FLeftPressed = false;
        if (rect().contains(event->position().toPoint())) emit clicked();
    }
}
