/*
 * Builds the bit-error-ratio chart and writes it to image files. The three theory functions turn
 * Eb/N0 in dB into the linear ratio g = 10^(dB/10) and evaluate a closed form of g. MakeBerChart
 * sizes both axes from the results and draws each theory as a polyline in 0.05 dB steps. For each
 * channel it adds a line through the measured ratios, filled marks for points with errors, hollow
 * squares for error-free upper bounds, and one small line series per confidence bar.
 * SaveBerPlotFile puts that chart in a scene and renders it through an SVG generator or into a
 * white PNG image, and SaveBerPlot calls it twice, PNG first.
 */
#include "BerPlot.h"

#include <QBrush>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QPainter>
#include <QPen>
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

// erfc(sqrt(g))/2 equals Q(sqrt(2g)); at 0 dB, g = 1 and the result is erfc(1)/2, about 0.079.
double CoherentBpskBer(double ebn0Db) { return 0.5 * std::erfc(std::sqrt(std::pow(10.0, ebn0Db / 10))); }
// At 0 dB this is exp(-1)/2, about 0.184, more than twice the coherent value.
double DifferentialBpskBer(double ebn0Db) { return 0.5 * std::exp(-std::pow(10.0, ebn0Db / 10)); }
// Falls only as about 1/(4g): at 10 dB, g = 10, sqrt(10/11) ≈ 0.9535, so the ratio is about 0.023,
// far above both AWGN curves.
double RayleighBpskBer(double ebn0Db) {
    const double g = std::pow(10.0, ebn0Db / 10);
    return 0.5 * (1 - std::sqrt(g / (1 + g)));
}

namespace {

// A colour for each channel, told apart in print too.
const QColor CurveColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                               QColor(0x94, 0x67, 0xbd), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b)};

// Only "awgn" gets a fixed label; any other channel name is shown as given, in either language.
QString ChannelLabel(const std::string& channel, TPlotLanguage language) {
    const bool ru = language == TPlotLanguage::Russian;
    if (channel == "awgn") return ru ? QStringLiteral("АБГШ (awgn)") : QStringLiteral("AWGN");
    return QString::fromStdString(channel);
}

}  // namespace

