#include "CliOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BitKeying.h"
#include "IniFile.h"
#include "Prbs.h"

namespace {

std::string Prefixed(std::string_view command, const std::string& text) { return std::string(command) + ": " + text; }

TResult Error(int status, std::string_view command, const std::string& text) {
    return {status, Prefixed(command, text)};
}

}  // namespace

int ReportResult(const TResult& result) {
    if (!result.Message.empty()) std::fprintf(stderr, "%s\n", result.Message.c_str());
    return result.Status;
}

void ReportWarnings(const std::vector<std::string>& warnings, std::string_view command) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "%.*s: warning: %s\n", static_cast<int>(command.size()), command.data(), w.c_str());
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "-h" || a == "--help") return true;
    }
    return false;
}

TResult NoArgumentsLeft(std::vector<std::string> args, std::string_view command, std::string_view usage) {
    if (!args.empty() && args.front() == "--") args.erase(args.begin());
    if (args.empty()) return {};
    return UsageError(command, "unknown argument '" + args.front() + "'", usage);
}

TResult UsageError(std::string_view command, const std::string& text, std::string_view usage) {
    return {ExitUsage, std::string(command) + ": " + text + "\nUsage: " + std::string(usage)};
}

TResult TakeOption(std::vector<std::string>& args, std::string_view name, std::optional<std::string>& value,
                   std::string_view command) {
    const std::string withEquals = std::string(name) + "=";
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--") break;
        std::optional<std::string> found;
        if (args[i] == name) {
            // A following option is taken as a forgotten value, not as a file name.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
                return Error(ExitUsage, command, std::string(name) + " needs a value");
            found = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (args[i].rfind(withEquals, 0) == 0) {
            found = args[i].substr(withEquals.size());
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
            continue;
        }
        if (value) return Error(ExitUsage, command, std::string(name) + " is given twice");
        value = std::move(found);
    }
    return {};
}

