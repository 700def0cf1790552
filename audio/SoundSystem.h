#pragma once
// Which sound system plays: the desktop's sound server when one answers
// (PulseAudio, or PipeWire's PulseAudio server), PortAudio otherwise (a
// machine without a server: ALSA's devices, JACK). The choice can be forced
// (the command line's --backend, the stored "Backend" setting).
#include <memory>
#include <string>
#include <string_view>

#include "WaveOut.h"

enum class TBackendChoice { Auto, Pulse, PortAudio };

// "auto", "pulse" or "portaudio" (any case); false for anything else.
bool ParseBackend(std::string_view text, TBackendChoice& choice);
const char* BackendText(TBackendChoice choice);

// The output service for the choice. Auto tries the sound server first and
// takes PortAudio when there is none, looking again before each start
// (LookAgain); a server that takes the connection but does not answer within
// a second and a half is kept (its opens then fail with "the sound server
// does not answer"), since PortAudio would wait for it without end in ALSA's
// pulse device. Pulse keeps the sound-server service even without a server
// (its opens then fail with "no output device found").
std::unique_ptr<TWaveOutService> MakeWaveOutService(TBackendChoice choice);

// Has libpulse send this process's samples over the socket rather than in
// shared memory (its memory pool off; libpulse reads the variable
// PULSE_MEMPOOL_DISABLE, and a value already set is kept). With shared memory,
// PulseAudio 16 passes a playing stream's blocks on to a recorder of the
// sink's monitor and now and then aborts there; copied samples are never
// passed on by reference. It sets an environment variable: call it first in
// main, before any thread starts. Elsewhere than on POSIX systems it does
// nothing (no sound server is used there).
void KeepSamplesOffSharedMemory();
