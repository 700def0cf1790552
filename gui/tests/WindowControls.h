#pragma once
// Shared by the window tests: the window's controls found by their names in
// the layout, as a user of the form sees them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QWidget>

// A control of the window, by its name in the layout.
template <class T>
T* Control(const QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) ADD_FAILURE() << "no control " << name;
    return control;
}
// Pattern line k (0..9) and its selector.
inline QLineEdit* Line(const QWidget& window, size_t k) {
    return Control<QLineEdit>(window, QStringLiteral("Edit%1").arg(k + 1).toLatin1().constData());
}
inline QRadioButton* Selector(const QWidget& window, size_t k) {
    return Control<QRadioButton>(window, QStringLiteral("RadioButton%1").arg(k + 1).toLatin1().constData());
}
