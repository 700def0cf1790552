/*
 * Turns parsed options into what the commands act on, and prints results and warnings on stderr.
 * SoundOptionsFrom resets a TSoundOptions, refuses pairs of options that exclude each other, and
 * collects settings changes in a fixed order: the --set pairs, then --carrier and --amp, then the
 * channel's changes from ChannelChangesFrom. Each change carries the option text beside its key
 * and value, so a key that fails later can be reported as the option that gave it.
 * TakeSoundOptions runs the parser on only the options that render and play share and leaves the
 * rest in args. CheckLongestLength, ShortLengthNote and OutputFormatFrom are independent checks on
 * the results.
 */
#include "CliOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "BitKeying.h"
#include "IniFile.h"
#include "IntConv.h"
#include "Prbs.h"
#include "Sweep.h"

int ReportResult(const TResult& result) {
    if (!result.Message.empty()) std::fprintf(stderr, "%s\n", result.Message.c_str());
    return result.Status;
}

void ReportWarnings(const std::vector<std::string>& warnings, std::string_view command) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "%.*s: warning: %s\n", static_cast<int>(command.size()), command.data(), w.c_str());
}

namespace {
using enum TOptionId;

// The message for two options that exclude each other.
std::string Either(TOptionId a, TOptionId b) {
    return "give either " + OptionName(a) + " or " + OptionName(b) + ", not both";
}
}  // namespace

TResult ChannelChangesFrom(const TParsedOptions& parsed, std::vector<TKeyChange>& changes, TCommandId command) {
    const std::vector<std::string> paths = parsed.All(Path);
    if (parsed.Has(TOptionId::Channel)) {
        const std::string name = *parsed.Get(TOptionId::Channel);
        const std::string option = OptionName(TOptionId::Channel) + " " + name;
        // Paths are a channel of their own: with a preset (or off) one of the two would be dropped.
        if (!paths.empty() && name != "custom")
            return {ExitUsage, CommandTitle(command) + ": give either " + option + " or " + OptionName(Path) +
                                   ", not both (" + OptionName(TOptionId::Channel) + " custom " + OptionName(Path) +
                                   " ... takes the paths)"};
        // The preset's name becomes the Channel key, ahead of every other channel change.
        changes.push_back({OptionName(TOptionId::Channel), "Channel", name});
        // Off is no channel at all: every effect the file or the store holds
        // goes, and the options given with it apply after.
        if (name == "off")
            for (const auto& [key, value] : {std::pair{"FreqOffset", "0"},
                                             {"Drift", "0"},
                                             {"ClockPpm", "0"},
                                             {"Impulses", "0,0"},
                                             {"NoiseBandwidth", "0"}})
                changes.push_back({option, key, value});
    }
    // More than four --path values are refused before any path change is appended.
    if (paths.size() > 4)
        return {ExitUsage, CommandTitle(command) + ": " + OptionName(Path) +
                               " is given more than 4 times; a channel has at most 4 paths"};
    // Any --path switches the channel to custom, even without --channel custom.
    if (!paths.empty()) changes.push_back({OptionName(Path), "Channel", "custom"});
    // Once any path is given, all four Path keys are written and unused ones are set to empty, so
    // no path left in a settings file survives. For example, two --path values set Path1 and Path2
    // and clear Path3 and Path4.
    for (size_t i = 0; i < 4 && !paths.empty(); ++i)
        changes.push_back({OptionName(Path) + " " + (i < paths.size() ? paths[i] : ""), "Path" + std::to_string(i + 1),
                           i < paths.size() ? paths[i] : ""});
    // The other channel options map one to one onto keys of the same name and are appended after
    // the preset and the paths.
    for (const auto& [id, key] : {std::pair{FreqOffset, "FreqOffset"},
                                  {Drift, "Drift"},
                                  {ClockPpm, "ClockPpm"},
                                  {Impulses, "Impulses"},
                                  {NoiseBandwidth, "NoiseBandwidth"},
                                  {ChannelSeed, "ChannelSeed"}})
        if (parsed.Has(id)) changes.push_back({OptionName(id), key, *parsed.Get(id)});
    return {};
}

