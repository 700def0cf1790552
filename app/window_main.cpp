// The window's program (vedron-window): `vedron` hands itself over to it
// when the window is asked for. It is the whole command line as well, so it
// decides as `vedron` does.
#include "Cli.h"
#include "SoundSystem.h"
#include "WindowMain.h"

int main(int argc, char** argv) {
    KeepSamplesOffSharedMemory();  // before any thread: it sets the environment
    return RunCli(argc, argv, &RunWindow);
}
