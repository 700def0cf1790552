// Program start with the window: the application's title, the main window,
// the message loop; SIGTERM and SIGINT close the window by the same road as
// its close button, so the sound stops and the settings are stored.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "Cli.h"
#include "MainForm.h"
#include "PaWaveOut.h"

namespace {
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    // Only an async-signal-safe write; the GUI thread does the rest.
    [[maybe_unused]] ssize_t n = write(SignalPipe[1], &c, 1);
}
}  // namespace

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppTitle));

    TPaWaveOut service;
    auto* window = new TMainForm(service);

    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, window);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
            char buffer[16];
            while (read(SignalPipe[0], buffer, sizeof buffer) > 0) {
            }
            window->close();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    window->show();
    const int status = app.exec();
    delete window;  // stores the settings
    return status;
}