TResult SoundOptionsFrom(const TParsedOptions& parsed, TSoundOptions& options, TCommandId command) {
    // Reset first, so nothing from an earlier call survives into this one.
    options = TSoundOptions();
    options.SeedOption = OptionName(Seed);
    options.BitsOptions = OptionName(Bits) + ", " + OptionName(BitsFile) + " or " + OptionName(Prbs);
    options.NoiseOptions = OptionName(Snr) + " or " + OptionName(EbN0);
    options.DefaultsOption = OptionName(Defaults);
    options.SnrOption = OptionName(Snr);
    const auto bad = [&](const std::string& text) { return TResult{ExitUsage, CommandTitle(command) + ": " + text}; };
    options.SettingsFile = parsed.Get(Settings);
    if (parsed.Has(Defaults) && parsed.Has(Settings)) return bad(Either(Settings, Defaults));
    options.Defaults = parsed.Has(Defaults);
    // The band the noise's ratio is stated in lies within the output's band.
    if (parsed.Has(NoiseBandwidth)) {
        double hz = 0;
        // The Hz value is read with ParseDecibels. A value above SampleRate / 2 is refused; one
        // that does not parse is not refused here.
        if (ParseDecibels(*parsed.Get(NoiseBandwidth), hz) && hz > SampleRate / 2)
            return bad(OptionName(NoiseBandwidth) + ": " + ShownInMessage(*parsed.Get(NoiseBandwidth)) +
                       " Hz is more than half the sample rate (" + std::to_string(SampleRate / 2) + " Hz)");
    }
    if (parsed.Has(Buffers) && parsed.Has(Seconds)) return bad(Either(Buffers, Seconds));
    if (parsed.Has(Buffers)) {
        int32_t n = 0;
        // A count that does not fit an int32 becomes LongerThanAny, so CheckLongestLength refuses
        // it later instead of letting it wrap.
        options.Buffers = TryStrToInt(*parsed.Get(Buffers), n) ? n : LongerThanAny;
    }
    // The same holds for a --seconds that does not convert to buffers.
    if (parsed.Has(Seconds) && !SecondsToBuffers(*parsed.Get(Seconds), options.Buffers))
        options.Buffers = LongerThanAny;

    const std::string setName = OptionName(Set);
    // Each --set is split at its first '=' into key and value, and the shown text goes in the
    // option field for messages.
    for (const std::string& set : parsed.All(Set)) {
        const size_t eq = set.find('=');
        options.Changes.push_back({setName + " " + ShownInMessage(set), set.substr(0, eq), set.substr(eq + 1)});
    }
    // --carrier and --amp are appended after every --set change, and the channel's changes after
    // both.
    if (parsed.Has(Carrier)) options.Changes.push_back({OptionName(Carrier), "Carrier", *parsed.Get(Carrier)});
    // "auto" is kept as a flag rather than as an Amp key change.
    if (parsed.Has(Amp) && *parsed.Get(Amp) == "auto")
        options.AutoAmp = true;
    else if (parsed.Has(Amp))
        options.Changes.push_back({OptionName(Amp), "Amp", *parsed.Get(Amp)});
    // The channel's options are its parameter-file keys, set after the file.
    if (TResult r = ChannelChangesFrom(parsed, options.Changes, command); !r.Ok()) return r;
    options.Pattern = parsed.Get(Pattern);

    // At most one of the three bit sources may be given.
    if ((parsed.Has(Bits) ? 1 : 0) + (parsed.Has(BitsFile) ? 1 : 0) + (parsed.Has(Prbs) ? 1 : 0) > 1)
        return bad("give only one of " + OptionName(Bits) + ", " + OptionName(BitsFile) + " and " + OptionName(Prbs));
    std::string error;
    if (parsed.Has(Bits)) {
        options.Source = TKeyingSource::Bits;
        options.Bits = *parsed.Get(Bits);
    }
    if (parsed.Has(BitsFile)) {
        const std::string file = *parsed.Get(BitsFile);
        const std::string name = OptionName(BitsFile);
        std::string text;
        // The file is read whole here. EFBIG gets its own message about the size limit, and any
        // other error gets the system's text.
        if (const int err = ReadFileBytes(file, text); err != 0)
            return {ExitFailure, CommandTitle(command) + ": " + name + ": cannot read '" + file + "': " +
                                     (err == EFBIG ? std::string("it is larger than 4 MiB") : std::strerror(err))};
        // The text is parsed only to check it; the text itself is what is kept.
        if (ParseBits(text, error).empty()) return bad(name + ": " + file + ": " + error);
        options.Source = TKeyingSource::Bits;
        options.Bits = std::move(text);
    }
    if (parsed.Has(Prbs)) {
        options.Source = TKeyingSource::Prbs;
        options.PrbsOrder = TPrbs::ParseOrder(*parsed.Get(Prbs), error);
    }
    if (parsed.Has(SamplesPerBit) && parsed.Has(Baud)) return bad(Either(SamplesPerBit, Baud));
    if (parsed.Has(SamplesPerBit)) {
        options.SamplesPerBit = ParseSamplesPerBit(*parsed.Get(SamplesPerBit), error);
        options.SamplesPerBitOption = OptionName(SamplesPerBit);
    }
    if (parsed.Has(Baud)) {
        // Either option sets SamplesPerBit, and the option that set it is recorded for messages.
        options.SamplesPerBit = SamplesPerBitFromBaud(*parsed.Get(Baud), error);
        options.SamplesPerBitOption = OptionName(Baud);
    }
    if (parsed.Has(Snr) && parsed.Has(EbN0)) return bad(Either(Snr, EbN0));
    for (const TOptionId id : {Snr, EbN0})
        if (parsed.Has(id) && parsed.Has(Noise)) return bad(Either(id, Noise));
    // --noise off is only reached without --snr or --ebn0, which the lines above refuse.
    if (parsed.Has(Noise)) {
        options.Noise = TNoiseMode::Off;
        options.NoiseOption = OptionName(Noise) + " off";
    }
    // A single dB value sets the noise mode, its level and the option that messages name. A
    // FROM:TO:STEP range is refused here.
    for (const auto& [id, mode] : {std::pair{Snr, TNoiseMode::Snr}, {EbN0, TNoiseMode::EbN0}}) {
        if (!parsed.Has(id)) continue;
        if (IsSweepRange(*parsed.Get(id)))
            return bad(OptionName(id) + ": a range FROM:TO:STEP is for " + CommandTitle(TCommandId::Sweep));
        double db = 0;
        ParseDecibels(*parsed.Get(id), db);
        options.Noise = mode;
        options.NoiseDb = db;
        options.NoiseOption = OptionName(id);
    }
    if (parsed.Has(Seed)) {
        uint64_t n = 0;
        ParseSeed(*parsed.Get(Seed), n);
        options.Seed = n;
    }
    options.Differential = parsed.Has(Differential);
    options.DifferentialOption = OptionName(Differential);
    return {};
}

