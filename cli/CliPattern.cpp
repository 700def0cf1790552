// vedron pattern: the pattern line that keys like a list of bits.
#include <cstdio>

#include "BitKeying.h"
#include "BitsToPattern.h"
#include "Cli.h"
#include "IniFile.h"
#include "CliOptions.h"

namespace {
constexpr std::string_view Command = "vedron pattern";
constexpr std::string_view Usage =
    "vedron pattern (--bits 0110... | --bits-file FILE) (--samples-per-bit S | --baud B)";
constexpr const char* Help =
    "Usage: vedron pattern (--bits 0110... | --bits-file FILE) (--samples-per-bit S | --baud B)\n"
    "Prints the pattern line (run lengths in samples) that keys exactly like the bits, one\n"
    "period of them: a 1 bit inverts the carrier, a 0 bit keeps it. A line holds runs of at\n"
    "most 5000 samples and at most 2047 characters; bits that need more are refused.\n"
    "\n"
    "  --bits 0110...       the bits (blanks ignored)\n"
    "  --bits-file FILE     the bits from a file of 0 and 1 (blanks and line ends ignored)\n"
    "  --samples-per-bit S  samples per bit, 1 to 48000\n"
    "  --baud B             bits per second, where 48000/B is whole (1200: 40 samples per bit)\n"
    "  -h, --help           show this text\n"
    "\n"
    "Exit status: 0 printed, 1 the bits file could not be read, 2 bad options or no line\n"
    "reproduces the bits.\n";
}  // namespace

int RunPattern(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    if (WantsHelp(args)) {
        std::fputs(Help, stdout);
        return ExitOk;
    }
    TSoundOptions options;
    TResult r = TakeSoundOptions(args, options, Command);
    if (r.Ok()) r = NoArgumentsLeft(args, Command, Usage);
    if (!r.Ok()) return ReportResult(r);
    if (options.Source != TKeyingSource::Bits)
        return ReportResult(UsageError(Command, "the bits are missing (--bits or --bits-file)", Usage));
    if (!options.SamplesPerBit)
        return ReportResult(UsageError(Command, "the bit length is missing (--samples-per-bit or --baud)", Usage));
    if (options.SettingsFile || options.Buffers != 0 || !options.Changes.empty() || options.Pattern || options.Noise ||
        options.Seed)
        return ReportResult(UsageError(Command, "only --bits or --bits-file and the bit length are taken", Usage));
    std::string error;
    const std::string line = BitsToPatternLine(ParseBits(options.Bits, error), *options.SamplesPerBit, error);
    if (line.empty()) return ReportResult({ExitUsage, std::string(Command) + ": " + error});
    std::printf("%s\n", line.c_str());
    return ExitOk;
}
