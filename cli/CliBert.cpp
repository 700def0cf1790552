// vedron bert: the bit-error detector.
#include <cstdio>

#include "Cli.h"
#include "CliOptions.h"

int RunBert(const std::vector<std::string>& args) {
    constexpr TCommandId Id = TCommandId::Bert;
    if (WantsHelp(args)) {
        std::fputs(HelpOf(Id).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    if (TResult r = ParseCommandOptions(args, Id, parsed); !r.Ok()) return ReportResult(r);
    return ReportResult(UsageError(Id, "the error detector is being built"));
}
