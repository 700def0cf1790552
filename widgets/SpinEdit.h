#pragma once
// TSpinEdit: a whole-number text field with up and down arrow buttons.
//
// Unlike QSpinBox it lets the operator type any number, in range or not:
//   - at most 5 characters; typed characters are limited to the digits, the
//     signs and the locale's decimal separator; any other typed character
//     (Enter included) is refused with a beep;
//   - Value() is the text read as a whole number (an optional sign and
//     decimal digits, nothing else), or MinValue() when it is not one
//     (empty, a lone sign, a decimal fraction);
//   - when the field loses the focus, a value outside MinValue..MaxValue is
//     brought to the nearer bound, which rewrites the text;
//   - SetValue() and the arrow buttons (and the Up and Down keys) bring the
//     value into range and rewrite the text; a step is 1;
//   - every change of the text, typed or set from code, emits changed().
// As in the class library, MinValue == MaxValue means "no limits"; setting
// the bounds does not touch the text.
#include <QString>
#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int32_t MinValue() const { return FMinValue; }
    int32_t MaxValue() const { return FMaxValue; }
    void SetMinValue(int32_t value) { FMinValue = value; }
    void SetMaxValue(int32_t value) { FMaxValue = value; }

    int32_t Value() const;
    void SetValue(int32_t value);
    // The text as it stands, and the text set as given (not limited).
    QString Text() const;
    void SetText(const QString& text);

    // A word that stands below MinValue ("авто"): the down arrow (or key)
    // from MinValue shows it, the up arrow from it goes to MinValue; it may
    // be typed; the focus leaving keeps it; Value() reads MinValue for it.
    // Empty (the default): none.
    void SetSpecialText(const QString& text) { FSpecialText = text; }
    QString SpecialText() const { return FSpecialText; }
    bool IsSpecial() const;

    // The parts, for fonts, geometry and tests.
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

    // True, with the number in value, when text is an optional sign
    // followed by decimal digits that fit in 32 bits.
    static bool ParseWholeNumber(const QString& text, int32_t& value);

    QSize sizeHint() const override { return {70, 22}; }

signals:
    void changed();     // the text changed (OnChange)
    void keyRefused();  // a typed character was refused (with a beep)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int32_t CheckValue(int64_t value) const;
    void Step(int32_t delta);
    bool IsValidChar(QChar c) const;
    void LayoutParts();  // the field on the left, the two arrows stacked on the right

    QLineEdit* FEdit;
    QToolButton* FUp;
    QToolButton* FDown;
    int32_t FMinValue = 0;
    int32_t FMaxValue = 0;
    QString FSpecialText;
};
