#pragma once
// Numbers in the window's texts: the decimal comma and no group separator
// ("3000,5"), whatever the system's language, as the window's captions are
// Russian (docs/design.md, "The window's clip light, units and messages").
#include <QLocale>
#include <QString>

// With `decimals` digits after the comma ('f'), or `format` 'g' with that
// many significant digits ("37,5" for 48000 / 1280).
inline QString WindowNumber(double value, int decimals, char format = 'f') {
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, format, decimals);
}
