/*
 * Dispatches the command line. With no arguments, or when the first argument starts with a single
 * dash but not two, control goes to the window with argc and argv untouched. Help and version
 * requests print and return 0. render, play and devices each get the arguments that follow their
 * name. Anything else prints the error and the usage text and returns 2.
 */
#include "Cli.h"

#include <cstdio>
#include <cstring>

std::string UsageText() {
    return "Usage:\n"
           "  vedron                      open the generator window\n"
           "  vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav\n"
           "                              write the sound that Start would play to a WAV file\n"
           "  vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--buffers N | --seconds S]\n"
           "                              play it on a sound device (until Ctrl-C without a count)\n"
           "  vedron devices              list the sound output devices\n"
           "  vedron --help               show this text\n"
           "  vedron --version            show the version\n";
}

int RunCli(int argc, char** argv) {
    if (argc < 2) return RunWindow(argc, argv);
    const std::string command = argv[1];
    // The subcommand's own arguments: for "vedron render --buffers 4" this holds "--buffers" and
    // "4".
    std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("vedron %s\n", VEDRON_VERSION);
        return 0;
    }
    if (command == "render") return RunRender(rest);
    if (command == "play") return RunPlay(argc, argv, rest);
    if (command == "devices") return RunDevices(argc, argv, rest);
    // Qt's own options (-platform, -style ...) go to the window.
    if (command.rfind("-", 0) == 0 && command.rfind("--", 0) != 0) return RunWindow(argc, argv);
    // Status 2 is the same bad-options status that render's help text lists.
    std::fprintf(stderr, "vedron: unknown command '%s'\n\n%s", command.c_str(), UsageText().c_str());
    return 2;
}