TResult CheckLongestLength(const TSoundOptions& options, TCommandId command) {
    // Any count above INT32_MAX buffers, LongerThanAny included, fails here.
    if (options.Buffers <= LongestLength) return {};
    char seconds[32];
    // The limit in seconds is LongestLength × BufferSamples / SampleRate, printed with two
    // decimals.
    std::snprintf(seconds, sizeof seconds, "%.2f", double(LongestLength) * BufferSamples / SampleRate);
    return {ExitUsage, CommandTitle(command) + ": the length is at most " + std::to_string(LongestLength) +
                           " buffers (" + seconds + " seconds)"};
}

std::optional<std::string> ShortLengthNote(const TParsedOptions& parsed, const TSoundOptions& options,
                                           TCommandId command, bool skipLeadIn) {
    const std::optional<std::string> given = parsed.Get(Seconds);
    // Only a --seconds that came out as one or two buffers gets a note.
    if (!given || options.Buffers > 2) return std::nullopt;
    const std::string length = OptionName(Seconds) + " " + *given;
    // Only render can leave the lead-in out.
    const bool canSkip = (OptionOf(SkipLeadIn).Commands & On(command)) != 0;
    // When the lead-in is left out there is nothing to note.
    if (skipLeadIn) return std::nullopt;
    if (options.Buffers == 1)
        return length + " is one buffer (0.25 s), the silent first buffer of a start: every sample is 0" +
               (canSkip ? " (" + OptionName(SkipLeadIn) + " leaves the lead-in out)" : std::string());
    return length + " is two buffers (0.5 s), the lead-in of a start: a silent buffer and one that fades in" +
           (canSkip ? " (" + OptionName(SkipLeadIn) + " leaves them out)" : std::string());
}

TResult TakeSoundOptions(std::vector<std::string>& args, TSoundOptions& options, std::string_view command) {
    // The title is compared with every command's title; Render stays the id if none matches.
    TCommandId id = TCommandId::Render;
    for (const TCommand& c : AllCommands())
        if (CommandTitle(c.Id) == command) id = c.Id;
    // The options that render and play both take.
    const auto shared = [](const TOption& o) {
        return o.Id != Help && (o.Commands & On(TCommandId::Render)) != 0 && (o.Commands & On(TCommandId::Play)) != 0;
    };
    TParsedOptions parsed;
    TResult r = ParseOptions(args, shared, id, parsed);
    if (!r.Ok()) return r;
    // args keeps only the words the parser did not take, in place of the original list.
    args = parsed.Rest;
    return SoundOptionsFrom(parsed, options, id);
}

TResult OutputFormatFrom(const TParsedOptions& parsed, const std::string& output, TCommandId command,
                         TSoundFormat& format) {
    // An explicit --format must agree with the name's extension whenever that extension names a
    // known format.
    if (parsed.Has(TOptionId::Format)) {
        ParseSoundFormat(*parsed.Get(TOptionId::Format), format);
        // A name that says another format would be a file that is not what it says.
        if (TSoundFormat named; output != "-" && SoundFormatFromName(output, named) && named != format)
            return UsageError(command, OptionName(TOptionId::Format) + " " + *parsed.Get(TOptionId::Format) +
                                           " contradicts the name '" + output + "': name it " +
                                           std::filesystem::path(output).stem().string() +
                                           SoundFormatExtension(format) + ", or leave out " +
                                           OptionName(TOptionId::Format));
        return {};
    }
    // Without --format, three cases succeed. The standard output and a name with no extension
    // leave format as it came in, while a known extension sets it. For example, "out.flac" sets
    // FLAC, "out" keeps the default, and "out.mp3" is refused below.
    if (output == "-" || SoundFormatFromName(output, format) || !std::filesystem::path(output).has_extension())
        return {};
    // A name without an extension is written as WAV; one with another
    // extension would be a file whose name says what it is not.
    return UsageError(command, "'" + std::filesystem::path(output).extension().string() +
                                   "' is not a sound format written here: name the output .wav, .flac or .raw, or "
                                   "give " +
                                   OptionName(TOptionId::Format) + " wav, flac or raw");
}
