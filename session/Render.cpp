/*
 * Loads the settings a sound command starts from, applies the command line's changes to them,
 * prepares the generator and renders its buffers into a sound file. A load reads the defaults, a
 * caller's base settings, the per-user store or a named file (read once), in that order of
 * precedence, and gathers warnings about the values it kept. --set changes are applied next, then
 * the dedicated options, which win over them, with checks that refuse combinations that could not
 * take effect. LoadAndPrepareSound chains the load and the preparation, and RenderSound then draws
 * buffers through a read-ahead generator into a background writer. The process-wide RenderStop
 * flag is read before each buffer and stays set until ClearRenderStop.
 */
#include "Render.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "BackgroundSoundWriter.h"
#include "BitKeying.h"
#include "IniFile.h"
#include "IntConv.h"
#include "Prbs.h"
#include "RenderAhead.h"
#include "StartSetup.h"

namespace {

std::string Prefixed(std::string_view command, const std::string& text) { return std::string(command) + ": " + text; }

// The message begins with the command's name, as in "render: the length must be at least one
// buffer".
TResult Error(int status, std::string_view command, const std::string& text) {
    return {status, Prefixed(command, text)};
}

// Set by RequestRenderStop, read once per rendered buffer; nothing in RenderSound clears it, so a
// stop request outlives the render it ended.
std::atomic<bool> RenderStop{false};

// Buffers a block handed to the writing thread holds: 32 (8 s of sound, 768
// kB), so that a render of 600 s hands over 75 times.
constexpr int64_t WrittenBlockBuffers = 32;

// Only a lock-free atomic can be touched from a signal handler without the risk of the handler
// blocking on a lock the interrupted code holds.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Quotes inside the text are not escaped.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// Parses plain decimal seconds ("2", "2.3", ".5", "5.") into whole buffers, rounding any part of a
// buffer up. Signs, exponents, a second point, an empty text or "." are refused, and so is a
// result of zero or above INT32_MAX. With 4 buffers per second (32 buffers to 8 s, as said above),
// "2.3" gives the digits "23", which multiply to "92" with no carry; the integer part is "9", the
// leftover "2" is not zero, so buffers is 10.
bool SecondsToBuffers(std::string_view text, int64_t& buffers) {
    static_assert(SampleRate % BufferSamples == 0, "a second is a whole number of buffers");
    constexpr int BuffersPerSecond = SampleRate / BufferSamples;
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Both parts empty: the text was "" or ".".
    if (whole.empty() && fraction.empty()) return false;
    std::string digits;
    for (const std::string_view part : {whole, fraction})
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            digits.push_back(c);
        }
    // Decimal multiplication by the buffers per second keeps the rounding up exact.
    int carry = 0;
    // Schoolbook multiplication of the whole digit string, from the last digit, by the buffers per
    // second. The first whole.size() digits plus any carry are then the integer part of seconds
    // times the rate, and the rest its fraction.
    for (size_t i = digits.size(); i-- > 0;) {
        const int d = (digits[i] - '0') * BuffersPerSecond + carry;
        digits[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    // The carry can be several digits when the rate is above 9, so it is written as a number in
    // front.
    std::string integer = (carry != 0 ? std::to_string(carry) : std::string()) + digits.substr(0, whole.size());
    const bool remainder = digits.find_first_not_of('0', whole.size()) != std::string::npos;
    // An all-zero integer part becomes empty, which counts as 0: "0.1" at 4 per second gives "04",
    // then "", then 1 from the rounding up.
    integer.erase(0, integer.find_first_not_of('0'));
    // More than 10 digits cannot fit INT32_MAX and would make the sum below overflow.
    if (integer.size() > 10) return false;
    int64_t n = 0;
    for (const char c : integer) n = n * 10 + (c - '0');
    if (remainder) ++n;
    if (n <= 0 || n > INT32_MAX) return false;
    buffers = n;
    return true;
}

// Splits the line on single spaces and returns, as written, the first token that reads as a whole
// number above MaxRunLength. Empty tokens from repeated spaces and tokens that are not numbers are
// passed over; empty means none.
std::string OverlongRun(std::string_view line) {
    for (size_t from = 0; from < line.size();) {
        size_t end = line.find(' ', from);
        if (end == std::string_view::npos) end = line.size();
        int32_t n = 0;
        const std::string token(line.substr(from, end - from));
        if (!token.empty() && TryStrToInt(token, n) && n > MaxRunLength) return token;
        from = end + 1;
    }
    return {};
}

std::string OverlongRunText(const std::string& run) {
    return "the run " + run + " is longer than " + std::to_string(MaxRunLength) + " samples, the longest a line holds";
}

// One warning per pattern line with an overlong run, then one for a carrier at or above half the
// sample rate.
std::vector<std::string> KeptValueWarnings(const std::string& fileName, const TSettings& loaded) {
    std::vector<std::string> warnings;
    const std::string where = fileName + ": ";
    for (size_t k = 0; k < loaded.Set.size(); ++k)
        if (const std::string run = OverlongRun(loaded.Set[k]); !run.empty()) {
            // The key name is padded to two digits: index 0 is "Set01", index 9 "Set10".
            const std::string key = (k + 1 < 10 ? "Set0" : "Set") + std::to_string(k + 1);
            warnings.push_back(where + key + ": " + OverlongRunText(run) + "; " + std::to_string(MaxRunLength) +
                               " is used for each longer run");
        }
    // Tested on the clamped carrier, the one that will actually play.
    if (ClampToControls(loaded).Carrier >= SampleRate / 2)
        // Kept as the window keeps it, so that old files load; said plainly.
        warnings.push_back(where + "Carrier: " + std::to_string(SampleRate / 2) +
                           " Hz is half the sample rate, where the carrier is silence: the output holds "
                           "no signal");
    return warnings;
}

std::vector<std::string> KeptValueWarnings(const std::string& fileName, const TTestSignal& signal) {
    std::vector<std::string> warnings;
    // The bandwidth is compared in double, so a fractional excess such as half a hertz still
    // warns.
    const double half = SampleRate / 2.0, bandwidth = signal.Channel.NoiseBandwidthHz;
    if (bandwidth > half) {
        const std::string hz = std::to_string(SampleRate / 2);
        char given[32];
        // %g keeps the figure as given: 30000 prints as "30000", 24000.5 as "24000.5".
        std::snprintf(given, sizeof given, "%g", bandwidth);
        warnings.push_back(fileName + ": NoiseBandwidth: " + given + " Hz is above " + hz +
                           " Hz, half the sample rate; the whole band (" + hz + " Hz) is used");
    }
    return warnings;
}

// Warnings in a fixed order: missing section, cut values, values that are not whole numbers,
// values clamped into range, kept values, then a carrier near the band edge.
std::vector<std::string> SettingsWarnings(const std::string& fileName, const TLoadReport& report,
                                          const TSettings& loaded) {
    std::vector<std::string> warnings;
    const std::string where = fileName + ": ";
    // Read is false for a missing or unreadable file, so only a file that was read and lacks the
    // section is warned of.
    if (report.Read && !report.SectionFound)
        warnings.push_back(where + "no [" + SettingsSection + "] section; the defaults are used");
    for (const TLoadReport::TCutValue& cut : report.CutValues)
        warnings.push_back(where + cut.Key + ": the value is " + std::to_string(cut.Length) +
                           " characters long; only the first " + std::to_string(IniMaxValueLength) + " are read");
    for (const TLoadReport::TIgnoredValue& v : report.IgnoredValues)
        warnings.push_back(where + v.Key + ": " + Quoted(v.Text) + " is not a whole number; " + v.Used + " is used");
    for (const TClampedValue& c : ClampedValues(loaded))
        warnings.push_back(where + c.Key + ": " + std::to_string(c.Loaded) + " is out of range; " +
                           std::to_string(c.Used) + " is used");
    const std::vector<std::string> kept = KeptValueWarnings(fileName, loaded);
    warnings.insert(warnings.end(), kept.begin(), kept.end());
    // At half the rate and above, KeptValueWarnings has said that it is silence.
    const int32_t carrier = ClampToControls(loaded).Carrier;
    // Only the band between BandEdgeCarrier and half the rate is said here: at or above half, line
    // KeptValueWarnings already gave the stronger warning.
    if (carrier < SampleRate / 2 && carrier > BandEdgeCarrier)
        warnings.push_back(where + "Carrier: " + std::to_string(carrier) + " Hz is above " +
                           std::to_string(BandEdgeCarrier) + " Hz: the signal is at the edge of the band (at " +
                           std::to_string(SampleRate / 2) + " Hz, half the sample rate, it is silence)");
    return warnings;
}

namespace {

// The settings of LoadSoundSettings; report: what the one read found, the
// test-signal keys among it; name: the file as the warnings name it.
TResult LoadSettingsOnce(const TSoundOptions& options, TSettings& settings, std::string_view command,
                         std::vector<std::string>* warnings, TLoadReport& report, std::string& name) {
    // Precedence: --defaults, then the caller's base settings when no file is named, then the
    // per-user store, then the named file. The defaults return at once, with no warnings.
    if (options.Defaults) {
        // What an empty store gives: the plain keyed carrier.
        name = "the defaults";
        settings = RegistryDefaults();
        report = TLoadReport();
        return {};
    }
    // The report is left as the caller made it, so the warnings below see an empty report for base
    // settings.
    if (!options.SettingsFile && options.BaseSettings) {
        name = "defaults";
        settings = *options.BaseSettings;
    } else if (!options.SettingsFile) {
        name = UserSettingsPath();
        // LoadFromRegistry also creates the store's folder.
        settings = LoadFromRegistry(&report);
    } else {
        const std::string& path = *options.SettingsFile;
        name = path == "-" ? std::string("standard input") : path;
        // Read once: a pipe or FIFO gives its bytes only once.
        std::string bytes;
        // ReadFileBytes gives an errno value; "-" is named "standard input" in the messages.
        const int err = ReadFileBytes(path, bytes);
        // A file load gives defaults for a missing file; a file named on the
        // command line that is not there is a mistake worth reporting.
        if (err == ENOENT) return Error(ExitFailure, command, "settings file '" + path + "' does not exist");
        // Named with name rather than path, so standard input is said as such.
        if (err == EFBIG)
            return Error(ExitFailure, command,
                         "settings file '" + name + "' is larger than " +
                             std::to_string(IniMaxFileBytes / (1024 * 1024)) +
                             " MiB; a parameter file is a few kilobytes");
        // Read failures exit with ExitFailure, while a file that is not a parameter file is a
        // usage error (ExitUsage).
        if (err != 0)
            return Error(ExitFailure, command, "cannot read settings file '" + path + "': " + std::strerror(err));
        // A file without the section (a note, a sound file) would give
        // nothing but the defaults: it is refused rather than played.
        if (const TParameterFileFault fault = ParameterFileFault(bytes); fault != TParameterFileFault::None)
            return Error(ExitUsage, command,
                         "settings file '" + name + "' is not a parameter file: " + ParameterFileFaultText(fault));
        // A named file falls back to the file defaults, not to the store's.
        settings = LoadFromBytes(bytes, FileDefaults(), &report);
    }
    if (warnings != nullptr) {
        const std::vector<std::string> found = SettingsWarnings(name, report, settings);
        warnings->insert(warnings->end(), found.begin(), found.end());
    }
    return {};
}

}  // namespace

// The variant for callers without test-signal keys: the report's signal and its problems are
// dropped.
TResult LoadSoundSettings(const TSoundOptions& options, TSettings& settings, std::string_view command,
                          std::vector<std::string>* warnings) {
    TLoadReport report;
    std::string name;
    return LoadSettingsOnce(options, settings, command, warnings, report, name);
}

namespace {

// ASCII case-insensitive comparison through tolower, used to match key names.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A figure as a message shows it: "3", "0.5", "-20".
std::string Figure(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Lists what the stored test-signal keys add to the plain keyed signal, in a fixed order, leaving
// out any part the command line sets itself through a dedicated option or a --set of one of its
// keys. Empty when the stored signal is plain.
std::string StoredExtras(const TSoundOptions& options, const TTestSignal& signal) {
    const auto changed = [&options](std::initializer_list<std::string_view> keys) {
        for (const TKeyChange& c : options.Changes)
            for (const std::string_view k : keys)
                if (SameName(c.Key, k)) return true;
        return false;
    };
    std::vector<std::string> parts;
    // The pattern source is the plain signal, so it is never listed.
    if (signal.Source != TKeyingSource::Pattern && !options.Source && !changed({"KeyingSource", "Bits", "PrbsOrder"}))
        parts.push_back((signal.Source == TKeyingSource::Prbs ? "PRBS" + std::to_string(signal.PrbsOrder) + " keying"
                                                              : std::string("keying from bits")) +
                        " at " + std::to_string(signal.SamplesPerBit) + " samples per bit");
    if (signal.Noise != TNoiseMode::Off && !options.Noise && !changed({"Noise", "NoiseDb"}))
        parts.push_back(std::string("noise at ") + (signal.Noise == TNoiseMode::Snr ? "SNR " : "Eb/N0 ") +
                        Figure(signal.NoiseDb) + " dB");
    const TChannelParams& c = signal.Channel;
    if (c.PathCount > 0 && !changed({"Channel", "Path1", "Path2", "Path3", "Path4"})) {
        std::string name = "custom (" + std::to_string(c.PathCount) + " paths)";
        // Every preset is tried with no early exit, so a later preset with the same paths wins
        // over an earlier one; with no match the name stays "custom (N paths)".
        for (const std::string_view preset : ChannelPresetNames) {
            TChannelParams p;
            ApplyChannelPreset(preset, p);
            if (p.PathCount == c.PathCount && p.Paths == c.Paths) name = preset;
        }
        parts.push_back("channel " + name);
    }
    if (c.FreqOffsetHz != 0 && !changed({"FreqOffset"}))
        parts.push_back("frequency offset " + Figure(c.FreqOffsetHz) + " Hz");
    if (c.DriftHzPerS != 0 && !changed({"Drift"})) parts.push_back("drift " + Figure(c.DriftHzPerS) + " Hz/s");
    if (c.ClockPpm != 0 && !changed({"ClockPpm"})) parts.push_back("clock offset " + Figure(c.ClockPpm) + " ppm");
    if (c.ImpulseRate > 0 && !changed({"Impulses"}))
        parts.push_back("impulses " + Figure(c.ImpulseRate) + " per second");
    // The bandwidth only states an SNR's band, so it is listed only with SNR noise.
    if (c.NoiseBandwidthHz > 0 && signal.Noise == TNoiseMode::Snr && !changed({"NoiseBandwidth"}))
        parts.push_back("noise bandwidth " + Figure(c.NoiseBandwidthHz) + " Hz");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

// The steps run in order: load, file signal and its problems, --set changes, pattern, the
// dedicated options (after every --set, so they win), the checks that need the final signal, the
// automatic amplitude, and the store's extras.
TResult LoadSoundSettings(const TSoundOptions& options, TSettings& settings, TTestSignal& signal,
                          std::string_view command, std::vector<std::string>* warnings) {
    // The test-signal keys come from the same read as the 31.
    TLoadReport report;
    std::string name;
    TResult r = LoadSettingsOnce(options, settings, command, warnings, report, name);
    if (!r.Ok()) return r;
    signal = report.Signal;
    if (warnings != nullptr)
        for (const std::string& p : report.SignalProblems) warnings->push_back(name + ": " + p);
    if (warnings != nullptr && options.AtGeneratorRate) {
        const std::vector<std::string> kept = KeptValueWarnings(name, signal);
        warnings->insert(warnings->end(), kept.begin(), kept.end());
    }

    const auto bad = [&](const std::string& text) { return Error(ExitUsage, command, text); };
    // The band-edge warning below is given again only when a --set moved the carrier; the file's
    // own carrier was warned of already.
    const int32_t carrierBefore = ClampToControls(settings).Carrier;
    for (const TKeyChange& change : options.Changes) {
        std::string error;
        // The first refused change ends the load; changes already applied stay in settings.
        if (!SetKeyValue(settings, signal, change.Key, change.Value, error)) return bad(change.Option + ": " + error);
        // A typed bandwidth beyond the generator's band is refused, as --noise-bandwidth is.
        if (options.AtGeneratorRate && SameName(change.Key, "NoiseBandwidth") &&
            signal.Channel.NoiseBandwidthHz > SampleRate / 2)
            return bad(change.Option + ": " + change.Value + " Hz is more than half the sample rate (" +
                       std::to_string(SampleRate / 2) + " Hz)");
    }
    if (options.Pattern) {
        int line = ActiveLine(settings);
        if (line == 0) {
            line = 1;
            settings.Is[0] = true;
        }
        // Bounded by what a stored value holds, so the line could be saved and read back whole.
        if (options.Pattern->size() > IniMaxValueLength)
            return bad("the pattern line holds at most " + std::to_string(IniMaxValueLength) + " characters");
        settings.Set[static_cast<size_t>(line - 1)] = *options.Pattern;
    }
    const int32_t carrier = ClampToControls(settings).Carrier;
    if (carrier != carrierBefore && carrier > BandEdgeCarrier && warnings != nullptr)
        warnings->push_back("Carrier: " + std::to_string(carrier) + " Hz is above " + std::to_string(BandEdgeCarrier) +
                            " Hz: the signal is at the edge of the band");

    if (options.Source) signal.Source = *options.Source;
    // Bits are taken only together with the bits source option.
    if (options.Source == TKeyingSource::Bits) signal.Bits = options.Bits;
    if (options.PrbsOrder) signal.PrbsOrder = *options.PrbsOrder;
    if (options.SamplesPerBit) signal.SamplesPerBit = *options.SamplesPerBit;
    if (options.Noise) signal.Noise = *options.Noise;
    if (options.NoiseDb) signal.NoiseDb = *options.NoiseDb;
    if (options.Seed) signal.NoiseSeed = *options.Seed;
    // Only turns differential keying on; a file's setting is never cleared here.
    if (options.Differential) signal.Differential = true;
    // Judged after the options, so a PRBS or bits source read from the file also counts.
    const bool fromBits = signal.Source != TKeyingSource::Pattern;
    if (options.SamplesPerBit && !fromBits)
        return bad(options.SamplesPerBitOption + " needs keying from bits: " + options.BitsOptions);
    if (options.Noise == TNoiseMode::EbN0 && !fromBits)
        return bad(options.NoiseOption + " needs a bit rate: keying from " + options.BitsOptions);
    if (options.Differential && !fromBits)
        return bad(options.DifferentialOption + " needs keying from bits: " + options.BitsOptions);
    // The noise may come from the file or from an option; either lets --seed through.
    if (options.Seed && signal.Noise == TNoiseMode::Off)
        return bad(options.SeedOption + " needs noise: " + options.NoiseOptions);
    // A noise bandwidth set here states the bandwidth of an SNR: alone it
    // would do nothing. (`vedron channel` has its SNR apart and checks it itself.)
    for (const TKeyChange& change : options.Changes)
        if (!options.SnrOption.empty() && strcasecmp(change.Key.c_str(), "NoiseBandwidth") == 0 &&
            change.Value != "0" && signal.Noise != TNoiseMode::Snr)
            return bad(change.Option + " is the bandwidth an SNR is stated in: give " + options.SnrOption + " too");
    // A signal that cannot be made keeps the file's amplitude: the start
    // that follows reports it.
    if (options.AutoAmp) try {
            // Both failures leave the file's amplitude in place.
            settings.Amp = AutoAmplitude(settings, signal);
        } catch (const ETestSignalError&) {
        } catch (const EConvertError&) {
        }
    // The store is the window's: what it adds to the plain signal is said,
    // since a render without --settings is easily taken for a plain one.
    if (!options.SettingsFile && !options.Defaults && warnings != nullptr)
        if (const std::string extras = StoredExtras(options, signal); !extras.empty())
            warnings->push_back("taken from the stored settings (" + name + "): " + extras + "; " +
                                options.DefaultsOption + " leaves them out");
    return {};
}

// A test-signal error maps to ExitUsage, a conversion error of the pattern to ExitBadPattern, with
// a full stop appended when missing ("bad run" becomes "bad run.", an empty message ".").
TResult PrepareSound(const TSettings& settings, const TTestSignal& signal, TGenerator& generator) {
    try {
        PrepareGeneratorForStart(settings, generator, signal);
    } catch (const ETestSignalError& e) {
        return {ExitUsage, e.what()};
    } catch (const EConvertError& e) {
        std::string message = e.what();
        if (message.empty() || message.back() != '.') message += '.';
        return {ExitBadPattern, message};
    }
    return {};
}

// Without test-signal keys only the pattern's conversion errors are caught.
TResult PrepareSound(const TSettings& settings, TGenerator& generator) {
    try {
        PrepareGeneratorForStart(settings, generator);
    } catch (const EConvertError& e) {
        // The window's error box ends the message with a full stop.
        std::string message = e.what();
        if (message.empty() || message.back() != '.') message += '.';
        return {ExitBadPattern, message};
    }
    return {};
}

namespace {

// The option that gave a test-signal key its value, as it was given ("--set
// Noise=ebn0", "--prbs"); empty when the key kept the file's value.
std::string OptionThatSet(const TSoundOptions& options, const std::string& key) {
    // Dedicated options are checked first since they override any --set; among the --set changes
    // the last one naming the key wins, so they are scanned from the end.
    const auto same = [&key](std::string_view name) {
        return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    // The dedicated options are applied after every --set.
    if (same("Bits") && options.Source == TKeyingSource::Bits) return "--bits";
    if (same("PrbsOrder") && options.PrbsOrder) return "--prbs";
    if (same("Noise") && options.Noise) return options.Noise == TNoiseMode::EbN0 ? "--ebn0" : "--snr";
    for (auto c = options.Changes.rbegin(); c != options.Changes.rend(); ++c)
        if (same(c->Key)) return c->Option;
    return {};
}

}  // namespace

// The error names where the offending value came from: the option that set it, else the file, the
// store or standard input.
TResult LoadAndPrepareSound(const TSoundOptions& options, TGenerator& generator, std::string_view command,
                            std::vector<std::string>* warnings) {
    TSettings settings;
    TTestSignal signal;
    TResult r = LoadSoundSettings(options, settings, signal, command, warnings);
    if (!r.Ok()) return r;
    const std::string file = !options.SettingsFile          ? UserSettingsPath()
                             : *options.SettingsFile == "-" ? std::string("standard input")
                                                            : *options.SettingsFile;
    try {
        PrepareGeneratorForStart(settings, generator, signal);
    } catch (const ETestSignalError& e) {
        // Named where the key's value came from: the option that set it
        // last, else the file (or the store) it was read from.
        const std::string text = e.what();
        // A test-signal error begins with its key and ": "; that key is looked up among the
        // options.
        const size_t colon = text.find(": ");
        const std::string key = colon == std::string::npos ? std::string() : text.substr(0, colon);
        const std::string option = OptionThatSet(options, key);
        // The key's name is replaced by the option, as in "--snr: ...".
        if (!option.empty()) return Error(ExitUsage, command, option + ": " + text.substr(colon + 2));
        return Error(ExitUsage, command, file + ": " + text);
    } catch (const EConvertError&) {
        // Preparation runs again through PrepareSound to turn the conversion error into its
        // ExitBadPattern result and full-stop message.
        r = PrepareSound(settings, signal, generator);
        // Where the line is: the file (or the store) and the active line's key.
        char key[8];
        std::snprintf(key, sizeof key, "Set%02d", ActiveLine(settings));
        r.Message = file + ": " + key + ": " + r.Message;
    }
    return r;
}

// noexcept and lock-free, so the stop request can come from a signal handler.
void RequestRenderStop() noexcept { RenderStop.store(true); }

void ClearRenderStop() noexcept { RenderStop.store(false); }

bool RenderStopRequested() noexcept { return RenderStop.load(); }

// Checks the length, opens the writer for the whole sample count, skips any lead-in, then makes
// each buffer straight into the background writer's block until all are made or a stop is asked.
// Early returns leave the block scope, which destroys the background writer before the writer
// itself.
TResult RenderSound(TGenerator& generator, const TRenderRequest& request, std::string_view command,
                    const std::function<void()>& afterBuffer, TClipCount* clips) {
    const int64_t buffers = request.Buffers;
    if (buffers <= 0) return Error(ExitUsage, command, "the length must be at least one buffer");
    // Only WAV has this bound.
    if (buffers > MaxWavBuffers && request.Format == TSoundFormat::Wav)
        return Error(ExitUsage, command,
                     "a WAV file holds at most " + std::to_string(MaxWavBuffers) + " buffers (" +
                         std::to_string(MaxWavBuffers * BufferSamples / SampleRate) +
                         " seconds); --format raw or flac has no such bound");
    const auto prefixed = [command](TResult r) {
        if (!r.Message.empty() && !command.empty()) r.Message = Prefixed(command, r.Message);
        return r;
    };
    // An unfinished file is removed with the writer.
    TSoundFileWriter writer;
    if (TResult r = writer.Open(request.Output, request.Format, SampleRate, buffers * BufferSamples); !r.Ok())
        return prefixed(r);

    // With SkipLeadIn the first two buffers are made and thrown away; the read-ahead is told the
    // total it will be asked for.
    const int64_t lead = request.SkipLeadIn ? 2 : 0;
    TRenderAhead ahead(generator, request.Threads, buffers + lead);
    {
        // The buffers are made straight into the blocks a thread of its own
        // writes: making never waits for write() or the disk, only, at a
        // block's handoff, for a disk slower than the making.
        TBackgroundSoundWriter background(writer, std::min<int64_t>(buffers, WrittenBlockBuffers) * BufferSamples);
        std::vector<int16_t> dropped(lead > 0 ? BufferSamples : 0);
        for (int64_t b = 0; b < lead; ++b) ahead.Next(dropped.data());
        for (int64_t b = 0; b < buffers; ++b) {
            // A stop flag or a Progress callback returning true ends the render as ExitInterrupted
            // with no message, before the next buffer is made.
            if (RenderStop.load() || (request.Progress && request.Progress(b, buffers))) return {ExitInterrupted, {}};
            int16_t* buffer = background.Room(BufferSamples);
            const TFillResult filled = ahead.Next(buffer);
            if (clips != nullptr) clips->Add(filled, BufferSamples);
            if (TResult r = background.Filled(BufferSamples); !r.Ok()) return prefixed(r);
            if (afterBuffer) afterBuffer();
        }
        // Finish hands over the last, possibly partial, block and reports its write failure.
        if (TResult r = background.Finish(); !r.Ok()) return prefixed(r);
    }
    // Closed only after the background writer's scope has ended, so every block is written before
    // the file is finished.
    return prefixed(writer.Close());
}

TResult RenderWav(TGenerator& generator, int64_t buffers, const std::string& outputPath, bool showProgress,
                  std::string_view command, int32_t threads) {
    TRenderRequest request;
    request.Buffers = buffers;
    request.Output = outputPath;
    request.Threads = threads;
    int shownPercent = -1;
    int64_t done = 0;
    const auto progress = [&] {
        // Counted after each buffer: with 600 buffers the sixth gives 6*100/600 = 1%. RenderSound
        // refuses zero buffers before any buffer is made, so the division always has a divisor.
        const int percent = static_cast<int>(++done * 100 / buffers);
        // Printed only when the whole percentage changes, so at most 101 times.
        if (percent != shownPercent) {
            std::fprintf(stderr, "\r%.*s: %3d%%", static_cast<int>(command.size()), command.data(), percent);
            std::fflush(stderr);
            shownPercent = percent;
        }
    };
    TResult r = RenderSound(generator, request, command, showProgress ? std::function<void()>(progress) : nullptr);
    // Ends the line that the carriage returns kept overwriting, once any percentage was printed.
    if (shownPercent >= 0 && (!r.Ok() || showProgress)) std::fputs("\n", stderr);
    return r;
}
