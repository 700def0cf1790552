#pragma once
// TSpeedButton: a toggle button that stays down until clicked again, each
// one on its own (all may be up). Tab reaches it and Space flips it; a mouse
// click leaves the focus where it was (in a pattern line being typed).
//
// A click flips it between up and down and then emits clicked() (QAbstractButton),
// so a handler connected to clicked() sees the new state: clicked() is the
// button's click event. SetDown() from code changes the state without
// clicked() (it does emit toggled(), which is therefore not a click event).
//
// The face shows a caption (setText) or a glyph in four variants: normal,
// disabled, pressed (while the mouse holds it) and down.
#include <QPixmap>
#include <QToolButton>

struct TButtonGlyphs {
    QPixmap normal;
    QPixmap disabled;
    QPixmap pressed;
    QPixmap down;
};

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);
    explicit TSpeedButton(const QString& caption, QWidget* parent = nullptr);

    // Down is the toggled state (QAbstractButton's "checked"); not to be
    // mixed up with isDown(), which is true only while the mouse presses it.
    bool Down() const { return isChecked(); }
    void SetDown(bool down) { setChecked(down); }

    // A glyph replaces the caption on the face.
    void SetGlyphs(const TButtonGlyphs& glyphs);
    const TButtonGlyphs& Glyphs() const { return FGlyphs; }
    // The variant the face shows now: disabled, pressed, down or normal.
    const QPixmap& CurrentGlyph() const;

    // The band-pass button's face: a coil and a capacitor in series between
    // two leads, 40 x 16 pixels.
    static TButtonGlyphs BandPassGlyphs();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TButtonGlyphs FGlyphs;
};
