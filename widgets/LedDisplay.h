#pragma once
// TLedDisplay: a bar meter drawn as a row or column of rectangular LEDs in
// three consecutive blocks (A, B, C), each with a lit and a dark colour.
//
// The control keeps its own picture (a QImage the size of the widget) and
// draws into it synchronously; paintEvent only copies that picture to the
// screen. This gives the two kinds of drawing the meter needs:
//   - Paint():     the full picture: background, frames (Ctl3D), then the LEDs;
//   - PaintLEDs(): the LED rectangles alone, nothing else, and a screen update
//                  of just those rectangles.
// Writing Position (when it changes) or any colour (always) runs PaintLEDs at
// once; writing Orientation, Ctl3D, Spacing, Max or a block count (when it
// changes) runs Paint at once. The background is the widget palette's
// background role colour (inherited from the parent, as a panel's colour).
//
// Arithmetic follows the meter's 32-bit integer rules, formed in 64 bits (and
// 128 bits for Position × T), so that no input can overflow: where the 32-bit
// result exists the two agree; a Position × T beyond 32 bits gives its true
// quotient, limited to T as always (a huge peak lights every LED).
#include <QColor>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <cstdint>

enum TLedDisplayOrientation { loHorizontal, loVertical };

class TLedDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TLedDisplay(QWidget* parent = nullptr);

    TLedDisplayOrientation Orientation() const { return FOrientation; }
    bool Ctl3D() const { return FCtl3D; }
    int32_t Spacing() const { return FSpacing; }
    int32_t Max() const { return FMax; }
    int32_t Position() const { return FPosition; }
    int32_t BlockACount() const { return FBlockACount; }
    int32_t BlockBCount() const { return FBlockBCount; }
    int32_t BlockCCount() const { return FBlockCCount; }
    QColor ActiveColor1() const { return FActiveColor1; }
    QColor ActiveColor2() const { return FActiveColor2; }
    QColor ActiveColor3() const { return FActiveColor3; }
    QColor DeadColor1() const { return FDeadColor1; }
    QColor DeadColor2() const { return FDeadColor2; }
    QColor DeadColor3() const { return FDeadColor3; }

    // Full repaint when the value changes.
    void SetOrientation(TLedDisplayOrientation value);
    void SetCtl3D(bool value);
    void SetSpacing(int32_t value);
    void SetMax(int32_t value);
    // LEDs only, when the value changes.
    void SetPosition(int32_t value);
    // Full repaint when the value differs from the stored one (compared
    // before the limit); 0 or less is stored as 1.
    void SetBlockACount(int32_t value);
    void SetBlockBCount(int32_t value);
    void SetBlockCCount(int32_t value);
    // LEDs only, always (also when the colour is unchanged).
    void SetActiveColor1(const QColor& value);
    void SetActiveColor2(const QColor& value);
    void SetActiveColor3(const QColor& value);
    void SetDeadColor1(const QColor& value);
    void SetDeadColor2(const QColor& value);
    void SetDeadColor3(const QColor& value);

    // The clip light: the LEDs of the last block (C) in ClipColor, whatever
    // the position, from ShowClip until ClipHoldMs after the last ShowClip,
    // so that a clip in one 250 ms buffer stays in sight long enough to be
    // seen; ClearClip puts it out at once. LEDs only, when the light changes.
    static constexpr int DefaultClipHoldMs = 2000;
    void ShowClip();
    void ClearClip();
    bool ClipLit() const { return FClipLit; }
    QColor ClipColor() const { return FClipColor; }
    void SetClipColor(const QColor& value);
    int ClipHoldMs() const { return FClipHold.interval(); }
    void SetClipHoldMs(int ms) { FClipHold.setInterval(ms); }

    // The whole picture: background, frames when Ctl3D, then PaintLEDs.
    void Paint();
    // Every LED, lit or dark, into the picture, then a screen update of the
    // LED rectangles. Touches no other pixel. A Max of 0 is first replaced by
    // 1 through SetMax (a full repaint).
    void PaintLEDs();

    // The window's meter: horizontal, no frames, Spacing -1, Max 32700,
    // blocks 30/60/13, every lit LED clAqua, every dark one clTeal, 206 x 15.
    static void ConfigureLedSignal(TLedDisplay& led);

    // The picture as last drawn (what the screen shows), the widget's size.
    const QImage& Image() const { return FImage; }
    // How often each kind of drawing ran, for tests and diagnostics.
    int FullPaintCount() const { return FFullPaints; }
    int LedPaintCount() const { return FLedPaints; }

    QSize sizeHint() const override { return {30, 200}; }

signals:
    // The inherited mouse events of the class library's control.
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SetBlockCount(int32_t& field, int32_t value);
    // Copies region of the picture to the screen: at once when it can, else
    // at the next paint cycle.
    void Present(const QRegion& region);
    void FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, const QColor& color, QRegion* drawn);

    TLedDisplayOrientation FOrientation = loVertical;
    bool FCtl3D = true;
    int32_t FSpacing = 2;
    int32_t FMax = 10;
    int32_t FPosition = 0;
    int32_t FBlockACount = 7;
    int32_t FBlockBCount = 3;
    int32_t FBlockCCount = 1;
    QColor FActiveColor1;
    QColor FActiveColor2;
    QColor FActiveColor3;
    QColor FDeadColor1;
    QColor FDeadColor2;
    QColor FDeadColor3;

    QColor FClipColor;
    bool FClipLit = false;
    QTimer FClipHold;  // single shot: puts the clip light out

    QImage FImage;
    int FFullPaints = 0;
    int FLedPaints = 0;
    int FPaintDepth = 0;  // > 0 while Paint runs: it shows the whole picture at its end
    bool FInPaintEvent = false;
    bool FLeftPressed = false;
};
