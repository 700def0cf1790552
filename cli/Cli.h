#pragma once
// The command-line entry: no arguments opens the window; subcommands render,
// play, pattern and devices work without it.
#include <string>
#include <vector>

// The window is started through runWindow (argc, argv and the usage text for
// its own errors), so that the command line does not depend on it.
using TWindowRunner = int (*)(int argc, char** argv, const std::string& usage);
int RunCli(int argc, char** argv, TWindowRunner runWindow);

// Each subcommand gets the arguments after its name; returns the exit status.
int RunRender(const std::vector<std::string>& args);
int RunPattern(const std::vector<std::string>& args);
int RunPlay(int argc, char** argv, const std::vector<std::string>& args);
int RunDevices(int argc, char** argv, const std::vector<std::string>& args);
int RunChannel(const std::vector<std::string>& args);
int RunBert(const std::vector<std::string>& args);
int RunDemod(const std::vector<std::string>& args);
int RunSweep(const std::vector<std::string>& args);
int RunSweepPoint(const std::vector<std::string>& args);

// `vedron --help`: the commands and their forms.
std::string UsageText();
