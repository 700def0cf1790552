#pragma once
// Parsing a command's arguments by the option table, with CLI11.
//
// An option takes its value as "--x V" or "--x=V"; "--" ends the options (what
// follows it are plain words, whatever they look like); an option followed by
// another option ("--output --seconds 2") is a forgotten value, not a value
// that begins with "--"; an option that is not repeatable may be given once.
// Each value is checked by its row's check as it is taken.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OptionTable.h"
#include "Render.h"

struct TParsedOptions {
    // The values of each option, in the order given (a flag: one empty value per use).
    std::array<std::vector<std::string>, static_cast<size_t>(TOptionId::Count)> Values;
    // What was not taken, in order: words, unknown options and their values;
    // "--" and what follows it, as given, when there was a "--".
    std::vector<std::string> Rest;

    bool Has(TOptionId id) const { return !Values[static_cast<size_t>(id)].empty(); }
    // The value of an option given once; none when it was not given.
    std::optional<std::string> Get(TOptionId id) const {
        if (!Has(id)) return std::nullopt;
        return Values[static_cast<size_t>(id)].front();
    }
    const std::vector<std::string>& All(TOptionId id) const { return Values[static_cast<size_t>(id)]; }
};

// Takes the options that `takes` accepts out of args. An error (ExitUsage,
// "<command title>: <text>") for a forgotten value, a second use, or a value
// its check refuses.
TResult ParseOptions(const std::vector<std::string>& args, const std::function<bool(const TOption&)>& takes,
                     TCommandId command, TParsedOptions& parsed);
// The options of a command, by the table.
TResult ParseCommandOptions(const std::vector<std::string>& args, TCommandId command, TParsedOptions& parsed);

// True when args ask for help ("-h" or "--help" before any "--").
bool WantsHelp(const std::vector<std::string>& args);

// An ExitUsage error: "<command title>: <text>", then the hint lines (each
// with the title), then the usage line.
TResult UsageError(TCommandId command, const std::string& text, const std::vector<std::string>& hints = {});

// The error for the first argument left that the command does not take (an
// ExitUsage error naming it, with the nearest option of the command when it
// looks like a misspelt one), or success when none is left. A leading "--"
// is dropped.
TResult NoArgumentsLeft(std::vector<std::string> rest, TCommandId command);
// The file arguments among the words the options left (IN, OUT, "-" among
// them), and every word after "--"; another word that starts with "-" is
// refused as NoArgumentsLeft refuses it.
TResult FileArguments(const std::vector<std::string>& rest, TCommandId command, std::vector<std::string>& words);

// "did you mean X?" for a word near one of the command's options, else empty.
std::string OptionSuggestion(const std::string& word, TCommandId command);
