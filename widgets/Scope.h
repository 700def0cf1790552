#pragma once
// The oscilloscope: the picture of the last generated buffer (grid, trace,
// caption, footer) drawn into a 16-bit RGB565 back buffer, and the view that
// shows that back buffer in one piece and turns left-button drags into a pan.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>

inline constexpr int32_t ScopeBufferSamples = 12000;  // samples in one buffer
inline constexpr int32_t ScopeCopySamples = 12001;    // the scope copy; the last is always 0
inline constexpr int32_t ScopeMinZoom = 1;
inline constexpr int32_t ScopeMaxZoom = 376;

// A width x height back buffer in RGB565, filled black.
QImage CreateScopeBitmap(int width, int height);

// The font of the caption and footer: DejaVu Sans, 11 pixels (8 points at
// 96 dpi), without anti-aliasing so that the text is plain clTeal.
QFont ScopeFont();

// Draws the whole picture into bitmap (an RGB16 image of any size W x H):
// black background, 8 grid rows and 31 columns, the trace of samples[0..12000]
// scaled to the height with 0 always in range, the caption at (2, 1) and the
// footer at (2, H - 14) in clTeal on black. panX is the pan in pixels
// (0 or negative); it is made 0 when positive, and when it would show samples
// past the buffer's end. xScope is the zoom, 1..376 (values outside are
// brought to the nearer bound).
void DrawScopePicture(QImage& bitmap, const int16_t* samples, int32_t& panX, int32_t xScope,
                      const QColor& traceColor, const QString& caption, const QString& footer);

// One line of a one-pixel pen from (x0, y0) to (x1, y1), clipped to the
// bitmap, drawn the way the classic Windows line drawing does it: the start
// pixel is drawn and the end pixel is not; one pixel per column (per row for
// steep lines) at the nearest position, a tie going to the upper (left)
// pixel. A line to its own start draws nothing. color is an RGB565 value.
void DrawScopeLine(QImage& bitmap, int x0, int y0, int x1, int y1, uint16_t color);

// A colour as the RGB565 value that QImage stores for it.
uint16_t ScopeColor565(const QColor& color);

// The scope view (798 x 180). It holds the back buffer and the pan state;
// paintEvent only copies the back buffer. The window decides when to draw:
// it calls DrawScope from its buffer handler, its zoom handler and on
// panChanged() and paintRequested() while its scope redraws are on.
class TScopeView : public QWidget {
    Q_OBJECT
public:
    explicit TScopeView(QWidget* parent = nullptr);

    // The back buffer, the view's size, filled black (the window's show step).
    void CreateBitmap();
    void ReleaseBitmap() { FScopeBitmap = QImage(); }
    const QImage& Bitmap() const { return FScopeBitmap; }

    // Draws the picture into the back buffer with FPanX and copies it to the
    // view. Does nothing while there is no back buffer. samples: 12001 values.
    void DrawScope(const int16_t* samples, int32_t xScope, const QColor& traceColor,
                   const QString& caption, const QString& footer);

    // The mouse steps, also run by the mouse events.
    void PaintBoxMouseDown(Qt::MouseButton button, int x);
    void PaintBoxMouseMove(int x);
    void PaintBoxMouseUp(Qt::MouseButton button);

    int32_t FPanX = 0;       // pixels; 0 or negative after every drawing
    bool FDragging = false;  // a left-button drag is in progress
    int32_t FDragX = 0;      // x where the last button went down
    int32_t FDragPanX = 0;   // FPanX when the left-button drag began

signals:
    // A drag changed FPanX: redraw if the scope is on.
    void panChanged();
    // A left click on the view (press and release over it): the window
    // moves the focus to the zoom track bar.
    void clicked();
    // The view is being repainted for a reason other than DrawScope (shown,
    // uncovered): the window redraws if the scope is on. A DrawScope run
    // from this signal is shown by the same paint.
    void paintRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FScopeBitmap;
    bool FInPaintEvent = false;
    bool FPresentPending = false;  // the next paint event is one DrawScope asked for
    bool FLeftPressed = false;     // for the click
};
