// vedron render: the sound that a press of Start would play, written to a WAV file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "Cli.h"
#include "CliOptions.h"
#include "RenderAhead.h"
#include "StopSignals.h"

namespace {
constexpr std::string_view Command = "vedron render";
constexpr std::string_view Usage =
    "vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav|- [OPTIONS]\n"
    "       vedron render FILE.gen... (--buffers N | --seconds S) --output-dir DIR [OPTIONS]";
// Renders longer than this show their progress (on a terminal), in buffers (10 s).
constexpr int64_t ProgressFrom = 40;

constexpr const char* HelpHead =
    "Usage: vedron render [--settings FILE.gen] (--buffers N | --seconds S) --output OUT.wav|- [OPTIONS]\n"
    "       vedron render FILE.gen... (--buffers N | --seconds S) --output-dir DIR [OPTIONS]\n"
    "Writes the sound that a press of Start would play to a 48000 Hz, 16-bit, mono file.\n"
    "\n"
    "  --settings FILE.gen  the parameter file (\"-\": standard input); default: the stored settings\n"
    "  --buffers N          the length in buffers of 12000 samples (250 ms)\n"
    "  --seconds S          the length in seconds (such as 2 or 0.5), rounded up to whole buffers\n"
    "  --output OUT.wav     the file to write; it is replaced only when complete; \"-\": the standard\n"
    "                       output (a WAV there gets its header first, with the length to come)\n"
    "  --format F           wav, flac or raw (bare little-endian 16-bit samples); default: from the\n"
    "                       output's extension (.wav, .flac, .raw), else wav\n"
    "  --skip-lead-in       leave out the silent first and the faded second buffer (they are made\n"
    "                       and dropped: the rest is as without it); the length is what is written\n"
    "  --output-dir DIR     render each FILE.gen to DIR/FILE.wav (or .flac, .raw), a file per core\n"
    "  --threads N          threads for the filters (default: all cores); the file is the same for any N\n";

constexpr const char* HelpTail =
    "  -h, --help           show this text\n"
    "  --                   end of the options\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written (with --output-dir: any of them;\n"
    "the others are still written), 2 bad options or a pattern line that does not compile,\n"
    "130 stopped by Ctrl-C or SIGTERM, 141 the reader of the standard output went away.\n";

// Takes the flag `name` (no value) out of args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, std::string_view name) {
    bool found = false;
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--") break;
        if (args[i] == name) {
            found = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return found;
}

// Renders each parameter file to the folder, a file per thread, with one
// progress line; a file that fails is reported and the others completed.
int RenderBatch(const std::vector<std::string>& files, const std::string& folder, const TSoundOptions& common,
                TRenderRequest request, int32_t threads, bool showProgress) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder))
        return ReportResult({ExitFailure, std::string(Command) + ": cannot make the folder '" + folder +
                                              "': " + (ec ? ec.message() : std::string("it is not a folder"))});
    // Two files of the same name would overwrite each other.
    std::vector<std::string> outputs;
    for (const std::string& f : files) {
        const std::string name = std::filesystem::path(f).stem().string() + SoundFormatExtension(request.Format);
        const std::string out = (std::filesystem::path(folder) / name).string();
        if (std::find(outputs.begin(), outputs.end(), out) != outputs.end())
            return ReportResult(UsageError(Command, "two files would both be written to '" + out + "'", Usage));
        outputs.push_back(out);
    }

    std::mutex lock;  // guards stderr and the progress
    const int64_t total = request.Buffers * static_cast<int64_t>(files.size());
    int64_t done = 0;
    int shownPercent = -1;
    const auto progress = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        const int percent = static_cast<int>(++done * 100 / total);
        if (percent == shownPercent) return;
        shownPercent = percent;
        std::fprintf(stderr, "\r%s: %3d%% of %zu files", std::string(Command).c_str(), percent, files.size());
        std::fflush(stderr);
    };
    std::vector<TResult> results(files.size());
    std::vector<std::vector<std::string>> warnings(files.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            TSoundOptions options = common;
            options.SettingsFile = files[i];
            TGenerator generator;
            results[i] = LoadAndPrepareSound(options, generator, Command, &warnings[i]);
            if (!results[i].Ok()) continue;
            TRenderRequest r = request;
            r.Output = outputs[i];
            r.Threads = 1;
            TClipCount clips;
            results[i] = RenderSound(generator, r, Command, showProgress ? std::function<void()>(progress) : nullptr,
                                     &clips);
            const std::string clipped = ClippingReport(clips, generator.Parameters().TargetAmp, generator.NoiseSigma());
            if (results[i].Ok() && !clipped.empty()) warnings[i].push_back(files[i] + ": " + clipped);
        }
    };
    std::vector<std::thread> pool;
    const size_t workers = std::min(files.size(), static_cast<size_t>(threads));
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (shownPercent >= 0) std::fputs("\n", stderr);

    int status = ExitOk;
    size_t failed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        ReportWarnings(warnings[i], Command);
        if (results[i].Ok()) continue;
        if (results[i].Status == ExitInterrupted) return ExitInterrupted;
        ReportResult(results[i]);
        ++failed;
        if (status == ExitOk) status = results[i].Status;
    }
    if (failed > 0)
        std::fprintf(stderr, "%s: %zu of %zu files failed; the others are written\n", std::string(Command).c_str(),
                     failed, files.size());
    return status;
}
}  // namespace

