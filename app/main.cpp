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
#include "SoundSystem.h"

namespace {

// Beside this program (a build tree), else where it is installed, relative
// to this program's folder (bin/../libexec/vedron/vedron-window).
std::string WindowProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./vedron");
    folder.erase(folder.rfind('/') + 1);
    const std::string beside = folder + "vedron-window";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder + VEDRON_WINDOW_FROM_BIN;
}

int ExecWindow(int /*argc*/, char** argv, const std::string& /*usage*/) {
    const std::string program = WindowProgram();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vedron: cannot start the window (%s): %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    KeepSamplesOffSharedMemory();  // before any thread: it sets the environment
    return RunCli(argc, argv, &ExecWindow);
}
