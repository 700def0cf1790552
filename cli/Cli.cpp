#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "CliParser.h"

std::string UsageText() { return GeneralUsage(); }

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

// The word that asks for help as a command ("vedron help render").
constexpr std::string_view HelpCommand = "help";

// "vedron: unknown command 'rendr'", the nearest command or option of the
// window on the next line, and where the commands are listed.
int UnknownCommand(const std::string& word) {
    std::vector<std::string> candidates;
    if (word.rfind("-", 0) == 0) {
        for (const TOption& o : AllOptions())
            if ((o.Commands & On(TCommandId::Window)) != 0) candidates.emplace_back(o.Name);
    } else {
        for (const TCommand& c : AllCommands())
            if (!c.Name.empty()) candidates.emplace_back(c.Name);
        candidates.emplace_back(HelpCommand);
    }
    std::fprintf(stderr, "vedron: unknown command '%s'\n", word.c_str());
    if (const std::string nearest = Nearest(word, candidates); !nearest.empty())
        std::fprintf(stderr, "vedron: did you mean %s?\n", nearest.c_str());
    std::fprintf(stderr, "vedron: %s lists the commands\n", OptionName(TOptionId::Help).c_str());
    return 2;
}

// The toolkit's own options, which go to the window (QGuiApplication's,
// QApplication's and the X11 platform's, as their documentation lists them).
constexpr std::string_view ToolkitOptions[] = {"-platform",
                                               "-platformpluginpath",
                                               "-platformtheme",
                                               "-plugin",
                                               "-qmljsdebugger",
                                               "-qwindowgeometry",
                                               "-qwindowicon",
                                               "-qwindowtitle",
                                               "-reverse",
                                               "-session",
                                               "-style",
                                               "-stylesheet",
                                               "-widgetcount",
                                               "-display",
                                               "-geometry",
                                               "-name",
                                               "-title",
                                               "-visual",
                                               "-ncols",
                                               "-cmap",
                                               "-im",
                                               "-inputstyle",
                                               "-nograb",
                                               "-dograb",
                                               "-sync"};

bool IsToolkitOption(const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    return std::find(std::begin(ToolkitOptions), std::end(ToolkitOptions), name) != std::end(ToolkitOptions);
}

// "vedron: unknown option '-v'", the option it may stand for ("-v": --version,
// by its first letter; else the nearest), and where the options are listed.
int UnknownOption(const std::string& word) {
    std::vector<std::string> candidates;
    for (const TOption& o : AllOptions())
        if ((o.Commands & On(TCommandId::Window)) != 0) candidates.emplace_back(o.Name);
    std::string nearest;
    if (word.size() == 2) {
        for (const std::string& c : candidates)
            if (std::tolower(static_cast<unsigned char>(c[2])) == std::tolower(static_cast<unsigned char>(word[1])))
                nearest = c;
    } else {
        nearest = Nearest(word, candidates);
    }
    std::fprintf(stderr, "vedron: unknown option '%s'\n", word.c_str());
    if (!nearest.empty()) std::fprintf(stderr, "vedron: did you mean %s?\n", nearest.c_str());
    std::fprintf(stderr, "vedron: %s lists the commands and options\n", OptionName(TOptionId::Help).c_str());
    return 2;
}
}  // namespace

int RunCli(int argc, char** argv, TWindowRunner runWindow) {
    if (argc < 2) return runWindow(argc, argv, UsageText());
    const std::string command = argv[1];
    std::vector<std::string> rest(argv + 2, argv + argc);
    const TOption& help = OptionOf(TOptionId::Help);
    const auto asksHelp = [&help](const std::string& word) { return word == help.Name || word == help.Short; };
    if (asksHelp(command) || (command == HelpCommand && (rest.empty() || asksHelp(rest.front())))) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (command == HelpCommand) {
        const TCommand* c = FindCommand(rest.front());
        if (c == nullptr) return UnknownCommand(rest.front());
        if (rest.size() > 1) {
            std::fprintf(stderr, "vedron: %s takes one command, not '%s'\n", std::string(HelpCommand).c_str(),
                         rest[1].c_str());
            return 2;
        }
        std::fputs(HelpOf(c->Id).c_str(), stdout);
        return 0;
    }
    if (command == OptionOf(TOptionId::Version).Name) {
        std::printf("vedron %s\n", VEDRON_VERSION);
        return 0;
    }
    if (const TCommand* c = FindCommand(command)) {
        switch (c->Id) {
            case TCommandId::Render:
                return RunRender(rest);
            case TCommandId::Pattern:
                return RunPattern(rest);
            case TCommandId::Play:
                return RunPlay(argc, argv, rest);
            case TCommandId::Devices:
                return RunDevices(argc, argv, rest);
            case TCommandId::Channel:
                return RunChannel(rest);
            case TCommandId::Bert:
                return RunBert(rest);
            case TCommandId::Demod:
                return RunDemod(rest);
            case TCommandId::Sweep:
                return RunSweep(rest);
            case TCommandId::SweepPoint:
                return RunSweepPoint(rest);
            case TCommandId::Window:
                break;
        }
    }
    // Qt's own options (-platform, -style ...) go to the window; any other
    // short option is a mistake, not a reason to open it.
    if (command.rfind("-", 0) == 0 && command.rfind("--", 0) != 0 && command != "-") {
        if (IsToolkitOption(command)) return runWindow(argc, argv, UsageText());
        return UnknownOption(command);
    }
    // So does a parameter file to open ("--" before a name that begins with "-"); any
    // other word is taken for a mistyped command.
    if (command == "--" || IsParameterFileArgument(command)) return runWindow(argc, argv, UsageText());
    return UnknownCommand(command);
}
