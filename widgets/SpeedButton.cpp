#include "SpeedButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>
#include <functional>

#include "Colors.h"

namespace {

constexpr int GlyphWidth = 40, GlyphHeight = 16;  // pixels

// The series LC circuit in one colour, at an offset (for the embossed
// disabled variant).
void DrawBandPass(QPainter& p, const QColor& color, int dx, int dy) {
    p.save();
    p.translate(dx, dy);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    const int mid = 9;  // the leads' row
    // Input lead, coil of four turns, lead to the capacitor.
    p.drawLine(0, mid, 4, mid);
    for (int turn = 0; turn < 4; ++turn) p.drawArc(QRect(4 + turn * 5, mid - 5, 5, 10), 0, 180 * 16);
    p.drawLine(24, mid, 28, mid);
    // Capacitor: two plates three pixels apart, then the output lead.
    p.drawLine(28, mid - 6, 28, mid + 5);
    p.drawLine(31, mid - 6, 31, mid + 5);
    p.drawLine(31, mid, 38, mid);
    // Terminal dots at both ends.
    p.drawPoint(0, mid - 1);
    p.drawPoint(38, mid - 1);
    p.restore();
}

QPixmap Glyph(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(GlyphWidth, GlyphHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    draw(p);
    return pixmap;
}

}  // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

TSpeedButton::TSpeedButton(const QString& caption, QWidget* parent) : TSpeedButton(parent) { setText(caption); }

void TSpeedButton::SetGlyphs(const TButtonGlyphs& glyphs) {
    FGlyphs = glyphs;
    setIconSize(glyphs.normal.size());
    setToolButtonStyle(glyphs.normal.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    update();
}

const QPixmap& TSpeedButton::CurrentGlyph() const {
    if (!isEnabled()) return FGlyphs.disabled;
    if (isDown()) return FGlyphs.pressed;
    if (isChecked()) return FGlyphs.down;
    return FGlyphs.normal;
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    // The classic flat-panel speed button: raised when up, sunken with a
    // lighter face when down (or while pressed), the face shifted one pixel
    // when sunken, so that the down state reads at a glance.
    QPainter painter(this);
    const bool sunken = isChecked() || isDown();
    const QBrush face = isChecked() && !isDown() ? QBrush(palette().color(QPalette::Button).lighter(108))
                                                 : palette().button();
    qDrawWinButton(&painter, rect(), palette(), sunken, &face);
    const QPoint shift = sunken ? QPoint(1, 1) : QPoint(0, 0);
    if (!FGlyphs.normal.isNull()) {
        const QPixmap& glyph = CurrentGlyph();
        const QSize size = glyph.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) + shift, size),
                           glyph);
    } else {
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect().translated(shift), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        // The dotted frame of a focused button, inside the bevel (3 pixels).
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        focus.backgroundColor = face.color();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

TButtonGlyphs TSpeedButton::BandPassGlyphs() {
    TButtonGlyphs glyphs;
    glyphs.normal = Glyph([](QPainter& p) { DrawBandPass(p, clBlack, 0, 0); });
    // Embossed: a highlight copy one pixel down and right under a shadow copy.
    glyphs.disabled = Glyph([](QPainter& p) {
        DrawBandPass(p, clBtnHighlight, 1, 1);
        DrawBandPass(p, clBtnShadow, 0, 0);
    });
    glyphs.pressed = Glyph([](QPainter& p) { DrawBandPass(p, clBlack, 0, 0); });
    // Down (filter on): the circuit in navy, so that the state reads at a glance.
    glyphs.down = Glyph([](QPainter& p) { DrawBandPass(p, QColor(0, 0, 128), 0, 0); });
    return glyphs;
}
