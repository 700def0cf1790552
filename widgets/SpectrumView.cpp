/*
 * Turns TSpectrum's levels into a picture and hosts it in a window. The free functions do all the
 * geometry: the band gives a frequency range, the range and the widget size give axes, and the
 * axes decide which bins are drawn, where the grid goes, how bins fold into pixel columns and
 * which bin the marker reads. TSpectrumBandView caches a backdrop pixmap keyed on size, band,
 * carrier and pixel ratio, drawn by the subclass's DrawBackdrop. TSpectrumView copies that
 * backdrop on each paint, then draws the trace and marker over it. TSpectrumWindow owns the
 * analysis and the waterfall, feeds both from BufferFilled only while visible, and keeps the
 * waterfall's scale controls and legend in step.
 */
#include "SpectrumView.h"

#include "Units.h"
#include "Waterfall.h"

#include <QCheckBox>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QColor BackgroundColor(0, 0, 0);
const QColor GridColor(0, 64, 64);
const QColor LabelColor(0, 128, 128);  // the scope's teal
const QColor TraceColor(255, 255, 0);
const QColor CarrierColor(255, 64, 64);
const QColor MarkerColor(255, 255, 255);

// Whether a bin is wider than a pixel in these axes (then every bin is its own point).
bool BinsWiderThanPixels(const TSpectrumAxes& axes) {
    // Bin width in pixels is SpectrumBinHz × width / span. For 24000 Hz over 744 px that is about
    // 0.09 px, and for 8000 Hz about 0.27 px, so columns are gathered. Only a plot at least 2731
    // px wide for 8000 Hz makes each bin its own point.
    return SpectrumBinHz * axes.Plot.width() / (axes.ToHz - axes.FromHz) >= 1.0;
}

// A frequency as the axis labels write it: whole hertz without a fraction.
QString HzLabel(double hz) { return QString::number(std::llround(hz)); }

}  // namespace

TSpectrumRange SpectrumBandRange(TSpectrumBand band, double carrierHz) {
    constexpr double nyquist = SpectrumSampleRate / 2;
    // A NaN or infinite carrier falls back to the full band, as does Full whatever the carrier.
    if (band == TSpectrumBand::Full || !std::isfinite(carrierHz)) return {0.0, nyquist};
    // The start is held in 0 .. 16000 so the 8000 Hz span fits. A carrier of 1000 gives 0 .. 8000,
    // and a carrier of 22000 gives 16000 .. 24000.
    const double from = std::clamp(carrierHz - SpectrumZoomHalfWidthHz, 0.0, nyquist - 2 * SpectrumZoomHalfWidthHz);
    return {from, from + 2 * SpectrumZoomHalfWidthHz};
}

TSpectrumAxes SpectrumAxesFor(QSize size, TSpectrumRange range) {
    TSpectrumAxes axes;
    // At least one pixel each way, so the divisions in HzToX, XToHz and DbToY never divide by zero
    // on a tiny widget.
    const double width = std::max(1, size.width() - SpectrumMarginLeft - SpectrumMarginRight);
    const double height = std::max(1, size.height() - SpectrumMarginTop - SpectrumMarginBottom);
    axes.Plot = QRectF(SpectrumMarginLeft, SpectrumMarginTop, width, height);
    axes.FromHz = range.FromHz;
    axes.ToHz = range.ToHz;
    return axes;
}

std::pair<int32_t, int32_t> SpectrumBinsInRange(const TSpectrumAxes& axes) {
    // Ceil and floor keep both bin centres inside the range. For 16000 .. 24000 this gives 5462
    // (16000 / 2.93 = 5461.33) and 8192, the Nyquist bin.
    const int32_t first = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(axes.FromHz / SpectrumBinHz)));
    const int32_t last = std::min<int32_t>(SpectrumBins - 1,
                                           static_cast<int32_t>(std::floor(axes.ToHz / SpectrumBinHz)));
    return {first, last};
}