TResult TakeRepeatedOption(std::vector<std::string>& args, std::string_view name, std::vector<std::string>& values,
                           std::string_view command) {
    const std::string withEquals = std::string(name) + "=";
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--") break;
        if (args[i] == name) {
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
                return Error(ExitUsage, command, std::string(name) + " needs a value");
            values.push_back(args[i + 1]);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (args[i].rfind(withEquals, 0) == 0) {
            values.push_back(args[i].substr(withEquals.size()));
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return {};
}

const char* const SoundOptionsHelp =
    "  --set KEY=VALUE      set a key of a parameter file after the file is read (repeatable);\n"
    "                       a value out of range is clamped with a warning\n"
    "  --carrier HZ         the carrier (the key Carrier)\n"
    "  --amp A              the target peak (the key Amp)\n"
    "  --pattern \"40 40 80\" the runs of the active line (line 1 when none is active)\n"
    "  --bits 0110...       key from these bits, repeated: 1 inverts the carrier, 0 keeps it\n"
    "  --bits-file FILE     the same from a file of 0 and 1 (blanks and line ends ignored)\n"
    "  --prbs N             key from the ITU-T O.150 sequence PRBS N (7, 9, 11, 15, 20, 23, 31)\n"
    "  --samples-per-bit S  samples per bit, 1 to 48000 (default 40)\n"
    "  --baud B             bits per second, where 48000/B is whole (1200: 40 samples per bit)\n"
    "  --snr DB             add white Gaussian noise (0 to 24 kHz) at this signal-to-noise ratio:\n"
    "                       signal power = mean power of the noise-free output at the target\n"
    "                       amplitude, over the noise variance per sample\n"
    "  --ebn0 DB            the same from Eb/N0 = SNR * samples per bit / 2 (needs bits or --prbs)\n"
    "  --seed N             the noise's seed, 0 to 2^64-1 (default 1): the same seed, the same samples\n";

namespace {

// The options of the test signal and the changes to the settings.
TResult TakeSignalOptions(std::vector<std::string>& args, TSoundOptions& options, std::string_view command) {
    std::vector<std::string> sets;
    std::optional<std::string> carrier, amp, bits, bitsFile, prbs, samplesPerBit, baud, snr, ebn0, seed;
    TResult r = TakeRepeatedOption(args, "--set", sets, command);
    for (const auto& [name, value] : {std::pair{"--carrier", &carrier},
                                      {"--amp", &amp},
                                      {"--pattern", &options.Pattern},
                                      {"--bits", &bits},
                                      {"--bits-file", &bitsFile},
                                      {"--prbs", &prbs},
                                      {"--samples-per-bit", &samplesPerBit},
                                      {"--baud", &baud},
                                      {"--snr", &snr},
                                      {"--ebn0", &ebn0},
                                      {"--seed", &seed}})
        if (r.Ok()) r = TakeOption(args, name, *value, command);
    if (!r.Ok()) return r;
    const auto bad = [&](const std::string& text) { return Error(ExitUsage, command, text); };

    for (const std::string& set : sets) {
        const size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0) return bad("--set needs KEY=VALUE, not '" + set + "'");
        options.Changes.push_back({"--set " + set, set.substr(0, eq), set.substr(eq + 1)});
    }
    if (carrier) options.Changes.push_back({"--carrier", "Carrier", *carrier});
    if (amp) options.Changes.push_back({"--amp", "Amp", *amp});
    if (options.Pattern) {
        try {
            TGenerator::CheckPatternLine(*options.Pattern);
        } catch (const EConvertError& e) {
            return bad(std::string("--pattern: ") + e.what());
        }
    }

    if ((bits ? 1 : 0) + (bitsFile ? 1 : 0) + (prbs ? 1 : 0) > 1)
        return bad("give only one of --bits, --bits-file and --prbs");
    std::string error;
    if (bits) {
        if (ParseBits(*bits, error).empty()) return bad("--bits: " + error);
        options.Source = TKeyingSource::Bits;
        options.Bits = *bits;
    }
    if (bitsFile) {
        std::string text;
        if (const int err = ReadFileBytes(*bitsFile, text); err != 0)
            return Error(ExitFailure, command,
                         "--bits-file: cannot read '" + *bitsFile +
                             "': " + (err == EFBIG ? std::string("it is larger than 4 MiB") : std::strerror(err)));
        if (ParseBits(text, error).empty()) return bad("--bits-file: " + *bitsFile + ": " + error);
        options.Source = TKeyingSource::Bits;
        options.Bits = std::move(text);
    }
    if (prbs) {
        const int order = TPrbs::ParseOrder(*prbs, error);
        if (order == 0) return bad("--prbs: " + error);
        options.Source = TKeyingSource::Prbs;
        options.PrbsOrder = order;
    }
    if (samplesPerBit && baud) return bad("give either --samples-per-bit or --baud, not both");
    if (samplesPerBit) {
        const int32_t n = ParseSamplesPerBit(*samplesPerBit, error);
        if (n == 0) return bad("--samples-per-bit: " + error);
        if (n > SamplesPerBitRange.Max)
            return bad("--samples-per-bit: at most " + std::to_string(SamplesPerBitRange.Max) + " (one second), not " +
                       *samplesPerBit);
        options.SamplesPerBit = n;
        options.SamplesPerBitOption = "--samples-per-bit";
    }
    if (baud) {
        const int32_t n = SamplesPerBitFromBaud(*baud, error);
        if (n == 0) return bad("--baud: " + error);
        options.SamplesPerBit = n;
        options.SamplesPerBitOption = "--baud";
    }
    if (snr && ebn0) return bad("give either --snr or --ebn0, not both");
    for (const auto& [name, value, mode] :
         {std::tuple{"--snr", &snr, TNoiseMode::Snr}, {"--ebn0", &ebn0, TNoiseMode::EbN0}}) {
        if (!*value) continue;
        double db = 0;
        if (!ParseDecibels(**value, db))
            return bad(std::string(name) + " must be a decimal number of dB (such as 10 or -3.5), not '" + **value +
                       "'");
        if (db < NoiseDbMin || db > NoiseDbMax)
            return bad(std::string(name) + ": " + **value + " dB is out of range (" + std::to_string(int(NoiseDbMin)) +
                       " to " + std::to_string(int(NoiseDbMax)) + " dB)");
        options.Noise = mode;
        options.NoiseDb = db;
    }
    if (seed) {
        uint64_t n = 0;
        if (!ParseSeed(*seed, n))
            return bad("--seed must be a whole number from 0 to 18446744073709551615, not '" + *seed + "'");
        options.Seed = n;
    }
    return {};
}

}  // namespace

TResult TakeSoundOptions(std::vector<std::string>& args, TSoundOptions& options, std::string_view command) {
    options = TSoundOptions();
    std::optional<std::string> buffers, seconds;
    TResult r = TakeOption(args, "--settings", options.SettingsFile, command);
    if (r.Ok()) r = TakeOption(args, "--buffers", buffers, command);
    if (r.Ok()) r = TakeOption(args, "--seconds", seconds, command);
    if (!r.Ok()) return r;
    if (options.SettingsFile && options.SettingsFile->empty())
        return Error(ExitUsage, command, "--settings needs a file name");
    if (buffers && seconds) return Error(ExitUsage, command, "give either --buffers or --seconds, not both");
    if (buffers) {
        int32_t n = 0;
        if (!TryStrToInt(*buffers, n) || n <= 0)
            return Error(ExitUsage, command, "--buffers must be a whole number greater than 0, not '" + *buffers + "'");
        options.Buffers = n;
    }
    if (seconds && !SecondsToBuffers(*seconds, options.Buffers))
        return Error(ExitUsage, command,
                     "--seconds must be a decimal number greater than 0 (such as 2 or 0.5), not '" + *seconds + "'");
    return TakeSignalOptions(args, options, command);
}
