// vedron render: the sound that a press of Start would play, written to a WAV file.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "Cli.h"
#include "Render.h"
#include "RenderAhead.h"
#include "ReplacementFile.h"

namespace {
// Prefixes every message this command prints, so errors read "vedron render: ...".
constexpr std::string_view Command = "vedron render";
constexpr std::string_view Usage =
    "vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav [--threads N]";
// Renders longer than this show their progress (on a terminal), in buffers (10 s).
constexpr int64_t ProgressFrom = 40;

// Printed whole for -h or --help, before any other argument is looked at; error messages carry
// only the one-line Usage instead.
constexpr const char* Help =
    "Usage: vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav [--threads N]\n"
    "Writes the sound that a press of Start would play to a 48000 Hz, 16-bit, mono WAV file.\n"
    "\n"
    "  --settings FILE.gen  the parameter file (\"-\": standard input); default: the stored settings\n"
    "  --buffers N          the length in buffers of 12000 samples (250 ms)\n"
    "  --seconds S          the length in seconds (such as 2 or 0.5), rounded up to whole buffers\n"
    "  --output OUT.wav     the file to write; it is replaced only when complete\n"
    "  --threads N          threads for the filters (default: all cores); the file is the same for any N\n"
    "  -h, --help           show this text\n"
    "  --                   end of the options\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad options or a pattern\n"
    "line that does not compile, 130 stopped by Ctrl-C or SIGTERM.\n";

// The first SIGINT or SIGTERM stops the render after the current buffer, so
// that the new file is removed and the old output stays as it was; a second
// one ends the program at once (removing a named temporary file first).
volatile sig_atomic_t StopSignals = 0;

// The counter's value before the increment picks the case. On the first signal (0) only a stop is
// requested, and the render ends after its current buffer. On any later signal, pending temporary
// files are removed, a newline is written so the shell prompt starts on a fresh line, and _exit
// ends the process with the interrupted status without running exit handlers.
extern "C" void OnRenderStopSignal(int) {
    const sig_atomic_t seen = StopSignals;
    StopSignals = seen + 1;
    if (seen == 0) {
        RequestRenderStop();
        return;
    }
    RemovePendingTemporaryFiles();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(ExitInterrupted);
}

// Without SA_RESETHAND the handler stays installed, so the second signal reaches it and is
// counted.
void InstallRenderStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnRenderStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the first signal interrupts, so the render goes on
    // until it sees the stop request.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

// Options are taken out of args one kind at a time. Each step runs only while the previous ones
// succeeded, so the first error found is the one reported, and NoArgumentsLeft refuses whatever
// remains.
int RunRender(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    if (WantsHelp(args)) {
        std::fputs(Help, stdout);
        return ExitOk;
    }
    TSoundOptions options;
    std::optional<std::string> output;
    TCliResult r = TakeSoundOptions(args, options, Command);
    std::optional<std::string> threadsText;
    if (r.Ok()) r = TakeOption(args, "--output", output, Command);
    if (r.Ok()) r = TakeOption(args, "--threads", threadsText, Command);
    if (r.Ok()) r = NoArgumentsLeft(args, Command, Usage);
    if (!r.Ok()) return ReportCliResult(r);
    // An --output given with an empty value counts as missing.
    if (!output || output->empty())
        return ReportCliResult(UsageError(Command, "the output file is missing (--output OUT.wav)", Usage));
    // A length of zero buffers is reported as a missing length.
    if (options.Buffers == 0)
        return ReportCliResult(UsageError(Command, "the length is missing (--buffers N or --seconds S)", Usage));
    // The default comes from TRenderAhead. A given value must be a whole number from 1 to
    // MaxRenderThreads, so "0" or "four" is refused with the usage line.
    int32_t threads = TRenderAhead::DefaultThreads();
    if (threadsText && (!TryStrToInt(*threadsText, threads) || threads < 1 || threads > MaxRenderThreads))
        return ReportCliResult(UsageError(Command,
                                          "--threads must be a whole number from 1 to " +
                                              std::to_string(MaxRenderThreads) + ", not '" + *threadsText + "'",
                                          Usage));

    // Signals are caught from here on, before the settings load, so a Ctrl-C while loading is
    // counted as the first stop.
    InstallRenderStopSignals();
    TGenerator generator;
    std::vector<std::string> warnings;
    r = LoadAndPrepareSound(options, generator, Command, &warnings);
    // Warnings are printed before the result is checked, so they appear even when loading fails.
    ReportWarnings(warnings, Command);
    if (!r.Ok()) return ReportCliResult(r);
    // Progress is shown only past 40 buffers and only when standard error is a terminal: 41
    // buffers on a console shows it, but 41 buffers with stderr redirected to a file does not.
    const bool progress = options.Buffers > ProgressFrom && ::isatty(STDERR_FILENO) == 1;
    return ReportCliResult(RenderWav(generator, options.Buffers, *output, progress, Command, threads));
}