double SpectrumGridStep(double span, double pixels, double minPixels) {
    // A zero, negative or NaN span or width still yields a positive step, so the callers' stepping
    // loops always advance.
    if (!(span > 0.0) || !(pixels > 0.0)) return span > 0.0 ? span : 1.0;
    // The smallest step that keeps lines minPixels apart. For 24000 Hz over 744 px at 60 px it is
    // 1935.5; the decade is 1000, and 1 × 1000 is too small, so 2000 is returned.
    const double least = span * minPixels / pixels;
    double decade = std::pow(10.0, std::floor(std::log10(least)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= least) return m * decade;
        // Since least < 10 × decade, the next pass returns at m = 1 at the latest.
        decade *= 10.0;
    }
}

void SpectrumTrace(const std::vector<double>& levelsDb, const TSpectrumAxes& axes, QPolygonF& trace) {
    trace.clear();
    // Levels of the wrong length give an empty trace rather than reading past the vector.
    if (levelsDb.size() != static_cast<size_t>(SpectrumBins)) return;
    const auto [first, last] = SpectrumBinsInRange(axes);
    const bool perBin = BinsWiderThanPixels(axes);
    // Floor levels of -200 dB are drawn on the plot's bottom edge instead of below it.
    auto held = [&](double db) { return std::clamp(db, axes.BottomDb, axes.TopDb); };
    double column = 0.0, best = 0.0;
    bool open = false;  // a column is being gathered
    for (int32_t k = first; k <= last; ++k) {
        const double x = axes.HzToX(TSpectrum::BinHz(k));
        const double db = held(levelsDb[k]);
        if (perBin) {
            trace.append(QPointF(x, axes.DbToY(db)));
            continue;
        }
        // Bins with the same floor(x) share a pixel column; each column becomes one point at its
        // centre, column + 0.5.
        const double col = std::floor(x);
        if (open && col == column) {
            best = std::max(best, db);
            continue;
        }
        // The column changed, so the finished column's highest level is emitted before a new one
        // is started.
        if (open) trace.append(QPointF(column + 0.5, axes.DbToY(best)));
        column = col;
        best = db;
        open = true;
    }
    // The last column is still open after the loop.
    if (open) trace.append(QPointF(column + 0.5, axes.DbToY(best)));
}

std::optional<int32_t> SpectrumMarkerBin(const std::vector<double>& levelsDb, const TSpectrumAxes& axes, double x) {
    // Written negated so that a NaN x is also rejected.
    if (!(x >= axes.Plot.left() && x <= axes.Plot.right())) return std::nullopt;
    if (levelsDb.size() != static_cast<size_t>(SpectrumBins)) return std::nullopt;
    const auto [first, last] = SpectrumBinsInRange(axes);
    // Nearest is held to the drawn bins, so the marker never reads a bin outside the view.
    const int32_t nearest = std::clamp(TSpectrum::NearestBin(axes.XToHz(x)), first, last);
    if (BinsWiderThanPixels(axes)) return nearest;
    // The bins the trace gathers into x's column, found by the trace's own test.
    const double column = std::floor(x);
    // NearestBin rounds, so a bin centred in the column can be nearest to a neighbouring edge. One
    // extra bin on each side covers that before the exact floor test below.
    const int32_t from = std::max(first, TSpectrum::NearestBin(axes.XToHz(column)) - 1);
    const int32_t to = std::min(last, TSpectrum::NearestBin(axes.XToHz(column + 1.0)) + 1);
    std::optional<int32_t> bestBin;
    for (int32_t k = from; k <= to; ++k) {
        if (std::floor(axes.HzToX(TSpectrum::BinHz(k))) != column) continue;
        if (!bestBin || levelsDb[k] > levelsDb[*bestBin]) bestBin = k;
    }
    // A column holding no bin centre reads the nearest bin instead.
    return bestBin ? bestBin : nearest;
}

QString SpectrumMarkerText(double hz, double db) {
    return QStringLiteral("%1 Гц   %2 дБ").arg(WindowNumber(hz, 1), WindowNumber(db, 1));
}

// ---------------------------------------------------------------- the views' common part

