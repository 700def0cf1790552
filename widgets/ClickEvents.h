#pragma once
// The click event of radio buttons and check boxes as the window expects it:
//   - a radio button: a click on it, or code checking it, while it was not
//     checked raises the handler; unchecking it (by code, or because another
//     button of its group got checked) raises nothing; a click on the
//     checked button raises nothing;
//   - a check box: every change of its state, by a click or by code, raises
//     the handler; setting the state it already has raises nothing.
// Qt's toggled() signal carries exactly these changes; these functions
// connect it so. When the handler runs, the button's group is already
// consistent (the previously checked radio button is unchecked).
#include <QMetaObject>
#include <functional>

class QCheckBox;
class QObject;
class QRadioButton;

QMetaObject::Connection ConnectRadioClick(QRadioButton* button, QObject* context, std::function<void()> handler);
QMetaObject::Connection ConnectCheckClick(QCheckBox* box, QObject* context, std::function<void()> handler);

// Checks or unchecks a radio button from code. Qt refuses to uncheck the
// checked button of an exclusive group; this clears it (leaving none
// checked), as the class library allows. Raises the click handler only when
// it checks a button that was not checked.
void SetRadioChecked(QRadioButton* button, bool checked);