// The unique_ptr frees the chart if anything throws before the release at the end. Axes and series
// are handed to the chart through addAxis and addSeries, which makes the chart their owner.
QChart* MakeBerChart(const std::vector<TPointResult>& results, TPlotLanguage language) {
    const bool ru = language == TPlotLanguage::Russian;
    auto chart = std::make_unique<QChart>();
    chart->setTitle(ru ? QStringLiteral("Кривая ошибок BPSK") : QStringLiteral("BPSK bit-error ratio"));
    chart->setBackgroundBrush(Qt::white);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);  // a line's legend shows its dashes

    // The axes' reach: every measured bar, and the levels swept (at least 1 dB wide).
    double xMin = 0, xMax = 10, yMin = 1e-2;
    // The first result's level replaces the defaults of 0 and 10 dB. With no results, x stays at 0
    // to 10 dB (-1 to 11 after the margin) and y starts at 1e-2.
    bool any = false;
    for (const TPointResult& r : results) {
        const double x = r.Levels.EbN0Db;
        xMin = any ? std::min(xMin, x) : x;
        xMax = any ? std::max(xMax, x) : x;
        any = true;
        // Failed or bit-less points still widen the x range but add nothing to the y range.
        if (r.Counts.Failed || r.Counts.Bits == 0) continue;
        const TBerInterval bar = PointInterval(r.Counts);
        // A zero lower bound (no errors) cannot go on a log axis, so only positive lows count. The
        // high bound always counts, which keeps an error-free point's upper mark inside the plot.
        if (bar.Low > 0) yMin = std::min(yMin, bar.Low);
        yMin = std::min(yMin, bar.High);
    }
    // A single point at 5 dB would give a zero-width axis; this makes it 5 to 6 dB before the
    // margin.
    if (xMax - xMin < 1) xMax = xMin + 1;
    // Whole dB at the ends, and a margin of at least a quarter dB, so that the
    // first and last points' marks and bars are drawn whole, not cut by the frame.
    xMin = std::floor(xMin - 0.25);
    // Points from 2 to 8 dB give floor(1.75) = 1 and ceil(8.25) = 9.
    xMax = std::ceil(xMax + 0.25);
    // Rounds the lowest bound down to a whole decade, clamped at 1e-12: 3.2e-5 has log10 ≈ -4.49,
    // whose floor is -5, so the axis starts at 1e-5.
    yMin = std::pow(10.0, std::floor(std::log10(std::max(yMin, 1e-12))));
    const double yMax = 1;

    auto* xAxis = new QValueAxis;
    xAxis->setTitleText(ru ? QStringLiteral("Eb/N0, дБ") : QStringLiteral("Eb/N0, dB"));
    xAxis->setRange(xMin, xMax);
    xAxis->setTickType(QValueAxis::TicksDynamic);
    xAxis->setTickAnchor(0);
    // A 12 dB span gets a tick every 2 dB and a 25 dB span every 5 dB. The anchor at 0 puts ticks
    // on multiples of the interval.
    xAxis->setTickInterval(xMax - xMin > 20 ? 5 : xMax - xMin > 10 ? 2 : 1);
    xAxis->setLabelFormat("%g");
    auto* yAxis = new QLogValueAxis;
    yAxis->setTitleText(ru ? QStringLiteral("Вероятность ошибки на бит (BER)")
                           : QStringLiteral("Bit-error ratio (BER)"));
    yAxis->setBase(10);
    yAxis->setRange(yMin, yMax);
    yAxis->setLabelFormat("%.0e");
    yAxis->setMinorTickCount(8);  // 2..9 of each decade
    yAxis->setMinorGridLineVisible(true);
    yAxis->setMinorGridLinePen(QPen(QColor(0xE4, 0xE4, 0xE4), 1));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    // Binds each series to the same two axes, so theory and measurements share one scale.
    const auto attach = [&](QAbstractSeries* s) {
        chart->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    };
    // Theory, every 0.05 dB down to the axis' foot.
    struct TTheory {
        QString Name;
        double (*Ber)(double);
        Qt::PenStyle Style;
        QColor Colour;
    };
    const TTheory theories[] = {
        {ru ? QStringLiteral("BPSK, теория") : QStringLiteral("BPSK theory"), CoherentBpskBer, Qt::SolidLine,
         Qt::black},
        {ru ? QStringLiteral("DBPSK, теория") : QStringLiteral("DBPSK theory"), DifferentialBpskBer, Qt::DashLine,
         QColor(0x70, 0x70, 0x70)},
        {ru ? QStringLiteral("BPSK, замирания Рэлея, теория") : QStringLiteral("BPSK Rayleigh theory"), RayleighBpskBer,
         Qt::DotLine, QColor(0xA0, 0x52, 0x2D)},
    };
    for (const TTheory& t : theories) {
        auto* line = new QLineSeries;
        line->setName(t.Name);
        // The 1e-9 lets the last step reach xMax despite rounding in the repeated 0.05 additions.
        // Each theory falls with Eb/N0, so the first value below the axis foot ends the curve.
        for (double x = xMin; x <= xMax + 1e-9; x += 0.05) {
            const double y = t.Ber(x);
            if (y < yMin) break;
            line->append(x, y);
        }
        line->setPen(QPen(t.Colour, 1.5, t.Style));
        attach(line);
    }

    // The measured curves, in the order the channels first appear.
    std::vector<std::string> channels;
    // A linear search keeps the order of first appearance, which fixes each channel's colour.
    for (const TPointResult& r : results)
        if (std::find(channels.begin(), channels.end(), r.Point.Channel) == channels.end())
            channels.push_back(r.Point.Channel);
    // On a 1 to 9 dB axis this is 8/150 ≈ 0.053 dB, so caps are a fixed fraction of the plot's
    // width whatever the span.
    const double cap = (xMax - xMin) / 150;  // half the width of a bar's ends, dB
    for (size_t c = 0; c < channels.size(); ++c) {
        // Colours repeat after the table's six entries.
        const QColor colour = CurveColours[c % std::size(CurveColours)];
        auto* curve = new QLineSeries;
        curve->setName(ChannelLabel(channels[c], language));
        curve->setPen(QPen(colour, 2));
        auto* marks = new QScatterSeries;
        marks->setMarkerSize(8);
        marks->setColor(colour);
        marks->setBorderColor(colour);
        auto* bounds = new QScatterSeries;  // points without errors: their upper bound
        bounds->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        bounds->setMarkerSize(8);
        bounds->setColor(Qt::white);
        bounds->setBorderColor(colour);
        std::vector<QLineSeries*> bars;
        for (const TPointResult& r : results) {
            if (r.Point.Channel != channels[c] || r.Counts.Failed || r.Counts.Bits == 0) continue;
            const double x = r.Levels.EbN0Db;
            const TBerInterval bar = PointInterval(r.Counts);
            // The low end is clamped to the axis foot, so an error-free point (Low 0) draws its
            // bar down to the bottom of the plot.
            const double low = std::max(bar.Low, yMin);
            auto* line = new QLineSeries;
            // Each bar is one polyline: the top cap, back to the centre, down to the low end, then
            // the bottom cap, which only points with errors get. An error-free bar is dashed,
            // since its low end is no bound.
            line->setPen(QPen(colour, 1.2, r.Counts.Errors == 0 ? Qt::DashLine : Qt::SolidLine));
            line->append(x - cap, bar.High);
            line->append(x + cap, bar.High);
            line->append(x, bar.High);
            line->append(x, low);
            if (r.Counts.Errors > 0) {
                line->append(x - cap, low);
                line->append(x + cap, low);
                // For example, 12 errors in 1e6 bits give 1.2e-5. Only points with errors join the
                // curve, so a zero never reaches the log axis.
                const double ber = static_cast<double>(r.Counts.Errors) / static_cast<double>(r.Counts.Bits);
                curve->append(x, ber);
                marks->append(x, ber);
            } else {
                bounds->append(x, bar.High);
            }
            bars.push_back(line);
        }
        attach(curve);
        attach(marks);
        attach(bounds);
        // Legend markers exist only once a series is in the chart, so the hiding below must follow
        // these calls.
        for (QLineSeries* b : bars) attach(b);
        // Only the curve itself in the legend.
        for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{marks, bounds})
            for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
        for (QLineSeries* b : bars)
            for (QLegendMarker* m : chart->legend()->markers(b)) m->setVisible(false);
    }
    // Ownership passes to the caller.
    return chart.release();
}

