// vedron bert: the bit-error detector over a demodulator's bits.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include "BerInterval.h"
#include "BitFormat.h"
#include "BitKeying.h"
#include "BitReference.h"
#include "Cli.h"
#include "CliOptions.h"
#include "ErrorDetector.h"
#include "ReplacementFile.h"
#include "Demodulator.h"
#include "SampleInput.h"
#include "BitReceiver.h"
#include "StopSignals.h"

namespace {

constexpr TCommandId Id = TCommandId::Bert;
// Read in blocks of this many bytes: the memory taken whatever the length.
constexpr size_t BlockBytes = 1 << 16;
// Bits kept from the start of the stream, to say what it holds when the
// sequence is never found.
constexpr size_t SampleWords = 64;

std::string Title() { return CommandTitle(Id); }

// Failures to read or write end with ExitFailure; BadInput, for malformed bits in a named input,
// ends with ExitUsage. Both messages begin with the command's title.
TResult Failure(const std::string& text) { return {ExitFailure, Title() + ": " + text}; }
TResult BadInput(const std::string& name, const std::string& text) {
    return {ExitUsage, Title() + ": " + name + ": " + text};
}

// 48000 -> "48,000".
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Only exactly 1 takes the singular, so zero reads "0 bits".
std::string Plural(uint64_t n, const char* one, const char* many) { return Grouped(n) + " " + (n == 1 ? one : many); }

// A stream of bytes: a file, or the standard input for "-".
class TInput {
public:
    explicit TInput(std::string name) : FName(std::move(name)) {}
    // Only descriptors above 0 are closed, so the standard input (fd 0) is left open and a
    // never-opened input (-1) is skipped.
    ~TInput() {
        if (FFd > 0) ::close(FFd);
    }
    // "-" maps to descriptor 0 without opening anything; other names are opened read-only with
    // O_CLOEXEC.
    bool Open(std::string& error) {
        if (FName == "-") {
            FFd = 0;
            return true;
        }
        FFd = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd < 0) error = FName + ": " + std::strerror(errno);
        return FFd >= 0;
    }
    // Bytes read into buffer, 0 at the end, -1 on failure (error set).
    ssize_t Read(uint8_t* buffer, size_t size, std::string& error) {
        // A read interrupted by a signal (EINTR) is retried rather than ending the stream as a
        // failure.
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, size);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            error = Shown() + ": " + std::strerror(errno);
            return -1;
        }
    }
    std::string Shown() const { return FName == "-" ? "the standard input" : FName; }

private:
    std::string FName;
    int FFd = -1;
};

// Reads a whole stream of bits, block by block, handing each block's words to take.
template <typename TTake>
TResult ReadBits(TInput& input, TBitReader& reader, TTake&& take, uint64_t& tail, int& tailBits) {
    std::string error;
    if (!input.Open(error)) return Failure(error);
    // Both buffers are allocated once and reused for every block; the word buffer is sized by
    // MaxWords(BlockBytes), so one full block's words always fit.
    std::vector<uint8_t> bytes(BlockBytes);
    std::vector<uint64_t> words(TBitReader::MaxWords(BlockBytes));
    try {
        for (;;) {
            const ssize_t n = input.Read(bytes.data(), bytes.size(), error);
            if (n < 0) return Failure(error);
            if (n == 0) break;
            // Feed returns how many whole words it filled, and only those reach take; bits beyond
            // the last whole word stay in the reader until Finish.
            const size_t got = reader.Feed({bytes.data(), static_cast<size_t>(n)}, std::span<uint64_t>(words));
            take(std::span<const uint64_t>(words.data(), got));
        }
        // After the last block, Finish hands back the leftover bits packed in tail and returns how
        // many there are, 0 to 63.
        tailBits = reader.Finish(tail);
    } catch (const EBitInput& e) {
        return BadInput(input.Shown(), e.what());
    }
    return {};
}

// The log: a CSV row per second, put in place only when complete.
class TSecondLog final : public TSecondSink {
public:
    explicit TSecondLog(const std::string& path) : FFile(path) {}
    bool Open() {
        // The CSV header goes into the buffer before the file is opened, so it is written with the
        // first flush.
        FText = "second,bits,errors,in_sync\n";
        return FFile.Open();
    }
    // A second counts as in sync only when none of its bits were out of sync.
    void Second(const TSecondCounts& s) override {
        FText += std::to_string(s.Index) + "," + std::to_string(s.Bits) + "," + std::to_string(s.Errors) + "," +
                 (s.OutOfSyncBits == 0 ? "1" : "0") + "\n";
        // Flushing whenever the text reaches BlockBytes keeps memory bounded however long the run.
        if (FText.size() >= BlockBytes) Flush();
    }
    // The rows left in the buffer are written before the file is put in place.
    bool Commit() { return Flush() && FFile.Commit(); }
    const std::string& Error() const { return FFile.Error(); }

private:
    // Once a write fails, FFailed stays set: later flushes write nothing and return false. The
    // text is cleared either way, so it never grows after a failure.
    bool Flush() {
        if (FFailed) return false;
        FFailed = !FFile.WriteAll(FText);
        FText.clear();
        return !FFailed;
    }
    TReplacementFile FFile;
    std::string FText;
    bool FFailed = false;
};

