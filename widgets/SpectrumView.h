#pragma once
// The spectrum window: a view that draws TSpectrum's averaged levels (dB
// against frequency in Hz) with QPainter, and the separate top-level window
// "Спектр" that holds it, feeds the analysis and chooses the band shown.
//
// The geometry is in pure functions (band limits, the mapping between
// frequency/level and pixels, grid steps, the trace, the marker) so that the
// picture follows from numbers that can be checked without a screen.
#include <QComboBox>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Spectrum.h"

enum class TSpectrumBand { Full, AroundCarrier };

inline constexpr double SpectrumZoomHalfWidthHz = 4000.0;  // "Около несущей": carrier ± 4 kHz
inline constexpr double SpectrumTopDb = 10.0;              // the plot's top edge
inline constexpr double SpectrumBottomDb = -150.0;         // the plot's bottom edge
inline constexpr double SpectrumDbStep = 20.0;             // level grid lines, dB

// The frequency range shown, in Hz. Full: 0 .. 24000. AroundCarrier: the
// carrier ± SpectrumZoomHalfWidthHz, moved inside 0 .. 24000 when it would
// reach past an edge (so the span stays 8 kHz).
struct TSpectrumRange {
    double FromHz = 0.0;
    double ToHz = SpectrumSampleRate / 2;
};
TSpectrumRange SpectrumBandRange(TSpectrumBand band, double carrierHz);

// The plot rectangle and the scales of a view of a given size.
struct TSpectrumAxes {
    QRectF Plot;  // pixels; the axis labels are outside it
    double FromHz = 0.0, ToHz = SpectrumSampleRate / 2;
    double TopDb = SpectrumTopDb, BottomDb = SpectrumBottomDb;

    double HzToX(double hz) const { return Plot.left() + (hz - FromHz) * Plot.width() / (ToHz - FromHz); }
    double XToHz(double x) const { return FromHz + (x - Plot.left()) * (ToHz - FromHz) / Plot.width(); }
    double DbToY(double db) const { return Plot.top() + (TopDb - db) * Plot.height() / (TopDb - BottomDb); }
    double YToDb(double y) const { return TopDb - (y - Plot.top()) * (TopDb - BottomDb) / Plot.height(); }
};

// Room for the labels around the plot, pixels.
inline constexpr int SpectrumMarginLeft = 52, SpectrumMarginRight = 24, SpectrumMarginTop = 10,
                     SpectrumMarginBottom = 38;
TSpectrumAxes SpectrumAxesFor(QSize size, TSpectrumRange range);

// The bins whose centres lie in the axes' frequency range: first and last.
std::pair<int32_t, int32_t> SpectrumBinsInRange(const TSpectrumAxes& axes);

// The grid step for a span drawn over `pixels`: the smallest 1, 2 or 5 times
// a power of ten that keeps the lines at least minPixels apart.
double SpectrumGridStep(double span, double pixels, double minPixels);

// The trace of levels (SpectrumBins values) in the axes: one point per pixel
// column holding the highest level of the bins that fall in it (so a narrow
// carrier shows at its true height however many bins share a pixel), or one
// point per bin where bins are wider than pixels. Bins outside the frequency
// range are left out; levels are held inside the plot's top and bottom.
// Appends to `trace` after clearing it, so that its storage is reused.
void SpectrumTrace(const std::vector<double>& levelsDb, const TSpectrumAxes& axes, QPolygonF& trace);

// The bin the marker reads at mouse position x: the highest bin among those
// drawn in x's pixel column (what the trace shows there), or the nearest bin
// when none falls in it; nullopt when x is outside the plot.
std::optional<int32_t> SpectrumMarkerBin(const std::vector<double>& levelsDb, const TSpectrumAxes& axes, double x);

// The marker readout: "2400.0 Hz   -8.7 dB".
QString SpectrumMarkerText(double hz, double db);

// What the trace view and the waterfall view share: the band and the carrier
// they show (a change repaints), the axes these give at the view's size, and
// the picture of what changes only with the size, the band and the carrier
// (labels, frame, carrier), drawn once by DrawBackdrop and copied by each
// repaint (four a second while sound plays), since text is most of the cost
// of a paint. The mouse is tracked without a button down, for the marker.
class TSpectrumBandView : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumBandView(QWidget* parent = nullptr);

    TSpectrumBand Band() const { return FBand; }
    void SetBand(TSpectrumBand band);
    double Carrier() const { return FCarrierHz; }
    void SetCarrier(double hz);
    TSpectrumAxes Axes() const;

    // The mouse position the marker reads at (set by mouse moves, cleared
    // when the mouse leaves).
    virtual void SetMarker(std::optional<QPointF> position) = 0;

    QSize sizeHint() const override { return {800, 400}; }
    QSize minimumSizeHint() const override { return {360, 220}; }

