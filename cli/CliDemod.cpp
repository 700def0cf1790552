// vedron demod: the reference BPSK receiver over a recording.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BitFormat.h"
#include "Cli.h"
#include "CliOptions.h"
#include "Demodulator.h"
#include "SampleInput.h"
#include "IntConv.h"
#include "ReplacementFile.h"
#include "SoundFile.h"
#include "StopSignals.h"

namespace {

// The command whose title, help and usage every message in this file uses.
constexpr TCommandId Id = TCommandId::Demod;
// Samples read at a time: the memory taken whatever the length.
constexpr int32_t BlockSamples = 1 << 14;

// Writes bytes to the standard output, or to a file named only once complete.
class TBitOutput {
public:
    // "-" selects the standard output, and any other name gets a TReplacementFile, so a null FFile
    // stands for the standard output throughout.
    explicit TBitOutput(const std::string& name) : FName(name) {
        if (name != "-") FFile = std::make_unique<TReplacementFile>(name);
    }
    // Only a file can fail to open; the standard output needs no opening.
    bool Open(std::string& error) {
        if (FFile && !FFile->Open()) {
            error = FName + ": " + FFile->Error();
            return false;
        }
        return true;
    }
    // False on failure; broken is set when the reader of a pipe went away.
    bool Write(std::string_view bytes, std::string& error, bool& broken) {
        // A file's write failure reports its own error and never sets broken.
        if (FFile) {
            if (FFile->WriteAll(bytes)) return true;
            error = FName + ": " + FFile->Error();
            return false;
        }
        // write() may take fewer bytes than asked. The loop sends the rest, retries after EINTR,
        // and stops at the first other error.
        while (!bytes.empty()) {
            const ssize_t n = ::write(1, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                broken = errno == EPIPE;
                error = std::string("the standard output: ") + std::strerror(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Commit is what gives the file its name; the standard output has nothing to finish.
    bool Close(std::string& error) {
        if (FFile && !FFile->Commit()) {
            error = FName + ": " + FFile->Error();
            return false;
        }
        return true;
    }

private:
    std::string FName;
    std::unique_ptr<TReplacementFile> FFile;
};

double ParseDecimal(const std::string& text) {
    // The option table's checks have passed: a plain decimal number.
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

// Checks the options and opens a recording or a live device. It then demodulates block by block,
// writing bits as they come, and ends with a one-line summary on stderr.
int RunDemod(const std::vector<std::string>& args) {
    using enum TOptionId;
    const std::string title = CommandTitle(Id);
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);
    std::vector<std::string> words;
    if (TResult r = FileArguments(parsed.Rest, Id, words); !r.Ok()) return ReportResult(r);
    // --device takes the place of IN as the source.
    const bool live = parsed.Has(Device);
    if (live && !words.empty())
        return ReportResult(UsageError(Id, "give either the recording IN or " + OptionName(Device) + ", not both"));
    if (live && parsed.Has(Rate))
        return ReportResult(
            UsageError(Id, OptionName(Rate) + " is for raw samples; a live source is read at 48000 Hz"));
    if (words.empty() && !live)
        return ReportResult(UsageError(
            Id, "the recording is missing (IN, - for the standard input, or " + OptionName(Device) + " SOURCE)"));
    if (words.size() > 1) return ReportResult(UsageError(Id, "unknown argument '" + words[1] + "'"));
    if (!parsed.Has(Carrier))
        return ReportResult(UsageError(Id, "the carrier is missing (" + OptionName(Carrier) + " HZ)"));
    if (!parsed.Has(Baud)) return ReportResult(UsageError(Id, "the baud is missing (" + OptionName(Baud) + " B)"));
    const bool soft = parsed.Has(Soft);
    // Soft output is one 4-byte float per symbol, so options about bit formats have nothing to act
    // on.
    if (soft && (parsed.Has(BitFormat) || parsed.Has(LsbFirst)))
        return ReportResult(UsageError(
            Id, OptionName(Soft) + " writes floats: give no " + OptionName(BitFormat) + " or " + OptionName(LsbFirst)));
    TBitFormat format = TBitFormat::Text;
    if (parsed.Has(BitFormat)) ParseBitFormat(*parsed.Get(BitFormat), format);
    // Bit order only matters when bits are packed into bytes.
    if (parsed.Has(LsbFirst) && format != TBitFormat::Packed)
        return ReportResult(UsageError(Id, OptionName(LsbFirst) + " is for " + OptionName(BitFormat) + " packed"));

    const std::string input = live ? std::string() : words[0];
    TSoundFormat named{};
    const bool rawName = SoundFormatFromName(input, named) && named == TSoundFormat::Raw;
    int32_t rawRate = 0;
    if (parsed.Has(Rate)) {
        TryStrToInt(*parsed.Get(Rate), rawRate);
        // --rate is refused for a name whose extension states a headed format; "-" and names of no
        // known format are read as raw at that rate.
        if (!live && input != "-" && SoundFormatFromName(input, named) && !rawName)
            return ReportResult(UsageError(Id, OptionName(Rate) + " is for raw samples; '" + input +
                                                   "' is read by its header, which holds its rate"));
    } else if (rawName) {
        return ReportResult(UsageError(Id, "raw samples need their rate: give " + OptionName(Rate) + " HZ"));
    }

    TSampleInput reader;
    // Either way, reader.SampleRate() is then the rate the demodulator is configured for.
    if (TResult r = live ? reader.OpenDevice(*parsed.Get(Device), title) : reader.OpenFile(input, rawRate); !r.Ok())
        return ReportResult(r);
    TDemodConfig config;
    config.SampleRate = reader.SampleRate();
    config.CarrierHz = ParseDecimal(*parsed.Get(Carrier));
    config.Baud = ParseDecimal(*parsed.Get(Baud));
    config.Differential = parsed.Has(Differential);
    config.Equalise = parsed.Has(Equaliser);
    // A non-empty reason means the carrier, baud and rate do not fit together. The rate is added
    // to the message because it comes from the recording, not from the options.
    if (const std::string why = CheckDemodConfig(config); !why.empty())
        return ReportResult(
            UsageError(Id, why + " (the recording is at " + std::to_string(reader.SampleRate()) + " Hz)"));
    TDemodulator demodulator(config);

    // Without --output the bits go to the standard output.
    TBitOutput output(parsed.Has(Output) ? *parsed.Get(Output) : std::string("-"));
    std::string error;
    // The output is opened before the loop, so a bad name fails before any sample is read.
    if (!output.Open(error)) return ReportResult({ExitFailure, title + ": " + error});
    // A reader that goes away shows as EPIPE on the write, which ends it quietly.
    ::signal(SIGPIPE, SIG_IGN);
    CatchRenderStopSignals();

    std::vector<int16_t> samples(BlockSamples);
    // The buffer is sized by MaxSymbols for a full block, so one Run call never yields more
    // symbols than it holds.
    std::vector<float> values(static_cast<size_t>(TDemodulator::MaxSymbols(config, BlockSamples)));
    TBitWriter writer(format, parsed.Has(LsbFirst));
    std::string bytes;
    uint64_t bits = 0;
    bool broken = false;
    for (;;) {
        // Ctrl-C is how a live source ends: the summary follows.
        if (RenderStopRequested()) {
            // A file input stopped by a signal ends here at once, with no final bits, no Close and
            // no summary.
            if (!live) return ExitInterrupted;
            break;
        }
        int32_t got = 0;
        bool ended = false;
        if (TResult r = reader.Read(samples.data(), BlockSamples, got, ended); !r.Ok()) return ReportResult(r);
        // ended marks the end of the input. A read of zero samples without it just loops, checking
        // for a stop first.
        if (ended) break;
        if (got == 0) continue;
        // n is the number of symbols decided in this block.
        const int32_t n = demodulator.Run(std::span<const int16_t>(samples.data(), static_cast<size_t>(got)), values);
        bytes.clear();
        for (int32_t i = 0; i < n; ++i) {
            const float v = values[static_cast<size_t>(i)];
            if (soft) {
                // Little-endian 32-bit floats, as the machine holds them on x86-64 and arm64.
                char raw[sizeof v];
                std::memcpy(raw, &v, sizeof v);
                bytes.append(raw, sizeof v);
            } else {
                // A negative soft value is bit 1, and zero or above is bit 0. The writer turns the
                // bits into bytes in the chosen format.
                writer.Put(v < 0, bytes);
            }
        }
        // bits counts symbols, soft or hard, for the summary.
        bits += static_cast<uint64_t>(n);
        if (!output.Write(bytes, error, broken)) {
            // A reader that went away ends the run with its own status and no message.
            if (broken) return ExitBrokenPipe;
            return ReportResult({ExitFailure, title + ": " + error});
        }
    }
    bytes.clear();
    // Finish hands over whatever the writer still holds after the last block; soft output holds
    // nothing back.
    if (!soft) writer.Finish(bytes);
    if (!output.Write(bytes, error, broken)) {
        if (broken) return ExitBrokenPipe;
        return ReportResult({ExitFailure, title + ": " + error});
    }
    if (!output.Close(error)) return ReportResult({ExitFailure, title + ": " + error});

    const TCostasLoop& carrier = demodulator.Carrier();
    // For example, 480000 samples at 48000 Hz print as 10.0 s.
    const double seconds = static_cast<double>(demodulator.Samples()) / config.SampleRate;
    char line[256];
    // A negative FirstLock means the loop never locked at any point.
    if (carrier.FirstLock() < 0) {
        std::snprintf(line, sizeof line, "%llu bits in %.1f s; the carrier loop never locked",
                      static_cast<unsigned long long>(bits), seconds);
    } else {
        std::snprintf(line, sizeof line,
                      "%llu bits in %.1f s, carrier offset %+.2f Hz, clock %+.1f ppm, locked after %.2f s, "
                      "%lld losses of lock",
                      static_cast<unsigned long long>(bits), seconds, demodulator.FrequencyOffsetHz(),
                      demodulator.Timing().ClockPpm(), static_cast<double>(carrier.FirstLock()) / config.Baud,
                      static_cast<long long>(carrier.LockLosses()));
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line);
    // This condition is true only for a live device, so a file input never prints it.
    if (live && reader.Overruns() != 0)
        std::fprintf(stderr, "%s: %llu overruns of the input: %llu samples lost (the reader fell behind)\n",
                     title.c_str(), static_cast<unsigned long long>(reader.Overruns()),
                     static_cast<unsigned long long>(reader.DroppedSamples()));
    return ExitOk;
}
