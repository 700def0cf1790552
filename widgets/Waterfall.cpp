/*
 * Keeps a history of spectrum analyses and paints it as a waterfall whose newest row is at the
 * top. TWaterfall holds a ring of WaterfallRows rows, each storing one byte per bin quantised from
 * the power in dB, and counts every row ever added. TWaterfallView maps bytes to colours through a
 * 256-entry palette built from its reference and range. It keeps a QImage with one line per row
 * and one pixel per column, and on each paint either scrolls it by the rows added since the last
 * paint or redraws it whole. The free functions convert dB to colours and bytes, bins to pixel
 * columns and heights to row ages, and format the marker's readout.
 */
#include "Waterfall.h"

#include "Units.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

const QColor BackgroundColor(0, 0, 0);
const QColor LabelColor(0, 128, 128);  // the scope's teal, as the trace's labels
const QColor CarrierColor(255, 64, 64);
const QColor MarkerColor(255, 255, 255);

// The colour scale's stops, evenly spaced from WaterfallBlackDb to WaterfallWhiteDb.
constexpr int ScaleStops = 5;
constexpr int StopColors[ScaleStops][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};

}  // namespace

QRgb WaterfallColor(double db, double blackDb, double whiteDb) {
    if (std::isnan(db)) return qRgb(0, 0, 0);
    // t is the level's position between the black and white dB, clamped so that levels outside
    // them take the end colours.
    const double t = std::clamp((db - blackDb) / (whiteDb - blackDb), 0.0, 1.0);
    const double scaled = t * (ScaleStops - 1);
    // The min keeps t = 1 in the last segment: scaled 4 would index past the table, so it becomes
    // segment 3 with f = 1. For t = 0.6, scaled is 2.4, segment 2 and f 0.4, which between stops
    // {0,255,255} and {255,255,0} gives channels 102, 255 and 153.
    const int segment = std::min(ScaleStops - 2, static_cast<int>(std::floor(scaled)));
    const double f = scaled - segment;
    int channel[3];
    for (int c = 0; c < 3; ++c) {
        const double a = StopColors[segment][c], b = StopColors[segment + 1][c];
        channel[c] = static_cast<int>(std::nearbyint(a + (b - a) * f));
    }
    return qRgb(channel[0], channel[1], channel[2]);
}

double WaterfallFloorDb(const uint8_t* row) {
    // A histogram of the 256 stored levels: the median without sorting.
    std::array<int32_t, 256> count{};
    // Counting each bin's byte gives the distribution of levels in one pass.
    for (int32_t k = 0; k < SpectrumBins; ++k) ++count[row[k]];
    int32_t seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += count[static_cast<size_t>(level)];
        // The first level at which half the bins are counted is the median, and for an even count
        // it is the lower middle one: four bins at levels 3, 5, 8 and 9 give 5.
        if (2 * seen >= SpectrumBins) return WaterfallLevelDb(static_cast<uint8_t>(level));
    }
    return WaterfallLevelDb(255);
}

uint8_t WaterfallLevel(double db) {
    if (std::isnan(db)) return 0;
    // The byte counts whole steps above WaterfallLevelFloorDb, rounded to the nearest step: 2.6
    // steps above the floor stores 3, anything below the floor stores 0, and anything beyond 255
    // steps stores 255.
    const double step = std::nearbyint((db - WaterfallLevelFloorDb) / WaterfallLevelStepDb);
    return static_cast<uint8_t>(std::clamp(step, 0.0, 255.0));
}

void WaterfallColumns(const TSpectrumAxes& axes, std::vector<TWaterfallColumn>& columns) {
    columns.clear();
    // There is one column per whole pixel of the plot's width and never fewer than one;
    // UpdateImage rounds the same way, so the image and the column table agree.
    const int32_t width = std::max(1, static_cast<int32_t>(std::lround(axes.Plot.width())));
    const double left = axes.Plot.left();
    const auto [first, last] = SpectrumBinsInRange(axes);
    // -1 marks a column that no bin has reached yet.
    columns.resize(width, TWaterfallColumn{-1, -1});
    // Each bin goes to the column its centre falls in, as the trace gathers them.
    for (int32_t k = first; k <= last; ++k) {
        const double x = std::floor(axes.HzToX(TSpectrum::BinHz(k))) - left;
        // Bins whose centre lies outside the plot are clamped onto the edge columns.
        const int32_t col = std::clamp(static_cast<int32_t>(x), 0, width - 1);
        TWaterfallColumn& c = columns[col];
        // First keeps the first bin k to reach the column, and Last, rewritten each time, keeps
        // the latest one.
        if (c.First < 0) c.First = k;
        c.Last = k;
    }
    // Columns between two bins show the nearer one.
    for (int32_t col = 0; col < width; ++col) {
        if (columns[col].First >= 0) continue;
        // The centre frequency of the pixel picks the bin, clamped to the bins in view; after this
        // pass every column has a bin.
        const int32_t bin = std::clamp(TSpectrum::NearestBin(axes.XToHz(left + col + 0.5)), first, last);
        columns[col] = {bin, bin};
    }
}

