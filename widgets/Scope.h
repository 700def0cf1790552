#pragma once
// The oscilloscope: the picture of the last generated buffer (grid, trace,
// caption, footer) drawn into a 16-bit RGB565 back buffer, and the view that
// shows that back buffer in one piece and turns left-button drags into a pan.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <span>

inline constexpr int32_t ScopeBufferSamples = 12000;  // samples in one buffer
inline constexpr int32_t ScopeCopySamples = 12001;    // the scope copy; the last is always 0
inline constexpr int32_t ScopeMinZoom = 1;
inline constexpr int32_t ScopeMaxZoom = 376;

// A width x height back buffer in RGB565, filled black.
QImage CreateScopeBitmap(int width, int height);

// The font of the caption and footer: DejaVu Sans, 11 pixels (8 points at
// 96 dpi), without anti-aliasing so that the text is plain clTeal.
QFont ScopeFont();

// Draws the whole picture into bitmap (an RGB16 image of any size W x H, in
// its own pixels; the texts' places and size scale with its device pixel ratio):
// black background, 8 grid rows and 31 columns, the trace of samples[0..12000]
// scaled to the height with 0 always in range, the caption at (2, 1) and the
// footer at (2, H - 14) in clTeal on black. panX is the pan in pixels
// (0 or negative); it is made 0 when positive, and when it would show samples
// past the buffer's end. xScope is the zoom, 1..376 (values outside are
// brought to the nearer bound).
void DrawScopePicture(QImage& bitmap, const int16_t* samples, int32_t& panX, int32_t xScope, const QColor& traceColor,
                      const QString& caption, const QString& footer);

// One line of a one-pixel pen from (x0, y0) to (x1, y1), clipped to the
// bitmap, drawn the way the classic Windows line drawing does it: the start
// pixel is drawn and the end pixel is not; one pixel per column (per row for
// steep lines) at the nearest position, a tie going to the upper (left)
// pixel. A line to its own start draws nothing. color is an RGB565 value.
void DrawScopeLine(QImage& bitmap, int x0, int y0, int x1, int y1, uint16_t color);

// A polyline of such lines in one colour: the same pixels as DrawScopeLine
// from each point to the next, drawn faster where many points share a column
// (a zoomed-out trace has about 15 samples per column). The lines within one
// column are kept as the span of rows they cover and filled once, when the
// trace leaves the column or ends: all the lines have the one colour, so the
// order in which their pixels are set does not change the picture.
class TScopeTrace {
public:
    TScopeTrace(QImage& bitmap, uint16_t color, int x, int y);
    ~TScopeTrace() { Finish(); }
    TScopeTrace(const TScopeTrace&) = delete;
    TScopeTrace& operator=(const TScopeTrace&) = delete;

    void LineTo(int x, int y);
    // Fills the open column's span (the destructor does it too).
    void Finish();

private:
    QImage& FBitmap;
    uint16_t FColor;
    int FX, FY;             // the pen
    int64_t FTop, FBottom;  // rows of the pen's column covered so far; none while FTop > FBottom
};

// A colour as the RGB565 value that QImage stores for it.
uint16_t ScopeColor565(const QColor& color);

// An RGB565 pixel as Qt converts it to RGB32: each field's top bits repeated
// below it to fill eight bits (0x1f -> 0xff, 0x10 -> 0x84), alpha 0xff.
constexpr uint32_t ScopeRgb565To32(uint16_t p) {
    const uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Widens count pixels of a row as ScopeRgb565To32 does, with the widest
// instruction set the processor has.
void ScopeRowTo32(const uint16_t* from, uint32_t* to, int64_t count);

// The scope view (798 x 180). It keeps its own inputs (the last buffer,
// the zoom, the pan, the trace colour and the caption) and, while drawing is
// on, draws the picture from them into its back buffer in paintEvent; every
// change of an input asks for a paint, so several changes between two
// paints cost one drawing. While drawing is off the last picture stays. At a
// screen scale other than 1 the back buffer has the screen's pixels: the
// grid lines stay one pixel wide and evenly placed and the texts sharp.
class TScopeView : public QWidget {
    Q_OBJECT
public:
    explicit TScopeView(QWidget* parent = nullptr);

    // The back buffer, the view's size at the screen's scale, filled black
    // (the window's show step).
    void CreateBitmap();
    void ReleaseBitmap() {
        FScopeBitmap = QImage();
        FScreen = QImage();
    }
    const QImage& Bitmap() const { return FScopeBitmap; }

    // --- inputs ---
    // The buffer to show (12000 samples; a 12001st, always 0, follows them).
    void SetSamples(std::span<const int16_t, ScopeBufferSamples> samples);
    void SetZoom(int32_t xScope);
    void SetTraceColor(const QColor& color);
    void SetCaption(const QString& caption);
    // On: paints draw the picture from the inputs. Off: the last picture stays.
    void SetDrawing(bool on);
    bool Drawing() const { return FDrawing; }
    int32_t Zoom() const { return FZoom; }
    const QColor& TraceColor() const { return FTraceColor; }
    const QString& Caption() const { return FCaption; }

    // The mouse steps, also run by the mouse events.
    void PaintBoxMouseDown(Qt::MouseButton button, int x);
    void PaintBoxMouseMove(int x);
    void PaintBoxMouseUp(Qt::MouseButton button);

    int32_t FPanX = 0;       // pixels; 0 or negative after every drawing
    bool FDragging = false;  // a left-button drag is in progress
    int32_t FDragX = 0;      // x where the last button went down
    int32_t FDragPanX = 0;   // FPanX when the left-button drag began

signals:
    // A drag changed FPanX (the view redraws itself).
    void panChanged();
    // A left click on the view (press and release over it): the window
    // moves the focus to the zoom track bar.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A paint, when drawing is on.
    void InputChanged();
    // FScreen from FScopeBitmap.
    void CopyToScreen();

    QImage FScopeBitmap;
    // The back buffer in the screen's 32 bits, converted here: painted from
    // 16 bits, each repaint's conversion is spread by Qt over its thread
    // pool, waking two more threads per repaint.
    QImage FScreen;
    std::array<int16_t, ScopeCopySamples> FSamples{};  // the last entry stays 0
    int32_t FZoom = ScopeMinZoom;
    QColor FTraceColor;
    QString FCaption;
    bool FDrawing = false;
    bool FLeftPressed = false;  // for the click
};
