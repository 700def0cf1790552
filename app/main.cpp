// The program: the command line, which starts the window when it is asked for.
#include "Cli.h"
#include "SoundSystem.h"
#include "WindowMain.h"

int main(int argc, char** argv) {
    KeepSamplesOffSharedMemory();  // before any thread: it sets the environment
    return RunCli(argc, argv, &RunWindow);
}