std::optional<int32_t> WaterfallRowAt(const TSpectrumAxes& axes, double y) {
    // The range test is written negated, so a NaN y also gives no row.
    if (!(y >= axes.Plot.top() && y < axes.Plot.bottom())) return std::nullopt;
    // The rows share the plot's height evenly with the newest on top, and the min stops rounding
    // from giving WaterfallRows at the very bottom edge.
    const auto row = static_cast<int32_t>(std::floor((y - axes.Plot.top()) * WaterfallRows / axes.Plot.height()));
    return std::min(row, WaterfallRows - 1);
}

QString WaterfallMarkerText(double hz, double db, double seconds) {
    // Ages are shown as negative seconds before now, like the time labels, so 1.5 s reads "-1,50";
    // an age of zero or less shows 0.
    return QStringLiteral("%1 Гц   %2 дБ   %3 с")
        .arg(WindowNumber(hz, 1), WindowNumber(db, 1), WindowNumber(seconds > 0.0 ? -seconds : 0.0, 2));
}

// ---------------------------------------------------------------- the rows

TWaterfall::TWaterfall() : FLevels(static_cast<size_t>(WaterfallRows) * SpectrumBins, 0) {}

void TWaterfall::AddRow(const std::vector<double>& powers) {
    if (powers.size() != static_cast<size_t>(SpectrumBins)) return;
    // Once the ring is full, the oldest slot is overwritten.
    FNewest = (FNewest + 1) % WaterfallRows;
    uint8_t* row = FLevels.data() + static_cast<size_t>(FNewest) * SpectrumBins;
    // The lowest power that does not read as the bottom byte: below it the
    // logarithm is not needed (most bins of a quiet band).
    static const double lowest = std::pow(10.0, (WaterfallLevelFloorDb + WaterfallLevelStepDb / 2) / 10.0);
    for (int32_t k = 0; k < SpectrumBins; ++k)
        row[k] = powers[k] > lowest ? WaterfallLevel(10.0 * std::log10(powers[k])) : uint8_t{0};
    // FRows stops at the ring's size, while FAdded keeps counting so the view can tell how many
    // rows are new.
    FRows = std::min(WaterfallRows, FRows + 1);
    ++FAdded;
}

void TWaterfall::Clear() {
    FRows = 0;
    FAdded = 0;
    // With FNewest on the last slot, the next AddRow writes slot 0. The stored bytes are left in
    // place, and FRows of zero marks every slot as unused.
    FNewest = WaterfallRows - 1;
}

const uint8_t* TWaterfall::Row(int32_t age) const {
    // Age 0 is the newest row. Because % of a negative number is negative, the added WaterfallRows
    // and the second % keep the index non-negative: FNewest 2 and age 3 give WaterfallRows - 1.
    const int32_t index = ((FNewest - age) % WaterfallRows + WaterfallRows) % WaterfallRows;
    return FLevels.data() + static_cast<size_t>(index) * SpectrumBins;
}

// ---------------------------------------------------------------- the view

TWaterfallView::TWaterfallView(const TWaterfall& waterfall, QWidget* parent)
    : TSpectrumBandView(parent), FWaterfall(waterfall), FPalette(256) {
    MakePalette();
}

void TWaterfallView::MakePalette() {
    // Black sits RangeDb below the reference and white sits at it. Every stored byte gets its
    // colour here once, so drawing a pixel is a table lookup.
    const double black = FReferenceDb - FScale.RangeDb;
    for (int level = 0; level < 256; ++level)
        FPalette[static_cast<size_t>(level)] = WaterfallColor(WaterfallLevelDb(static_cast<uint8_t>(level)), black,
                                                              FReferenceDb);
}

void TWaterfallView::SetScale(const TWaterfallScale& scale) {
    if (scale == FScale) return;
    FScale = scale;
    // The range is clamped in the stored scale, while the manual reference is clamped only into
    // FReferenceDb.
    FScale.RangeDb = std::clamp(scale.RangeDb, WaterfallRangeMinDb, WaterfallRangeMaxDb);
    // In auto mode with data, the reference comes from the newest row's median level; otherwise
    // the manual reference is used.
    FReferenceDb = FScale.Auto && FWaterfall.Rows() > 0
                       ? WaterfallAutoReference(WaterfallFloorDb(FWaterfall.Row(0)), FScale.RangeDb)
                       : std::clamp(scale.ReferenceDb, WaterfallReferenceMinDb, WaterfallReferenceMaxDb);
    MakePalette();
    FImageAdded = -1;  // every row in the new colours
    update();
}

