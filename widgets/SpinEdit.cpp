/*
 * Builds the number field from a QLineEdit and two auto-repeating arrow buttons placed by hand
 * inside the widget, and polices the edit through an event filter installed on it. Arrow clicks
 * and the Up and Down keys go through Step, which changes the parsed value by one or moves to and
 * from the special text. A key press whose text holds a refused character is swallowed, and losing
 * the focus rewrites an out-of-range number. Every value written back passes CheckValue, which
 * works in 64 bits and clamps to the bounds, or to the int32 range when the bounds are equal.
 */
#include "SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>
#include <climits>

namespace {
constexpr int MaxTextLength = 5;  // characters
constexpr int ButtonWidth = 15;   // pixels
}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
    FEdit->setMaxLength(MaxTextLength);
    FEdit->setText(QStringLiteral("0"));
    FEdit->installEventFilter(this);
    setFocusProxy(FEdit);
    // The widget takes the edit's focus policy so that Tab stops on it, and the focus proxy hands
    // that focus on to the edit.
    setFocusPolicy(FEdit->focusPolicy());
    for (QToolButton* button : {FUp, FDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow repeats clicked(), and each click is one Step.
        button->setAutoRepeat(true);
        // A press on an arrow puts the focus into the field, as the class library does.
        connect(button, &QToolButton::pressed, this, [this] {
            if (FEdit->isEnabled()) FEdit->setFocus(Qt::MouseFocusReason);
        });
    }
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    connect(FUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
    // Relaying textChanged rather than textEdited is what makes changes made from code emit
    // changed() too.
    connect(FEdit, &QLineEdit::textChanged, this, &TSpinEdit::changed);
    // LayoutParts runs here directly, so the parts have their geometry from the start without
    // waiting for a resize event.
    resize(70, 22);
    LayoutParts();
}

bool TSpinEdit::ParseWholeNumber(const QString& text, int32_t& value) {
    // An optional sign, then at least one decimal digit; no blanks, no hex.
    qsizetype i = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    // Empty text or a lone sign has no digit: "+" gives i = 1 with size 1, so the result is false.
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    bool ok = false;
    // toInt fails for digits beyond 32 bits, such as "3000000000", and value is then left
    // untouched.
    const int parsed = text.toInt(&ok, 10);
    if (ok) value = parsed;
    return ok;
}

int32_t TSpinEdit::Value() const {
    int32_t value = 0;
    return ParseWholeNumber(FEdit->text(), value) ? value : FMinValue;
}

int32_t TSpinEdit::CheckValue(int64_t value) const {
    // With equal bounds there are no limits, so only the int32 range applies: a 64-bit sum of
    // INT32_MAX + 1 from Step ends at INT32_MAX.
    if (FMaxValue != FMinValue) {
        if (value < FMinValue) return FMinValue;
        if (value > FMaxValue) return FMaxValue;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void TSpinEdit::SetValue(int32_t value) { FEdit->setText(QString::number(CheckValue(value))); }

QString TSpinEdit::Text() const { return FEdit->text(); }

void TSpinEdit::SetText(const QString& text) { FEdit->setText(text); }

bool TSpinEdit::IsSpecial() const { return !FSpecialText.isEmpty() && FEdit->text() == FSpecialText; }

void TSpinEdit::Step(int32_t delta) {
    // On the special text, up leaves it for MinValue and down has nowhere lower to go.
    if (IsSpecial()) {
        if (delta > 0) SetValue(FMinValue);
        return;
    }
    int32_t typed = 0;
    // Down from a number at or below MinValue shows the special text instead of a lower number:
    // with MinValue 0, the text "0" and Down, the word appears.
    if (!FSpecialText.isEmpty() && delta < 0 && ParseWholeNumber(FEdit->text(), typed) && typed <= FMinValue) {
        FEdit->setText(FSpecialText);
        return;
    }
    SetValue(CheckValue(int64_t(Value()) + delta));
}

bool TSpinEdit::IsValidChar(QChar c) const {
    if (c >= u'0' && c <= u'9') return true;
    if (c == u'+' || c == u'-') return true;
    if (QLocale().decimalPoint().contains(c)) return true;
    if (!FSpecialText.isEmpty() && FSpecialText.contains(c)) return true;
    // Control characters (Backspace, Ctrl+C, Ctrl+V ...) pass; Enter does not.
    return c.unicode() < 32 && c != u'\r' && c != u'\n';
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Up and Down are consumed here, so the line edit never sees them.
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                Step(key->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
            const QString text = key->text();
            // Every character of the key's text must pass, while keys with no text, such as Left
            // or Home, go through untouched.
            for (QChar c : text) {
                if (!IsValidChar(c)) {
                    QApplication::beep();
                    emit keyRefused();
                    return true;
                }
            }
        } else if (event->type() == QEvent::FocusOut && !IsSpecial()) {
            // A text that is not a whole number reads as MinValue, which CheckValue keeps, so it
            // stays as typed; only a number out of range is rewritten.
            const int32_t value = Value();
            if (CheckValue(value) != value) SetValue(value);
        }
    }
    // The base filter lets the event go on, so the edit still handles the keys and the focus
    // change that were allowed through.
    return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutParts();
}

void TSpinEdit::LayoutParts() {
    const int w = width(), h = height();
    // The arrow column is 15 pixels wide, narrowed to the widget's width, and the down button
    // takes the odd pixel: a height of 21 gives 10 above and 11 below.
    const int bw = std::min(ButtonWidth, w);
    FEdit->setGeometry(0, 0, w - bw, h);
    FUp->setGeometry(w - bw, 0, bw, h / 2);
    FDown->setGeometry(w - bw, h / 2, bw, h - h / 2);
}
