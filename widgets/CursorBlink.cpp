#include "CursorBlink.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

TCursorBlinkTimeout::TCursorBlinkTimeout(std::chrono::milliseconds idle, QObject* parent)
    : QObject(parent), FPeriod(QGuiApplication::styleHints()->cursorFlashTime()) {
    if (FPeriod <= 0) return;
    FIdle.setSingleShot(true);
    // A second late does not matter; a coarse timer lets the system batch its wake-up.
    FIdle.setTimerType(Qt::CoarseTimer);
    FIdle.setInterval(idle);
    connect(&FIdle, &QTimer::timeout, this, &TCursorBlinkTimeout::Stop);
    QCoreApplication::instance()->installEventFilter(this);
    FIdle.start();
}

TCursorBlinkTimeout::~TCursorBlinkTimeout() {
    if (FStopped) QGuiApplication::styleHints()->setCursorFlashTime(FPeriod);
}

bool TCursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    // Input to the focused field only: typing, a click or a turn of the
    // wheel in it, or the field taking the focus (its cursor shows anew). Keys
    // for a menu and clicks on buttons leave the field's cursor as it is.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (watched == QApplication::focusWidget()) Input();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TCursorBlinkTimeout::Input() {
    // Line edits follow the style hint at once (they listen for its change),
    // and a new period starts with the cursor shown.
    if (FStopped) {
        FStopped = false;
        QGuiApplication::styleHints()->setCursorFlashTime(FPeriod);
    }
    FIdle.start();
}

void TCursorBlinkTimeout::Stop() {
    FStopped = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}
