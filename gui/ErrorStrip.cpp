#include "ErrorStrip.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int Decades = 4;         // the height spans 1 to 10^4 errors a second
constexpr int LeftMargin = 44;     // px: the scale's labels
constexpr int BottomMargin = 16;   // px: the time labels
constexpr double SesRatio = 1e-3;  // a severely errored second's BER (G.821)
}  // namespace

TErrorStrip::TErrorStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TErrorStrip::SetSeconds(std::vector<TStripSecond> seconds, int columns) {
    FSeconds = std::move(seconds);
    FColumns = std::max(1, columns);
    update();
}

void TErrorStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 24));
    const QRect plot(LeftMargin, 4, width() - LeftMargin - 6, height() - 4 - BottomMargin);
    if (plot.width() < 10 || plot.height() < 10) return;
    p.setFont(QFont(font().family(), 7));

    // The scale: a line for each decade of errors.
    const auto yOf = [&](double decades) {
        return plot.bottom() - static_cast<int>(std::lround(decades / Decades * (plot.height() - 1)));
    };
    for (int d = 0; d <= Decades; ++d) {
        const int y = yOf(d);
        p.setPen(QColor(60, 60, 72));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(QColor(170, 170, 180));
        p.drawText(QRect(0, y - 7, LeftMargin - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(static_cast<int>(std::pow(10, d))));
    }
    // The time: a tick each minute back from now.
    const double pxPerSecond = static_cast<double>(plot.width()) / FColumns;
    for (int m = 0; m * 60 <= FColumns; ++m) {
        const int x = plot.right() - static_cast<int>(std::lround(m * 60 * pxPerSecond));
        p.setPen(QColor(60, 60, 72));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(QColor(170, 170, 180));
        const QString label = m == 0 ? QStringLiteral("сейчас") : QStringLiteral("−%1 мин").arg(m);
        // Centred under its tick, kept inside the widget at both ends.
        const int w = p.fontMetrics().horizontalAdvance(label);
        const int left = std::clamp(x - w / 2, 0, width() - w - 1);
        p.drawText(QRect(left, plot.bottom() + 2, w + 1, BottomMargin - 2), Qt::AlignLeft | Qt::AlignTop, label);
    }

    // The seconds, the newest at the right edge.
    const size_t shown = std::min(FSeconds.size(), static_cast<size_t>(FColumns));
    const size_t first = FSeconds.size() - shown;
    const int barWidth = std::max(1, static_cast<int>(std::floor(pxPerSecond)));
    for (size_t i = 0; i < shown; ++i) {
        const TStripSecond& s = FSeconds[first + i];
        const int age = static_cast<int>(shown - 1 - i);  // seconds before the newest
        const int x = plot.right() - static_cast<int>(std::lround((age + 1) * pxPerSecond)) + 1;
        if (s.OutOfSync) {
            p.fillRect(QRect(x, plot.top(), barWidth, plot.height()), QColor(120, 120, 130));
        } else if (s.Errors == 0) {
            p.fillRect(QRect(x, plot.bottom() - 1, barWidth, 2), QColor(60, 190, 90));
        } else {
            const bool severe = static_cast<double>(s.Errors) >= SesRatio * static_cast<double>(s.Bits);
            // One error still shows: at least 3 px.
            const int top = std::min(yOf(std::log10(static_cast<double>(s.Errors))), plot.bottom() - 3);
            p.fillRect(QRect(x, top, barWidth, plot.bottom() - top + 1),
                       severe ? QColor(230, 60, 50) : QColor(240, 160, 40));
        }
    }
    p.setPen(QColor(90, 90, 100));
    p.drawRect(plot.adjusted(0, 0, -1, -1));
}