void TWaterfallView::SetMarker(std::optional<QPointF> position) {
    if (position == FMarker) return;
    FMarker = position;
    update();
}

std::optional<int32_t> TWaterfallView::MarkerBin(const TSpectrumAxes& axes, int32_t& age) const {
    if (!FMarker) return std::nullopt;
    const double x = FMarker->x();
    // The marker must lie inside the plot horizontally and over a row that holds data.
    if (!(x >= axes.Plot.left() && x < axes.Plot.right())) return std::nullopt;
    const auto row = WaterfallRowAt(axes, FMarker->y());
    if (!row || *row >= FWaterfall.Rows()) return std::nullopt;
    std::vector<TWaterfallColumn> columns;
    WaterfallColumns(axes, columns);
    // The column is the whole-pixel offset from the plot's left, as in WaterfallColumns; columns
    // always has at least one entry, so size() - 1 does not wrap.
    const auto col = std::clamp(static_cast<size_t>(x - axes.Plot.left()), size_t{0}, columns.size() - 1);
    const uint8_t* levels = FWaterfall.Row(*row);
    int32_t best = columns[col].First;
    // The bin shown is the strongest in the column, the one whose level DrawRow colours the pixel
    // with, and a tie keeps the lowest bin.
    for (int32_t k = columns[col].First; k <= columns[col].Last; ++k)
        if (levels[k] > levels[best]) best = k;
    // The row index is the row's age, and it is handed back through age.
    age = *row;
    return best;
}

QString TWaterfallView::MarkerText() const {
    int32_t age = 0;
    const auto bin = MarkerBin(Axes(), age);
    if (!bin) return {};
    // This is the same text that paintEvent draws in its readout.
    return WaterfallMarkerText(TSpectrum::BinHz(*bin), WaterfallLevelDb(FWaterfall.Row(age)[*bin]),
                               age * WaterfallRowSeconds);
}

void TWaterfallView::DrawBackdrop(QPainter& p, const TSpectrumAxes& axes) const {
    p.fillRect(rect(), BackgroundColor);
    const QRectF plot = axes.Plot;
    const QFontMetrics metrics(font());
    // Time labels, seconds before now, at least 40 pixels apart.
    const double span = WaterfallRows * WaterfallRowSeconds;
    const double tStep = SpectrumGridStep(span, plot.height(), 40.0);
    p.setPen(LabelColor);
    // The tiny tolerance keeps the last label at t = span when repeated additions of tStep
    // overshoot it through rounding.
    for (double t = 0.0; t <= span + tStep * 1e-9; t += tStep) {
        // Time runs downwards: t = 0, now, is at the top and the whole span is at the bottom.
        const double y = plot.top() + t * plot.height() / span;
        p.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        const QRectF label(0, y - metrics.height() / 2.0, plot.left() - 6, metrics.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(-t));
    }
    // Frequency labels as the trace's, with ticks below the plot for grid lines.
    DrawFrequencyScale(p, axes, plot.bottom(), plot.bottom() + 4);
    // The unit of the time labels, below the lowest of them.
    p.drawText(QRectF(0, plot.bottom() + 3 + metrics.height(), plot.left() - 6, metrics.height()),
               Qt::AlignRight | Qt::AlignTop, QStringLiteral("с"));
    // The frame sits one pixel outside the plot at the top and left.
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
    // The carrier: a mark above the plot, which leaves the trace of the
    // carrier itself in view.
    if (Carrier() >= axes.FromHz && Carrier() <= axes.ToHz) {
        const double x = axes.HzToX(Carrier());
        p.setPen(Qt::NoPen);
        p.setBrush(CarrierColor);
        // The mark is a downward triangle 8 pixels wide whose tip stops 2 pixels above the plot.
        const QPointF mark[] = {{x - 4, plot.top() - 9}, {x + 4, plot.top() - 9}, {x, plot.top() - 2}};
        p.drawPolygon(mark, 3);
    }
}

void TWaterfallView::DrawRow(int32_t age, int32_t line) {
    auto* pixels = reinterpret_cast<QRgb*>(FImage.scanLine(line));
    if (age >= FWaterfall.Rows()) {
        // No analysis yet: black, whatever colour the scale gives its lowest level.
        std::fill(pixels, pixels + FImage.width(), qRgb(0, 0, 0));
        return;
    }
    const uint8_t* levels = FWaterfall.Row(age);
    // Each pixel takes the highest level among its column's bins, so a narrow peak stays visible
    // when many bins share one pixel.
    for (size_t col = 0; col < FColumns.size(); ++col) {
        const TWaterfallColumn c = FColumns[col];
        uint8_t best = levels[c.First];
        for (int32_t k = c.First + 1; k <= c.Last; ++k) best = std::max(best, levels[k]);
        pixels[col] = FPalette[best];
    }
    // Only rows drawn from data are counted, because black lines return before this point.
    ++FRowsDrawn;
}

