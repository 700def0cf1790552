// The program: the command line. The window is a program of its own
// (vedron-window) that takes this process over (exec) when the window is
// asked for, so that render, play and the other commands do not load and
// relocate the window's libraries (Qt Widgets, Qt Gui and theirs) at every
// start.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Cli.h"
#include "HelperProgram.h"
#include "SoundSystem.h"

namespace {

int ExecWindow(int /*argc*/, char** argv, const std::string& /*usage*/) {
    const std::string program = HelperProgram("vedron-window");
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vedron: cannot start the window (%s): %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    KeepSamplesOffSharedMemory();  // before any thread: it sets the environment
    return RunCli(argc, argv, &ExecWindow);
}
