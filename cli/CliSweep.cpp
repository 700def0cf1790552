// vedron sweep and vedron sweep-point: bit-error-ratio curves, in one process
// or as one command per point for GNU Parallel or Slurm.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "Cli.h"
#include "CliOptions.h"
#include "HelperProgram.h"
#include "IntConv.h"
#include "SweepPoint.h"

namespace {
using enum TOptionId;

// Set by SIGINT and SIGTERM: the points under way are dropped, those done written.
std::atomic<bool> SweepStop{false};
// Only sets the flag. MeasurePoint, RunSweep and the progress loop in RunPoints poll it to stop.
extern "C" void OnSweepStop(int) { SweepStop.store(true); }

// The action has no flags set, so there is no SA_RESTART. A blocking call that the signal
// interrupts fails with EINTR, and the waitpid loop in WritePlot retries it.
void CatchSweepStop() {
    struct sigaction action {};
    action.sa_handler = OnSweepStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// What a sweep and one of its points are given.
struct TSweepSetup {
    // The loaded settings and keyed signal, and the axis kind (Eb/N0 or SNR) that SetupFrom
    // chooses.
    TSweepSignal Signal;
    // Parsed from FROM:TO:STEP. For sweep-point a single level is first widened to LEVEL:LEVEL:1.
    TSweepAxis Axis;
    // Names from --channel, or "awgn" when it is not given.
    std::vector<std::string> Channels;
    // Stays 1 unless --seed is given.
    uint64_t Seed = 1;
    // Errors and MaxBits are overwritten only by the options given.
    TStopRule Rule;
    TReceiverChoice Receiver;
};

// Every setup error is a usage error (ExitUsage) that names the command.
TResult Bad(TCommandId id, const std::string& text) { return UsageError(id, text); }

// Shared by sweep and sweep-point; id decides whether the axis takes a range or one level. The
// checks run in this order: signal options, amplitude, keying source, axis, channels, seed, stop
// rule, receiver. The first failure is returned, and setup may then be partly filled.
TResult SetupFrom(const TParsedOptions& parsed, TCommandId id, TSweepSetup& setup) {
    const std::string command = CommandTitle(id);
    // The axis, the channels and the seed are the sweep's own; the rest is the
    // signal as render takes it.
    TParsedOptions signalOptions = parsed;
    // The options are cleared on a copy, so that SoundOptionsFrom sees only the signal's options
    // as render would. The axis, channel and seed are still read from parsed below.
    for (const TOptionId own : {Snr, EbN0, TOptionId::Channel, Seed})
        signalOptions.Values[static_cast<size_t>(own)].clear();
    TSoundOptions options;
    if (TResult r = SoundOptionsFrom(signalOptions, options, id); !r.Ok()) return r;
    // The points' noise levels differ, and each point must measure the same
    // signal wherever it runs: the peak is a number here.
    if (options.AutoAmp)
        return Bad(id, OptionName(Amp) + " auto is for one level of noise; a sweep takes a number (default " +
                           std::to_string(SweepDefaults().Amp) + ")");
    // Settings are loaded on SweepDefaults(), the same base whose amplitude the message above
    // quotes.
    options.BaseSettings = SweepDefaults();
    std::vector<std::string> warnings;
    if (TResult r = LoadSoundSettings(options, setup.Signal.Settings, setup.Signal.Signal, command, &warnings); !r.Ok())
        return r;
    // Warnings are printed but do not stop the setup.
    ReportWarnings(warnings, command);
    // Only a signal keyed from bits (PRBS, bits or a bits file) passes; a pattern line is refused.
    if (setup.Signal.Signal.Source == TKeyingSource::Pattern)
        return Bad(id, "the signal must be keyed from bits: give " + OptionName(Prbs) + ", " + OptionName(Bits) +
                           " or " + OptionName(BitsFile));

    // Equal presence catches both cases: neither axis given, or both given.
    if (parsed.Has(Snr) == parsed.Has(EbN0))
        return Bad(id, "give the axis: " + OptionName(EbN0) + " FROM:TO:STEP or " + OptionName(Snr) + " FROM:TO:STEP");
    const TOptionId axisOption = parsed.Has(EbN0) ? EbN0 : Snr;
    setup.Signal.Kind = axisOption == EbN0 ? TSweepAxisKind::EbN0 : TSweepAxisKind::Snr;
    // A copy, so a point's single level can be widened below.
    std::string value = *parsed.Get(axisOption), error;
    // Sweep needs a range, and sweep-point needs a single level. For a point, "6" becomes "6:6:1",
    // so Axis.From is 6, the level RunSweepPoint measures.
    if (!IsSweepRange(value)) {
        if (id == TCommandId::Sweep) return Bad(id, OptionName(axisOption) + " takes a range FROM:TO:STEP here");
        value += ":" + value + ":1";
    } else if (id == TCommandId::SweepPoint) {
        return Bad(id, OptionName(axisOption) + " takes the point's level, not a range");
    }
    if (!ParseSweepRange(value, setup.Axis, error)) return Bad(id, OptionName(axisOption) + ": " + error);
    setup.Axis.Kind = setup.Signal.Kind;

    // With no --channel the list is just "awgn".
    if (!ParseChannelList(parsed.Get(TOptionId::Channel).value_or("awgn"), setup.Channels, error))
        return Bad(id, OptionName(TOptionId::Channel) + ": " + error);
    // A point measures exactly one channel; RunSweepPoint takes Channels.front().
    if (id == TCommandId::SweepPoint && setup.Channels.size() != 1)
        return Bad(id, OptionName(TOptionId::Channel) + " takes the point's one channel");
    if (parsed.Has(Seed)) ParseSeed(*parsed.Get(Seed), setup.Seed);

    // Reads an option as a 64-bit whole number into v; v keeps its value when the option is
    // absent.
    const auto whole = [&](TOptionId o, int64_t& v) {
        if (parsed.Has(o)) v = std::stoll(*parsed.Get(o));
    };
    whole(Errors, setup.Rule.Errors);
    whole(MaxBits, setup.Rule.MaxBits);
    // Either option picks the receiver, so they are exclusive.
    if (parsed.Has(DemodCmd) && parsed.Has(Receiver))
        return Bad(id, "give either " + OptionName(DemodCmd) + " or " + OptionName(Receiver) + ", not both");
    if (parsed.Has(DemodCmd)) {
        setup.Receiver.Kind = TReceiverKind::Command;
        setup.Receiver.Command = *parsed.Get(DemodCmd);
        // An external demodulator's bits are counted against a PRBS, so only a PRBS source is
        // taken with it.
        if (setup.Signal.Signal.Source != TKeyingSource::Prbs)
            return Bad(id, "the demodulator's bits are counted against a PRBS: give " + OptionName(Prbs));
    } else if (parsed.Get(Receiver).value_or("reference") == "ideal") {
        setup.Receiver.Kind = TReceiverKind::Ideal;
    }
    if (parsed.Has(Timeout)) setup.Receiver.TimeoutSeconds = std::stod(*parsed.Get(Timeout));
    // The equaliser needs the reference receiver. The message names whichever option chose another
    // one: --demod-cmd if given, else --receiver.
    if (parsed.Has(TOptionId::Equaliser)) {
        if (setup.Receiver.Kind != TReceiverKind::Reference)
            return Bad(id, OptionName(TOptionId::Equaliser) + " is the reference receiver's: not with " +
                               OptionName(parsed.Has(DemodCmd) ? DemodCmd : Receiver));
        setup.Receiver.Equalise = true;
    }
    return {};
}

// Builds the row for one point. The level is given on both axes, from the point's level, the bit
// rate and the noise bandwidth. Seconds is the signal time the counted bits take: for example,
// 48000 bits at 1200 bit/s is 40 s.
TPointResult RowOf(const TSweepSetup& setup, const TSweepPoint& point, const TPointCounts& counts) {
    TPointResult r;
    r.Point = point;
    r.Counts = counts;
    const double bitRate = BitRateOf(setup.Signal.Signal);
    r.Levels = LevelsOf(setup.Signal.Kind, point.Level, bitRate, NoiseBandwidthOf(setup.Signal.Signal));
    r.Seconds = static_cast<double>(counts.Bits) / bitRate;
    return r;
}

// A point whose signal cannot be built comes back as failed counts with the message, not as an
// error. The sweep then goes on and the failure shows in its row. bitsSoFar is the shared bit
// count that the progress line reads.
TPointCounts Measure(const TSweepSetup& setup, const TSweepPoint& point, std::atomic<int64_t>& bitsSoFar) {
    TTestSignal signal;
    if (TResult r = PointSignal(setup.Signal, point, signal); !r.Ok()) {
        TPointCounts failed;
        failed.Failed = true;
        failed.Message = r.Message;
        return failed;
    }
    return MeasurePoint(setup.Signal.Settings, signal, setup.Rule, setup.Receiver, SweepStop, bitsSoFar);
}

// Writes text to a file through a temporary one beside it, renamed into place.
TResult WriteWhole(const std::string& path, const std::string& text, const std::string& command) {
    // Path is replaced only once the whole text is written. If the write fails, the partial
    // ".part" file is removed.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // The flush comes before the check, so an error in writing out the buffer shows as a
        // failed stream here.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary);
            return {ExitFailure, command + ": cannot write '" + path + "'"};
        }
    }
    std::error_code ec;
    // The rename replaces any existing file at path.
    std::filesystem::rename(temporary, path, ec);
    if (ec) return {ExitFailure, command + ": cannot write '" + path + "': " + ec.message()};
    return {};
}

