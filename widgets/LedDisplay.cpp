#include "LedDisplay.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "Colors.h"

namespace {

// Integer division truncating toward zero, as the meter's "div".
inline int64_t Div(int64_t a, int64_t b) { return a / b; }

bool AncestorInPaintEvent(const QWidget* w) {
    for (; w != nullptr; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent)) return true;
    return false;
}

}  // namespace

TLedDisplay::TLedDisplay(QWidget* parent)
    : QWidget(parent),
      FActiveColor1(clLime),
      FActiveColor2(clYellow),
      FActiveColor3(clRed),
      FDeadColor1(clGreen),
      FDeadColor2(clOlive),
      FDeadColor3(clMaroon),
      FClipColor(clRed) {
    FClipHold.setSingleShot(true);
    FClipHold.setInterval(DefaultClipHoldMs);
    connect(&FClipHold, &QTimer::timeout, this, [this] { ClearClip(); });
    // Every pixel comes from the picture, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(30, 200);
    Paint();
}

void TLedDisplay::SetOrientation(TLedDisplayOrientation value) {
    if (value == FOrientation) return;
    FOrientation = value;
    Paint();
}

void TLedDisplay::SetCtl3D(bool value) {
    if (value == FCtl3D) return;
    FCtl3D = value;
    Paint();
}

void TLedDisplay::SetSpacing(int32_t value) {
    if (value == FSpacing) return;
    FSpacing = value;
    Paint();
}

void TLedDisplay::SetMax(int32_t value) {
    if (value == FMax) return;
    FMax = value;
    Paint();
}

void TLedDisplay::SetPosition(int32_t value) {
    if (value == FPosition) return;
    FPosition = value;
    PaintLEDs();
}

void TLedDisplay::SetBlockCount(int32_t& field, int32_t value) {
    // Compared before the limit: writing 0 over a stored 1 still repaints.
    if (value == field) return;
    field = value <= 0 ? 1 : value;
    Paint();
}

void TLedDisplay::SetBlockACount(int32_t value) { SetBlockCount(FBlockACount, value); }
void TLedDisplay::SetBlockBCount(int32_t value) { SetBlockCount(FBlockBCount, value); }
void TLedDisplay::SetBlockCCount(int32_t value) { SetBlockCount(FBlockCCount, value); }

void TLedDisplay::SetActiveColor1(const QColor& value) {
    FActiveColor1 = value;
    PaintLEDs();
}
void TLedDisplay::SetActiveColor2(const QColor& value) {
    FActiveColor2 = value;
    PaintLEDs();
}
void TLedDisplay::SetActiveColor3(const QColor& value) {
    FActiveColor3 = value;
    PaintLEDs();
}
void TLedDisplay::SetDeadColor1(const QColor& value) {
    FDeadColor1 = value;
    PaintLEDs();
}
void TLedDisplay::SetDeadColor2(const QColor& value) {
    FDeadColor2 = value;
    PaintLEDs();
}
void TLedDisplay::SetDeadColor3(const QColor& value) {
    FDeadColor3 = value;
    PaintLEDs();
}

void TLedDisplay::ShowClip() {
    FClipHold.start();  // the hold counts from the last clip
    if (FClipLit) return;
    FClipLit = true;
    PaintLEDs();
}

void TLedDisplay::ClearClip() {
    FClipHold.stop();
    if (!FClipLit) return;
    FClipLit = false;
    PaintLEDs();
}

void TLedDisplay::SetClipColor(const QColor& value) {
    FClipColor = value;
    if (FClipLit) PaintLEDs();
}

void TLedDisplay::FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, const QColor& color,
                           QRegion* drawn) {
    // Left and top inclusive, right and bottom exclusive; clipped to the picture.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, FImage.width());
    bottom = std::min<int64_t>(bottom, FImage.height());
    if (right <= left || bottom <= top) return;
    const QRgb rgb = color.rgb();
    for (int64_t y = top; y < bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(static_cast<int>(y)));
        std::fill(line + left, line + right, rgb);
    }
    if (drawn != nullptr)
        *drawn += QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                        static_cast<int>(bottom - top));
}

