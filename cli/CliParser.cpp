/*
 * Parses a command's options in two passes. The first is its own scan of the words before "--": it
 * refuses a flag given a value and a value option left without one, and splits "--x=" into a name
 * and an empty value. The second hands the rest to CLI11, declared from the option table filtered
 * by a predicate. Values are stored per option id in TParsedOptions, and the table's Check
 * functions run on them. Unrecognised words, then "--" and all that follows, go into Rest.
 * FileArguments and NoArgumentsLeft read Rest, where "--" still marks the end of options, and turn
 * a stray word into a usage error with hints.
 */
#include "CliParser.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

namespace {

// "-" alone is not option-like, so it can name the standard input.
bool IsOptionLike(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

bool Takes(TCommandId command, TOptionId option) { return (OptionOf(option).Commands & On(command)) != 0; }

// "--settings FILE.gen"
std::string Spelled(TOptionId id) { return OptionName(id) + " " + std::string(OptionOf(id).ValueName); }

// A case-insensitive test for a name ending in ".gen" with at least one character before it.
bool IsParameterFileName(const std::string& word) {
    if (word.size() <= 4) return false;
    std::string tail = word.substr(word.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".gen";
}

TResult Error(TCommandId command, const std::string& text) { return {ExitUsage, CommandTitle(command) + ": " + text}; }

}  // namespace

TResult ParseOptions(const std::vector<std::string>& args, const std::function<bool(const TOption&)>& takes,
                     TCommandId command, TParsedOptions& parsed) {
    parsed = TParsedOptions();
    // "--" ends the options: CLI11 sees what comes before it; what follows is
    // left as it is.
    const auto end = std::find(args.begin(), args.end(), std::string("--"));
    std::vector<std::string> head(args.begin(), end);

    // A value option followed by nothing or by another option has lost its
    // value ("--output --seconds 2"): said so here, as CLI11 would take the
    // option as the value. "--x=" is an empty value, which CLI11 would take
    // as none and use the next word for.
    std::vector<std::string> words;
    // This pass matches only long names; short names reach CLI11 unchanged.
    for (size_t i = 0; i < head.size(); ++i) {
        const TOption* option = nullptr;
        for (const TOption& o : AllOptions())
            if (takes(o) && !o.ValueName.empty() && (head[i] == o.Name || head[i] == std::string(o.Name) + "="))
                option = &o;
        // A flag written as "name=" is refused, whatever follows the '='.
        for (const TOption& o : AllOptions())
            if (takes(o) && o.ValueName.empty() && head[i].rfind(std::string(o.Name) + "=", 0) == 0)
                return Error(command, std::string(o.Name) + " takes no value");
        if (option == nullptr) {
            // A "--x=value" word matches neither form above and passes as one word for CLI11 to
            // split.
            words.push_back(head[i]);
        } else if (head[i].back() == '=') {
            words.insert(words.end(), {std::string(option->Name), std::string()});
        } else if (i + 1 >= head.size() || head[i + 1].rfind("--", 0) == 0) {
            return Error(command, std::string(option->Name) + " needs a value");
        } else {
            words.insert(words.end(), {head[i], head[i + 1]});
            ++i;
        }
    }

    CLI::App app;
    // Calling set_help_flag() with no name removes CLI11's own help option; WantsHelp deals with
    // help instead.
    app.set_help_flag();
    // allow_extras keeps unknown words in remaining() instead of failing the parse.
    app.allow_extras();
    std::vector<std::pair<const TOption*, CLI::Option*>> declared;
    for (const TOption& o : AllOptions()) {
        if (!takes(o)) continue;
        const std::string names = o.Short.empty() ? std::string(o.Name)
                                                  : std::string(o.Short) + "," + std::string(o.Name);
        // Flags refuse a value override, and value options take exactly one word per occurrence.
        // TakeAll keeps every occurrence, so repeats can be counted below.
        CLI::Option* option = o.ValueName.empty() ? app.add_flag(names)->disable_flag_override()
                                                  : app.add_option(names)->expected(1);
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        declared.emplace_back(&o, option);
    }
    std::reverse(words.begin(), words.end());  // CLI11 takes them from the back
    try {
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        return Error(command, e.what());
    }

    for (const auto& [o, option] : declared) {
        std::vector<std::string>& values = parsed.Values[static_cast<size_t>(o->Id)];
        if (o->ValueName.empty()) {
            // A flag is stored as one empty string per occurrence, so Has works the same for flags
            // and valued options.
            values.assign(option->count(), std::string());
            continue;
        }
        values = option->results();
        // A second value is refused unless the option is Repeatable.
        if (values.size() > 1 && !o->Repeatable) return Error(command, std::string(o->Name) + " is given twice");
    }
    // The checks run only after every value is stored, and the first error found is returned.
    for (const auto& [o, option] : declared)
        if (o->Check != nullptr)
            for (const std::string& v : parsed.Values[static_cast<size_t>(o->Id)])
                if (std::string error = o->Check(v); !error.empty()) return Error(command, error);
    parsed.Rest = app.remaining();
    // The "--" itself starts this tail, and FileArguments and NoArgumentsLeft look for it there.
    parsed.Rest.insert(parsed.Rest.end(), end, args.end());
    return {};
}

TResult ParseCommandOptions(const std::vector<std::string>& args, TCommandId command, TParsedOptions& parsed) {
    return ParseOptions(
        args, [command](const TOption& o) { return (o.Commands & On(command)) != 0; }, command, parsed);
}

bool WantsHelp(const std::vector<std::string>& args) {
    const TOption& help = OptionOf(TOptionId::Help);
    for (const std::string& a : args) {
        // A help spelling after "--" is an ordinary word, not a request for help.
        if (a == "--") return false;
        if (a == help.Short || a == help.Name) return true;
    }
    return false;
}

TResult UsageError(TCommandId command, const std::string& text, const std::vector<std::string>& hints) {
    const std::string title = CommandTitle(command);
    std::string message = title + ": " + text;
    // Each hint goes on its own line under the command's title, and the usage line comes last.
    for (const std::string& h : hints) message += "\n" + title + ": " + h;
    return {ExitUsage, message + "\nUsage: " + UsageOf(command)};
}

std::string OptionSuggestion(const std::string& word, TCommandId command) {
    if (!IsOptionLike(word)) return {};
    // Only the part before '=' is compared with the command's option names.
    const std::string name = word.substr(0, word.find('='));
    std::vector<std::string> names;
    for (const TOption& o : AllOptions())
        if ((o.Commands & On(command)) != 0) names.emplace_back(o.Name);
    const std::string nearest = Nearest(name, names);
    return nearest.empty() ? std::string() : "did you mean " + nearest + "?";
}

// rest is a copy, so dropping "--" leaves the caller's list untouched.
TResult NoArgumentsLeft(std::vector<std::string> rest, TCommandId command) {
    // After "--" a word is no option, whatever it looks like.
    const bool afterEnd = !rest.empty() && rest.front() == "--";
    if (afterEnd) rest.erase(rest.begin());
    if (rest.empty()) return {};
    std::vector<std::string> hints;
    if (!afterEnd) {
        const std::string& word = rest.front();
        std::string elsewhere;
        // A word that is an option of other named commands is answered by listing them; commands
        // with an empty Name are skipped.
        for (const TCommand& c : AllCommands())
            for (const TOption& o : AllOptions())
                if (o.Name == word && (o.Commands & On(c.Id)) != 0 && !c.Name.empty())
                    elsewhere += (elsewhere.empty() ? "" : ", ") + CommandTitle(c.Id);
        if (!elsewhere.empty())
            hints.push_back(word + " is an option of " + elsewhere);
        else if (std::string s = OptionSuggestion(word, command); !s.empty())
            hints.push_back(s);
        else if (IsParameterFileName(word) && Takes(command, TOptionId::Settings))
            hints.push_back(Takes(command, TOptionId::OutputDir)
                                ? "a parameter file is given as " + Spelled(TOptionId::Settings) +
                                      "; many are rendered with " + Spelled(TOptionId::OutputDir)
                                : "a parameter file is given as " + Spelled(TOptionId::Settings));
    }
    // The error always names the first word left.
    return UsageError(command, "unknown argument '" + rest.front() + "'", hints);
}

TResult FileArguments(const std::vector<std::string>& rest, TCommandId command, std::vector<std::string>& words) {
    words.clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        // Every word after "--" is a file, even one that begins with '-'.
        if (word == "--") {
            words.insert(words.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
            break;
        }
        // "-" alone is a file. Any other word beginning with '-' before "--" becomes an
        // unknown-argument error with hints.
        if (word.size() > 1 && word.front() == '-') return NoArgumentsLeft({word}, command);
        words.push_back(word);
    }
    return {};
}
