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

#include "ChannelFile.h"
#include "Cli.h"
#include "CliOptions.h"
#include "IntConv.h"
#include "RenderAhead.h"
#include "StopSignals.h"

namespace {
constexpr TCommandId Id = TCommandId::Render;
const std::string Command = CommandTitle(Id);
// Renders longer than this show their progress (on a terminal), in buffers (10 s).
constexpr int64_t ProgressFrom = 40;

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
            return ReportResult(UsageError(Id, "two files would both be written to '" + out + "'"));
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
    std::vector<std::string> channels(files.size());  // each file's channel summary, if it has a channel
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
            if (TChannelSummary channel; results[i].Ok() && ChannelSummaryOf(generator, clips, channel))
                channels[i] = ChannelSummaryLine(channel);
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
        if (!channels[i].empty())
            std::fprintf(stderr, "%s: %s: channel: %s\n", std::string(Command).c_str(), files[i].c_str(),
                         channels[i].c_str());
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

int RunRender(const std::vector<std::string>& args) {
    using enum TOptionId;
    // At once: a signal that comes before the handler is ignored where the
    // shell started the render in the background.
    // The first signal stops the render cleanly; a second ends it at once.
    CatchRenderStopSignals();
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    TSoundOptions options;
    TResult r = ParseCommandOptions(args, Id, parsed);
    if (r.Ok()) r = SoundOptionsFrom(parsed, options, Id);
    if (!r.Ok()) return ReportResult(r);
    const std::optional<std::string> output = parsed.Get(Output), outputDir = parsed.Get(OutputDir);
    // What is left are the parameter files of a batch: words, and all after "--".
    std::vector<std::string> files, rest;
    if (!outputDir) rest = parsed.Rest;
    bool ended = false;
    for (const std::string& a : outputDir ? parsed.Rest : std::vector<std::string>()) {
        if (!ended && a == "--")
            ended = true;
        else if (ended || a.rfind("-", 0) != 0 || a == "-")
            files.push_back(a);
        else
            rest.push_back(a);
    }
    if (r = NoArgumentsLeft(rest, Id); !r.Ok()) return ReportResult(r);
    const std::string outputDirName = OptionName(OutputDir);
    if (outputDir) {
        if (outputDir->empty()) return ReportResult(UsageError(Id, outputDirName + " needs a folder"));
        if (output)
            return ReportResult(
                UsageError(Id, "give either " + OptionName(Output) + " or " + outputDirName + ", not both"));
        if (options.SettingsFile)
            return ReportResult(
                UsageError(Id, outputDirName + " takes the parameter files as arguments, not " + OptionName(Settings)));
        if (files.empty()) return ReportResult(UsageError(Id, outputDirName + " needs the parameter files to render"));
        for (const std::string& f : files)
            if (f == "-" || f.empty())
                return ReportResult(UsageError(Id, "a batch reads named files, not '" + f + "'"));
    } else if (!output || output->empty()) {
        return ReportResult(UsageError(Id, "the output file is missing (" + OptionName(Output) + " OUT.wav)"));
    }
    if (options.Buffers == 0)
        return ReportResult(
            UsageError(Id, "the length is missing (" + OptionName(Buffers) + " N or " + OptionName(Seconds) + " S)"));
    int32_t threads = TRenderAhead::DefaultThreads();
    if (parsed.Has(Threads)) TryStrToInt(*parsed.Get(Threads), threads);
    TRenderRequest request;
    request.Buffers = options.Buffers;
    request.SkipLeadIn = parsed.Has(SkipLeadIn);
    request.Threads = threads;
    // A batch has no output name: its format is --format's, else WAV.
    if (r = OutputFormatFrom(parsed, output.value_or("-"), Id, request.Format); !r.Ok()) return ReportResult(r);
    // A WAV's bound is RenderSound's; the others' is the longest length.
    if (request.Format != TSoundFormat::Wav)
        if (r = CheckLongestLength(options, Id); !r.Ok()) return ReportResult(r);

    if (const std::optional<std::string> note = ShortLengthNote(parsed, options, Id, request.SkipLeadIn))
        ReportWarnings({*note}, Command);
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
    if (options.AutoAmp)
        std::fprintf(stderr, "%s: %s auto: amplitude %d\n", Command.c_str(), OptionName(TOptionId::Amp).c_str(),
                     generator.Parameters().TargetAmp);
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
    if (TChannelSummary channel; r.Ok() && ChannelSummaryOf(generator, clips, channel))
        std::fprintf(stderr, "%s: channel: %s\n", std::string(Command).c_str(), ChannelSummaryLine(channel).c_str());
    return ReportResult(r);
}
