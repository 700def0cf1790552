#pragma once
// The named colours of the window, as Windows colour values ($00BBGGRR)
// turned into Qt colours.
#include <QColor>

inline QColor ColorFromWin(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

inline const QColor clAqua{0, 255, 255};
inline const QColor clLime{0, 255, 0};
inline const QColor clTeal{0, 128, 128};
inline const QColor clMoneyGreen{192, 220, 192};
inline const QColor clBlack{0, 0, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clRed{255, 0, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clOlive{128, 128, 0};
inline const QColor clMaroon{128, 0, 0};
// System colours, with the values of the classic Windows scheme.
inline const QColor clBtnFace{212, 208, 200};
inline const QColor clInfoBk{255, 255, 225};
inline const QColor cl3DDkShadow{64, 64, 64};
inline const QColor clBtnShadow{128, 128, 128};
inline const QColor clBtnHighlight{255, 255, 255};