// The plot is drawn by the plot's program (Qt Charts), which reads the
// points as the merge does: one point's JSON a line, from a file of their own
// on its standard input (a file, not a pipe, so that a plot program that
// fails early cannot end this one with SIGPIPE).
TResult WritePlot(const std::vector<TPointResult>& results, TSweepAxisKind kind, const std::string& name,
                  const std::string& command) {
    // fclose runs on every return, and a tmpfile is deleted when it is closed.
    std::unique_ptr<FILE, int (*)(FILE*)> points(std::tmpfile(), &std::fclose);
    if (!points) return {ExitFailure, command + ": cannot make a temporary file for the plot: " + std::strerror(errno)};
    for (const TPointResult& r : results) {
        const std::string line = PointJson(r, static_cast<int32_t>(results.size()), kind);
        std::fwrite(line.data(), 1, line.size(), points.get());
    }
    // The child reads from the shared descriptor at its current offset. So the data must be
    // flushed, and the offset rewound to the start, before the spawn.
    if (std::fflush(points.get()) != 0 || std::fseek(points.get(), 0, SEEK_SET) != 0)
        return {ExitFailure, command + ": cannot write the plot's points: " + std::strerror(errno)};
    const std::string program = HelperProgram("vedron-plot");
    const std::string png = name + ".png", svg = name + ".svg";
    std::vector<char*> argv;
    // The argument list is the program, the command title and the PNG and SVG paths, ended by a
    // null pointer.
    for (const std::string* a : {&program, &command, &png, &svg}) argv.push_back(const_cast<char*>(a->c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The temporary file becomes the child's standard input.
    posix_spawn_file_actions_adddup2(&actions, ::fileno(points.get()), STDIN_FILENO);
    pid_t child = 0;
    // posix_spawn returns its error number rather than setting errno, so that number is what
    // strerror is given.
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {ExitFailure,
                command + ": cannot start the plot's program (" + program + "): " + std::strerror(spawned)};
    int status = 0;
    // Retried while a stop signal interrupts the wait, since the handlers do not restart calls.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The plot's program has said why on standard error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {ExitFailure, command + ": the plot (" + png + ", " + svg + ") was not written"};
    return {};
}

// The files are written in order CSV, JSON, then plot. The first failure stops the rest, so no
// plot is drawn when a data file could not be written.
TResult WriteOutputs(const std::vector<TPointResult>& results, TSweepAxisKind kind, const std::string& name,
                     const std::string& command) {
    if (TResult r = WriteWhole(name + ".csv", SweepCsv(results), command); !r.Ok()) return r;
    if (TResult r = WriteWhole(name + ".json", SweepJson(results, kind), command); !r.Ok()) return r;
    return WritePlot(results, kind, name, command);
}

// The table as a reader wants it on the terminal.
void PrintTable(const std::vector<TPointResult>& results) {
    std::printf("%-10s %8s %10s %12s %8s  %-10s %s\n", "channel", "Eb/N0 dB", "SNR 3k dB", "bits", "errors", "BER",
                "95 % interval");
    for (const TPointResult& r : results) {
        std::printf("%-10s %8.2f %10.2f ", r.Point.Channel.c_str(), r.Levels.EbN0Db, r.Levels.Snr3kDb);
        if (r.Counts.Failed) {
            std::printf("failed: %s\n", r.Counts.Message.c_str());
            continue;
        }
        // The 95 % interval comes from the counts alone.
        const TBerInterval bar = PointInterval(r.Counts);
        char ber[32];
        // With errors, the BER is errors over bits: 3 in 100000 prints "3.00e-05". With none, only
        // the interval's upper bound can be given, as "< high".
        if (r.Counts.Errors > 0)
            std::snprintf(ber, sizeof ber, "%.2e", static_cast<double>(r.Counts.Errors) / r.Counts.Bits);
        else
            std::snprintf(ber, sizeof ber, "< %.1e", bar.High);
        std::printf("%12lld %8lld  %-10s %.2e .. %.2e\n", static_cast<long long>(r.Counts.Bits),
                    static_cast<long long>(r.Counts.Errors), ber, bar.Low, bar.High);
    }
}

// A word made only of the listed characters is returned as is. Anything else, including the empty
// string (''), is put in single quotes, with each ' written as '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "-_=.,/:+@%") == std::string::npos)
        return text;
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// This program as the points' commands name it.
std::string ProgramPath() {
    // The points' commands run this same executable, found through /proc/self/exe. When that
    // cannot be read, the bare name is left for PATH to resolve.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("vedron") : self.string();
}

// The command of one point: the signal's options as given (a parameter
// file by its absolute path), the point's channel, level and seed.
std::string PointCommand(const TParsedOptions& parsed, const TSweepSetup& setup, const TSweepPoint& point,
                         size_t count) {
    // The point's own options come first. Then every other option given, in table order, is
    // repeated once per use. A flag (no ValueName) adds only its name.
    std::string line = ShellQuoted(ProgramPath()) + " " + std::string(CommandOf(TCommandId::SweepPoint).Name);
    line += " " + OptionName(Point) + " " + std::to_string(point.Index) + "/" + std::to_string(count);
    line += " " + OptionName(TOptionId::Channel) + " " + point.Channel;
    line += " " + OptionName(setup.Signal.Kind == TSweepAxisKind::EbN0 ? EbN0 : Snr) + " " + LevelText(point.Level);
    line += " " + OptionName(Seed) + " " + std::to_string(point.Seed);
    for (const TOption& o : AllOptions()) {
        // Options that sweep-point does not take are not passed on.
        if ((o.Commands & On(TCommandId::SweepPoint)) == 0) continue;
        // These are set for the point above, or appended below.
        if (o.Id == Point || o.Id == TOptionId::Channel || o.Id == EbN0 || o.Id == Snr || o.Id == Seed ||
            o.Id == Output || o.Id == Help)
            continue;
        for (const std::string& v : parsed.All(o.Id)) {
            line += " " + std::string(o.Name);
            if (o.ValueName.empty()) continue;
            std::string value = v;
            // Absolute paths, so that the command works from another folder. The output
            // point-N.json stays relative to where the command runs.
            if (o.Id == Settings || o.Id == BitsFile) value = std::filesystem::absolute(v).string();
            line += " " + ShellQuoted(value);
        }
    }
    // The output is named from the point's index, so that each point writes its own file.
    line += " " + OptionName(Output) + " point-" + std::to_string(point.Index) + ".json";
    return line;
}

int PrintPlan(const TParsedOptions& parsed, const TSweepSetup& setup, const std::vector<TSweepPoint>& points,
              bool slurm) {
    // A bash Slurm job array has one task index per point, 0 to N-1; each case execs that point's
    // command. "%%a" prints a literal %a, so each task's log is named by its array index.
    if (slurm) {
        std::printf(
            "#!/bin/bash\n"
            "# A sweep of %zu points as a Slurm job array: sbatch this file; then\n"
            "# vedron sweep %s . %s NAME\n"
            "#SBATCH --job-name=vedron-sweep\n"
            "#SBATCH --array=0-%zu\n"
            "#SBATCH --ntasks=1\n"
            "#SBATCH --cpus-per-task=1\n"
            "#SBATCH --output=point-%%a.log\n"
            "set -euo pipefail\n"
            "case \"$SLURM_ARRAY_TASK_ID\" in\n",
            points.size(), OptionName(Merge).c_str(), OptionName(Output).c_str(), points.size() - 1);
        for (const TSweepPoint& p : points)
            std::printf("  %d) exec %s ;;\n", p.Index, PointCommand(parsed, setup, p, points.size()).c_str());
        std::printf("  *) echo \"no point $SLURM_ARRAY_TASK_ID in this sweep\" >&2; exit 2 ;;\nesac\n");
    } else {
        // Without --slurm, one command per line, ready for GNU Parallel.
        for (const TSweepPoint& p : points) std::printf("%s\n", PointCommand(parsed, setup, p, points.size()).c_str());
    }
    // The exit status comes from the flush, so output that cannot be written (SIGPIPE is ignored)
    // shows as a failure.
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

// "[#####.....] 12/40 points, 3.4e+06 bits, 1:05 left", redrawn in place.
void ShowProgress(size_t done, size_t total, int64_t bits, double elapsed) {
    // The bar is 24 wide, and filled in proportion: 12 of 40 points gives 24*12/40 = 7 '#' and 17
    // '.'. The time left extrapolates the mean per point: 65 s for 12 points gives 65/12*28 = 151
    // s, shown as "2:31 left". It is shown only while some, but not all, points are done.
    constexpr int Width = 24;
    const int filled = static_cast<int>(Width * done / std::max<size_t>(total, 1));
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(Width, '.');
    char left[32] = "";
    if (done > 0 && done < total) {
        const auto seconds = static_cast<long long>(elapsed / static_cast<double>(done) * (total - done));
        std::snprintf(left, sizeof left, ", %lld:%02lld left", seconds / 60, seconds % 60);
    }
    // The trailing spaces wipe what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s: [%s] %zu/%zu points, %.3g bits%s   ", CommandTitle(TCommandId::Sweep).c_str(),
                 bar.c_str(), done, total, static_cast<double>(bits), left);
    std::fflush(stderr);
}

// The points are measured on a separate thread, while this thread draws the progress four times a
// second. results belongs to the runner until the join. The done callback counts each finished
// point and reports a failure at once. On a terminal that report starts with "\r", to write over
// the progress line.
int RunPoints(const TSweepSetup& setup, const std::vector<TSweepPoint>& points, int32_t jobs, const std::string& name) {
    const std::string command = CommandTitle(TCommandId::Sweep);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::atomic<int64_t> bitsSoFar{0};
    std::atomic<size_t> done{0};
    std::vector<TPointResult> results;
    const auto start = std::chrono::steady_clock::now();
    std::thread runner([&] {
        results = RunSweep(
            points, jobs, [&](const TSweepPoint& p, std::atomic<int64_t>& bits) { return Measure(setup, p, bits); },
            [&](const TSweepPoint& p, const TPointCounts& c) { return RowOf(setup, p, c); }, SweepStop,
            [&](const TPointResult& r, int64_t) {
                done.fetch_add(1);
                if (r.Counts.Failed)
                    std::fprintf(stderr, "%s%s: point %d (%s, %s dB) failed: %s\n", terminal ? "\r" : "",
                                 command.c_str(), r.Point.Index, r.Point.Channel.c_str(),
                                 LevelText(r.Point.Level).c_str(), r.Counts.Message.c_str());
            },
            bitsSoFar);
    });
    // The progress is drawn from here, so that a slow point still shows its bits.
    for (bool finished = false; !finished;) {
        // The drawing follows the check, so the last pass still shows the final count.
        finished = done.load() == points.size() || SweepStop.load();
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (terminal)
            ShowProgress(done.load(), points.size(), bitsSoFar.load(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    runner.join();
    if (terminal) std::fputs("\n", stderr);
    if (SweepStop.load())
        std::fprintf(stderr, "%s: stopped; the %zu points done are written\n", command.c_str(), results.size());
    // No point done gives interrupted when stopped, else failure, and nothing is written.
    if (results.empty()) return SweepStop.load() ? ExitInterrupted : ExitFailure;
    PrintTable(results);
    // Outputs are written even after a stop, holding the points done so far.
    if (TResult r = WriteOutputs(results, setup.Signal.Kind, name, command); !r.Ok()) return ReportResult(r);
    // A stop outranks failed points in the exit status.
    if (SweepStop.load()) return ExitInterrupted;
    for (const TPointResult& r : results)
        if (r.Counts.Failed) return ExitFailure;
    return ExitOk;
}

}  // namespace

int RunSweep(const std::vector<std::string>& args) {
    constexpr TCommandId Id = TCommandId::Sweep;
    const std::string command = CommandTitle(Id);
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    // Handlers are installed before any long work, so a stop keeps the points already done.
    CatchSweepStop();
    ::signal(SIGPIPE, SIG_IGN);  // a demodulator that stops reading ends its point, not the sweep
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);
    if (TResult r = NoArgumentsLeft(parsed.Rest, Id); !r.Ok()) return ReportResult(r);
    const std::optional<std::string> name = parsed.Get(Output);
    const bool plan = parsed.Has(Plan);
    // --slurm only shapes a plan. --output is needed unless a plan is printed.
    if (parsed.Has(Slurm) && !plan) return ReportResult(Bad(Id, OptionName(Slurm) + " goes with " + OptionName(Plan)));
    if (!plan && (!name || name->empty()))
        return ReportResult(Bad(Id, "the output is missing (" + OptionName(Output) + " NAME)"));

    // Merging reads the points' files and needs no signal setup; the axis kind comes from the
    // files.
    if (parsed.Has(Merge)) {
        std::vector<TPointResult> results;
        std::vector<std::string> problems;
        TSweepAxisKind kind = TSweepAxisKind::EbN0;
        const TResult r = MergePointFiles(*parsed.Get(Merge), results, kind, problems);
        for (const std::string& p : problems) std::fprintf(stderr, "%s: %s\n", command.c_str(), p.c_str());
        if (!r.Ok()) return ReportResult({r.Status, command + ": " + r.Message});
        PrintTable(results);
        if (TResult w = WriteOutputs(results, kind, *name, command); !w.Ok()) return ReportResult(w);
        bool missing = false;
        // A problem whose text contains "missing" makes the exit a failure, but the table and
        // files are still written.
        for (const std::string& p : problems) missing = missing || p.find("missing") != std::string::npos;
        return missing ? ExitFailure : ExitOk;
    }

    TSweepSetup setup;
    if (TResult r = SetupFrom(parsed, Id, setup); !r.Ok()) return ReportResult(r);
    const std::vector<TSweepPoint> points = SweepPoints(setup.Axis, setup.Channels, setup.Seed);
    if (plan) {
        // The points' commands give the parameter file by absolute path, which "-" cannot supply.
        if (parsed.Get(Settings) == std::string("-"))
            return ReportResult(Bad(Id, OptionName(Plan) + " needs the parameter file by name, not \"-\""));
        return PrintPlan(parsed, setup, points, parsed.Has(Slurm));
    }
    // hardware_concurrency may return 0, so at least one job runs; --jobs replaces the count.
    int32_t jobs = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (parsed.Has(Jobs)) TryStrToInt(*parsed.Get(Jobs), jobs);
    return RunPoints(setup, points, jobs, *name);
}

// Measures a single point and writes its JSON row; --point, --channel, --seed and --output are all
// required.
int RunSweepPoint(const std::vector<std::string>& args) {
    constexpr TCommandId Id = TCommandId::SweepPoint;
    const std::string command = CommandTitle(Id);
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    CatchSweepStop();
    ::signal(SIGPIPE, SIG_IGN);
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);
    if (TResult r = NoArgumentsLeft(parsed.Rest, Id); !r.Ok()) return ReportResult(r);
    for (const TOptionId needed : {Point, TOptionId::Channel, Seed, Output})
        if (!parsed.Has(needed)) return ReportResult(Bad(Id, OptionName(needed) + " is missing"));
    TSweepSetup setup;
    if (TResult r = SetupFrom(parsed, Id, setup); !r.Ok()) return ReportResult(r);
    const std::string pointText = *parsed.Get(Point);
    int32_t index = 0, count = 0;
    // The point is given as INDEX/COUNT: "3/40" gives index 3 and count 40.
    TryStrToInt(pointText.substr(0, pointText.find('/')), index);
    TryStrToInt(pointText.substr(pointText.find('/') + 1), count);
    // The level is Axis.From, which for a point is the single level widened to LEVEL:LEVEL:1.
    const TSweepPoint point{index, setup.Channels.front(), setup.Axis.From, setup.Seed};
    std::atomic<int64_t> bits{0};
    const TPointCounts counts = Measure(setup, point, bits);
    // A stopped point writes no file and exits as interrupted.
    if (SweepStop.load()) return ExitInterrupted;
    const TPointResult result = RowOf(setup, point, counts);
    // The row is written before the failure check, so a failed point still leaves a file holding
    // its message.
    if (TResult r = WriteWhole(*parsed.Get(Output), PointJson(result, count, setup.Signal.Kind), command); !r.Ok())
        return ReportResult(r);
    if (counts.Failed) {
        std::fprintf(stderr, "%s: point %d failed: %s\n", command.c_str(), index, counts.Message.c_str());
        return ExitFailure;
    }
    return ExitOk;
}
