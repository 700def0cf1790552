#pragma once
// The waterfall of the spectrum window: the level of every bin over the last
// WaterfallRows analyses, frequency across, time down (the newest row on
// top), colour for level, so that fading and drift show as they happen.
//
// TWaterfall keeps the rows: one per analysis, each the levels of all
// SpectrumBins bins of that analysis alone (not the four-analysis average of
// the trace, which would smear a fade over a second), quantised to
// WaterfallLevelStepDb and stored as one byte per bin in a ring allocated
// once (WaterfallRows x SpectrumBins bytes, about 2 MB). The rows hold every
// bin, so a change of band or size redraws the whole history at once.
//
// TWaterfallView draws them from a QImage of one pixel per plot column and
// one line per row, scaled to the plot's height when painted. A paint draws
// only the rows added since the last one into the image (scrolling it by as
// many lines), so nothing is drawn while the view is hidden; the grid labels
// and the frame are drawn once per size, band and carrier into a picture.
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "Spectrum.h"
#include "SpectrumView.h"

inline constexpr int32_t WaterfallRows = 240;  // rows kept: 60 s at one analysis per buffer
// The window feeds 12000-sample buffers and analyses once per buffer.
inline constexpr double WaterfallRowSeconds = 12000.0 / SpectrumSampleRate;  // 0.25 s
// Stored levels: byte L stands for WaterfallLevelFloorDb + L x WaterfallLevelStepDb,
// so 0 .. 255 cover -125 .. +2.5 dB (a full-scale sine reads 0 dB).
inline constexpr double WaterfallLevelStepDb = 0.5;
inline constexpr double WaterfallLevelFloorDb = -125.0;
// The colour scale: black at or below WaterfallBlackDb, through blue, cyan and
// yellow to white at or above WaterfallWhiteDb, in four equal steps of 30 dB.
inline constexpr double WaterfallBlackDb = -120.0;
inline constexpr double WaterfallWhiteDb = 0.0;

// The colour of a level in dB (NaN is black). Each channel is interpolated
// linearly between the scale's five colours and rounded half to even; the
// scale runs from blackDb to whiteDb (whiteDb > blackDb).
QRgb WaterfallColor(double db, double blackDb = WaterfallBlackDb, double whiteDb = WaterfallWhiteDb);

// The colour scale as SDR waterfalls set it: the reference level (white, dB
// to a full-scale sine) and the range below it (black at reference - range),
// or automatic: the reference follows the noise floor (the median level of
// the newest row), set WaterfallAutoAboveFloorDb above it, so that the
// floor shows dark blue whatever the signal's level.
struct TWaterfallScale {
    double ReferenceDb = WaterfallWhiteDb;
    double RangeDb = WaterfallWhiteDb - WaterfallBlackDb;
    bool Auto = false;
    bool operator==(const TWaterfallScale&) const = default;
};
inline constexpr double WaterfallRangeMinDb = 20, WaterfallRangeMaxDb = 120;
inline constexpr double WaterfallReferenceMinDb = -100, WaterfallReferenceMaxDb = 0;
// Where the automatic scale puts the floor: a fifth of the range above black.
inline double WaterfallAutoReference(double floorDb, double rangeDb) { return floorDb + rangeDb * 0.8; }
// The median stored level of a row (SpectrumBins bytes), in dB: the noise
// floor, as long as the signal fills fewer than half the bins.
double WaterfallFloorDb(const uint8_t* row);
// A level quantised to its stored byte (nearest step, halves to even; held to
// 0 .. 255; NaN is 0), and back.
uint8_t WaterfallLevel(double db);
inline double WaterfallLevelDb(uint8_t level) { return WaterfallLevelFloorDb + level * WaterfallLevelStepDb; }

