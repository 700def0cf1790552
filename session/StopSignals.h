#pragma once
// SIGINT and SIGTERM (Ctrl-C, a kill) as a request to stop cleanly, in one
// place for the commands and the window.
//
// A program with an event loop (play, the window) catches them early with
// CatchStopSignals and later names what a stop does with ConnectStopSignals:
// the handler only writes a byte to a pipe (async-signal-safe), and the loop
// runs the stop when it reads it, so a signal that comes before the loop runs
// is kept for it. A render, which has no loop, catches them with
// CatchRenderStopSignals.
//
// Linux and other POSIX systems: sigaction and a self-pipe. Elsewhere:
// std::signal and a flag the loop looks at every 100 ms.
#include <functional>

class QObject;

// What a second signal does while the first one's stop is under way.
enum class TRepeatedStop {
    EndAtOnce,  // the signal's own action: the program ends
    StopAgain,  // the stop is asked for again (closing a window twice is harmless)
};

// Installs the handlers; false when they cannot be installed.
bool CatchStopSignals(TRepeatedStop repeated);
// Runs onStop on context's thread (its event loop) for each stop request
// caught by CatchStopSignals, those already caught included; the watch ends
// with context.
void ConnectStopSignals(QObject* context, std::function<void()> onStop);

// The first signal asks a running RenderSound to stop after its buffer (it
// then removes its new file and returns ExitInterrupted); a second one ends
// the program at once with ExitInterrupted, removing the named temporary
// files of unfinished replacement files first.
void CatchRenderStopSignals();