TSpectrumBandView::TSpectrumBandView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // the marker follows the mouse without a button down
    // Qt does not clear the widget before painting; each paint starts by copying a backdrop that
    // covers the whole view.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSpectrumBandView::SetBand(TSpectrumBand band) {
    // An unchanged band causes no repaint; the backdrop is redrawn only because Backdrop sees the
    // changed band.
    if (band == FBand) return;
    FBand = band;
    update();
}

void TSpectrumBandView::SetCarrier(double hz) {
    if (hz == FCarrierHz) return;
    FCarrierHz = hz;
    update();
}

TSpectrumAxes TSpectrumBandView::Axes() const { return SpectrumAxesFor(size(), SpectrumBandRange(FBand, FCarrierHz)); }

void TSpectrumBandView::changeEvent(QEvent* event) {
    // The cache key holds no font or palette, so the pixmap is dropped here to force a redraw with
    // the new font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) FBackdrop = QPixmap();
    QWidget::changeEvent(event);
}

void TSpectrumBandView::mouseMoveEvent(QMouseEvent* event) { SetMarker(event->position()); }

void TSpectrumBandView::leaveEvent(QEvent*) { SetMarker(std::nullopt); }

const QPixmap& TSpectrumBandView::Backdrop(const TSpectrumAxes& axes) {
    const qreal ratio = devicePixelRatioF();
    // The pixel ratio is part of the key, so moving to a screen with another scale redraws the
    // picture sharp.
    if (FBackdrop.isNull() || FBackdropSize != size() || FBackdropBand != FBand || FBackdropCarrier != FCarrierHz ||
        FBackdrop.devicePixelRatioF() != ratio) {
        // Sized in device pixels with the ratio set, so DrawBackdrop still paints in logical
        // pixels.
        FBackdrop = QPixmap(size() * ratio);
        FBackdrop.setDevicePixelRatio(ratio);
        // The painter ends with this block, so the pixmap is complete before it is returned.
        QPainter b(&FBackdrop);
        b.setFont(font());
        DrawBackdrop(b, axes);
        FBackdropSize = size();
        FBackdropBand = FBand;
        FBackdropCarrier = FCarrierHz;
    }
    return FBackdrop;
}

