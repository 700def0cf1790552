/*
 * Holds the command-line interface as two constant tables, one row per option and one per command,
 * and derives from them each command's help, the general usage, the scdoc manual's option, command
 * and exit-status sections, and a bash completion script. An option row gives the commands that
 * take it as a bit set, its value's name and completion kind, its short and long help, and an
 * optional check that returns an empty string for a good value, else the message. Expand writes
 * out the {name} marks of every text it is given. Compile-time checks keep the option rows in
 * TOptionId order, which OptionOf's indexing needs.
 */
#include "OptionTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <charconv>
#include <vector>

#include "BerInterval.h"
#include "BitFormat.h"
#include "BitKeying.h"
#include "Generator.h"
#include "IniFile.h"
#include "IntConv.h"
#include "Prbs.h"
#include "RegistrySet.h"
#include "Render.h"
#include "Sweep.h"

namespace {

// --- the checks of the values ----------------------------------------------

std::string Quoted(const std::string& value) { return QuotedForMessage(value); }

// A decimal number greater than 0 in the form of --seconds ("2", "0.5"), of any size.
bool IsPositiveDecimal(const std::string& text) {
    // Only the first point is taken out; a second one stays among the digits and fails the digit
    // test below, so "1.2.3" is refused. No number is ever parsed, so any length passes without
    // overflow, as the comment above promises.
    const size_t point = text.find('.');
    const std::string digits = point == std::string::npos ? text : text.substr(0, point) + text.substr(point + 1);
    // Every character left must be a digit and at least one must be nonzero: "0.5" leaves "05" and
    // passes, ".5" and "5." pass too, "0.0" leaves "00" and fails, "." leaves nothing and fails. A
    // sign, blank or exponent such as "-1" or "1e3" is refused.
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
           digits.find_first_not_of('0') != std::string::npos;
}

// A key of a parameter file set as the command line sets it, on the defaults:
// out of its range it is refused, as is a value that cannot be read.
std::string CheckKeyValue(const std::string& source, std::string_view key, const std::string& value) {
    // A fresh copy of the defaults and a fresh signal are made on every call and thrown away
    // afterwards: only the success and the error text matter, so the key is judged alone and not
    // together with other values given on the same command line.
    TSettings settings = FileDefaults();
    TTestSignal signal;
    std::string error;
    // On refusal SetKeyValue's error is prefixed with the source, such as an option name or
    // "--set" and its argument, so the user sees which argument failed.
    if (!SetKeyValue(settings, signal, key, value, error)) return source + ": " + error;
    // A pattern line (Set01 .. Set10) with a run that a file's load would cut.
    std::string lower(key);
    // The key is lowered so that the pattern-line test below matches "SET01" as well as "Set01".
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any five-character key that begins with "set" counts as a pattern line, Set01 to Set10 among
    // them; SetKeyValue has already accepted the key at this point. OverlongRun gives an empty
    // string when no run is too long.
    if (lower.size() == 5 && lower.starts_with("set"))
        if (const std::string run = OverlongRun(value); !run.empty()) return source + ": " + OverlongRunText(run);
    // An empty string means the value passed; every check function in this file keeps that
    // convention, and a non-empty result is the whole message to show.
    return {};
}

// Only an empty name is refused here: whether the file exists or can be read is not checked, and
// "-" passes like any other name.
std::string CheckSettings(const std::string& value) {
    return value.empty() ? OptionName(TOptionId::Settings) + " needs a file name" : std::string();
}

std::string CheckBuffers(const std::string& value) {
    // More than the longest count is refused with the length limit of the
    // output (SoundOptionsFrom).
    int32_t n = 0;
    // Two ways to pass: a count that TryStrToInt reads and that is above 0, or a plain digit
    // string with a nonzero digit and no point, which also admits counts too long for int32_t,
    // such as "99999999999". "0", "-3" and "2.5" fail both: the last passes IsPositiveDecimal but
    // holds a point.
    if ((TryStrToInt(value, n) && n > 0) || (IsPositiveDecimal(value) && value.find('.') == std::string::npos))
        return {};
    return OptionName(TOptionId::Buffers) + " must be a whole number greater than 0, not " + Quoted(value);
}

// Only the form is checked: "0.1" and "100000000.5" pass, while "0", "-1" and "1e3" are refused;
// rounding up to whole buffers happens where the value is used.
std::string CheckSeconds(const std::string& value) {
    if (IsPositiveDecimal(value)) return {};
    return OptionName(TOptionId::Seconds) + " must be a decimal number greater than 0 (such as 2 or 0.5), not " +
           Quoted(value);
}

// ParseSoundFormat fills a format that is thrown away; only whether it succeeded counts here.
std::string CheckFormat(const std::string& value) {
    TSoundFormat format;
    if (ParseSoundFormat(value, format)) return {};
    return OptionName(TOptionId::Format) + " must be wav, flac or raw, not " + Quoted(value);
}

// The bound is MaxRenderThreads on both sides: the test and the message use the same constant, so
// the range the user is told is the range enforced.
std::string CheckThreads(const std::string& value) {
    int32_t n = 0;
    if (TryStrToInt(value, n) && n >= 1 && n <= MaxRenderThreads) return {};
    return OptionName(TOptionId::Threads) + " must be a whole number from 1 to " + std::to_string(MaxRenderThreads) +
           ", not " + Quoted(value);
}

std::string CheckSet(const std::string& value) {
    // Only the first '=' splits, so "Key=a=b" gives the key "Key" and the value "a=b"; an empty
    // value such as "Carrier=" is left to SetKeyValue to judge.
    const size_t eq = value.find('=');
    // No '=' at all, or one in the first place ("=5"), leaves no key to set.
    if (eq == std::string::npos || eq == 0)
        return OptionName(TOptionId::Set) + " needs KEY=VALUE, not " + Quoted(value);
    // The source names the option and the whole argument as ShownInMessage shows it, so the
    // message says which of several --set arguments failed.
    return CheckKeyValue(OptionName(TOptionId::Set) + " " + ShownInMessage(value), value.substr(0, eq),
                         value.substr(eq + 1));
}

std::string CheckCarrier(const std::string& value) {
    // The same range and message path as --set Carrier=VALUE, with only the option's name as the
    // source.
    return CheckKeyValue(OptionName(TOptionId::Carrier), "Carrier", value);
}
std::string CheckAmp(const std::string& value) {
    // "auto" is taken as it stands and never reaches SetKeyValue; any other value must be one that
    // the Amp key itself accepts.
    if (value == "auto") return {};
    return CheckKeyValue(OptionName(TOptionId::Amp), "Amp", value);
}

std::string CheckGain(const std::string& value) {
    double db = 0;
    // "auto" passes as it stands; any other value must be what ParseDecibels reads, and its
    // magnitude at most 120, so -120 and 120 are both accepted and 120.5 is not.
    if (value == "auto" || (ParseDecibels(value, db) && std::fabs(db) <= 120)) return {};
    return OptionName(TOptionId::Gain) + " must be a decimal number of dB from -120 to 120, or auto, not " +
           Quoted(value);
}

std::string CheckSignalDbfs(const std::string& value) {
    double db = 0;
    // Both ends are inclusive: -120 and 10 pass, 10.01 does not. The range is not symmetric,
    // unlike --gain's.
    if (ParseDecibels(value, db) && db >= -120 && db <= 10) return {};
    return OptionName(TOptionId::SignalDbfs) + " must be a decimal number of dB from -120 to 10, not " + Quoted(value);
}

std::string CheckPattern(const std::string& value) {
    // The length limit of a parameter-file value is tested first, so an overlong line is refused
    // with its size before CheckPatternLine parses it.
    if (value.size() > IniMaxValueLength)
        return OptionName(TOptionId::Pattern) + ": a line holds at most " + std::to_string(IniMaxValueLength) +
               " characters, not " + std::to_string(value.size());
    // CheckPatternLine reports a line that does not compile by throwing EConvertError; its text
    // becomes the message, and any other exception is not caught here.
    try {
        TGenerator::CheckPatternLine(value);
    } catch (const EConvertError& e) {
        return OptionName(TOptionId::Pattern) + ": " + e.what();
    }
    // A file's longer run is cut with a warning; typed, it is a mistake.
    if (const std::string run = OverlongRun(value); !run.empty())
        return OptionName(TOptionId::Pattern) + ": " + OverlongRunText(run);
    return {};
}

std::string CheckBits(const std::string& value) {
    std::string error;
    // ParseBits returns the bits it read; an empty result is taken as refusal, and error then
    // holds the reason shown after the option's name.
    if (!ParseBits(value, error).empty()) return {};
    return OptionName(TOptionId::Bits) + ": " + error;
}

std::string CheckPrbs(const std::string& value) {
    std::string error;
    // ParseOrder gives 0 for a value it refuses and a nonzero order otherwise; the order itself is
    // not kept.
    if (TPrbs::ParseOrder(value, error) != 0) return {};
    return OptionName(TOptionId::Prbs) + ": " + error;
}

std::string CheckSamplesPerBit(const std::string& value) {
    std::string error;
    // ParseSamplesPerBit gives 0 with its reason for a value it cannot take; a value it takes must
    // still not exceed SamplesPerBitRange.Max, which the message calls one second.
    const int32_t n = ParseSamplesPerBit(value, error);
    const std::string name = OptionName(TOptionId::SamplesPerBit);
    if (n == 0) return name + ": " + error;
    if (n > SamplesPerBitRange.Max)
        return name + ": at most " + std::to_string(SamplesPerBitRange.Max) + " (one second), not " +
               ShownInMessage(value);
    return {};
}

std::string CheckBaud(const std::string& value) {
    std::string error;
    // SamplesPerBitFromBaud gives 0 for a rate it refuses; by the option's help a baud is good
    // when 48000 divided by it is whole, so 1200 gives 40 samples per bit.
    if (SamplesPerBitFromBaud(value, error) != 0) return {};
    return OptionName(TOptionId::Baud) + ": " + error;
}

// Shared by --snr and --ebn0, which differ only in the option named in their messages; a single
// level and a sweep range are both accepted here.
std::string CheckDecibels(TOptionId id, const std::string& value) {
    double db = 0;
    const std::string name = OptionName(id);
    // A sweep's range; the other commands refuse it when they take the value.
    if (IsSweepRange(value)) {
        // The parsed axis is thrown away: only whether FROM:TO:STEP parses, and its error, matter
        // at this stage.
        TSweepAxis axis;
        std::string error;
        return ParseSweepRange(value, axis, error) ? std::string() : name + ": " + error;
    }
    if (!ParseDecibels(value, db))
        return name + " must be a decimal number of dB (such as 10 or -3.5), not " + Quoted(value);
    // A single level must lie from NoiseDbMin to NoiseDbMax inclusive; the message shows both ends
    // as whole numbers of dB.
    if (db < NoiseDbMin || db > NoiseDbMax)
        return name + ": " + ShownInMessage(value) + " dB is out of range (" + std::to_string(int(NoiseDbMin)) +
               " to " + std::to_string(int(NoiseDbMax)) + " dB)";
    return {};
}
std::string CheckSnr(const std::string& value) { return CheckDecibels(TOptionId::Snr, value); }
// Both are levels in dB with the same range; how Eb/N0 becomes an SNR is left to where the value
// is used.
std::string CheckEbN0(const std::string& value) { return CheckDecibels(TOptionId::EbN0, value); }

std::string CheckNoise(const std::string& value) {
    // Only "off" is taken: a noise level is not given with this option, and the message points to
    // the two options that give one.
    if (value == "off") return {};
    return OptionName(TOptionId::Noise) + " takes off (the noise is given with " + OptionName(TOptionId::Snr) + " or " +
           OptionName(TOptionId::EbN0) + "), not " + Quoted(value);
}

std::string CheckSeed(const std::string& value) {
    uint64_t n = 0;
    // ParseSeed decides the form; the message states the full unsigned 64-bit range.
    if (ParseSeed(value, n)) return {};
    return OptionName(TOptionId::Seed) + " must be a whole number from 0 to 18446744073709551615, not " + Quoted(value);
}

// Checked through the ClockPpm key on fresh defaults, as CheckKeyValue does, but without its
// pattern-line test; the error names only the option, not the key.
std::string CheckClockPpm(const std::string& value) {
    TSettings settings = FileDefaults();
    TTestSignal signal;
    std::string error;
    if (SetKeyValue(settings, signal, "ClockPpm", value, error)) return {};
    return OptionName(TOptionId::ClockPpm) + ": " + error;
}

std::string CheckRate(const std::string& value) {
    int32_t n = 0;
    // MinSoundRate and MaxSoundRate bound the rate inclusively; the option's help gives them as
    // 8000 and 192000 Hz.
    if (TryStrToInt(value, n) && n >= MinSoundRate && n <= MaxSoundRate) return {};
    return OptionName(TOptionId::Rate) + " must be a whole number of Hz from " + std::to_string(MinSoundRate) + " to " +
           std::to_string(MaxSoundRate) + ", not " + Quoted(value);
}

std::string CheckWholeAtLeast(TOptionId id, const std::string& value, int64_t least) {
    int64_t n = 0;
    // std::from_chars reads into int64_t, so counts beyond int32_t, such as 10000000000, are
    // taken; it refuses a leading blank or '+', and the end test below refuses trailing text, so "
    // 10", "+10" and "10x" fail. A number beyond int64_t sets result_out_of_range and fails too.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // A negative number parses but fails the least test, so "-5" is refused with the same message.
    if (error == std::errc() && end == value.data() + value.size() && n >= least) return {};
    return OptionName(id) + " must be a whole number of at least " + std::to_string(least) + ", not " + Quoted(value);
}
std::string CheckErrors(const std::string& value) { return CheckWholeAtLeast(TOptionId::Errors, value, 1); }
// Both counts must be at least 1; their defaults, 100 errors and 10000000 bits, are applied where
// the sweep reads them.
std::string CheckMaxBits(const std::string& value) { return CheckWholeAtLeast(TOptionId::MaxBits, value, 1); }

std::string CheckReceiver(const std::string& value) {
    // Exactly one of the two names is taken, in the case written here; "Ideal" is refused.
    if (value == "reference" || value == "ideal") return {};
    return OptionName(TOptionId::Receiver) + " must be reference or ideal, not " + Quoted(value);
}

std::string CheckDemodCmd(const std::string& value) {
    // A command of blanks and tabs only is refused; anything else passes, and what it means is
    // left to /bin/sh when a point runs it.
    if (value.find_first_not_of(" \t") != std::string::npos) return {};
    return OptionName(TOptionId::DemodCmd) + " needs a command";
}

std::string CheckTimeout(const std::string& value) {
    // The same form test as --seconds: a positive decimal without sign or exponent, of any size.
    if (IsPositiveDecimal(value)) return {};
    return OptionName(TOptionId::Timeout) + " must be a number of seconds greater than 0, not " + Quoted(value);
}

std::string CheckJobs(const std::string& value) {
    int32_t n = 0;
    // The same bound as --threads, MaxRenderThreads, for the points measured at once.
    if (TryStrToInt(value, n) && n >= 1 && n <= MaxRenderThreads) return {};
    return OptionName(TOptionId::Jobs) + " must be a whole number from 1 to " + std::to_string(MaxRenderThreads) +
           ", not " + Quoted(value);
}

std::string CheckPoint(const std::string& value) {
    // Only the first slash splits the value; without one the value is refused.
    const size_t slash = value.find('/');
    int32_t k = 0, n = 0;
    // Requiring 0 <= K < N forces N to be at least 1: "0/1" passes, while "3/3", "-1/4" and "2/0"
    // fail.
    if (slash != std::string::npos && TryStrToInt(value.substr(0, slash), k) &&
        TryStrToInt(value.substr(slash + 1), n) && k >= 0 && k < n)
        return {};
    return OptionName(TOptionId::Point) + " must be K/N with 0 <= K < N, not " + Quoted(value);
}

std::string CheckBitFormat(const std::string& value) {
    TBitFormat format;
    // ParseBitFormat fills a format that is thrown away; only its success counts.
    if (ParseBitFormat(value, format)) return {};
    return OptionName(TOptionId::BitFormat) + " must be text, packed or unpacked, not " + Quoted(value);
}

std::string CheckMaxBer(const std::string& value) {
    double x = 0;
    // ParseBerLimit decides the form and range; the message gives 0 to 1, written as 1e-4 for
    // example.
    if (ParseBerLimit(value, x)) return {};
    return OptionName(TOptionId::MaxBer) + " must be a number from 0 to 1 (such as 1e-4), not " + Quoted(value);
}

// --- the table ----------------------------------------------------------------

using enum TCommandId;
using enum TCompletion;
// Sound holds the commands that make sound; Keying adds pattern, which takes the keying options to
// print a line instead of sound.
constexpr TCommandSet Sound = On(Render, Play);
constexpr TCommandSet Keying = On(Render, Play, Pattern);
// Every holds all ten commands of the Commands table; On combines commands into one TCommandSet
// and can be evaluated at compile time, as these constants need.
constexpr TCommandSet Every = On(Window, Render, Play, Pattern, Devices, TCommandId::Channel, Bert, Demod, Sweep,
                                 SweepPoint);
// A sweep and one point of it take the options of the signal.
constexpr TCommandSet Swept = On(Sweep, SweepPoint);
// The options of the channel, which the channel command takes too.
constexpr TCommandSet Channelled = On(Render, Play, TCommandId::Channel);

// One row per option, in the order of TOptionId (checked below); each
// command's help lists its options in this order.
constexpr TOption Options[] = {
    {TOptionId::Help, "--help", "-h", "", Every, false, "show this text", "Shows the help and exits.", Nothing, "",
     nullptr},
    {TOptionId::Version, "--version", "", "", On(Window), false, "show the version", "Shows the version and exits.",
     Nothing, "", nullptr},
    {TOptionId::Settings, "--settings", "", "FILE.gen", Channelled | Swept, false,
     "the parameter file (\"-\": standard input); default for render and play:\n"
     "the window's stored settings, its keying, noise and channel included (a\n"
     "line on stderr names what it takes of those; {=defaults} leaves them out);\n"
     "for channel: none",
     "The parameter file to use, read as the window's \"Открыть...\" reads it;\n"
     "\"-\" reads it from standard input. Without it, the stored settings of the\n"
     "window are used, whole: the keying from bits or a PRBS, the noise and the\n"
     "channel chosen in the window's \"Сигнал\" menu included. When a *render*\n"
     "or *play* takes any of those from the store, one line on stderr names\n"
     "them and the store's file; *{=defaults}* starts from the defaults instead,\n"
     "and *{=channel} off* and *{=noise} off* leave out the channel or the noise.\n"
     "*channel* without it takes its channel and noise from the options alone.",
     ParameterFile, "", CheckSettings},
    {TOptionId::Defaults, "--defaults", "", "", Sound, false,
     "start from the defaults instead of the stored settings (the plain\n"
     "keyed carrier: no bits, noise or channel)",
     "Starts from the defaults instead of the window's stored settings: the\n"
     "plain keyed carrier, without bits, noise or channel; the other options\n"
     "apply after them. *{=settings}* and *{=defaults}* exclude each other.",
     Nothing, "", nullptr},
    {TOptionId::Buffers, "--buffers", "", "N", Sound, false, "the length in buffers of 12000 samples (250 ms)",
     "The length in buffers of 12000 samples (250 ms); _N_ is a whole number\n"
     "greater than 0. *play* without a length plays until Ctrl-C.",
     Nothing, "", CheckBuffers},
    {TOptionId::Seconds, "--seconds", "", "S", Sound, false,
     "the length in seconds (such as 2 or 0.5), rounded up to whole buffers",
     "The length in seconds, a decimal number greater than 0 such as 2 or\n"
     "0.5, rounded up to whole buffers (0.1 gives one buffer). *{=buffers}* and\n"
     "*{=seconds}* exclude each other.",
     Nothing, "", CheckSeconds},
    {TOptionId::Output, "--output", "", "OUT.wav", On(Render, Demod) | Swept, false,
     "the file to write; it is replaced only when complete; \"-\": the standard\n"
     "output (a WAV there gets its header first, with the length to come);\n"
     "demod: the bits (default: the standard output); sweep: NAME for NAME.csv,\n"
     "NAME.json, NAME.png and NAME.svg; sweep-point: its JSON file",
     "The file to write; required, as is one of *{=buffers}* and\n"
     "*{=seconds}*. \"-\" writes to the standard output (a WAV there gets its\n"
     "header first; a reader that goes away ends the render with status 141).\n"
     "For *demod*, the file of the bits (or soft values); \"-\", the default, is\n"
     "the standard output. *sweep* writes _NAME_.csv, _NAME_.json, _NAME_.png and\n"
     "_NAME_.svg; *sweep-point* writes the point's result as a JSON file.",
     SoundFile, "", nullptr},
    {TOptionId::Format, "--format", "", "F", On(Render, TCommandId::Channel), false,
     "wav, flac or raw (bare little-endian 16-bit samples); default: from the\n"
     "output's extension (.wav, .flac, .raw or .pcm), else wav",
     "The file format: _wav_, _flac_ or _raw_; raw is bare little-endian 16-bit\n"
     "samples. Without it, from the output's extension (.wav, .flac, .raw or\n"
     ".pcm, in any case); a name with another extension is refused, and a name\n"
     "without one is written as WAV.",
     Words, "wav flac raw", CheckFormat},
    {TOptionId::SkipLeadIn, "--skip-lead-in", "", "", On(Render), false,
     "leave out the silent first and the faded second buffer (they are made\n"
     "and dropped: the rest is as without it); the length is what is written",
     "Leaves out the silent first and the faded second buffer: they are made\n"
     "and dropped, so the rest is as without it.",
     Nothing, "", nullptr},
    {TOptionId::OutputDir, "--output-dir", "", "DIR", On(Render), false,
     "render each FILE.gen to DIR/FILE.wav (or .flac, .raw), a file per core",
     "Renders each parameter file given as an argument to _DIR_/_NAME_.wav\n"
     "(.flac, .raw), one file per core; when one fails, the others are\n"
     "still written and the status is not 0.",
     Folder, "", nullptr},
    {TOptionId::Threads, "--threads", "", "N", On(Render), false,
     "threads for the filters (default: one per core it may run on); the file is\n"
     "the same for any N",
     "The number of threads that run the filters, a whole number from 1 to\n"
     "256; without it, one per core the process may run on (all of them, or\n"
     "those that taskset or a container allows). The file is the same for any\n"
     "number.",
     Nothing, "", CheckThreads},
    {TOptionId::Device, "--device", "", "NUMBER|NAME", On(Play, Demod, Bert), false,
     "the output as `vedron devices` lists it: its number, its sink name or its\n"
     "description; default: the one chosen in the window, else the system's;\n"
     "demod, bert --demod: receive live from this recording source (its name\n"
     "as `vedron devices --inputs` lists it) until Ctrl-C",
     "The sound output, by the number, the sink name or the description that\n"
     "*vedron devices* lists; without it, the output last chosen in the window\n"
     "(when it is there; else with a warning), else the system's default output.\n"
     "For *demod* and *bert {=demod}*: receive live, at 48000 Hz, from the sound\n"
     "server's recording source of that name (*vedron devices {=inputs}*; a sink's\n"
     "monitor, such as vedron_null.monitor, records what plays into the sink)\n"
     "until Ctrl-C, which ends it with the summary.",
     DeviceNumber, "", nullptr},
    {TOptionId::Backend, "--backend", "", "B", On(Play, Devices), false,
     "the sound system: pulse (the sound server), portaudio or auto (the sound\n"
     "server when one answers); default: the stored choice, else auto",
     "The sound system: *pulse* (the desktop's sound server, PulseAudio or\n"
     "PipeWire's PulseAudio server), *portaudio*, or *auto* (the sound server\n"
     "when one answers, else PortAudio). Without it, the stored choice\n"
     "(Backend= under [sound output] in the settings store), else auto.",
     Words, "pulse portaudio auto", nullptr},
    {TOptionId::Inputs, "--inputs", "", "", On(Devices), false,
     "list the sound server's recording sources instead (a sink's monitor\n"
     "records what plays into that sink)",
     "Lists the sound server's recording sources instead of the outputs: the\n"
     "number, the description and the source name, the default first. A\n"
     "sink's monitor (\"Monitor of ...\", a name ending in .monitor) records what\n"
     "plays into that sink.",
     Nothing, "", nullptr},
    {TOptionId::Set, "--set", "", "KEY=VALUE", Sound | Swept, true,
     "set a key of a parameter file after the file is read (repeatable);\n"
     "a value out of the key's range is refused",
     "Sets a key of a parameter file (see PARAMETER FILES) after the file is\n"
     "read; repeatable. A key that does not exist, a value that is not of the\n"
     "key's kind and a value out of its range are errors (the file's own\n"
     "values are brought into range with a warning, as the window does).",
     Nothing, "", CheckSet},
    {TOptionId::Carrier, "--carrier", "", "HZ", On(Render, Play, Demod, Bert) | Swept, false,
     "the carrier (the key Carrier); demod, bert --demod: the carrier to receive",
     "The carrier in Hz, short for *{=set} Carrier=*_HZ_: 1 to 23999 (24000 Hz, half\n"
     "the sample rate, would be silence; above 20000 Hz a warning says that the\n"
     "signal is at the edge of the band).",
     Nothing, "", CheckCarrier},
    {TOptionId::Amp, "--amp", "", "A|auto", Sound | Swept, false,
     "the target peak (the key Amp); auto: the largest at which the signal,\n"
     "its channel and its noise clip fewer than 1 sample in 10^6",
     "The target peak, short for *{=set} Amp=*_A_: 1 to 32767. *auto* chooses\n"
     "the largest peak at which the signal through its channel, with its noise,\n"
     "clips fewer than one sample in a million: the signal taken at its peak, the\n"
     "static paths' amplitudes added, the fading paths' envelope a Rayleigh\n"
     "variable of their share of the power, the noise Gaussian (impulse noise\n"
     "is left out). The amplitude chosen is printed on stderr.",
     Words, "auto", CheckAmp},
    {TOptionId::Pattern, "--pattern", "", "\"40 40 80\"", Sound, false,
     "the runs of the active line (line 1 when none is active)",
     "The runs of the active line (line 1 when none is active).", Nothing, "", CheckPattern},
    {TOptionId::Bits, "--bits", "", "0110...", Keying | Swept, false,
     "key from these bits, repeated: 1 inverts the carrier, 0 keeps it",
     "Key from these bits (ASCII 0 and 1, blanks and line ends ignored),\n"
     "repeated: a 1 bit inverts the carrier, a 0 bit keeps it, switching by\n"
     "the rules of a pattern. *pattern* prints the line that keys like them.",
     Nothing, "", CheckBits},
    {TOptionId::BitsFile, "--bits-file", "", "FILE", Keying | Swept, false,
     "the same from a file of 0 and 1 (blanks and line ends ignored)",
     "The same from a file of ASCII 0 and 1 (blanks and line ends ignored).", AnyFile, "", nullptr},
    {TOptionId::Prbs, "--prbs", "", "N", On(Render, Play, Bert) | Swept, false,
     "the ITU-T O.150 sequence PRBS N (7, 9, 11, 15, 20, 23, 31): render and\n"
     "play key from it, bert expects it",
     "The ITU-T O.150 sequence PRBS _N_: 7, 9, 11, 15, 20, 23 or 31. *render* and\n"
     "*play* key the carrier from it; *bert* expects it in the bits, at any\n"
     "phase and in either polarity.",
     Words, "7 9 11 15 20 23 31", CheckPrbs},
    {TOptionId::SamplesPerBit, "--samples-per-bit", "", "S", Keying | Swept, false,
     "samples per bit, 1 to 48000 (default 40)",
     "The bit length in whole samples, from 1 to 48000. Default 40 (1200 bit/s).", Nothing, "", CheckSamplesPerBit},
    {TOptionId::Baud, "--baud", "", "B", On(Render, Play, Pattern, Bert, Demod) | Swept, false,
     "bits per second, where 48000/B is whole (1200: 40 samples per bit);\n"
     "bert: the rate of the bits, for seconds and errored seconds",
     "The bit length as bits per second, where 48000/_B_ is whole (1200: 40\n"
     "samples per bit). *{=samples-per-bit}* and *{=baud}* exclude each other.\n"
     "For *bert*, the rate of the bits it reads: with it the report gives the\n"
     "seconds measured and the errored seconds of ITU-T G.821. For *demod*, the\n"
     "symbol rate to receive.",
     Nothing, "", CheckBaud},
    {TOptionId::Snr, "--snr", "", "DB", Channelled | Swept, false,
     "add white Gaussian noise over the whole band at this signal-to-noise\n"
     "ratio: the signal's mean power (of the noise-free output at the target\n"
     "amplitude; channel: of the input's first 10 s, or {=signal-dbfs}) over the\n"
     "noise variance; the summary line gives the SNR the output holds;\n"
     "sweep: a range FROM:TO:STEP in dB",
     "Add white Gaussian noise over the whole band (0 to half the rate) before\n"
     "rounding, from -30 to 120 dB: SNR is the signal's mean power over the\n"
     "noise variance per sample. The signal's power: *render* and *play*, the\n"
     "noise-free output at the target amplitude; *channel*, the input's first\n"
     "10 seconds (all of it when shorter), or the level *{=signal-dbfs}* states.\n"
     "The summary line's SNR is measured on what is written: the signal after\n"
     "the channel over the noise added, over the whole output (with fading, the\n"
     "SNR the receiver saw); keyed from bits it gives Eb/N0 too. *sweep* takes a range _FROM_:_TO_:_STEP_\n"
     "(such as 0:20:2) of SNR within *{=noise-bandwidth}*.",
     Nothing, "", CheckSnr},
    {TOptionId::EbN0, "--ebn0", "", "DB", Sound | Swept, false,
     "the same from Eb/N0 = SNR * samples per bit / 2 (needs bits or {=prbs});\n"
     "sweep: a range FROM:TO:STEP in dB (such as 0:8:1)",
     "The same from Eb/N0, which is SNR times the samples per bit over 2 and\n"
     "needs keying from bits. *{=snr}* and *{=ebn0}* exclude each other. *sweep*\n"
     "takes a range _FROM_:_TO_:_STEP_ in dB with at most two decimal places.",
     Nothing, "", CheckEbN0},
    {TOptionId::Noise, "--noise", "", "off", Sound, false, "no noise, whatever the settings hold (their Noise key)",
     "No noise, whatever the parameter file or the stored settings hold (the\n"
     "key Noise); *{=snr}*, *{=ebn0}* and *{=noise}* exclude each other.",
     Words, "off", CheckNoise},
    {TOptionId::Seed, "--seed", "", "N", Channelled | Swept, false,
     "the noise's seed, 0 to 2^64-1 (default 1): the same seed, the same samples;\n"
     "sweep: each point's seeds are derived from it and the point",
     "The noise's seed, 0 to 2^64-1 (default 1): the same seed gives the\n"
     "same samples on every machine. *sweep* derives each point's seeds from it,\n"
     "the point's channel and its level; *sweep-point* takes the point's own seed.",
     Nothing, "", CheckSeed},
    // The channel: each is a parameter-file key, checked when the key is set.
    {TOptionId::Channel, "--channel", "", "NAME", Channelled | Swept, false,
     "a channel between transmitter and receiver: good, moderate, poor, disturbed,\n"
     "flat, custom (the file's Path1-4) or off (no channel effect at all: no paths,\n"
     "offset, drift, clock offset, impulses or noise bandwidth, unless given too);\n"
     "sweep: a list such as awgn,good,moderate (awgn: the noise alone), a curve each",
     "A simulated HF channel: the preset *good*, *moderate*, *poor*, *disturbed* or\n"
     "*flat* (Watterson fading paths); *custom*, the paths of the parameter file's\n"
     "keys Path1 to Path4 (or of *{=path}*); or *off*, which turns every channel\n"
     "effect of the file or the store off (the paths, the frequency offset and\n"
     "drift, the clock offset, the impulses and the noise bandwidth), the\n"
     "options given with it applied after. A preset and *{=path}* exclude each other. *sweep* takes a\n"
     "comma-separated list of them, with *awgn* for no channel (the noise alone): a curve each.",
     Words, "off good moderate poor disturbed flat custom", nullptr},
    {TOptionId::Path, "--path", "", "DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]", Channelled | Swept, true,
     "a fading path of the channel (repeatable, up to 4), instead of a preset",
     "One path of the channel (repeatable, up to four): its delay in ms, power\n"
     "in dB, Doppler spread (2 sigma) in Hz and the spread's centre in Hz. The\n"
     "paths replace those of the file; with a preset of *{=channel}* they are refused.",
     Nothing, "", nullptr},
    {TOptionId::FreqOffset, "--freq-offset", "", "HZ", Channelled | Swept, false,
     "the channel moves the spectrum by HZ", "The channel moves the whole spectrum by _HZ_ (signed).", Nothing, "",
     nullptr},
    {TOptionId::Drift, "--drift", "", "HZ_PER_S", Channelled | Swept, false,
     "the frequency offset changes by this much per second", "The frequency offset changes by _HZ_PER_S_ every second.",
     Nothing, "", nullptr},
    {TOptionId::Impulses, "--impulses", "", "RATE_PER_S,LEVEL_DB", Channelled | Swept, false,
     "impulse noise: decaying bursts at Poisson times, LEVEL dB above the signal's mean power",
     "Impulse noise: short decaying bursts at Poisson times, _RATE_PER_S_ on\n"
     "average, _LEVEL_DB_ relative to the signal's mean power.",
     Nothing, "", nullptr},
    {TOptionId::NoiseBandwidth, "--noise-bandwidth", "", "HZ", Channelled | Swept, false,
     "--snr is the signal's power over the noise's within HZ (default: the whole band);\n"
     "at most half the sample rate",
     "With *--snr*: the ratio of the signal's power to the noise power within\n"
     "_HZ_ (white noise over the whole band); default the whole band. More than\n"
     "half the sample rate (24000 Hz for *render* and *play*) is refused.",
     Nothing, "", nullptr},
    {TOptionId::ChannelSeed, "--channel-seed", "", "N", Channelled, false,
     "the channel's seed, apart from the noise's (default 1)",
     "The seed of the fading and the impulses, apart from the noise's seed.", Nothing, "", nullptr},
    {TOptionId::ClockPpm, "--clock-ppm", "", "PPM", Channelled, false,
     "the transmitter's sample clock runs PPM parts per million fast (+100: a\n"
     "1000 Hz tone comes out at 1000.1 Hz), -1000 to 1000",
     "The transmitter's sample clock runs _PPM_ parts per million fast, from -1000\n"
     "to 1000: with +100 a 1000 Hz tone comes out at 1000.1 Hz. *channel*'s output\n"
     "is shorter by 100 samples in a million; *render* and *play* keep their\n"
     "length, the transmitter making 100 samples in a million more.",
     Nothing, "", CheckClockPpm},
    {TOptionId::Rate, "--rate", "", "HZ", On(TCommandId::Channel, Demod, Bert), false,
     "the input is raw 16-bit little-endian samples at HZ (8000 to 192000)",
     "The input is raw 16-bit little-endian samples at _HZ_, from 8000 to\n"
     "192000; without it, the input is a WAV or FLAC file, read by its header.",
     Nothing, "", CheckRate},
    {TOptionId::Receive, "--demod", "", "", On(Bert), false,
     "the input is a recording: receive it with demod's receiver first\n"
     "(with {=carrier} and {=baud}; {=device} for a live source)",
     "The input is a recording (WAV, FLAC, or raw with *{=rate}*), or with\n"
     "*{=device}* a live recording source: it is received by the reference\n"
     "receiver of *vedron demod* (*{=carrier}*, *{=baud}*) and its bits counted,\n"
     "in one process. Live, a progress line on a terminal gives the BER so far,\n"
     "the sync and the errored seconds once a second; Ctrl-C ends it with the\n"
     "summary, and overruns of the input are reported.",
     Nothing, "", nullptr},
    // The bit streams that demodulators write.
    {TOptionId::BitFormat, "--bit-format", "", "F", On(Bert, Demod), false,
     "text (characters 0 and 1, blanks and line ends skipped; the default),\n"
     "packed (8 bits a byte, the first in the top bit) or unpacked (a byte\n"
     "0 or 1 per bit)",
     "The form of the bits: _text_, the characters 0 and 1 (blanks, line ends\n"
     "and the separators , ; : | - _ skipped; the default); _packed_, 8 bits a\n"
     "byte, the first in the most significant bit; _unpacked_, one byte per bit,\n"
     "0 or 1 (as GNU Radio's slicers write them). Any other byte is refused\n"
     "with its offset; a sound file given as bits is recognised and refused.",
     Words, "text packed unpacked", CheckBitFormat},
    {TOptionId::LsbFirst, "--lsb-first", "", "", On(Bert, Demod), false,
     "packed bits: the first bit of a byte in its least significant bit",
     "With *{=bit-format}* packed: the first bit of each byte is its least\n"
     "significant bit.",
     Nothing, "", nullptr},
    {TOptionId::Reference, "--reference", "", "FILE", On(Bert), false,
     "expect the bits of FILE (in the same form), repeating, instead of a PRBS",
     "Expect the bits of _FILE_, read in the form *{=bit-format}* gives,\n"
     "repeating (the bits a *--bits-file* keyed), at any phase and in either\n"
     "polarity, instead of a PRBS; at most 4194304 bits.",
     AnyFile, "", nullptr},
    {TOptionId::Json, "--json", "", "FILE|-", On(Bert), false,
     "also write the report as one JSON object (\"-\": the standard output)",
     "Also writes the report as one JSON object with the keys bits, errors,\n"
     "ber, ber_low, ber_high, inverted, sync_after, sync_losses, slips,\n"
     "polarity_changes, out_of_sync_bits, seconds, es, ses and efs (the last\n"
     "four null without *{=baud}*); \"-\" writes it to the standard output.",
     AnyFile, "", nullptr},
    {TOptionId::Log, "--log", "", "FILE", On(Bert), false,
     "with --baud: write a CSV row per second (time, bits, errors, in sync)",
     "With *{=baud}*: writes one CSV row per second of the bits, with the\n"
     "columns second, bits, errors and in_sync, for a plot of errors against time.",
     AnyFile, "", nullptr},
    {TOptionId::MaxBer, "--max-ber", "", "X", On(Bert), false,
     "exit 1 when the upper 95 % bound of the BER is above X (such as 1e-4)",
     "Exit with status 1 when the upper bound of the BER's 95 % confidence\n"
     "interval is above _X_ (a number from 0 to 1, such as 1e-4): the bits\n"
     "measured must show the BER below _X_, so that a test can gate on it.",
     Nothing, "", CheckMaxBer},
    {TOptionId::Differential, "--differential", "", "", On(Render, Play, Demod, Bert) | Swept, false,
     "differential keying: a 1 bit changes the carrier's phase, a 0 keeps it\n"
     "(render, play: the key Differential; demod: decode it)",
     "Differential keying, as HF modems use it so that a receiver's 180 degree\n"
     "slip costs a bit or two: *render* and *play* key the bits (typed, from a\n"
     "file or a PRBS) so that a 1 changes the carrier's phase and a 0 keeps it\n"
     "(the key Differential); *demod* decodes it, each symbol against the one\n"
     "before.",
     Nothing, "", nullptr},
    {TOptionId::Equaliser, "--equaliser", "", "", On(Demod, Bert) | Swept, false,
     "an adaptive equaliser before the decisions, for channels of several\n"
     "paths (demod, bert --demod, sweep's reference receiver)",
     "Puts an adaptive equaliser between the receiver's symbol timing and its\n"
     "carrier loop: a fractionally spaced filter whose taps learn the inverse of\n"
     "the channel from the decisions once the carrier loop has locked (until\n"
     "then it passes the signal as it is). It keeps the receiver in sync where\n"
     "the paths of an HF channel close the eye or move the symbols' centre (such\n"
     "as --channel good); on a channel of one path it costs about 1 dB\n"
     "(docs/receiver.md gives both).",
     Nothing, "", nullptr},
    {TOptionId::Soft, "--soft", "", "", On(Demod), false,
     "write soft values, 32-bit floats (little-endian), instead of bits",
     "Writes one soft value per bit instead of the bits: a 32-bit float,\n"
     "little-endian, near +1 for a clean 0 and -1 for a clean 1 (the symbols\n"
     "scaled to unit mean power), for decoders of one's own.",
     Nothing, "", nullptr},
    {TOptionId::Gain, "--gain", "", "DB|auto", On(TCommandId::Channel), false,
     "multiply the input by DB before the channel; auto: the largest gain at\n"
     "which the output clips fewer than 1 sample in 10^6 (from the reference's\n"
     "peak and power)",
     "Multiplies the input by _DB_ (-120 to 120) before the channel; the noise\n"
     "follows, as its level refers to the signal. *auto* chooses the largest gain\n"
     "at which the output clips fewer than one sample in a million, by the rule\n"
     "of *render {=amp} auto*, from the peak and the power of the input's first\n"
     "10 seconds (a sine's peak with *{=signal-dbfs}*); the gain is printed.",
     Words, "auto", CheckGain},
    {TOptionId::SignalDbfs, "--signal-dbfs", "", "LEVEL", On(TCommandId::Channel), false,
     "the input's mean power in dB to a full-scale sine's: the noise and the\n"
     "impulses refer to it, and nothing is held back to measure it",
     "The input's mean power in dB relative to a full-scale sine (-120 to 10),\n"
     "which the noise's SNR and the impulses' level refer to. Without it, and\n"
     "with noise, impulses or *{=gain} auto*, the reference is the mean power of\n"
     "the input's first 10 seconds, and the output starts only once they are\n"
     "read (said on stderr when the input is a pipe); otherwise\n"
     "nothing is held back beyond the channel's own delay.",
     Nothing, "", CheckSignalDbfs},
    {TOptionId::Errors, "--errors", "", "N", Swept, false,
     "a point ends after N bit errors (default 100; on a fading channel, 10 blocks too)",
     "A point ends after _N_ bit errors (default 100), so that every point has\n"
     "about the same relative precision; on a fading channel also not before\n"
     "10 blocks of about 11 fading correlation times each (errors come in\n"
     "bursts, one fade at a time).",
     Nothing, "", CheckErrors},
    {TOptionId::MaxBits, "--max-bits", "", "M", Swept, false, "a point ends after M bits at most (default 10000000)",
     "A point ends after _M_ bits at most (default 10000000); a point without\n"
     "errors is reported by the upper bound of its BER.",
     Nothing, "", CheckMaxBits},
    {TOptionId::Receiver, "--receiver", "", "NAME", Swept, false,
     "reference (Vedron's receiver, the default) or ideal (the bound: each bit\n"
     "correlated with the noise-free signal)",
     "The receiver: *reference*, Vedron's own (the default), or *ideal*, the bound\n"
     "any receiver can reach: each bit's samples correlated with the same signal\n"
     "made without noise, through the same channel.",
     Words, "reference ideal", CheckReceiver},
    {TOptionId::DemodCmd, "--demod-cmd", "", "'CMD'", Swept, false,
     "the demodulator: CMD reads a WAV on its stdin and writes bits (0 and 1)\n"
     "on its stdout; {{carrier}}, {{baud}} and {{rate}} are replaced",
     "Runs _CMD_ (with /bin/sh) once per point as the demodulator: it reads the\n"
     "signal as a 48000 Hz 16-bit WAV on its standard input and writes the bits\n"
     "as characters 0 and 1 on its standard output, counted against the PRBS.\n"
     "{{carrier}}, {{baud}} and {{rate}} are replaced by the signal's values. A command\n"
     "that fails, hangs or writes nothing is reported for its point with its\n"
     "stderr, and the sweep goes on.",
     Nothing, "", CheckDemodCmd},
    {TOptionId::Timeout, "--timeout", "", "S", Swept, false,
     "the demodulator is ended when it neither reads nor writes for S seconds (default 60)",
     "The demodulator of *{=demod-cmd}* is ended, and its point reported, when it\n"
     "neither reads nor writes for _S_ seconds (default 60).",
     Nothing, "", CheckTimeout},
    {TOptionId::Jobs, "--jobs", "", "N", On(Sweep), false,
     "points measured at once (default: one per core); the table is the same for any N",
     "The number of points measured at once, from 1 to 256 (default: one per\n"
     "core). The results are the same, byte for byte, for any number.",
     Nothing, "", CheckJobs},
    {TOptionId::Plan, "--plan", "", "", On(Sweep), false,
     "print one `vedron sweep-point` command per point instead of running them",
     "Prints one self-contained *vedron sweep-point* command per point, each\n"
     "writing point-_K_.json, for GNU Parallel or any other runner; *{=merge}*\n"
     "collects their results.",
     Nothing, "", nullptr},
    {TOptionId::Slurm, "--slurm", "", "", On(Sweep), false,
     "with {=plan}: print a Slurm job-array script (sbatch --array) instead",
     "With *{=plan}*: prints a Slurm batch script whose job array runs one point\n"
     "per task (submit it with *sbatch*).",
     Nothing, "", nullptr},
    {TOptionId::Merge, "--merge", "", "DIR", On(Sweep), false,
     "collect the point-K.json files in DIR into {=output}'s table and plot",
     "Collects the point files (the JSON files) in _DIR_ into the table and plot of\n"
     "*{=output}*, as the sweep in one process would write them; a point missing\n"
     "or run twice is reported.",
     Folder, "", nullptr},
    {TOptionId::Point, "--point", "", "K/N", On(SweepPoint), false,
     "the point's number K (from 0) among the N points of its sweep",
     "The point's number _K_ (from 0) among the _N_ points of its sweep, as\n"
     "*sweep {=plan}* writes it.",
     Nothing, "", CheckPoint},
};
// There must be exactly one row per TOptionId value: an id without a row, or a row too many, fails
// to compile. The texts of the rows may hold {name} and {=name} marks, which Expand writes out,
// and their manual texts use scdoc's *bold* and _underline_.
static_assert(std::size(Options) == static_cast<size_t>(TOptionId::Count));
// OptionOf indexes the table by id, so row i must hold id i; this walk, run at compile time by the
// assertion below, checks every row.
constexpr bool InIdOrder() {
    for (size_t i = 0; i < std::size(Options); ++i)
        if (static_cast<size_t>(Options[i].Id) != i) return false;
    return true;
}
static_assert(InIdOrder(), "the rows of Options follow the order of TOptionId");

// One row per command; CommandOf indexes this table by TCommandId, so the rows stand in that
// order. The window's row has an empty name and empty texts. A row's usage and summary texts hold
// one form per line, paired by position in GeneralUsage, and the last text begins "Exit status: ",
// which ManualExitStatus looks for.
constexpr TCommand Commands[] = {
    {Window, "", "[FILE.gen]", "open the generator window (and load the parameter file)", "", ""},
    {Render, "render",
     "render [{settings} | {defaults}] ({buffers} | {seconds}) {output}|- [OPTIONS]\n"
     "render FILE.gen... ({buffers} | {seconds}) {output-dir} [OPTIONS]",
     "write the sound that Start would play to a WAV, FLAC or raw file\n"
     "render each parameter file into the folder",
     "Writes the sound that a press of Start would play to a 48000 Hz, 16-bit, mono file.",
     "Exit status: 0 done, 1 a file could not be read or written (with {=output-dir}: any of them;\n"
     "the others are still written), 2 bad options or a pattern line that does not compile,\n"
     "130 stopped by Ctrl-C or SIGTERM, 141 the reader of the standard output went away.\n"},
    {Play, "play", "play [{settings} | {defaults}] [{device}] [{backend}] [{buffers} | {seconds}] [OPTIONS]",
     "play it on a sound device (until Ctrl-C without a count)",
     "Plays the sound that a press of Start would play on a sound output device;\n"
     "without a length, until Ctrl-C.",
     "Each gap in the sound is reported while it plays (\"underrun at 12.3 s: 0.10 s of silence\"),\n"
     "and their count at the end. Ctrl-C or SIGTERM ends the play at once.\n"
     "\n"
     "Exit status: 0 done, 1 a file could not be read, the device was not found, reported an\n"
     "error or went away (the sound server stopped, the output removed), 2 bad options or a\n"
     "pattern line that does not compile, 130 a counted play stopped by Ctrl-C or SIGTERM.\n"},
    {Pattern, "pattern", "pattern ({bits} | {bits-file}) ({samples-per-bit} | {baud})",
     "print the pattern line that keys like the bits",
     "Prints the pattern line (run lengths in samples) that keys exactly like the bits, one\n"
     "period of them: a 1 bit inverts the carrier, a 0 bit keeps it. A line holds runs of at\n"
     "most 5000 samples and at most 2047 characters; bits that need more are refused.",
     "Exit status: 0 printed, 1 the bits file could not be read, 2 bad options or no line\n"
     "reproduces the bits, 141 the reader of the standard output went away.\n"},
    {Devices, "devices", "devices [{backend}]\ndevices {inputs}",
     "list the sound output devices\nlist the sound server's recording sources",
     "Lists the sound output devices that accept 48000 Hz mono 16-bit, one per line, after a\n"
     "first line \"# sound system: NAME\" (PulseAudio when a sound server answers, else\n"
     "PortAudio): the number, the name the desktop shows and, from a sound server, the sink\n"
     "name, separated by tabs, each of which `vedron play {=device}` takes. The system's\n"
     "default output comes first, marked \"(default)\" in a last column; the window lists\n"
     "them in this order. Without any such device it says so and exits with status 1.\n"
     "With {=inputs}, the sound server's recording sources in the same form, after\n"
     "\"# sound system: PulseAudio (inputs)\": what a live receiver's {=device} takes.",
     "Exit status: 0 listed, 1 no such device was found, 141 the reader of the standard output\n"
     "went away.\n"},
    {TCommandId::Channel, "channel", "channel IN OUT [{rate}] [{format}] [{settings}] [OPTIONS]",
     "pass a recording through the channel (and noise)",
     "Passes a mono 16-bit WAV, FLAC or raw recording, at its own sample rate (8000 to\n"
     "192000 Hz), through the channel and the noise, to a WAV, FLAC or raw file of the\n"
     "same rate, aligned with the input. \"-\" is the standard input or output, so that it\n"
     "sits in a pipe (a pipe carries WAV or raw; FLAC only as a named file). The file\n"
     "streams through in blocks: any length takes the same memory. The channel and the\n"
     "noise come from the options, after the keys of {=settings}'s parameter file (the\n"
     "window's \"Канал...\", its clock offset among them) when one is given. A summary\n"
     "line on stderr says what the channel did.",
     "Exit status: 0 done, 1 a file could not be read or written, 2 bad options or a\n"
     "channel that cannot be made at the input's rate, 130 stopped by Ctrl-C or SIGTERM,\n"
     "141 the reader of the standard output went away.\n"},
    {Bert, "bert",
     "bert [FILE|-] ({prbs} | {reference}) [{bit-format}] [{baud}] [OPTIONS]\n"
     "bert [IN|-] {=demod} {carrier} {baud} [{device}] ({prbs} | {reference}) [OPTIONS]",
     "count the errors in demodulated bits against a PRBS or a reference\n"
     "receive a recording, or live from a sound input, and count its errors",
     "Reads demodulated bits from FILE or the standard input (\"-\", the default), finds the\n"
     "expected sequence in them at any phase and in either polarity, and counts the bits\n"
     "that differ: the bit-error ratio with its 95 % confidence interval (Wilson), sync\n"
     "losses, slips (a bit dropped or repeated), polarity changes (a receiver's 180 degree\n"
     "slip) and the bits out of sync; with {=baud}, the seconds and the errored, severely\n"
     "errored and error-free seconds of ITU-T G.821. The bits stream through: any length\n"
     "takes the same memory. A summary line goes to stderr.",
     "Exit status: 0 measured, 1 the sequence was never found in the bits, a file could\n"
     "not be read or written, or the BER is above {=max-ber}; 2 bad options or input that\n"
     "is not bits of the form given.\n"},
    {Demod, "demod",
     "demod (IN|- | {device}) {carrier} {baud} [{rate}] [{differential}] [{output}] [{bit-format}] [OPTIONS]",
     "receive BPSK from a recording: the reference receiver",
     "Receives binary phase-shift keying from a mono 16-bit WAV, FLAC or raw recording (\"-\"\n"
     "the standard input; raw needs {=rate}) at 8000 to 192000 Hz: a matched filter, Gardner\n"
     "symbol timing and a Costas carrier loop, hard decisions. The bits go to {=output} (the\n"
     "standard output by default) in the forms bert reads, so that `vedron demod ... | vedron\n"
     "bert ...` measures them; with {=soft}, soft values instead. A summary line (bits, the\n"
     "carrier's offset, the clock's, the carrier loop's lock) goes to stderr.",
     "Exit status: 0 done, 1 the recording could not be read or the output not written, 2 bad\n"
     "options or a carrier and baud that the receiver cannot take at the recording's rate,\n"
     "141 the reader of the standard output went away.\n"},
    {Sweep, "sweep",
     "sweep ({=ebn0} | {=snr}) FROM:TO:STEP [{channel}] [{errors}] [{max-bits}] [{jobs}] {=output} NAME [OPTIONS]\n"
     "sweep ... {plan} [{slurm}]\n"
     "sweep {merge} {=output} NAME",
     "measure the bit-error ratio over a range of Eb/N0 and channels, with a plot\n"
     "print the points as commands (for GNU Parallel or a Slurm job array)\n"
     "collect the points' files into the table and plot",
     "Measures the bit-error ratio of the signal (keyed from a PRBS or bits) at each level of\n"
     "the range and on each channel of the list, each point with its own seeds derived from\n"
     "{=seed} and the point, and writes NAME.csv, NAME.json and the plot NAME.png and NAME.svg\n"
     "against the theory of BPSK. Without {=settings} the signal is the parameter file's defaults\n"
     "with keying on, the carrier at 1800 Hz and a peak of 1000. The same command gives the same\n"
     "table, byte for byte, whatever {=jobs}; so do {=plan}'s commands, run anywhere and merged\n"
     "with {=merge}.",
     "Exit status: 0 done (a point whose demodulator failed is reported and left empty), 1 a file\n"
     "could not be written or read, or a point failed, 2 bad options, 130 stopped by Ctrl-C (the\n"
     "points done are written).\n"},
    {SweepPoint, "sweep-point", "sweep-point {point} ({ebn0} | {snr}) {channel} {seed} {output} [OPTIONS]",
     "measure one point of a sweep into a JSON file",
     "Measures one point of a sweep, as a line of `vedron sweep {=plan}` gives it: the channel,\n"
     "the level and the point's own seed, and writes its result to the JSON file that\n"
     "`vedron sweep {=merge}` reads.",
     "Exit status: 0 measured, 1 the point failed or its file could not be written, 2 bad options.\n"},
};

// A command takes an option when the option's set holds the command's bit.
bool Takes(const TOption& o, TCommandId c) { return (o.Commands & On(c)) != 0; }

// The option as typed: "--seconds S" when it takes a value, the bare "--defaults" when it takes
// none.
std::string Spelled(const TOption& o) {
    std::string s(o.Name);
    if (!o.ValueName.empty()) s += " " + std::string(o.ValueName);
    return s;
}

// The usage text with each {name} written out.
std::string Expand(std::string_view text) {
    std::string out;
    // Each pass copies the text up to the next brace and then handles one brace form, moving i
    // past it.
    for (size_t i = 0; i < text.size();) {
        const size_t open = text.find('{', i);
        // No brace is left, so the rest is copied as it stands.
        if (open == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        // "{{x}}" is the literal "{x}" (the demodulator command's placeholders).
        if (text.substr(open, 2) == "{{") {
            // The pair "{{" is tested before the single brace, so a placeholder such as
            // "{{carrier}}" is never looked up as an option.
            const size_t end = text.find("}}", open);
            out += text.substr(i, open - i);
            // An unclosed "{{" is copied unchanged, with everything after it.
            if (end == std::string_view::npos) {
                out += text.substr(open);
                break;
            }
            // "{{baud}}" becomes "{baud}": the text between the double braces, in single ones.
            out += "{" + std::string(text.substr(open + 2, end - open - 2)) + "}";
            i = end + 2;
            continue;
        }
        const size_t close = text.find('}', open);
        out += text.substr(i, open - i);
        // An unclosed '{' is copied unchanged, with everything after it.
        if (close == std::string_view::npos) {
            out += text.substr(open);
            break;
        }
        // "{seconds}" becomes "--seconds S" and "{=seconds}" the bare "--seconds": the key is
        // compared with each option's name without its leading "--". A key that matches no option
        // vanishes from the output together with its braces.
        std::string_view key = text.substr(open + 1, close - open - 1);
        const bool nameOnly = key.starts_with('=');
        if (nameOnly) key.remove_prefix(1);
        for (const TOption& o : Options)
            if (o.Name.substr(2) == key) out += nameOnly ? std::string(o.Name) : Spelled(o);
        i = close + 1;
    }
    return out;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // The loop runs while i is at most the size, so every newline starts a line: "a\nb" gives two
    // lines, "a\n" gives "a" and an empty last line, and an empty text gives one empty line.
    for (size_t i = 0; i <= text.size();) {
        // With no newline left, find gives npos and min turns it into the end of the text, so the
        // last line is taken whole.
        const size_t end = std::min(text.find('\n', i), text.size());
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return lines;
}

// "  --settings FILE.gen  text": the name and value in 20 columns, the text
// after them (or one blank further when they are longer), each further line
// of it under the first.
std::string HelpLine(std::string_view names, std::string_view help) {
    std::string line = "  " + std::string(names);
    // The names with their two leading blanks are padded so that the text starts at column 23: "
    // --seconds S" is 13 characters and gets 10 blanks. From 22 characters on, a single blank is
    // put instead, so the text of a long name such as "  --settings FILE.gen" starts further
    // right.
    line += std::string(line.size() < 22 ? 23 - line.size() : 1, ' ');
    const std::vector<std::string_view> lines = Lines(help);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each further line of the text starts with 23 blanks, under the first line's text when
        // that one was padded.
        if (i > 0) line += "\n" + std::string(23, ' ');
        line += lines[i];
    }
    return line + "\n";
}

std::string OptionHelpNames(const TOption& o) {
    // "-h, --help" when the option has a short form; otherwise the long form alone, with its value
    // name.
    return o.Short.empty() ? Spelled(o) : std::string(o.Short) + ", " + Spelled(o);
}

}  // namespace

// The spans view the constant tables, so they stay valid for the whole run.
std::span<const TOption> AllOptions() { return Options; }
std::span<const TCommand> AllCommands() { return Commands; }
// Indexing has no bounds test: the id must be one that has a row, and TOptionId::Count, which only
// sizes the table, has none.
const TOption& OptionOf(TOptionId id) { return Options[static_cast<size_t>(id)]; }
const TCommand& CommandOf(TCommandId id) { return Commands[static_cast<size_t>(id)]; }
std::string OptionName(TOptionId id) { return std::string(OptionOf(id).Name); }

const TCommand* FindCommand(std::string_view name) {
    // Names are compared exactly, case included; the window's empty name is skipped, so an empty
    // word finds no command and gets nullptr, as any unknown word does.
    for (const TCommand& c : Commands)
        if (!c.Name.empty() && c.Name == name) return &c;
    return nullptr;
}

std::string CommandTitle(TCommandId id) {
    const TCommand& c = CommandOf(id);
    // The window has no name of its own, so its title is the program name alone; every other
    // command's is "vedron " and its name.
    return c.Name.empty() ? "vedron" : "vedron " + std::string(c.Name);
}

std::string UsageOf(TCommandId id) {
    std::string out;
    for (std::string_view line : Lines(CommandOf(id).Usage)) {
        // Forms after the first are indented by seven blanks, the length of "Usage: ", which
        // HelpOf writes before the first, so that they stand under it.
        if (!out.empty()) out += "\n       ";
        out += "vedron " + Expand(line);
    }
    return out;
}

// The help is laid out as usage, description, the options the command takes in table order, --help
// last, the "--" line when it applies, and the exit status.
std::string HelpOf(TCommandId id) {
    const TCommand& c = CommandOf(id);
    std::string text = "Usage: " + UsageOf(id) + "\n" + Expand(c.Description) + "\n\n";
    // Records whether any listed option takes a value; only then is the "--" end-of-options line
    // shown.
    bool takesValues = false;
    for (const TOption& o : Options)
        if (Takes(o, id) && o.Id != TOptionId::Help) {
            text += HelpLine(OptionHelpNames(o), Expand(o.Help));
            takesValues = takesValues || !o.ValueName.empty();
        }
    // The help of --help is not expanded; its text holds no marks.
    text += HelpLine(OptionHelpNames(OptionOf(TOptionId::Help)), OptionOf(TOptionId::Help).Help);
    if (takesValues) text += HelpLine("--", "end of the options");
    // The exit status is expanded for its {=name} marks and closes the text; its own trailing
    // newline ends the help.
    return text + "\n" + Expand(c.ExitStatus);
}

std::string GeneralUsage() {
    // The summaries stand in a column, or under forms too long for it.
    const auto line = [](const std::string& form, std::string_view summary) {
        std::string text = "  vedron " + form;
        // A form shorter than 30 characters is padded so that its summary starts at column 30; at
        // 30 or more the summary goes to the next line after 30 blanks. "  vedron devices
        // [--backend B]" is exactly 30 long, so its summary goes below it.
        text += text.size() < 30 ? std::string(30 - text.size(), ' ') : "\n" + std::string(30, ' ');
        return text + std::string(summary) + "\n";
    };
    std::string text = "Usage:\n";
    for (const TCommand& c : Commands) {
        // The forms and summary lines are paired by position; a form without a summary line gets
        // an empty one.
        const std::vector<std::string_view> forms = Lines(c.Usage), summaries = Lines(c.Summary);
        for (size_t i = 0; i < forms.size(); ++i) {
            std::string form = Expand(forms[i]);
            // A trailing " [OPTIONS]", 10 characters, is cut from each form in this overview; the
            // command's own help keeps it.
            if (form.ends_with(" [OPTIONS]")) form.resize(form.size() - 10);
            text += line(form, i < summaries.size() ? summaries[i] : std::string_view());
        }
    }
    // --help and --version follow the commands, each with its short help, and "help COMMAND"
    // closes the list.
    for (TOptionId id : {TOptionId::Help, TOptionId::Version}) text += line(OptionName(id), OptionOf(id).Help);
    return text + line("help COMMAND", "show the help of a command");
}

std::string ManualOptions() {
    // One heading per set of commands, in the table's order of first use.
    std::vector<TCommandSet> sets;
    // Sets are compared whole: two options share a heading only when they are taken by exactly the
    // same commands, so Sound and Sound | Swept give two headings. --help and --version form no
    // set here.
    for (const TOption& o : Options)
        if (o.Id != TOptionId::Help && o.Id != TOptionId::Version &&
            std::find(sets.begin(), sets.end(), o.Commands) == sets.end())
            sets.push_back(o.Commands);
    std::string text;
    for (TCommandSet set : sets) {
        std::vector<std::string> names;
        for (const TCommand& c : Commands)
            if ((set & On(c.Id)) != 0) names.emplace_back(c.Name);
        std::string heading;
        for (size_t i = 0; i < names.size(); ++i)
            heading += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        // A set of one command is headed, for example, "## bert only".
        text += "## " + heading + (names.size() == 1 ? " only" : "") + "\n\n";
        for (const TOption& o : Options) {
            // Each option goes under the heading of its exact set, in table order; --help and
            // --version are left out here.
            if (o.Commands != set || o.Id == TOptionId::Help || o.Id == TOptionId::Version) continue;
            // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "*" + std::string.
            text.append("*").append(o.Name).append("*");
            if (!o.ValueName.empty()) text.append(" _").append(o.ValueName).append("_");
            text += "\n";
            // The manual text is preferred, the short help when it is empty; after expansion each
            // line is indented by a tab so that scdoc keeps it under its entry.
            const std::string manual = Expand(o.Manual.empty() ? o.Help : o.Manual);
            for (std::string_view line : Lines(manual)) text += "\t" + std::string(line) + "\n";
            text += "\n";
        }
    }
    const TOption& help = OptionOf(TOptionId::Help);
    // --help closes the section under a heading of its own; its manual text is taken as it stands,
    // without Expand or splitting into lines, so it has to stay one line.
    text += "## every command\n\n*" + std::string(help.Short) + "*, *" + std::string(help.Name) + "*\n\t" +
            std::string(help.Manual) + "\n";
    return text;
}

namespace {
// Help text as scdoc: `a command` in bold; each line indented under the entry.
std::string ManualText(std::string_view help) {
    // Expanded first, so the option spellings that Expand writes out go through the same line
    // handling.
    std::string text;
    const std::string expanded = Expand(help);
    for (std::string_view line : Lines(expanded)) {
        std::string l(line);
        for (char& c : l)
            if (c == '`') c = '*';
        // Empty lines stay empty, without the tab; every other line is indented under its entry.
        text += l.empty() ? "\n" : "\t" + l + "\n";
    }
    return text;
}
}  // namespace

std::string ManualCommand(TCommandId id) {
    const TCommand& c = CommandOf(id);
    std::string form;
    // Every option the command takes, --help excepted, goes into the synopsis in table order.
    for (const TOption& o : Options)
        if (Takes(o, id) && o.Id != TOptionId::Help) {
            // Each option is written in brackets as "[*--seconds* _S_]", its name bold and its
            // value name underlined, or "[*--plan*]" when it takes no value.
            form.append(" [*").append(o.Name).append("*");
            if (!o.ValueName.empty()) form.append(" _").append(o.ValueName).append("_");
            form += "]";
        }
    std::string text = "*vedron " + std::string(c.Name) + "*" + form + "\n";
    // The command's description follows the synopsis, converted by ManualText.
    return text + ManualText(c.Description) + "\n";
}

std::string ManualExitStatus() {
    std::string text =
        "Each command's statuses, as its *--help* gives them; a command killed by a\n"
        "signal ends with 128 and the signal's number, as the shell shows it.\n\n";
    for (const TCommand& c : Commands) {
        const std::string_view status = c.ExitStatus;
        // A command whose text lacks "Exit status: " is skipped; the window's empty text is one
        // such.
        const size_t at = status.find("Exit status: ");
        if (at == std::string_view::npos) continue;
        // 13 is the length of "Exit status: ", so the body starts with the first status.
        std::string body(status.substr(at + 13));
        while (!body.empty() && body.back() == '\n') body.pop_back();
        // Each command's statuses stand under its title in bold, such as *vedron render*.
        text.append("*").append(CommandTitle(c.Id)).append("*\n").append(ManualText(body)).append("\n");
    }
    return text;
}

std::string BashCompletion() {
    std::string commands, perCommand, values;
    for (const TCommand& c : Commands) {
        // The window has no command word, so it gets no case in _vedron_options; its options are
        // gathered separately below.
        if (c.Name.empty()) continue;
        commands += (commands.empty() ? "" : " ") + std::string(c.Name);
        std::string names;
        for (const TOption& o : Options)
            if (Takes(o, c.Id)) names += (names.empty() ? "" : " ") + std::string(o.Name);
        // One case per command of the shell function, such as: bert) echo "--help --device ..."
        // ;;.
        perCommand += "        " + std::string(c.Name) + ") echo \"" + names + "\" ;;\n";
    }
    std::string window;
    for (const TOption& o : Options)
        if (Takes(o, TCommandId::Window)) window += (window.empty() ? "" : " ") + std::string(o.Name);
    // The window's first word may also be "help COMMAND".
    const std::string firstWords = commands + " help";
    for (const TOption& o : Options) {
        // Only options that take a value get a case on the previous word: after such an option the
        // current word is its value, completed by its Completion kind.
        if (o.ValueName.empty()) continue;
        std::string action;
        switch (o.Completion) {
            case Nothing:
                // Nothing completes no value and returns, so no option name is offered where a
                // value is due.
                action = "return";
                break;
            case ParameterFile:
                action = "_filedir gen; return";
                break;
            case SoundFile:
                action = "_filedir '@(wav|flac|raw|pcm)'; return";
                break;
            case AnyFile:
                action = "_filedir; return";
                break;
            case Folder:
                action = "_filedir -d; return";
                break;
            case Words:
                // The row's fixed words are offered, such as "wav flac raw" for --format.
                action = "COMPREPLY=($(compgen -W \"" + std::string(o.Words) + "\" -- \"$cur\")); return";
                break;
            case DeviceNumber:
                // Numbers only: the names hold blanks.
                action =
                    "COMPREPLY=($(compgen -W \"$(\"${words[0]}\" devices 2>/dev/null | grep -v '^#' | cut -f1)\" -- "
                    "\"$cur\")); "
                    "return";
                break;
        }
        // Each case is keyed by the option's long name only; the short form -h takes no value.
        values += "        " + std::string(o.Name) + ") " + action + " ;;\n";
    }
    // The script is built from the lists made above: the commands, each command's options, the
    // window's options and the value actions, the channel command's name taken from its table row.
    // _init_completion and _filedir come from the bash-completion package.
    return "# bash completion for vedron(1), made from the program's option table.\n"
           "\n"
           "# Prints the options of a command: $1 the command.\n"
           "_vedron_options() {\n"
           "    case $1 in\n" +
           perCommand +
           "    esac\n"
           "}\n"
           "\n"
           "_vedron() {\n"
           "    local cur prev words cword split\n"
           "    _init_completion -s || return\n"
           "\n"
           "    # The command is the first argument that does not begin with \"-\".\n"
           "    local i command=\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            --) break ;;\n"
           "            -*) ;;\n"
           "            *) command=${words[i]}; break ;;\n"
           "        esac\n"
           "    done\n"
           "\n"
           "    case $command in\n"
           "        \"\")\n"
           "            # The window: Qt's options, or a parameter file to open.\n"
           "            case $prev in\n"
           "                -platform) COMPREPLY=($(compgen -W \"xcb wayland offscreen\" -- \"$cur\")); return ;;\n"
           "                -style | -qwindowgeometry | -qwindowtitle | -display) return ;;\n"
           "            esac\n"
           "            if [[ $cur == -* ]]; then\n"
           "                COMPREPLY=($(compgen -W \"" +
           window +
           "\" -- \"$cur\"))\n"
           "            else\n"
           "                COMPREPLY=($(compgen -W \"" +
           firstWords +
           "\" -- \"$cur\"))\n"
           "                _filedir gen\n"
           "            fi\n"
           "            return\n"
           "            ;;\n"
           "        help) COMPREPLY=($(compgen -W \"" +
           commands +
           "\" -- \"$cur\")); return ;;\n"
           "    esac\n"
           "    [[ -n $(_vedron_options \"$command\") ]] || return  # a file for the window takes nothing after it\n"
           "\n"
           "    case $prev in\n" +
           values +
           "    esac\n"
           "    [[ $split == true ]] && return\n"
           "    # The channel's input and output: sound files.\n"
           "    if [[ $command == " +
           std::string(CommandOf(TCommandId::Channel).Name) +
           " && $cur != -* ]]; then _filedir '@(wav|flac|raw|pcm)'; return; fi\n"
           "\n"
           "    # Options not given yet.\n"
           "    local option options=()\n"
           "    for option in $(_vedron_options \"$command\"); do\n"
           "        [[ \" ${words[*]:1:cword-1} \" == *\" $option \"* ]] || options+=(\"$option\")\n"
           "    done\n"
           "    COMPREPLY=($(compgen -W \"${options[*]}\" -- \"$cur\"))\n"
           "    return 0\n"
           "} && complete -F _vedron vedron\n";
}

std::string ShownInMessage(std::string_view text) {
    const std::string quoted = QuotedForMessage(text);
    // The result of QuotedForMessage is taken to begin with a quote and to close with the last
    // quote in it; both are removed and anything after the closing one is kept, so "'abc'" gives
    // "abc".
    const size_t close = quoted.rfind('\'');
    return quoted.substr(1, close - 1) + quoted.substr(close + 1);
}

std::string Nearest(std::string_view word, std::span<const std::string> candidates) {
    // Edits (insert, delete, replace, swap two neighbours: the usual slips of typing).
    const auto distance = [](std::string_view a, std::string_view b) {
        // d[i][j] is the distance between the first i characters of a and the first j of b; row 0
        // and column 0 count the inserts and deletes from an empty string.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j) {
                // One step from a neighbour cell: delete, insert, or replace when the characters
                // differ (free when they match).
                d[i][j] = std::min(
                    {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
                // Two neighbours written in swapped order cost one edit, not two: "buad" against
                // "baud" gives 1.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    // The edits allowed grow with the word, a third of its length and at least 1: "seed" allows 1,
    // "samples-per-bit" 5.
    const size_t limit = std::max<size_t>(1, word.size() / 3);
    std::string best;
    // Starting one above the limit keeps only candidates within it; with none the empty string is
    // returned. Only a strictly smaller distance replaces the best, so of equally near candidates
    // the first in order wins.
    size_t bestDistance = limit + 1;
    for (const std::string& c : candidates) {
        const size_t d = distance(word, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}
