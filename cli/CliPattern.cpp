// vedron pattern: the pattern line that keys like a list of bits.
#include <cstdio>

#include "BitKeying.h"
#include "BitsToPattern.h"
#include "Cli.h"
#include "IniFile.h"
#include "CliOptions.h"

int RunPattern(const std::vector<std::string>& args) {
    using enum TOptionId;
    constexpr TCommandId Id = TCommandId::Pattern;
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    TSoundOptions options;
    TResult r = ParseCommandOptions(args, Id, parsed);
    if (r.Ok()) r = SoundOptionsFrom(parsed, options, Id);
    if (!r.Ok()) return ReportResult(r);
    // An option of render or play: the bits and their length are all there is.
    std::vector<std::string> rest = parsed.Rest;
    // Only the first word left is compared, and only the part before any "=", against every option
    // in the whole table. So "--output=x.wav" is matched as "--output", and a render or play
    // option gets this message instead of the general one for an unknown word.
    if (!rest.empty() && rest.front() != "--")
        for (const TOption& o : AllOptions())
            if (o.Name == rest.front().substr(0, rest.front().find('=')))
                return ReportResult(UsageError(
                    Id, "only " + OptionName(Bits) + " or " + OptionName(BitsFile) + " and the bit length are taken"));
    if (r = NoArgumentsLeft(rest, Id); !r.Ok()) return ReportResult(r);
    // Any other keying source, such as a PRBS or none at all, is refused here.
    if (options.Source != TKeyingSource::Bits)
        return ReportResult(
            UsageError(Id, "the bits are missing (" + OptionName(Bits) + " or " + OptionName(BitsFile) + ")"));
    if (!options.SamplesPerBit)
        return ReportResult(UsageError(
            Id, "the bit length is missing (" + OptionName(SamplesPerBit) + " or " + OptionName(Baud) + ")"));
    std::string error;
    // An empty line means failure; the message is whatever ParseBits or BitsToPatternLine left in
    // error.
    const std::string line = BitsToPatternLine(ParseBits(options.Bits, error), *options.SamplesPerBit, error);
    if (line.empty()) return ReportResult({ExitUsage, CommandTitle(Id) + ": " + error});
    std::printf("%s\n", line.c_str());
    return ExitOk;
}
