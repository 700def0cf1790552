// vedron render: the sound that a press of Start would play, written to a WAV file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Cli.h"
#include "Render.h"

namespace {
constexpr std::string_view Command = "vedron render";
// Renders longer than this show their progress (on a terminal), in buffers (10 s).
constexpr int64_t ProgressFrom = 40;
}  // namespace

int RunRender(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitOk;
    }
    TSoundOptions options;
    std::optional<std::string> output;
    TCliResult r = TakeSoundOptions(args, options, Command);
    if (r.Ok()) r = TakeOption(args, "--output", output, Command);
    if (!r.Ok()) return ReportCliResult(r);
    constexpr std::string_view usage = "vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav";
    if (!args.empty()) return ReportCliResult(UsageError(Command, "unknown argument '" + args.front() + "'", usage));
    if (!output || output->empty())
        return ReportCliResult(UsageError(Command, "the output file is missing (--output OUT.wav)", usage));
    if (options.Buffers == 0)
        return ReportCliResult(UsageError(Command, "the length is missing (--buffers N or --seconds S)", usage));

    TGenerator generator;
    r = LoadAndPrepareSound(options, generator, Command);
    if (!r.Ok()) return ReportCliResult(r);
    const bool progress = options.Buffers > ProgressFrom && ::isatty(STDERR_FILENO) == 1;
    return ReportCliResult(RenderWav(generator, options.Buffers, *output, progress, Command));
}
