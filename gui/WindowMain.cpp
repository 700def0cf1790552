// Program start with the window: the application's title, the main window,
// a parameter file named on the command line, the message loop; SIGTERM and
// SIGINT close the window by the same road as its close button, so the sound
// stops and the settings are stored.
#include "WindowMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "CursorBlink.h"
#include "MainForm.h"
#include "RegistrySet.h"
#include "StopSignals.h"
#include "SoundSystem.h"

TWindowArguments ParseWindowArguments(const QStringList& arguments) {
    TWindowArguments result;
    bool options = true;
    for (const QString& a : arguments) {
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && a.startsWith('-')) {
            continue;
        } else if (!result.File.isEmpty()) {
            result.Error = QStringLiteral("vedron: one file at a time ('%1', '%2')").arg(result.File, a);
            return result;
        } else {
            result.File = a;
        }
    }
    return result;
}

void TWindowMain::OpenFile(const QString& path) {
    FCommandLineFile = path;
    OpenAction()->trigger();
    FCommandLineFile.reset();
}

QString TWindowMain::AskOpenFileName() {
    if (FCommandLineFile) return *std::exchange(FCommandLineFile, std::nullopt);
    return TMainForm::AskOpenFileName();
}

bool InstallQtTexts(QCoreApplication& app) {
    // The window's captions are Russian whatever the system's language, so
    // Qt's own texts (the standard buttons "Да", "Нет", "Отмена", the file
    // dialogs) are too: Debian's qt6-translations-l10n.
    auto* qtTexts = new QTranslator(&app);
    if (!qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qtTexts;
        return false;
    }
    QCoreApplication::installTranslator(qtTexts);
    return true;
}

bool DisplayAvailable(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // A platform chosen explicitly (offscreen, vnc ...) needs no display server.
    if (set("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

int RunWindow(int argc, char** argv, const std::string& usage) {
    // Without a display Qt would abort with a plea to reinstall.
    if (!DisplayAvailable(argc, argv)) {
        std::fputs(
            "vedron: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "'vedron render' and 'vedron play' work without one\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppTitle));
    // The installed desktop entry and icon (vedron.desktop, hicolor "vedron"),
    // so that a desktop's task bar matches the window to them.
    QGuiApplication::setDesktopFileName(QStringLiteral("vedron"));
    // Without an installed icon (a run from the build tree) the one built in.
    QIcon icon = QIcon::fromTheme(QStringLiteral("vedron"));
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/icons/vedron.png"));
    QApplication::setWindowIcon(icon);
    // The focused field's cursor holds still after 10 s without input, as on
    // GNOME, rather than repaint twice a second for as long as the sound plays.
    TCursorBlinkTimeout cursorBlink;
    InstallQtTexts(app);

    // QApplication has taken its own options out of the arguments.
    const TWindowArguments arguments = ParseWindowArguments(QCoreApplication::arguments().mid(1));
    if (!arguments.Error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", arguments.Error.toLocal8Bit().constData(), usage.c_str());
        return 2;
    }
    // A mistyped name would otherwise load the file defaults without a word.
    if (!arguments.File.isEmpty() && !QFileInfo(arguments.File).isFile()) {
        std::fprintf(stderr, "vedron: settings file '%s' does not exist\n",
                     QFile::encodeName(arguments.File).constData());
        return 1;
    }

    // A signal during the start (the sound server's answer may take a
    // moment) is kept in the pipe and closes the window once it exists.
    const bool caught = CatchStopSignals(TRepeatedStop::StopAgain);
    // The sound server when one answers, else PortAudio; the stored
    // "Backend" setting can force either.
    TBackendChoice backend = TBackendChoice::Auto;
    if (const std::string stored = LoadOutputSettings().Backend; !stored.empty() && !ParseBackend(stored, backend))
        std::fprintf(stderr, "vedron: the stored sound system '%s' is unknown; auto is used\n", stored.c_str());
    const std::unique_ptr<TWaveOutService> service = MakeWaveOutService(backend);
    auto* window = new TWindowMain(*service);

    // Every stop signal closes the window as its close button does.
    if (caught) ConnectStopSignals(window, [window] { window->close(); });

    window->show();
    // After the activation that the first showing queues, as a menu click would come.
    if (!arguments.File.isEmpty())
        QMetaObject::invokeMethod(
            window, [window, file = arguments.File] { window->OpenFile(file); }, Qt::QueuedConnection);
    const int status = app.exec();
    delete window;  // stores the settings
    // Settings that could not be stored (the reason is on stderr) fail the run.
    return status != 0 ? status : RegistrySaveFailed() ? 1 : 0;
}
