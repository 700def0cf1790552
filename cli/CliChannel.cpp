// vedron channel: a recording made elsewhere through the channel and the noise.
#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "ChannelFile.h"
#include "Cli.h"
#include "CliOptions.h"
#include "IntConv.h"
#include "StopSignals.h"

// Checks the options and the IN and OUT words, builds a TChannelJob, runs it and reports on
// stderr. Every usage problem returns through ReportResult before any signal handling is set up or
// any output is written.
int RunChannel(const std::vector<std::string>& args) {
    using enum TOptionId;
    constexpr TCommandId Id = TCommandId::Channel;
    const std::string title = CommandTitle(Id);
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);

    // IN and OUT: the words left ("-" among them), and all that follows "--".
    std::vector<std::string> words;
    if (TResult r = FileArguments(parsed.Rest, Id, words); !r.Ok()) return ReportResult(r);
    // Exactly two words are needed: with none the message names both, with one it names the
    // output. A third word is refused below by its text.
    if (words.size() < 2)
        return ReportResult(UsageError(
            Id, words.empty() ? "the input and the output are missing (IN OUT)" : "the output is missing (IN OUT)"));
    if (words.size() > 2) return ReportResult(UsageError(Id, "unknown argument '" + words[2] + "'"));

    TChannelJob job;
    job.Input = words[0];
    job.Output = words[1];
    TSoundFormat named{};
    // rawName means the input's name says raw samples, which carry no header and so no rate.
    const bool rawName = SoundFormatFromName(job.Input, named) && named == TSoundFormat::Raw;
    // --rate marks the input as raw. A name whose extension states a headed format is refused,
    // while "-" and names of no known format are read as raw.
    if (parsed.Has(Rate)) {
        job.RawInput = true;
        TryStrToInt(*parsed.Get(Rate), job.RawRate);
        if (job.Input != "-" && SoundFormatFromName(job.Input, named) && !rawName)
            return ReportResult(UsageError(Id, OptionName(Rate) + " is for raw samples; '" + job.Input +
                                                   "' is read by its header, which holds its rate"));
    } else if (rawName) {
        return ReportResult(UsageError(Id, "raw samples need their rate: give " + OptionName(Rate) + " HZ"));
    }
    if (TResult r = OutputFormatFrom(parsed, job.Output, Id, job.Format); !r.Ok()) return ReportResult(r);

    // The channel from its options, checked as the keys of a parameter file
    // and applied after those of --settings's file.
    TSoundOptions options;
    // The channel's options become key changes first, so both branches below apply the same list.
    if (TResult r = ChannelChangesFrom(parsed, options.Changes, Id); !r.Ok()) return ReportResult(r);
    TSettings settings;
    TTestSignal signal;
    if (parsed.Has(Settings)) {
        options.SettingsFile = parsed.Get(Settings);
        // Both the sound and the parameter file would have to come from the one standard input.
        if (*options.SettingsFile == "-" && (job.Input == "-"))
            return ReportResult(UsageError(Id, "the standard input cannot hold both the sound and the parameter file"));
        std::vector<std::string> warnings;
        options.AtGeneratorRate = false;
        const TResult r = LoadSoundSettings(options, settings, signal, title, &warnings);
        ReportWarnings(warnings, title);
        if (!r.Ok()) return ReportResult(r);
        // The file's noise, when it states an SNR (Eb/N0 needs the bit length of a keyed signal).
        if (signal.Noise == TNoiseMode::Snr) {
            job.SnrDb = signal.NoiseDb;
            job.NoiseSeed = signal.NoiseSeed;
        } else if (signal.Noise == TNoiseMode::EbN0) {
            ReportWarnings({*options.SettingsFile +
                            ": its noise is given as Eb/N0, which needs the keying's bit "
                            "length; no noise is added (give " +
                            OptionName(Snr) + ")"},
                           title);
        }
    } else {
        // Without a file, each change is applied in turn to default settings, and the first one
        // that fails is reported under the option that gave it.
        for (const TKeyChange& change : options.Changes) {
            std::string error;
            if (!SetKeyValue(settings, signal, change.Key, change.Value, error))
                return ReportResult(UsageError(Id, change.Option + ": " + error));
        }
    }
    job.Channel = signal.Channel;
    // --snr overrides any SNR the settings file stated.
    if (parsed.Has(Snr)) {
        double db = 0;
        ParseDecibels(*parsed.Get(Snr), db);
        job.SnrDb = db;
    }
    // This check follows the file's loading, so an SNR from the file satisfies it as well as --snr
    // does.
    if (parsed.Has(NoiseBandwidth) && !job.SnrDb)
        return ReportResult(UsageError(Id, OptionName(NoiseBandwidth) + " is the bandwidth an SNR is stated in: give " +
                                               OptionName(Snr) + " too"));
    if (parsed.Has(Gain)) {
        // "auto" lets the job choose the gain, which is printed after the run; any other value is
        // a fixed gain in dB.
        if (*parsed.Get(Gain) == "auto")
            job.AutoGain = true;
        else
            ParseDecibels(*parsed.Get(Gain), job.GainDb);
    }
    if (parsed.Has(SignalDbfs)) {
        double db = 0;
        ParseDecibels(*parsed.Get(SignalDbfs), db);
        job.SignalDbfs = db;
    }
    if (parsed.Has(Seed)) {
        // A noise seed is refused when no SNR is given on the command line or by the file.
        if (!parsed.Has(Snr) && !job.SnrDb)
            return ReportResult(UsageError(Id, OptionName(Seed) + " is the noise's seed: give " + OptionName(Snr) +
                                                   " too (the channel's is " + OptionName(ChannelSeed) + ")"));
        ParseSeed(*parsed.Get(Seed), job.NoiseSeed);
    }

    CatchRenderStopSignals();
    // A reader that goes away shows as EPIPE on the write, which ends it quietly.
    ::signal(SIGPIPE, SIG_IGN);
    // In a pipe the wait for the reference is worth a word, once, before it.
    if (ChannelJobHoldsBack(job) && job.Input == "-")
        std::fprintf(stderr,
                     "%s: the noise, the impulses and %s auto refer to the input's first %d s: the output "
                     "starts once they are read (%s states the level instead)\n",
                     title.c_str(), OptionName(Gain).c_str(), static_cast<int>(ReferenceSeconds),
                     OptionName(SignalDbfs).c_str());
    TChannelSummary summary;
    if (TResult r = RunChannelJob(job, summary, title); !r.Ok()) return ReportResult(r);
    if (job.AutoGain)
        std::fprintf(stderr, "%s: %s auto: %.1f dB\n", title.c_str(), OptionName(Gain).c_str(), summary.GainDb);
    TClipCount clips;
    clips.Clipped = summary.Clipped;
    clips.Samples = summary.Samples;
    clips.ClippedPeak = summary.ClippedPeak;
    // An empty report means nothing clipped, and nothing is printed.
    if (const std::string clipped = ChannelClippingReport(clips, summary.GainDb); !clipped.empty())
        ReportWarnings({clipped}, title);
    // The noise's level is relative to the reference seconds' power, so silent reference seconds
    // leave nothing to scale the noise by.
    if (summary.SilentReference)
        ReportWarnings({"the input's first " + std::to_string(static_cast<int>(ReferenceSeconds)) +
                        " s are silent, and the noise's level refers to their power: no noise was added"},
                       title);
    // The summary line comes last, after any warnings.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), ChannelSummaryLine(summary).c_str());
    return ExitOk;
}