// width and height size the chart, the scene and the output alike, so the scene maps one to one
// onto the page.
bool SaveBerPlotFile(const std::vector<TPointResult>& results, const QString& path, TPlotLanguage language,
                     std::string& error, int width, int height) {
    QGraphicsScene scene;
    QChart* chart = MakeBerChart(results, language);
    scene.addItem(chart);  // the scene owns it
    chart->setGeometry(0, 0, width, height);
    scene.setSceneRect(0, 0, width, height);
    const QRectF all(0, 0, width, height);
    // Every failure below reports only the path.
    const auto failed = [&] {
        error = "cannot write '" + path.toStdString() + "'";
        return false;
    };
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(width, height));
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(chart->title());
        QPainter painter;
        if (!painter.begin(&svg)) return failed();
        scene.render(&painter, all, all);
        // Success needs both a clean end of painting and the file present on disk afterwards.
        if (!painter.end() || !QFile::exists(path)) return failed();
        return true;
    }
    // A new QImage's pixels are uninitialised, so it is filled white before the scene is drawn.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, all, all);
    }
    // Any name not ending in .svg is written as PNG, since the format is given explicitly.
    return image.save(path, "PNG") ? true : failed();
}

bool SaveBerPlot(const std::vector<TPointResult>& results, const QString& pngPath, const QString& svgPath,
                 std::string& error, int width, int height) {
    // && skips the SVG after a failed PNG, leaving error naming the PNG path. Both files are drawn
    // in English.
    return SaveBerPlotFile(results, pngPath, TPlotLanguage::English, error, width, height) &&
           SaveBerPlotFile(results, svgPath, TPlotLanguage::English, error, width, height);
}
