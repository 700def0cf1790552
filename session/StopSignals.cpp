/*
 * Turns SIGINT and SIGTERM into stop requests that run on an event loop or stop a render. On POSIX
 * systems CatchStopSignals makes a self-pipe once and installs a handler that only writes one byte
 * to it; ConnectStopSignals later watches the read end with a QSocketNotifier, drains it and calls
 * onStop on the context's thread, so bytes written before the loop ran still trigger it. Elsewhere
 * the handler counts requests in an atomic that a 100 ms timer takes and clears. The render
 * handlers need no loop: the first signal calls RequestRenderStop, and a later one removes pending
 * temporary files and exits with ExitInterrupted.
 */
#include "StopSignals.h"

#include <QObject>

#include "Render.h"
#include "ReplacementFile.h"

#if __has_include(<unistd.h>)
#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {
int StopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
}

bool MakeStopPipe() {
    // A second call keeps the pipe already made, so bytes already written to it stay there for the
    // loop.
    if (StopPipe[0] >= 0) return true;
#if defined(__linux__)
    // Non-blocking on both ends: the handler's write never stalls on a full pipe (which already
    // holds a request), and the drain loop ends at an empty pipe instead of blocking.
    return ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) == 0;
#else
    if (::pipe(StopPipe) != 0) return false;
    for (const int fd : StopPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
#endif
}

bool Install(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // With SA_RESETHAND the first signal restores the default action, so a second one ends the
    // program (EndAtOnce); with flags 0 the handler stays and every signal writes another byte.
    action.sa_flags = flags;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

volatile sig_atomic_t RenderSignals = 0;

extern "C" void OnRenderStopSignal(int) {
    // The count is read once and stored plus one; only the first signal asks for a stop, and any
    // later one ends at once through _exit, which skips destructors and atexit handlers.
    const sig_atomic_t seen = RenderSignals;
    RenderSignals = seen + 1;
    if (seen == 0) {
        RequestRenderStop();
        return;
    }
    RemovePendingTemporaryFiles();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(ExitInterrupted);
}
}  // namespace

bool CatchStopSignals(TRepeatedStop repeated) {
    if (!MakeStopPipe()) return false;
    return Install(OnStopSignal, repeated == TRepeatedStop::EndAtOnce ? SA_RESETHAND | SA_RESTART : 0);
}

void ConnectStopSignals(QObject* context, std::function<void()> onStop) {
    if (StopPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onStop = std::move(onStop)] {
        char bytes[16];
        // All bytes waiting are read, so several signals caught before this notification give a
        // single onStop call.
        while (::read(StopPipe[0], bytes, sizeof bytes) > 0) {
        }
        onStop();
    });
}

void CatchRenderStopSignals() { Install(OnRenderStopSignal, SA_RESTART); }

#else  // no POSIX signals: std::signal, and a flag looked at by a timer

#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {
std::atomic<int> StopRequests{0};
TRepeatedStop Repeated = TRepeatedStop::StopAgain;

extern "C" void OnStopSignal(int sig) {
    StopRequests.fetch_add(1);
    // std::signal resets the handler on some systems: set it again unless
    // the next signal is to end the program.
    std::signal(sig, Repeated == TRepeatedStop::EndAtOnce ? SIG_DFL : OnStopSignal);
}

extern "C" void OnRenderStopSignal(int sig) {
    // fetch_add returns the count before this signal: 0 marks the first, which also sets the
    // handler again in case std::signal reset it.
    if (StopRequests.fetch_add(1) == 0) {
        RequestRenderStop();
        std::signal(sig, OnRenderStopSignal);
        return;
    }
    RemovePendingTemporaryFiles();
    std::_Exit(ExitInterrupted);
}
}  // namespace

bool CatchStopSignals(TRepeatedStop repeated) {
    Repeated = repeated;
    return std::signal(SIGINT, OnStopSignal) != SIG_ERR && std::signal(SIGTERM, OnStopSignal) != SIG_ERR;
}

void ConnectStopSignals(QObject* context, std::function<void()> onStop) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [onStop = std::move(onStop)] {
        // exchange(0) takes every request counted since the last tick, so several signals within
        // 100 ms run onStop once.
        if (StopRequests.exchange(0) > 0) onStop();
    });
    timer->start(100);  // ms
}

void CatchRenderStopSignals() {
    std::signal(SIGINT, OnRenderStopSignal);
    std::signal(SIGTERM, OnRenderStopSignal);
}
#endif