int RunRender(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    if (WantsHelp(args)) {
        std::fputs(HelpHead, stdout);
        std::fputs(SoundOptionsHelp, stdout);
        std::fputs(HelpTail, stdout);
        return ExitOk;
    }
    TSoundOptions options;
    std::optional<std::string> output, outputDir, formatText;
    TResult r = TakeSoundOptions(args, options, Command);
    std::optional<std::string> threadsText;
    if (r.Ok()) r = TakeOption(args, "--output", output, Command);
    if (r.Ok()) r = TakeOption(args, "--output-dir", outputDir, Command);
    if (r.Ok()) r = TakeOption(args, "--format", formatText, Command);
    if (r.Ok()) r = TakeOption(args, "--threads", threadsText, Command);
    const bool skipLeadIn = r.Ok() && TakeFlag(args, "--skip-lead-in");
    // What is left are the parameter files of a batch.
    std::vector<std::string> files;
    if (r.Ok() && outputDir) {
        for (size_t i = 0; i < args.size(); ++i)
            if (args[i] == "--" || args[i].rfind("-", 0) != 0 || args[i] == "-") {
                if (args[i] == "--") {
                    files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
                    args.resize(i);
                    break;
                }
                files.push_back(args[i]);
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(i--));
            }
    }
    if (r.Ok()) r = NoArgumentsLeft(args, Command, Usage);
    if (!r.Ok()) return ReportResult(r);
    if (outputDir) {
        if (outputDir->empty()) return ReportResult(UsageError(Command, "--output-dir needs a folder", Usage));
        if (output) return ReportResult(UsageError(Command, "give either --output or --output-dir, not both", Usage));
        if (options.SettingsFile)
            return ReportResult(
                UsageError(Command, "--output-dir takes the parameter files as arguments, not --settings", Usage));
        if (files.empty())
            return ReportResult(UsageError(Command, "--output-dir needs the parameter files to render", Usage));
        for (const std::string& f : files)
            if (f == "-" || f.empty())
                return ReportResult(UsageError(Command, "a batch reads named files, not '" + f + "'", Usage));
    } else if (!output || output->empty()) {
        return ReportResult(UsageError(Command, "the output file is missing (--output OUT.wav)", Usage));
    }
    if (options.Buffers == 0)
        return ReportResult(UsageError(Command, "the length is missing (--buffers N or --seconds S)", Usage));
    int32_t threads = TRenderAhead::DefaultThreads();
    if (threadsText && (!TryStrToInt(*threadsText, threads) || threads < 1 || threads > MaxRenderThreads))
        return ReportResult(UsageError(Command,
                                       "--threads must be a whole number from 1 to " +
                                           std::to_string(MaxRenderThreads) + ", not '" + *threadsText + "'",
                                       Usage));
    TRenderRequest request;
    request.Buffers = options.Buffers;
    request.SkipLeadIn = skipLeadIn;
    request.Threads = threads;
    if (formatText) {
        if (!ParseSoundFormat(*formatText, request.Format))
            return ReportResult(
                UsageError(Command, "--format must be wav, flac or raw, not '" + *formatText + "'", Usage));
    } else if (output && *output != "-") {
        SoundFormatFromName(*output, request.Format);  // else WAV
    }

    // The first signal stops the render cleanly; a second ends it at once.
    CatchRenderStopSignals();
    // A reader that goes away shows as EPIPE on the write, which ends the render quietly.
    ::signal(SIGPIPE, SIG_IGN);
    const bool progress = options.Buffers * static_cast<int64_t>(std::max<size_t>(files.size(), 1)) > ProgressFrom &&
                          ::isatty(STDERR_FILENO) == 1;
    if (outputDir) return RenderBatch(files, *outputDir, options, request, threads, progress);

    TGenerator generator;
    std::vector<std::string> warnings;
    r = LoadAndPrepareSound(options, generator, Command, &warnings);
    ReportWarnings(warnings, Command);
    if (!r.Ok()) return ReportResult(r);
    request.Output = *output;
    int shownPercent = -1;
    int64_t done = 0;
    const auto show = [&] {
        const int percent = static_cast<int>(++done * 100 / request.Buffers);
        if (percent == shownPercent) return;
        shownPercent = percent;
        std::fprintf(stderr, "\r%s: %3d%%", std::string(Command).c_str(), percent);
        std::fflush(stderr);
    };
    TClipCount clips;
    r = RenderSound(generator, request, Command, progress ? std::function<void()>(show) : nullptr, &clips);
    if (shownPercent >= 0) std::fputs("\n", stderr);
    // Samples held at the bounds are no longer the asked signal (nor its noise).
    const std::string clipped = ClippingReport(clips, generator.Parameters().TargetAmp, generator.NoiseSigma());
    if (r.Ok() && !clipped.empty()) ReportWarnings({clipped}, Command);
    return ReportResult(r);
}
