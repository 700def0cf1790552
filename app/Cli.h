#pragma once
// The command-line entry: no arguments opens the window; subcommands render,
// play and devices work without it.
#include <string>
#include <vector>

int RunCli(int argc, char** argv);

// Each subcommand gets the arguments after its name; returns the exit status.
int RunWindow(int argc, char** argv);
int RunRender(const std::vector<std::string>& args);
int RunPattern(const std::vector<std::string>& args);
int RunPlay(int argc, char** argv, const std::vector<std::string>& args);
int RunDevices(int argc, char** argv, const std::vector<std::string>& args);

std::string UsageText();
