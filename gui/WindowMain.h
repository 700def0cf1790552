#pragma once
// The window's side of the command line: `vedron FILE.gen` opens the window
// and loads the file as the menu's "Открыть..." would.
#include <QString>
#include <QCoreApplication>
#include <QStringList>
#include <optional>
#include <string>

#include "MainForm.h"

// What is left of the command line once QApplication has taken Qt's own
// options (-platform, -style ...), without the program name.
struct TWindowArguments {
    QString File;   // the parameter file to open; empty: none
    QString Error;  // a usage error for stderr; empty: none
};
// At most one file; "--" ends the options, so a file name may begin with "-".
// Other arguments that begin with "-" are left to Qt, which ignores those it
// does not know, as before.
TWindowArguments ParseWindowArguments(const QStringList& arguments);

// The main window whose "Открыть..." can be answered by a file named on the
// command line instead of the file dialog.
class TWindowMain : public TMainForm {
public:
    using TMainForm::TMainForm;
    // Loads path through the menu's "Открыть...": the same load, and an error
    // (a pattern line that does not compile) in the same error box.
    void OpenFile(const QString& path);

protected:
    QString AskOpenFileName() override;

private:
    std::optional<QString> FCommandLineFile;
};

// Qt's own texts (standard buttons, file dialogs) in Russian, as the window's
// captions are, whatever the system's language; false when the translation
// is not installed (they stay English).
bool InstallQtTexts(QCoreApplication& app);
// True when the window has somewhere to show: a display server named by
// DISPLAY or WAYLAND_DISPLAY, or a Qt platform chosen explicitly
// (QT_QPA_PLATFORM, -platform).
bool DisplayAvailable(int argc, char** argv);

// The window as the program's start: the message loop until it closes;
// usage is printed after an error in the arguments. Returns the exit status.
int RunWindow(int argc, char** argv, const std::string& usage);
