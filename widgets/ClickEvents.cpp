/*
 * Connects radio buttons and check boxes to handlers through Qt's toggled signal, and unchecks
 * radio buttons from code. A radio handler runs only when its button becomes checked; a check-box
 * handler runs on every toggle.
 */
#include "ClickEvents.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>

QMetaObject::Connection ConnectRadioClick(QRadioButton* button, QObject* context, std::function<void()> handler) {
    return QObject::connect(button, &QRadioButton::toggled, context, [handler = std::move(handler)](bool checked) {
        if (checked) handler();
    });
}

QMetaObject::Connection ConnectCheckClick(QCheckBox* box, QObject* context, std::function<void()> handler) {
    return QObject::connect(box, &QCheckBox::toggled, context, [handler = std::move(handler)](bool) { handler(); });
}

void SetRadioChecked(QRadioButton* button, bool checked) {
    // Checking, or unchecking a button that is already unchecked, goes straight to setChecked.
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    // Exclusivity would keep the button checked: lift it for this one change.
    QButtonGroup* group = button->group();
    const bool groupExclusive = group != nullptr && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    if (groupExclusive) group->setExclusive(false);
    button->setAutoExclusive(false);
    button->setChecked(false);
    // Restores both kinds of exclusivity in reverse order.
    button->setAutoExclusive(autoExclusive);
    if (groupExclusive) group->setExclusive(true);
}