// The bins drawn in one pixel column of the plot: First .. Last.
struct TWaterfallColumn {
    int32_t First = 0, Last = 0;
    bool operator==(const TWaterfallColumn&) const = default;
};
// One entry per pixel column of axes.Plot (its width, whole pixels): the bins
// of the band whose centres fall in the column, by the trace's own test (a
// column shows the highest of them, as the trace does), or the bin nearest to
// the column's centre where bins are wider than pixels. The last bin of a
// band ending at 24000 Hz lies on the plot's right edge and goes to the last
// column. Appends to `columns` after clearing it, so that its storage is reused.
void WaterfallColumns(const TSpectrumAxes& axes, std::vector<TWaterfallColumn>& columns);

// The row at a height of the plot (0 the newest), or nullopt outside it.
std::optional<int32_t> WaterfallRowAt(const TSpectrumAxes& axes, double y);

// The marker readout: "2400,0 Гц   -8,5 дБ   -12,25 с".
QString WaterfallMarkerText(double hz, double db, double seconds);

class TWaterfall {
public:
    TWaterfall();

    // Adds the newest row from a power spectrum (SpectrumBins values in units
    // of full scale squared, as TSpectrum::LatestPowers); the oldest row goes
    // when WaterfallRows are held. A spectrum of another size is ignored.
    void AddRow(const std::vector<double>& powers);
    // Forgets every row.
    void Clear();

    // Rows held, 0 .. WaterfallRows.
    int32_t Rows() const { return FRows; }
    // Rows added since the construction or the last Clear (the view compares
    // it with what its picture shows).
    int64_t Added() const { return FAdded; }
    // The stored levels of a row, SpectrumBins bytes; age 0 is the newest,
    // age < Rows().
    const uint8_t* Row(int32_t age) const;

private:
    std::vector<uint8_t> FLevels;         // WaterfallRows rows of SpectrumBins bytes, a ring
    int32_t FNewest = WaterfallRows - 1;  // the ring index of the newest row
    int32_t FRows = 0;
    int64_t FAdded = 0;
};

class TWaterfallView : public TSpectrumBandView {
    Q_OBJECT
public:
    explicit TWaterfallView(const TWaterfall& waterfall, QWidget* parent = nullptr);

    // The marker's position; the readout for it, empty without a marker or
    // where no row is held yet.
    void SetMarker(std::optional<QPointF> position) override;
    QString MarkerText() const;

    // The colour scale; a change redraws every row. The reference in use
    // (the automatic one as last found) is ReferenceDb().
    void SetScale(const TWaterfallScale& scale);
    const TWaterfallScale& Scale() const { return FScale; }
    double ReferenceDb() const { return FReferenceDb; }

    // Rows drawn into the picture so far (since construction): what the
    // paints have done, for checking that a hidden view draws nothing.
    int64_t RowsDrawn() const { return FRowsDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Background, time and frequency labels, frame and carrier mark.
    void DrawBackdrop(QPainter& p, const TSpectrumAxes& axes) const override;

private:
    // Brings the picture up to the waterfall's rows for these axes.
    void UpdateImage(const TSpectrumAxes& axes);
    // Draws a row of the waterfall (age) into line `line` of the picture.
    void DrawRow(int32_t age, int32_t line);
    // The bin the marker reads in a row: the highest of the column's bins.
    std::optional<int32_t> MarkerBin(const TSpectrumAxes& axes, int32_t& age) const;

    const TWaterfall& FWaterfall;
    // The picture, the columns it was drawn for and the rows it shows.
    QImage FImage;
    std::vector<TWaterfallColumn> FColumns;
    double FImageFromHz = -1.0, FImageToHz = -1.0;
    int64_t FImageAdded = -1;
    int64_t FRowsDrawn = 0;
    // The colour of each stored level, for the scale's black and white.
    void MakePalette();
    std::vector<QRgb> FPalette;
    TWaterfallScale FScale;
    double FReferenceDb = WaterfallWhiteDb;  // white: the scale's, or the automatic one
    std::optional<QPointF> FMarker;
};

// The colour scale as a picture `size` large, black on the left and white on
// the right, for the window's legend.
QPixmap WaterfallLegend(QSize size);