std::string JsonNumber(double x) {
    char text[40];
    // Six significant digits: 1.23456789e-5 prints as "1.23457e-05".
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// The fields follow a fixed order; those that need seconds are null when no baud was given.
std::string JsonReport(const TBertCounts& c, const TBerInterval& ber, bool seconds, double secondsMeasured) {
    const auto field = [](const char* key, const std::string& value) {
        return "\"" + std::string(key) + "\": " + value;
    };
    const auto count = [](uint64_t n) { return std::to_string(n); };
    const auto orNull = [seconds](const std::string& value) { return seconds ? value : std::string("null"); };
    std::string out = "{";
    const std::pair<const char*, std::string> fields[] = {
        {"bits", count(c.Bits)},
        {"errors", count(c.Errors)},
        {"ber", JsonNumber(ber.Ber)},
        {"ber_low", JsonNumber(ber.Low)},
        {"ber_high", JsonNumber(ber.High)},
        {"inverted", c.Inverted ? "true" : "false"},
        {"sync_after", count(c.SyncAfter)},
        {"sync_losses", count(c.SyncLosses)},
        {"slips", count(c.Slips)},
        {"polarity_changes", count(c.PolarityChanges)},
        {"out_of_sync_bits", count(c.OutOfSyncBits)},
        {"seconds", orNull(JsonNumber(secondsMeasured))},
        {"es", orNull(count(c.Es))},
        {"ses", orNull(count(c.Ses))},
        {"efs", orNull(count(c.Efs))},
    };
    // A separator goes in only once out holds more than "{", so none precedes the first field.
    for (const auto& [key, value] : fields) out += (out.size() > 1 ? ", " : "") + field(key, value);
    return out + "}\n";
}

// What the bits hold, when the sequence was never found in them.
std::string NotFound(const TBitReference& ref, const TBertCounts& c, const std::vector<uint64_t>& sample,
                     uint64_t sampleBits, bool prbs) {
    char ones[32];
    std::snprintf(ones, sizeof ones, "%.1f %%", 100.0 * static_cast<double>(c.Ones) / static_cast<double>(c.Received));
    std::string text = "no " + ref.Name() + " in " + Plural(c.Received, "bit", "bits") + ": " + ones + " ones";
    // A stream of all zeros or all ones gets its own hint, before any other order is tried.
    if (c.Ones == 0 || c.Ones == c.Received)
        return text + "; every bit is " + (c.Ones == 0 ? "0" : "1") + ": is the demodulator's output silent?";
    // Another order in the first bits?
    for (int order : {7, 9, 11, 15, 20, 23, 31}) {
        // Each listed PRBS order is tried on the bits kept from the start of the stream.
        TPrbsReference other(order);
        TErrorDetector d(other);
        // Only whole 64-bit words are pushed; the caller passes sample.size() * 64, so every kept
        // word is used.
        d.Push(std::span<const uint64_t>(sample).first(static_cast<size_t>(sampleBits / 64)));
        d.Finish(0, 0);
        // An order is accepted when it syncs with at most 1 error in 20 bits: 100 errors in 2000
        // bits passes, 101 fails.
        if (d.Counts().Synced && d.Counts().Errors * 20 <= d.Counts().Bits)
            return text + "; the bits are " + other.Name() + " (give " + OptionName(TOptionId::Prbs) + " " +
                   std::to_string(order) + ")";
    }
    return text + (prbs ? "; is it another sequence, or is the demodulator not locked?"
                        : "; are these the bits of the reference, and is the demodulator locked?");
}

}  // namespace

