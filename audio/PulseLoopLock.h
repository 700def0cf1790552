#pragma once
// Holds a libpulse threaded main loop's lock for a scope (never on the main
// loop's own thread): the output and the recorder take it the same way.
#include <pulse/thread-mainloop.h>

class TPulseLoopLock {
public:
    explicit TPulseLoopLock(pa_threaded_mainloop* loop) : FLoop(loop) { pa_threaded_mainloop_lock(FLoop); }
    ~TPulseLoopLock() { pa_threaded_mainloop_unlock(FLoop); }
    TPulseLoopLock(const TPulseLoopLock&) = delete;
    TPulseLoopLock& operator=(const TPulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* FLoop;
};
