#include "Cli.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

std::string UsageText() {
    return "Usage:\n"
           "  vedron [FILE.gen]           open the generator window (and load the parameter file)\n"
           "  vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav|-\n"
           "                              write the sound that Start would play to a WAV file\n"
           "  vedron render FILE.gen... (--buffers N | --seconds S) --output-dir DIR\n"
           "                              render each parameter file into the folder\n"
           "  vedron pattern --bits 0110... --samples-per-bit S\n"
           "                              print the pattern line that keys like the bits\n"
           "  vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--buffers N | --seconds S]\n"
           "                              play it on a sound device (until Ctrl-C without a count)\n"
           "  vedron devices              list the sound output devices\n"
           "  vedron --help               show this text\n"
           "  vedron --version            show the version\n";
}

namespace {
// An existing file, or a name ending in ".gen" (which the window reports when it is missing).
bool IsParameterFileArgument(const std::string& argument) {
    std::error_code error;
    if (std::filesystem::is_regular_file(argument, error)) return true;
    constexpr std::string_view suffix = ".gen";
    if (argument.size() <= suffix.size()) return false;
    std::string tail = argument.substr(argument.size() - suffix.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == suffix;
}
}  // namespace

int RunCli(int argc, char** argv, TWindowRunner runWindow) {
    if (argc < 2) return runWindow(argc, argv, UsageText());
    const std::string command = argv[1];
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
    if (command == "pattern") return RunPattern(rest);
    if (command == "play") return RunPlay(argc, argv, rest);
    if (command == "devices") return RunDevices(argc, argv, rest);
    // Qt's own options (-platform, -style ...) go to the window.
    if (command.rfind("-", 0) == 0 && command.rfind("--", 0) != 0) return runWindow(argc, argv, UsageText());
    // So does a parameter file to open ("--" before a name that begins with "-"); any
    // other word is taken for a mistyped command.
    if (command == "--" || IsParameterFileArgument(command)) return runWindow(argc, argv, UsageText());
    std::fprintf(stderr, "vedron: unknown command '%s'\n\n%s", command.c_str(), UsageText().c_str());
    return 2;
}