void TWaterfallView::UpdateImage(const TSpectrumAxes& axes) {
    const int width = std::max(1, static_cast<int>(std::lround(axes.Plot.width())));
    // A change of width or frequency range changes which bins each pixel shows, so the column
    // table is rebuilt and every line is redrawn; the image is reallocated only for a new width.
    const bool remap = FImage.width() != width || FImageFromHz != axes.FromHz || FImageToHz != axes.ToHz;
    if (remap) {
        if (FImage.width() != width) FImage = QImage(width, WaterfallRows, QImage::Format_RGB32);
        WaterfallColumns(axes, FColumns);
        FImageFromHz = axes.FromHz;
        FImageToHz = axes.ToHz;
    }
    if (FScale.Auto && FWaterfall.Rows() > 0) {
        // The reference follows the floor; within 3 dB of it the colours stay,
        // so the picture is not redrawn whole for every row.
        const double reference = WaterfallAutoReference(WaterfallFloorDb(FWaterfall.Row(0)), FScale.RangeDb);
        // A floor that moves by 2 dB keeps the old palette, while a move of 3 dB rebuilds the
        // palette and forces a full redraw.
        if (std::fabs(reference - FReferenceDb) >= 3.0) {
            FReferenceDb = reference;
            MakePalette();
            FImageAdded = -1;
        }
    }
    const int64_t added = FWaterfall.Added();
    // fresh counts the rows added since the image was last brought up to date.
    const int64_t fresh = added - FImageAdded;
    // The whole image is redrawn when the columns changed, when FImageAdded = -1 forces it, when
    // Clear has reset the count below the image's, or when a whole picture's worth of rows is new.
    if (remap || FImageAdded < 0 || fresh < 0 || fresh >= WaterfallRows) {
        for (int32_t line = 0; line < WaterfallRows; ++line) DrawRow(line, line);
    } else if (fresh > 0) {
        // Scroll down by the new rows and draw them on top.
        const auto bytes = static_cast<size_t>(FImage.bytesPerLine());
        const auto n = static_cast<int32_t>(fresh);
        std::memmove(FImage.scanLine(n), FImage.constScanLine(0), bytes * static_cast<size_t>(WaterfallRows - n));
        for (int32_t line = 0; line < n; ++line) DrawRow(line, line);
    }
    FImageAdded = added;
}

void TWaterfallView::paintEvent(QPaintEvent*) {
    const TSpectrumAxes axes = Axes();
    const QRectF plot = axes.Plot;
    const QPixmap& backdrop = Backdrop(axes);
    // The image is brought up to date before drawing, using the same axes as the backdrop.
    UpdateImage(axes);
    QPainter p(this);
    p.drawPixmap(0, 0, backdrop);
    // One image line per row, stretched to the plot's height (nearest line, no smoothing).
    p.drawImage(plot, FImage);
    // Clipping keeps the marker line and the readout inside the plot.
    p.setClipRect(plot);
    // With no rows the marker has nothing to read, so the no-signal text is drawn instead.
    if (FWaterfall.Rows() == 0) {
        DrawNoSignal(p, plot);
        return;
    }
    int32_t age = 0;
    if (const auto bin = MarkerBin(axes, age)) {
        // The dotted line stands at the chosen bin's frequency, not at the pointer's x.
        const double x = axes.HzToX(TSpectrum::BinHz(*bin));
        p.setPen(QPen(MarkerColor, 1, Qt::DotLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(MarkerColor);
        DrawReadout(p, plot,
                    WaterfallMarkerText(TSpectrum::BinHz(*bin), WaterfallLevelDb(FWaterfall.Row(age)[*bin]),
                                        age * WaterfallRowSeconds));
    }
}

QPixmap WaterfallLegend(QSize size) {
    // The scale's colours in order; its levels are the labels beside it.
    QImage image(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        // The legend runs from WaterfallBlackDb at the left pixel to WaterfallWhiteDb at the right
        // one, whatever a view's reference is; max(1, ...) stops a one-pixel width from dividing
        // by zero.
        const double db = WaterfallBlackDb + (WaterfallWhiteDb - WaterfallBlackDb) * x / std::max(1, image.width() - 1);
        const QRgb color = WaterfallColor(db);
        for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, color);
    }
    return QPixmap::fromImage(image);
}
