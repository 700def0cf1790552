#pragma once
// The command line's side of render and play: taking the options that
// choose the sound out of the arguments, and printing results and warnings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Render.h"

// Prints the result's message (if any) on stderr; returns its status.
int ReportResult(const TResult& result);
// Prints each warning on stderr as "<command>: warning: <text>".
void ReportWarnings(const std::vector<std::string>& warnings, std::string_view command);

// True when args ask for help ("-h" or "--help" before any "--").
bool WantsHelp(const std::vector<std::string>& args);
// What is left after the options were taken: a leading "--" is dropped. An
// ExitUsage error names the first argument left, as none is expected.
TResult NoArgumentsLeft(std::vector<std::string> args, std::string_view command, std::string_view usage);

// An ExitUsage error: "<command>: <text>" and the usage line.
TResult UsageError(std::string_view command, const std::string& text, std::string_view usage);

// Takes the option `name` ("--output") and its value, given as "--output VALUE"
// or "--output=VALUE", out of args; "--" ends the options, and what follows
// it is left alone. A missing value or a second occurrence is an ExitUsage
// error.
TResult TakeOption(std::vector<std::string>& args, std::string_view name, std::optional<std::string>& value,
                   std::string_view command);

// Takes every occurrence of the option `name` and its value out of args, in order.
TResult TakeRepeatedOption(std::vector<std::string>& args, std::string_view name, std::vector<std::string>& values,
                           std::string_view command);

// Takes --settings FILE, --buffers N and --seconds S out of args, leaving the
// other arguments in their order for the caller. N is a whole number greater
// than 0; --buffers and --seconds exclude each other; neither is required.
// Also the changes to the settings (--set KEY=VALUE, --carrier, --amp,
// --pattern) and the test signal (--bits, --bits-file, --prbs,
// --samples-per-bit, --baud, --snr, --ebn0, --seed), each value checked here.
TResult TakeSoundOptions(std::vector<std::string>& args, TSoundOptions& options, std::string_view command);

// The lines of a subcommand's help for the options that TakeSoundOptions
// takes besides --settings, --buffers and --seconds.
extern const char* const SoundOptionsHelp;