protected:
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The picture for `axes` (this size's Axes()), drawn again when the
    // size, the band, the carrier or the pixel ratio changed since the last.
    const QPixmap& Backdrop(const TSpectrumAxes& axes);
    // Draws the picture over the whole view.
    virtual void DrawBackdrop(QPainter& p, const TSpectrumAxes& axes) const = 0;
    // The frequency labels below the plot, at least 60 pixels apart, each
    // with a line in the grid colour from y = lineTop to lineBottom (pixels),
    // and the unit below them; leaves the labels' pen set.
    void DrawFrequencyScale(QPainter& p, const TSpectrumAxes& axes, double lineTop, double lineBottom) const;
    // "Нет сигнала" across the plot.
    void DrawNoSignal(QPainter& p, const QRectF& plot) const;
    // The marker readout in a box at the plot's top right, in the pen set.
    void DrawReadout(QPainter& p, const QRectF& plot, const QString& text) const;

private:
    QPixmap FBackdrop;
    // What the picture was drawn for.
    QSize FBackdropSize;
    TSpectrumBand FBackdropBand = TSpectrumBand::Full;
    double FBackdropCarrier = 0.0;
    TSpectrumBand FBand = TSpectrumBand::Full;
    double FCarrierHz = 1000.0;
};

class TSpectrumView : public TSpectrumBandView {
    Q_OBJECT
public:
    explicit TSpectrumView(const TSpectrum& spectrum, QWidget* parent = nullptr);

    // The mouse x in pixels the marker reads at (the x of SetMarker's
    // position); the readout for it, empty without a marker.
    void SetMarkerX(std::optional<double> x);
    void SetMarker(std::optional<QPointF> position) override;
    QString MarkerText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Background, grid, labels, frame and carrier line.
    void DrawBackdrop(QPainter& p, const TSpectrumAxes& axes) const override;

private:
    const TSpectrum& FSpectrum;
    std::optional<double> FMarkerX;
    QPolygonF FTrace;  // kept between paints so that its storage is reused
};

class TWaterfall;
class TWaterfallView;
class QCheckBox;
class QLabel;
class QSpinBox;

// The top-level window "Спектр": a band choice ("Вся полоса" / "Около
// несущей") and a choice of view ("График", the trace, or "Водопад", the
// waterfall, which has a colour legend beside the choices) above the view.
// Feed it every filled buffer; while it is hidden the buffers are ignored and
// showing it starts a fresh average and an empty waterfall. The waterfall's
// rows are kept whichever view is shown, so that it shows the past minute
// when chosen; only the view shown is repainted.
class TSpectrumWindow : public QWidget {
    Q_OBJECT
public:
    // A parent keeps the window in front of it; it stays a separate window.
    explicit TSpectrumWindow(QWidget* parent = nullptr);
    ~TSpectrumWindow() override;

    const TSpectrum& Spectrum() const { return FSpectrum; }
    TSpectrumView* View() const { return FView; }
    QComboBox* BandBox() const { return FBandBox; }
    const TWaterfall& Waterfall() const { return *FWaterfall; }
    TWaterfallView* WaterfallView() const { return FWaterfallView; }
    // "График" (0) or "Водопад" (1).
    QComboBox* ViewBox() const { return FViewBox; }
    // The waterfall's reference level (dB), range (dB) and "авто".
    QSpinBox* ReferenceBox() const { return FReferenceBox; }
    QSpinBox* RangeBox() const { return FRangeBox; }
    QCheckBox* AutoScaleBox() const { return FAutoScale; }

public slots:
    // One filled buffer (12000 samples): analysed and repainted once when
    // the window is visible, ignored otherwise.
    void BufferFilled(const int16_t* samples, int32_t count);
    // The carrier frequency in Hz: the centre of "Около несущей" and the
    // position of the carrier line.
    void SetCarrier(int32_t hz);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSpectrum FSpectrum;
    std::unique_ptr<TWaterfall> FWaterfall;
    TSpectrumView* FView;
    TWaterfallView* FWaterfallView;
    QComboBox* FBandBox;
    QComboBox* FViewBox;
    QLabel* FLegend;
    // The waterfall's scale: reference level, range, automatic reference,
    // and the levels at the legend's ends.
    QSpinBox* FReferenceBox;
    QSpinBox* FRangeBox;
    QCheckBox* FAutoScale;
    QLabel *FLegendFrom, *FLegendTo;
    void ShowLegend();
};