void TSpectrumBandView::DrawFrequencyScale(QPainter& p, const TSpectrumAxes& axes, double lineTop,
                                           double lineBottom) const {
    const QRectF plot = axes.Plot;
    const QFontMetrics metrics(font());
    const double step = SpectrumGridStep(axes.ToHz - axes.FromHz, plot.width(), 60.0);
    // Starts at the first multiple of step at or above FromHz. The 1e-9 × step tolerance keeps the
    // line at ToHz despite rounding in the additions; the full band at step 2000 draws 13 lines, 0
    // to 24000.
    for (double hz = std::ceil(axes.FromHz / step) * step; hz <= axes.ToHz + step * 1e-9; hz += step) {
        const double x = axes.HzToX(hz);
        p.setPen(GridColor);
        p.drawLine(QPointF(x, lineTop), QPointF(x, lineBottom));
        p.setPen(LabelColor);
        // An 80 px box centred on the line, so the label is centred under it.
        const QRectF label(x - 40, plot.bottom() + 3, 80, metrics.height());
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, HzLabel(hz));
    }
    p.setPen(LabelColor);
    // The unit sits one text row below the numbers, centred under the plot.
    p.drawText(QRectF(plot.left(), plot.bottom() + 3 + metrics.height(), plot.width(), metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Гц"));
}

void TSpectrumBandView::DrawNoSignal(QPainter& p, const QRectF& plot) const {
    p.setPen(LabelColor);
    p.drawText(plot, Qt::AlignCenter, QStringLiteral("Нет сигнала"));
}

void TSpectrumBandView::DrawReadout(QPainter& p, const QRectF& plot, const QString& text) const {
    const QFontMetrics metrics(font());
    // The box ends 4 px inside the plot's right edge, with 5 px of padding on each side of the
    // text.
    const QRectF box(plot.right() - metrics.horizontalAdvance(text) - 14, plot.top() + 4,
                     metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    // The fill hides the trace behind the box; the frame and text use the caller's pen.
    p.fillRect(box, BackgroundColor);
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------- the trace

TSpectrumView::TSpectrumView(const TSpectrum& spectrum, QWidget* parent)
    : TSpectrumBandView(parent), FSpectrum(spectrum) {
    // No trace has more than SpectrumBins points (one per bin or fewer per column), so this covers
    // the largest.
    FTrace.reserve(2 * SpectrumBins);
}

void TSpectrumView::SetMarkerX(std::optional<double> x) {
    // An unchanged marker position causes no repaint, which matters because every mouse move lands
    // here.
    if (x == FMarkerX) return;
    FMarkerX = x;
    update();
}

QString TSpectrumView::MarkerText() const {
    if (!FMarkerX) return {};
    // The same bin choice as paintEvent, so the text matches the drawn readout.
    const auto bin = SpectrumMarkerBin(FSpectrum.LevelsDb(), Axes(), *FMarkerX);
    if (!bin) return {};
    return SpectrumMarkerText(TSpectrum::BinHz(*bin), FSpectrum.LevelsDb()[*bin]);
}

void TSpectrumView::SetMarker(std::optional<QPointF> position) {
    SetMarkerX(position ? std::optional<double>(position->x()) : std::nullopt);
}

void TSpectrumView::DrawBackdrop(QPainter& p, const TSpectrumAxes& axes) const {
    p.fillRect(rect(), BackgroundColor);
    const QRectF plot = axes.Plot;
    const QFontMetrics metrics(font());

    // Level grid and labels, every SpectrumDbStep dB.
    p.setPen(GridColor);
    // Starts at the highest multiple of 20 dB at or below TopDb. With 10 and -150 this draws 0,
    // -20, … -140, eight lines.
    for (double db = std::floor(axes.TopDb / SpectrumDbStep) * SpectrumDbStep; db >= axes.BottomDb;
         db -= SpectrumDbStep) {
        const double y = axes.DbToY(db);
        p.setPen(GridColor);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(LabelColor);
        const QRectF label(0, y - metrics.height() / 2.0, plot.left() - 6, metrics.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(db)));
    }
    // Frequency grid and labels, the lines across the plot.
    DrawFrequencyScale(p, axes, plot.top(), plot.bottom());
    // Drawn in the label pen that DrawFrequencyScale leaves set.
    p.drawText(QRectF(0, 0, plot.left() - 6, SpectrumMarginTop + metrics.height()), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("дБ"));
    p.drawRect(plot);

    // The clip applies to the backdrop painter only; the dashed carrier line cannot cross the
    // labels.
    p.setClipRect(plot);
    // In the full band any carrier from 0 to 24000 is drawn; a carrier outside the zoomed range
    // has no line.
    if (Carrier() >= axes.FromHz && Carrier() <= axes.ToHz) {
        QPen pen(CarrierColor, 1, Qt::DashLine);
        p.setPen(pen);
        const double x = axes.HzToX(Carrier());
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

void TSpectrumView::paintEvent(QPaintEvent*) {
    const TSpectrumAxes axes = Axes();
    const QRectF plot = axes.Plot;
    // Redrawn only when the key changed; otherwise this costs one pixmap copy.
    const QPixmap& backdrop = Backdrop(axes);
    QPainter p(this);
    p.drawPixmap(0, 0, backdrop);
    p.setClipRect(plot);
    // No analysis since construction or Reset leaves every level at the floor, so a message is
    // shown instead of a flat line on the bottom edge.
    if (FSpectrum.Averaged() == 0) {
        DrawNoSignal(p, plot);
        return;
    }
    SpectrumTrace(FSpectrum.LevelsDb(), axes, FTrace);
    // Plain lines, not antialiased: with one point per pixel column they look
    // the same, and the trace is about half of the paint.
    p.setPen(QPen(TraceColor, 1));
    p.drawPolyline(FTrace);

    if (FMarkerX) {
        // The same bin choice as MarkerText, so the dot and the readout agree.
        if (const auto bin = SpectrumMarkerBin(FSpectrum.LevelsDb(), axes, *FMarkerX)) {
            const double x = axes.HzToX(TSpectrum::BinHz(*bin));
            // Clamped like the trace, so the dot sits on the line even at the floor.
            const double y = axes.DbToY(std::clamp(FSpectrum.LevelsDb()[*bin], axes.BottomDb, axes.TopDb));
            p.setPen(QPen(MarkerColor, 1, Qt::DotLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.setPen(MarkerColor);
            p.drawEllipse(QPointF(x, y), 3.0, 3.0);
            // The readout takes the marker pen set just above.
            DrawReadout(p, plot, SpectrumMarkerText(TSpectrum::BinHz(*bin), FSpectrum.LevelsDb()[*bin]));
        }
    }
}

// ---------------------------------------------------------------- the window

TSpectrumWindow::TSpectrumWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), FWaterfall(std::make_unique<TWaterfall>()) {
    setWindowTitle(QStringLiteral("Спектр"));
    // Both views keep references to FSpectrum and *FWaterfall and draw whatever BufferFilled has
    // fed into them.
    FView = new TSpectrumView(FSpectrum, this);
    FWaterfallView = new TWaterfallView(*FWaterfall, this);
    // The waterfall starts hidden, matching the view box's first item, the graph.
    FWaterfallView->hide();
    FBandBox = new QComboBox(this);
    // The order matters: the band lambda maps index 1 to AroundCarrier and anything else to Full.
    FBandBox->addItem(QStringLiteral("Вся полоса"));
    FBandBox->addItem(QStringLiteral("Около несущей"));
    FBandBox->setToolTip(QStringLiteral("0–24000 Гц или несущая ± 4000 Гц"));
    auto* caption = new QLabel(QStringLiteral("Показать:"), this);
    caption->setBuddy(FBandBox);
    FViewBox = new QComboBox(this);
    FViewBox->addItem(QStringLiteral("График"));
    FViewBox->addItem(QStringLiteral("Водопад"));
    FViewBox->setToolTip(QStringLiteral("Уровень по частоте или водопад: частота по горизонтали, время вниз"));
    auto* viewCaption = new QLabel(QStringLiteral("Вид:"), this);
    viewCaption->setBuddy(FViewBox);
    // The waterfall's colour scale, shown with the waterfall.
    FLegend = new QLabel(this);
    FLegend->setPixmap(WaterfallLegend(QSize(120, 12)));
    FLegendFrom = new QLabel(this);
    FLegendTo = new QLabel(this);
    // The scale as SDR waterfalls set it: the reference level (white), the
    // range below it, or the reference following the noise floor.
    FReferenceBox = new QSpinBox(this);
    FReferenceBox->setRange(static_cast<int>(WaterfallReferenceMinDb), static_cast<int>(WaterfallReferenceMaxDb));
    FReferenceBox->setSingleStep(5);
    FReferenceBox->setSuffix(QStringLiteral(" дБ"));
    FReferenceBox->setValue(static_cast<int>(WaterfallWhiteDb));
    FReferenceBox->setToolTip(QStringLiteral("Опорный уровень: белый цвет (0 дБ — синус полной шкалы)"));
    FRangeBox = new QSpinBox(this);
    FRangeBox->setRange(static_cast<int>(WaterfallRangeMinDb), static_cast<int>(WaterfallRangeMaxDb));
    FRangeBox->setSingleStep(10);
    FRangeBox->setSuffix(QStringLiteral(" дБ"));
    // The range starts as the waterfall's white level minus its black level.
    FRangeBox->setValue(static_cast<int>(WaterfallWhiteDb - WaterfallBlackDb));
    FRangeBox->setToolTip(QStringLiteral("Диапазон: на столько ниже опорного уровня — чёрный"));
    FAutoScale = new QCheckBox(QStringLiteral("авто"), this);
    FAutoScale->setToolTip(QStringLiteral("Опорный уровень по уровню шума: шум тёмно-синий при любом уровне сигнала"));
    auto* legend = new QWidget(this);
    auto* legendLayout = new QHBoxLayout(legend);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    legendLayout->addWidget(new QLabel(QStringLiteral("Уровень:"), legend));
    legendLayout->addWidget(FReferenceBox);
    legendLayout->addWidget(FAutoScale);
    legendLayout->addWidget(new QLabel(QStringLiteral("Диапазон:"), legend));
    legendLayout->addWidget(FRangeBox);
    legendLayout->addSpacing(8);
    legendLayout->addWidget(FLegendFrom);
    legendLayout->addWidget(FLegend);
    legendLayout->addWidget(FLegendTo);
    legend->hide();
    // Fills the legend's end labels now, since setting the initial values fires no connected
    // signal.
    ShowLegend();

    auto* top = new QHBoxLayout;
    top->addWidget(caption);
    top->addWidget(FBandBox);
    top->addSpacing(12);
    top->addWidget(viewCaption);
    top->addWidget(FViewBox);
    top->addSpacing(12);
    top->addWidget(legend);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(FView, 1);
    layout->addWidget(FWaterfallView, 1);

    // Both views get the band, so the hidden one is already right when it is chosen.
    connect(FBandBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const TSpectrumBand band = index == 1 ? TSpectrumBand::AroundCarrier : TSpectrumBand::Full;
        FView->SetBand(band);
        FWaterfallView->SetBand(band);
    });
    const auto scale = [this] {
        FWaterfallView->SetScale({static_cast<double>(FReferenceBox->value()), static_cast<double>(FRangeBox->value()),
                                  FAutoScale->isChecked()});
        // Disabled while automatic, because ShowLegend then writes the computed reference into the
        // box.
        FReferenceBox->setEnabled(!FAutoScale->isChecked());
        ShowLegend();
    };
    connect(FReferenceBox, &QSpinBox::valueChanged, this, scale);
    connect(FRangeBox, &QSpinBox::valueChanged, this, scale);
    connect(FAutoScale, &QCheckBox::toggled, this, scale);
    connect(FViewBox, &QComboBox::currentIndexChanged, this, [this, legend](int index) {
        FView->setVisible(index == 0);
        FWaterfallView->setVisible(index == 1);
        legend->setVisible(index == 1);
    });
    resize(820, 440);
}

TSpectrumWindow::~TSpectrumWindow() = default;

void TSpectrumWindow::BufferFilled(const int16_t* samples, int32_t count) {
    // A hidden window does no analysis at all.
    if (!isVisible()) return;
    // False until 16384 samples have come in. With 12000-sample buffers the first analysis runs on
    // the second buffer and then on every one, four a second at 48 kHz.
    if (!FSpectrum.Feed(samples, count)) return;
    // The row is added even when the graph is shown, so the waterfall has its history when chosen.
    FWaterfall->AddRow(FSpectrum.LatestPowers());
    // Only the view shown is repainted; the waterfall's picture catches up when shown.
    if (FView->isVisible()) FView->update();
    if (FWaterfallView->isVisible()) {
        FWaterfallView->update();
        // The automatic reference as the next paint will find it.
        if (FAutoScale->isChecked()) ShowLegend();
    }
}

void TSpectrumWindow::ShowLegend() {
    // The levels at the scale's ends: black and white.
    const double white = FAutoScale->isChecked() && FWaterfall->Rows() > 0
                             ? WaterfallAutoReference(WaterfallFloorDb(FWaterfall->Row(0)), FRangeBox->value())
                             : FReferenceBox->value();
    const double black = white - FRangeBox->value();
    FLegendFrom->setText(QLocale().toString(black, 'f', 0) + QStringLiteral(" дБ"));
    FLegendTo->setText(QLocale().toString(white, 'f', 0) + QStringLiteral(" дБ"));
    if (FAutoScale->isChecked()) {
        // Without the blocker, setValue would fire the scale lambda, which calls SetScale and
        // ShowLegend again.
        const QSignalBlocker quiet(FReferenceBox);
        FReferenceBox->setValue(static_cast<int>(std::lround(white)));
    }
}

void TSpectrumWindow::SetCarrier(int32_t hz) {
    FView->SetCarrier(hz);
    FWaterfallView->SetCarrier(hz);
}

void TSpectrumWindow::showEvent(QShowEvent* event) {
    // What came before the window was hidden is not the signal any more.
    if (!event->spontaneous()) {
        FSpectrum.Reset();
        FWaterfall->Clear();
    }
    QWidget::showEvent(event);
}
