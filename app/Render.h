#pragma once
// What the command-line subcommands `vedron render` and `vedron play` share:
// the options that choose the sound and its length, loading the settings as
// the window would, the generator set-up of a press of Start, and the
// renderer that writes the sound to a WAV file.
//
// Every function returns a TCliResult: Status 0 to go on, otherwise the exit
// status for main() and the complete line (without "\n") to print on stderr.
// Messages begin with the command's name ("vedron render: ..."), except the
// one of a pattern line that does not compile, which is the window's own text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Generator.h"
#include "RegistrySet.h"

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;     // a file could not be read or written
inline constexpr int ExitUsage = 2;       // bad or missing options
inline constexpr int ExitBadPattern = 2;  // the active pattern line does not compile

// The longest sound that a WAV file (at most 4 GiB of data) can hold:
// 178956 buffers of 12000 samples, about 12.4 hours.
inline constexpr int64_t MaxWavBuffers = 178956;

struct TCliResult {
    int Status = ExitOk;
    std::string Message;
    bool Ok() const { return Status == ExitOk; }
};

// The options that choose the sound.
struct TSoundOptions {
    std::optional<std::string> SettingsFile;  // --settings FILE; none: the per-user store
    int64_t Buffers = 0;                      // --buffers N or --seconds S; 0 when neither is given
};

// Prints the result's message (if any) on stderr; returns its status.
int ReportCliResult(const TCliResult& result);

// An ExitUsage error: "<command>: <text>" and the usage line.
TCliResult UsageError(std::string_view command, const std::string& text, std::string_view usage);

// Takes the option `name` ("--output") and its value, given as "--output VALUE"
// or "--output=VALUE", out of args. A missing value or a second occurrence is
// an ExitUsage error.
TCliResult TakeOption(std::vector<std::string>& args, std::string_view name,
                      std::optional<std::string>& value, std::string_view command);

// Whole buffers for a length in seconds: text is a decimal number greater
// than 0 ("2", "0.5", "1.25"), rounded up exactly (2 -> 8 buffers, 0.1 -> 1).
// False when the text is not such a number or the length exceeds INT32_MAX buffers.
bool SecondsToBuffers(std::string_view text, int64_t& buffers);

// Takes --settings FILE, --buffers N and --seconds S out of args, leaving the
// other arguments in their order for the caller. N is a whole number greater
// than 0; --buffers and --seconds exclude each other; neither is required.
TCliResult TakeSoundOptions(std::vector<std::string>& args, TSoundOptions& options,
                            std::string_view command);

// The settings as the window would hold them: a named file read as the menu's
// "Открыть..." reads it (with the file defaults; a file that does not exist or
// cannot be read is an ExitFailure error), else the per-user store read as at
// program start.
TCliResult LoadSoundSettings(const TSoundOptions& options, TSettings& settings, std::string_view command);

// PrepareGeneratorForStart on a fresh generator: afterwards FillBuffer(buf, 0,
// BufferSamples) yields, buffer by buffer, what Start would play. A pattern
// line that does not compile gives ExitBadPattern and "'x' is not a valid
// integer value." (the window's error text, with its full stop).
TCliResult PrepareSound(const TSettings& settings, TGenerator& generator);

// LoadSoundSettings, then PrepareSound.
TCliResult LoadAndPrepareSound(const TSoundOptions& options, TGenerator& generator, std::string_view command);

// Writes the next `buffers` buffers of the generator (each FillBuffer(buf, 0,
// 12000)) to a 48000 Hz, 16-bit, mono PCM WAV file. The file is written
// under a temporary name in the output's folder and renamed into place, so a
// failure leaves neither a truncated file nor a damaged old one. With
// showProgress, the percentage done is shown on stderr as it goes.
TCliResult RenderWav(TGenerator& generator, int64_t buffers, const std::string& outputPath,
                     bool showProgress, std::string_view command);