void TLedDisplay::Paint() {
    if (FImage.size() != size()) FImage = QImage(size(), QImage::Format_RGB32);
    ++FFullPaints;
    // A full paint starts from the background (the class library erases the
    // control before its Paint runs).
    FImage.fill(palette().color(backgroundRole()));

    const int64_t W = width(), H = height();
    const int64_t T = int64_t(FBlockACount) + FBlockBCount + FBlockCCount;
    const int64_t spacing = FSpacing;
    if (FCtl3D) {
        const QColor inside = palette().color(backgroundRole());
        for (int64_t k = 0; k < T; ++k) {
            int64_t left, right, top, bottom;
            if (FOrientation == loVertical) {
                left = 1;
                right = W - 1;
                top = Div(k * H, T);
                bottom = top + Div(H, T) - spacing;
            } else {
                left = Div((T - k - 1) * W, T);
                right = left + Div(W, T) - spacing;
                top = 1;
                bottom = H - 1;
            }
            if (right <= left || bottom <= top) continue;
            // The inside of the frame takes the brush; the LEDs cover it later.
            FillRect(left + 1, top + 1, right - 1, bottom - 1, inside, nullptr);
            // Sunken: shadow on the top row and left column, highlight on the
            // right column and bottom row (corners included).
            FillRect(left, top, right - 1, top + 1, clBtnShadow, nullptr);
            FillRect(left, top, left + 1, bottom - 1, clBtnShadow, nullptr);
            FillRect(right - 1, top, right, bottom, clBtnHighlight, nullptr);
            FillRect(left, bottom - 1, right, bottom, clBtnHighlight, nullptr);
        }
    }
    ++FPaintDepth;
    PaintLEDs();
    --FPaintDepth;
    Present(rect());
}

void TLedDisplay::PaintLEDs() {
    if (FImage.size() != size()) {
        // The picture no longer matches the widget (resized while hidden):
        // only a full paint can make it whole.
        Paint();
        return;
    }
    ++FLedPaints;
    const int64_t A = FBlockACount, B = FBlockBCount, C = FBlockCCount;
    const int64_t T = A + B + C;
    if (FMax == 0) SetMax(1);  // full repaint, LEDs included; then go on with 1
    const int64_t max = FMax;

    // Position × T needs more than 64 bits only for absurd block counts; 128
    // bits keep every case exact.
    const __int128 product = static_cast<__int128>(FPosition) * T;
    __int128 lit128 = product / max;
    if (lit128 > T) lit128 = T;
    const int64_t lit = static_cast<int64_t>(std::max<__int128>(lit128, -1));

    const int64_t W = width(), H = height();
    const int64_t spacing = FSpacing;
    QRegion drawn;
    const struct {
        int64_t first, count;
        const QColor& active;
        const QColor& dead;
    } blocks[3] = {{0, A, FActiveColor1, FDeadColor1},
                   {A, B, FActiveColor2, FDeadColor2},
                   {A + B, C, FClipLit ? FClipColor : FActiveColor3, FClipLit ? FClipColor : FDeadColor3}};
    for (const auto& block : blocks) {
        for (int64_t i = 0; i < block.count; ++i) {
            if (FOrientation == loVertical) {
                const int64_t n = block.first + i + 1;  // 1..T from the bottom
                const int64_t top = Div((T - n) * H, T) + 1;
                const int64_t bottom = top + Div(H, T) - spacing - 2;
                FillRect(2, top, W - 2, bottom, n <= lit ? block.active : block.dead, &drawn);
            } else {
                const int64_t n = block.first + i;  // 0..T-1 from the left
                const int64_t left = Div(n * W, T) + 1;
                const int64_t right = left + Div(W, T) - spacing - 2;
                FillRect(left, 2, right, H - 2, n < lit ? block.active : block.dead, &drawn);
            }
        }
    }
    Present(drawn);
}

void TLedDisplay::Present(const QRegion& region) {
    if (FPaintDepth > 0 || FInPaintEvent || region.isEmpty()) return;  // the outer paint shows it
    // repaint() copies at once; inside some widget's paint event it would
    // recurse into the backing store, so it is merely scheduled then.
    if (isVisible() && !AncestorInPaintEvent(this))
        repaint(region);
    else
        update(region);
}

void TLedDisplay::ConfigureLedSignal(TLedDisplay& led) {
    led.resize(206, 15);
    led.SetOrientation(loHorizontal);
    led.SetCtl3D(false);
    led.SetSpacing(-1);
    led.SetMax(32700);
    led.SetPosition(0);
    led.SetBlockACount(30);
    led.SetBlockBCount(60);
    led.SetBlockCCount(13);
    led.SetActiveColor1(clAqua);
    led.SetActiveColor2(clAqua);
    led.SetActiveColor3(clAqua);
    led.SetDeadColor1(clTeal);
    led.SetDeadColor2(clTeal);
    led.SetDeadColor3(clTeal);
}

void TLedDisplay::paintEvent(QPaintEvent* event) {
    FInPaintEvent = true;
    if (FImage.size() != size()) Paint();
    FInPaintEvent = false;
    QPainter painter(this);
    for (const QRect& r : event->region()) painter.drawImage(r.topLeft(), FImage, r);
}

void TLedDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (FImage.size() != size()) Paint();
}

void TLedDisplay::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The background is the palette's; a new palette means a new picture.
    if (event->type() == QEvent::PaletteChange) Paint();
}

void TLedDisplay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FLeftPressed = true;
    QWidget::mousePressEvent(event);
}

void TLedDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FLeftPressed) {
        FLeftPressed = false;
        if (rect().contains(event->position().toPoint())) emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void TLedDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}