int RunBert(const std::vector<std::string>& args) {
    using enum TOptionId;
    // Help is answered before any option is parsed, so it works even beside invalid options.
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);
    std::vector<std::string> words;
    if (TResult r = FileArguments(parsed.Rest, Id, words); !r.Ok()) return ReportResult(r);
    if (words.size() > 1) return ReportResult(UsageError(Id, "one input only, not '" + words[1] + "' too"));
    // With no input word, the bits come from the standard input.
    const std::string inputName = words.empty() ? "-" : words.front();
    const bool receive = parsed.Has(Receive);
    // The demodulator's options need --receive; without it they are rejected rather than ignored.
    if (!receive)
        for (const TOptionId o : {Carrier, Device, Rate, Differential, Equaliser})
            if (parsed.Has(o))
                return ReportResult(UsageError(Id, OptionName(o) + " is for a recording: give " + OptionName(Receive)));
    if (receive) {
        if (!parsed.Has(Carrier) || !parsed.Has(Baud))
            return ReportResult(UsageError(Id, OptionName(Receive) + " receives at " + OptionName(Carrier) +
                                                   " HZ and " + OptionName(Baud) + " B: give both"));
        // The receiver supplies whole words itself, so a bit format or bit order would have
        // nothing to apply to.
        if (parsed.Has(BitFormat) || parsed.Has(LsbFirst))
            return ReportResult(UsageError(Id, "with " + OptionName(Receive) +
                                                   " the bits come from the receiver: give no " +
                                                   OptionName(BitFormat) + " or " + OptionName(LsbFirst)));
        if (parsed.Has(Device) && !words.empty())
            return ReportResult(UsageError(Id, "give either the recording or " + OptionName(Device) + ", not both"));
        if (parsed.Has(Device) && parsed.Has(Rate))
            return ReportResult(
                UsageError(Id, OptionName(Rate) + " is for raw samples; a live source is read at 48000 Hz"));
    }

    // Equality holds when both or neither is given; the message adds "not both" only in the first
    // case.
    if (parsed.Has(Prbs) == parsed.Has(Reference))
        return ReportResult(UsageError(Id, "give the bits expected: " + OptionName(Prbs) + " N or " +
                                               OptionName(Reference) + " FILE" +
                                               (parsed.Has(Prbs) ? ", not both" : "")));
    TBitFormat format = TBitFormat::Text;
    if (parsed.Has(BitFormat)) ParseBitFormat(*parsed.Get(BitFormat), format);
    const bool lsbFirst = parsed.Has(LsbFirst);
    // A bit order within bytes has meaning only for packed bytes.
    if (lsbFirst && format != TBitFormat::Packed)
        return ReportResult(UsageError(Id, OptionName(LsbFirst) + " is for " + OptionName(BitFormat) + " packed"));
    TBitRate rate;
    // The bit rate is kept as a reduced fraction of bits per seconds: 40 samples per bit gives g =
    // 40 and {1200, 1}, 1200 bits each second.
    if (parsed.Has(Baud)) {
        std::string error;
        const uint64_t samplesPerBit = static_cast<uint64_t>(SamplesPerBitFromBaud(*parsed.Get(Baud), error));
        const uint64_t g = std::gcd(uint64_t{48000}, samplesPerBit);
        rate = {48000 / g, samplesPerBit / g};
    }
    // The per-second log needs the bit rate to tell where each second ends.
    if (parsed.Has(Log) && !parsed.Has(Baud))
        return ReportResult(UsageError(Id, OptionName(Log) + " writes a row per second: give " + OptionName(Baud)));
    std::optional<double> maxBer;
    if (parsed.Has(MaxBer)) {
        double x = 0;
        ParseBerLimit(*parsed.Get(MaxBer), x);
        maxBer = x;
    }
    const std::optional<std::string> json = parsed.Get(Json);
    // One standard input cannot feed two streams, so this is refused before anything is read.
    if (parsed.Has(Reference) && *parsed.Get(Reference) == "-" && inputName == "-")
        return ReportResult(UsageError(Id, "the standard input cannot hold both the bits and the reference"));

    // The reference, whole.
    std::unique_ptr<TBitReference> ref;
    bool prbs = false;
    if (parsed.Has(Prbs)) {
        std::string error;
        ref = std::make_unique<TPrbsReference>(TPrbs::ParseOrder(*parsed.Get(Prbs), error));
        prbs = true;
    } else {
        TInput file(*parsed.Get(Reference));
        TBitReader reader(format, lsbFirst);
        std::vector<uint64_t> bits;
        bool tooLong = false;
        uint64_t tail = 0;
        int tailBits = 0;
        TResult r = ReadBits(
            file, reader,
            [&](std::span<const uint64_t> w) {
                // Words are kept only while the total stays within MaxBits; once past it, tooLong
                // is set and memory stops growing, but the stream is still read to the end.
                if (bits.size() * 64 <= TPatternReference::MaxBits) bits.insert(bits.end(), w.begin(), w.end());
                tooLong = tooLong || bits.size() * 64 > TPatternReference::MaxBits;
            },
            tail, tailBits);
        if (!r.Ok()) {
            // The reader's messages for an empty input are reworded to name the reference rather
            // than the bits under test.
            if (r.Message.ends_with(": the input is empty") ||
                r.Message.find(": the input holds no bits") != std::string::npos)
                r.Message = Title() + ": the reference " + file.Shown() + " holds no bits";
            return ReportResult(r);
        }
        // A partial last word is appended; the bit count passed to TPatternReference tells how
        // much of it is used.
        if (tailBits > 0) bits.push_back(tail);
        if (tooLong || reader.Bits() > TPatternReference::MaxBits)
            return ReportResult({ExitUsage, Title() + ": the reference " + file.Shown() + " holds " +
                                                Grouped(reader.Bits()) + " bits; at most " +
                                                Grouped(TPatternReference::MaxBits) + " are taken"});
        ref = std::make_unique<TPatternReference>(bits, reader.Bits());
    }

    // The outputs are opened before the bits are read, so that a name that
    // cannot be written is said at once; each is put in place only at the end.
    std::unique_ptr<TSecondLog> log;
    if (parsed.Has(Log)) {
        log = std::make_unique<TSecondLog>(*parsed.Get(Log));
        if (!log->Open()) return ReportResult(Failure(*parsed.Get(Log) + ": " + log->Error()));
    }
    std::unique_ptr<TReplacementFile> jsonFile;
    if (json && *json != "-") {
        jsonFile = std::make_unique<TReplacementFile>(*json);
        if (!jsonFile->Open()) return ReportResult(Failure(*json + ": " + jsonFile->Error()));
    }
    ::signal(SIGPIPE, SIG_IGN);

    // The detector gets the log as its per-second sink, or null when there is no --log.
    TErrorDetector detector(*ref, rate, log.get());
    std::vector<uint64_t> sample;
    uint64_t tail = 0;
    int tailBits = 0;
    // The first SampleWords words are kept for NotFound's diagnosis; the detector receives every
    // word.
    const auto take = [&](std::span<const uint64_t> w) {
        if (sample.size() < SampleWords)
            sample.insert(sample.end(), w.begin(),
                          w.begin() + static_cast<std::ptrdiff_t>(std::min(w.size(), SampleWords - sample.size())));
        detector.Push(w);
    };
    TResult r;
    TSampleInput recording;
    if (receive) {
        TDemodConfig config;
        // A live device or a recording; without --rate, 0 is passed to OpenFile.
        if (TResult o = parsed.Has(Device)
                            ? recording.OpenDevice(*parsed.Get(Device), Title())
                            : recording.OpenFile(inputName, parsed.Has(Rate) ? std::stoi(*parsed.Get(Rate)) : 0);
            !o.Ok())
            return ReportResult(o);
        config.SampleRate = recording.SampleRate();
        config.CarrierHz = std::strtod(parsed.Get(Carrier)->c_str(), nullptr);
        config.Baud = std::strtod(parsed.Get(Baud)->c_str(), nullptr);
        config.Differential = parsed.Has(Differential);
        config.Equalise = parsed.Has(Equaliser);
        // A non-empty string is the reason the configuration is refused; the recording's rate is
        // added because the limits depend on it.
        if (const std::string why = CheckDemodConfig(config); !why.empty())
            return ReportResult(
                UsageError(Id, why + " (the recording is at " + std::to_string(recording.SampleRate()) + " Hz)"));
        // RenderStopRequested is passed to ReceiveBits, which is what lets a stop signal end the
        // run as ExitInterrupted.
        CatchRenderStopSignals();
        // The progress line: on a terminal only, rewritten in place.
        const bool terminal = ::isatty(2) != 0;
        bool shown = false;
        int64_t sinceProgress = 0;
        // At most one update per sample rate's worth of samples: at 48000 Hz, once every 48000
        // samples.
        const auto progress = [&](const TDemodulator& demodulator) {
            // About once a second of sound, while a live source plays.
            if (!terminal || !recording.Live() || demodulator.Samples() - sinceProgress < recording.SampleRate())
                return;
            sinceProgress = demodulator.Samples();
            const double seconds = static_cast<double>(demodulator.Samples()) / recording.SampleRate();
            const TBertCounts& c = detector.Counts();
            const TBerInterval ber = WilsonInterval(c.Errors, c.Bits);
            // "\r" returns to the start of the line and "\x1b[K" clears what is left of it, so a
            // shorter line leaves no trailing characters from the last one.
            std::fprintf(stderr, "\r%s: %.0f s, %s, %s, BER %s, %s, %llu errored seconds\x1b[K", Title().c_str(),
                         seconds, Plural(c.Bits, "bit", "bits").c_str(), Plural(c.Errors, "error", "errors").c_str(),
                         BerText(ber.Ber).c_str(),
                         detector.InSync() ? "in sync"
                         : c.Synced        ? "sync lost"
                                           : "searching",
                         static_cast<unsigned long long>(c.Es));
            shown = true;
        };
        r = ReceiveBits(recording, config, RenderStopRequested, take, progress, tail, tailBits, Title());
        // Finishes the progress line so later messages start on a fresh line.
        if (shown) std::fputc('\n', stderr);
        // Overruns are reported only after a successful run, with the number of samples lost.
        if (r.Ok() && recording.Overruns() != 0)
            std::fprintf(stderr, "%s: %llu overruns of the input: %llu samples lost (the reader fell behind)\n",
                         Title().c_str(), static_cast<unsigned long long>(recording.Overruns()),
                         static_cast<unsigned long long>(recording.DroppedSamples()));
    } else {
        TBitReader reader(format, lsbFirst);
        TInput input(inputName);
        r = ReadBits(input, reader, take, tail, tailBits);
    }
    // An interrupted run exits with its own status and prints no report.
    if (r.Status == ExitInterrupted) return ExitInterrupted;
    if (!r.Ok()) return ReportResult(r);
    // The partial last word reaches the detector only here, after every whole word.
    detector.Finish(tail, tailBits);
    const TBertCounts& c = detector.Counts();
    // A stream the detector never synced to gets a diagnosis of what it holds instead of a report.
    if (!c.Synced) return ReportResult(Failure(NotFound(*ref, c, sample, sample.size() * 64, prbs)));

    // The report.
    const TBerInterval ber = WilsonInterval(c.Errors, c.Bits);
    // Seconds are counted from sync: 120000 bits received, synced after 0, at {1200, 1}, give
    // 120000 * 1 / 1200 = 100 s.
    const double seconds = rate.Bits == 0 ? 0
                                          : static_cast<double>(c.Received - c.SyncAfter) *
                                                static_cast<double>(rate.Seconds) / static_cast<double>(rate.Bits);
    std::string line = Title() + ": " + ref->Name() + ": " + Plural(c.Bits, "bit", "bits") + ", " +
                       Plural(c.Errors, "error", "errors") + ", BER " + BerText(ber.Ber);
    line += " " + BerIntervalText(c.Errors, ber);
    line += std::string(c.Inverted ? ", inverted" : ", not inverted") + ", sync after " +
            Plural(c.SyncAfter, "bit", "bits") + ", " + Plural(c.SyncLosses, "sync loss", "sync losses") + ", " +
            Plural(c.Slips, "slip", "slips") + ", " + Plural(c.PolarityChanges, "polarity change", "polarity changes") +
            ", " + Plural(c.OutOfSyncBits, "bit", "bits") + " out of sync\n";
    // Errored-second counts exist only when the bit rate is known.
    if (rate.Bits != 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: %.1f s: %llu errored seconds, %llu severely errored, %llu error-free (%.1f %%)\n",
                      Title().c_str(), seconds, static_cast<unsigned long long>(c.Es),
                      static_cast<unsigned long long>(c.Ses), static_cast<unsigned long long>(c.Efs),
                      c.Seconds == 0 ? 0.0 : 100.0 * static_cast<double>(c.Efs) / static_cast<double>(c.Seconds));
        line += text;
    }
    // The report goes to the standard error, leaving the standard output for the JSON.
    std::fputs(line.c_str(), stderr);

    // The log is put in place only after the run has ended and its report is out.
    if (log && !log->Commit()) return ReportResult(Failure(*parsed.Get(Log) + ": " + log->Error()));
    if (json) {
        const std::string text = JsonReport(c, ber, rate.Bits != 0, seconds);
        if (jsonFile) {
            if (!jsonFile->WriteAll(text) || !jsonFile->Commit())
                return ReportResult(Failure(*json + ": " + jsonFile->Error()));
        } else if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            return ReportResult(Failure(std::string("the standard output: ") + std::strerror(errno)));
        }
    }
    // The test uses the interval's upper bound, so a run with too few bits fails even when its
    // measured BER is below the limit.
    if (maxBer && ber.High > *maxBer) {
        std::fprintf(stderr, "%s: the BER's upper 95 %% bound %s is above %s %s\n", Title().c_str(),
                     BerText(ber.High).c_str(), OptionName(MaxBer).c_str(), parsed.Get(MaxBer)->c_str());
        return ExitFailure;
    }
    return ExitOk;
}
