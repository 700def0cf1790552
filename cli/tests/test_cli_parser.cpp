// The command line's parsing by the option table: the spellings of an option,
// "--", forgotten values, second uses, the checks of the values (ranges, not
// numbers, NaN), the messages' length, and the suggestions for what was not
// understood.
#include <gtest/gtest.h>

#include "CliOptions.h"
#include "CliParser.h"

namespace {

// Bundles what one parse gives back: the status and message of its TResult, next to the options it
// filled in.
struct TParse {
    int Status;
    std::string Message;
    TParsedOptions Parsed;
};

// Runs ParseCommandOptions for one command. The options are filled through the reference to
// p.Parsed, and only Status and Message are copied out of the result, so each case checks a plain
// struct.
TParse Parse(TCommandId command, const std::vector<std::string>& args) {
    TParse p;
    const TResult r = ParseCommandOptions(args, command, p.Parsed);
    p.Status = r.Status;
    p.Message = r.Message;
    return p;
}

// Every case parses as a render and must succeed. A value after a separate option word is taken
// even when it is '-' or starts with '-'. '--output=' gives an empty value and leaves the next
// word alone. A flag gives one empty string per use. An unknown word and the word after it stay in
// Rest in their order. From '--' on, every word, the '--' included, goes to Rest unread.
TEST(CliParser, SpellingsOfAnOptionAndTheEndOfOptions) {
    using enum TOptionId;
    // One case: the words typed, the option whose values are checked, those values in the order
    // given, and what is left over.
    struct Case {
        std::vector<std::string> args;
        TOptionId option;
        std::vector<std::string> values;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"--output", "a.wav"}, Output, {"a.wav"}, {}},
        {{"--output=a.wav"}, Output, {"a.wav"}, {}},
        {{"--output="}, Output, {""}, {}},
        {{"--output=", "x"}, Output, {""}, {"x"}},
        {{"--output", "-"}, Output, {"-"}, {}},
        {{"--output", "-x.wav"}, Output, {"-x.wav"}, {}},
        {{"--output=--x"}, Output, {"--x"}, {}},
        {{"--output", "[a,b].wav"}, Output, {"[a,b].wav"}, {}},
        {{"--pattern", "40 40 80"}, Pattern, {"40 40 80"}, {}},
        {{"--set", "Amp=5", "--set=Carrier=900"}, Set, {"Amp=5", "Carrier=900"}, {}},
        {{"a.gen", "--skip-lead-in", "b.gen", "--skip-lead-in"}, SkipLeadIn, {"", ""}, {"a.gen", "b.gen"}},
        {{"--loud", "3", "--buffers", "2", "x"}, Buffers, {"2"}, {"--loud", "3", "x"}},
        {{"--buffers", "2", "--", "--output", "o.wav"}, Output, {}, {"--", "--output", "o.wav"}},
        {{"--", "--"}, Output, {}, {"--", "--"}},
    };
    // ASSERT_EQ leaves the whole test at the first parse that fails, so a refused case never has
    // its values compared.
    for (const Case& c : cases) {
        const TParse p = Parse(TCommandId::Render, c.args);
        ASSERT_EQ(p.Status, 0) << c.args[0] << " " << p.Message;
        // All gives every value of the option in the order given. For an option never given, as in
        // the two cases with '--', it is empty.
        EXPECT_EQ(p.Parsed.All(c.option), c.values) << c.args[0];
        EXPECT_EQ(p.Parsed.Rest, c.rest) << c.args[0];
    }
}

// A refusal comes either from the parse itself (missing value, second use, a value on a flag, a
// misspelt option) or from NoArgumentsLeft for words the parse left in Rest. Both give status 2. A
// hint follows only for a near option, an option of other commands, or a word that looks like a
// parameter file (an upper-case extension too). Nothing is suggested for a word after '--' or one
// far from every option.
TEST(CliParser, RefusedArgumentsSayWhyAndSuggestTheFix) {
    struct Case {
        TCommandId command;
        std::vector<std::string> args;
        std::string message;  // all of stderr up to the usage line
    };
    using enum TCommandId;
    const Case cases[] = {
        {Render, {"--output", "--seconds", "2"}, "vedron render: --output needs a value"},
        {Render, {"--seconds"}, "vedron render: --seconds needs a value"},
        {Render, {"--output", "a", "--output=b"}, "vedron render: --output is given twice"},
        {Render, {"--skip-lead-in=yes"}, "vedron render: --skip-lead-in takes no value"},
        {Render,
         {"--outptu", "a.wav"},
         "vedron render: unknown argument '--outptu'\nvedron render: did you mean --output?"},
        {Render, {"--seeed=4"}, "vedron render: unknown argument '--seeed=4'\nvedron render: did you mean --seed?"},
        {Play,
         {"--output", "a.wav"},
         "vedron play: unknown argument '--output'\nvedron play: --output is an option of vedron render, vedron demod, "
         "vedron sweep, vedron sweep-point"},
        {Render,
         {"a.gen"},
         "vedron render: unknown argument 'a.gen'\nvedron render: a parameter file is given as --settings FILE.gen; "
         "many are rendered with --output-dir DIR"},
        {Play,
         {"A.GEN"},
         "vedron play: unknown argument 'A.GEN'\nvedron play: a parameter file is given as --settings FILE.gen"},
        {Render, {"--", "--outptu"}, "vedron render: unknown argument '--outptu'"},
        {Render, {"--zzzzzzzz"}, "vedron render: unknown argument '--zzzzzzzz'"},
        {Devices, {"--hepl"}, "vedron devices: unknown argument '--hepl'\nvedron devices: did you mean --help?"},
    };
    for (const Case& c : cases) {
        TParse p = Parse(c.command, c.args);
        TResult r{p.Status, p.Message};
        // Only a parse that succeeded has its leftovers checked, as a command would do. 'a.gen'
        // and anything after '--' are refused there, not by the parse.
        if (r.Ok()) r = NoArgumentsLeft(p.Parsed.Rest, c.command);
        EXPECT_EQ(r.Status, 2) << c.message;
        // Only the text before the usage lines is compared. When there is no '\nUsage: ', find
        // gives npos and substr keeps the whole message.
        EXPECT_EQ(r.Message.substr(0, r.Message.find("\nUsage: ")), c.message);
    }
}

// Typed values are checked against their range and refused rather than clamped. The carrier's top
// value, 24000, passes the range check but is refused on its own as half the sample rate, while
// 23999 is taken. NaN and infinity are refused in every spelling. A value too long to show is cut
// and given with its length; for --set the whole KEY=VALUE is cut too, 100008 being the 8
// characters of 'Carrier=' plus the digits.
TEST(CliParser, TypedValuesOutOfRangeOrNotNumbersAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: taken
    };
    // A hundred thousand digits: past any integer type, so the value can only be refused, and long
    // enough to show the cutting of a shown value.
    const std::string digits(100000, '7');
    const Case cases[] = {
        // The ranges of the controls, not clamped into them.
        {{"--carrier", "30000"}, "--carrier: 30000 is out of range (1 to 24000)"},
        {{"--carrier", "0"}, "--carrier: 0 is out of range (1 to 24000)"},
        {{"--carrier", "24000"}, "--carrier: 24000 Hz is half the sample rate: the output would be silence"},
        {{"--carrier", "23999"}, ""},
        {{"--carrier", "1"}, ""},
        {{"--amp", "32768"}, "--amp: 32768 is out of range (1 to 32767)"},
        {{"--amp", "32767"}, ""},
        {{"--set", "Amp=99999"}, "--set Amp=99999: 99999 is out of range (1 to 32767)"},
        {{"--set", "kas=0"}, "--set kas=0: 0 is out of range (1 to 255)"},
        {{"--set", "Carrier=24000"},
         "--set Carrier=24000: 24000 Hz is half the sample rate: the output would be silence"},
        {{"--set", "SamplesPerBit=48001"}, "--set SamplesPerBit=48001: '48001' is out of range (1 to 48000)"},
        {{"--set", "NoiseDb=121"}, "--set NoiseDb=121: '121' is out of range (-30 to 120 dB)"},
        // A refusal says why, not what would be used instead.
        {{"--set", "PrbsOrder=8"}, "--set PrbsOrder=8: '8' is not a sequence order (7, 9, 11, 15, 20, 23 or 31)"},
        {{"--set", "NoiseSeed=-1"}, "--set NoiseSeed=-1: '-1' is not a whole number from 0 to 18446744073709551615"},
        {{"--set", "KeyingSource=qpsk"}, "--set KeyingSource=qpsk: 'qpsk' is not pattern, bits or prbs"},
        {{"--set", "Bits=01x"},
         "--set Bits=01x: '01x' is not a list of bits ('x' at line 1, column 3 is not a bit (0 or 1))"},
        // NaN and infinity are no numbers, wherever they are typed.
        {{"--snr", "nan"}, "--snr must be a decimal number of dB (such as 10 or -3.5), not 'nan'"},
        {{"--ebn0", "-inf"}, "--ebn0 must be a decimal number of dB (such as 10 or -3.5), not '-inf'"},
        {{"--snr", "infinity"}, "--snr must be a decimal number of dB (such as 10 or -3.5), not 'infinity'"},
        {{"--set", "NoiseDb=nan"}, "--set NoiseDb=nan: 'nan' is not a decimal number of dB"},
        {{"--set", "NoiseDb=INF"}, "--set NoiseDb=INF: 'INF' is not a decimal number of dB"},
        {{"--seconds", "nan"}, "--seconds must be a decimal number greater than 0 (such as 2 or 0.5), not 'nan'"},
        {{"--carrier", "nan"}, "--carrier: 'nan' is not a whole number"},
        // A long value is shown cut, with its length.
        {{"--carrier", digits},
         "--carrier: '7777777777777777777777777777777777777777...' (100000 characters) is not a whole number"},
        {{"--set", "Carrier=" + digits},
         "--set Carrier=77777777777777777777777777777777... (100008 characters): "
         "'7777777777777777777777777777777777777777...' "
         "(100000 characters) is not a whole number"},
        {{"--seed", digits},
         "--seed must be a whole number from 0 to 18446744073709551615, not "
         "'7777777777777777777777777777777777777777...' "
         "(100000 characters)"},
    };
    for (const Case& c : cases) {
        const TParse p = Parse(TCommandId::Render, c.args);
        // The label cuts the value to 20 characters so a failure does not print the 100000 digits.
        // An empty expected message means the value is taken with status 0.
        EXPECT_EQ(p.Status, c.message.empty() ? 0 : 2) << c.args[1].substr(0, 20);
        // Every refusal starts with the command's prefix; a taken value leaves no message at all.
        EXPECT_EQ(p.Message, c.message.empty() ? "" : "vedron render: " + c.message);
    }
}

// The parse does not refuse a length past a count. Beyond 2147483647 buffers, the largest 32-bit
// int, Buffers becomes LongerThanAny, and CheckLongestLength names the limit. At four buffers a
// second, 536870911.75 seconds is 2147483647 / 4, so it stays a count. 1000000000 seconds would be
// 4000000000 buffers and is too long.
TEST(CliParser, LengthsBeyondAnyCountNameTheLimit) {
    struct Case {
        std::vector<std::string> args;
        int64_t buffers;
        bool tooLong;
    };
    const Case cases[] = {
        {{"--buffers", "2147483647"}, 2147483647, false},
        {{"--buffers", "2147483648"}, LongerThanAny, true},
        {{"--buffers", "99999999999999999999999"}, LongerThanAny, true},
        {{"--seconds", "536870911.75"}, 2147483647, false},
        {{"--seconds", "1000000000"}, LongerThanAny, true},
    };
    for (const Case& c : cases) {
        const TParse p = Parse(TCommandId::Play, c.args);
        ASSERT_EQ(p.Status, 0) << p.Message;
        TSoundOptions options;
        // SoundOptionsFrom succeeds even for a length past the limit; the refusal is left to
        // CheckLongestLength.
        ASSERT_TRUE(SoundOptionsFrom(p.Parsed, options, TCommandId::Play).Ok());
        EXPECT_EQ(options.Buffers, c.buffers) << c.args[1];
        // An empty message means the length is taken.
        const TResult r = CheckLongestLength(options, TCommandId::Play);
        EXPECT_EQ(r.Message,
                  c.tooLong ? "vedron play: the length is at most 2147483647 buffers (536870911.75 seconds)" : "");
    }
}

// Nearest ignores case and counts a swap of two neighbouring letters as one edit: 'paly' and
// 'pattren' find their words. 'renderer', two letters too many, still finds render. 'p', 'xyzzy'
// and the empty word find nothing and give an empty string.
TEST(OptionTable, NearestCountsEditsAndSwaps) {
    const std::vector<std::string> words = {"render", "play", "pattern", "devices", "help"};
    const std::pair<const char*, const char*> cases[] = {
        {"rendr", "render"},
        {"paly", "play"},
        {"pattren", "pattern"},
        {"devises", "devices"},
        {"Render", "render"},
        {"halp", "help"},
        {"xyzzy", ""},
        {"p", ""},
        {"renderer", "render"},
        {"ply", "play"},
        {"", ""},
    };
    for (const auto& [word, nearest] : cases) EXPECT_EQ(Nearest(word, words), nearest) << word;
}

}  // namespace

// The manual's EXIT STATUS and devices entry are made from the help's texts,
// so they say the same; every command that writes to the standard output or
// stops on Ctrl-C names 141 or 130.
TEST(OptionTable, ManualSectionsAreTheHelpsTexts) {
    // The manual's exit-status section, searched below for each command's entry.
    const std::string status = ManualExitStatus();
    struct Case {
        TCommandId command;
        std::vector<std::string> statuses;  // each in the command's help and in the manual's section
    } cases[] = {
        {TCommandId::Render, {"130 ", "141 "}},  {TCommandId::Play, {"130 "}},
        {TCommandId::Channel, {"130 ", "141 "}}, {TCommandId::Pattern, {"141 "}},
        {TCommandId::Devices, {"141 "}},
    };
    // An entry starts at the command's title, set in asterisks on a line of its own, and runs to
    // the next blank line. If there is none, npos minus at makes substr keep the rest.
    for (const Case& c : cases) {
        const std::string title = "*" + CommandTitle(c.command) + "*\n";
        const size_t at = status.find(title);
        ASSERT_NE(at, std::string::npos) << title;
        const std::string entry = status.substr(at, status.find("\n\n", at) - at);
        const std::string help = HelpOf(c.command);
        // Each code is looked for with its trailing space, so it does not match the start of a
        // longer number. Each code must be in both the manual entry and the help.
        for (const std::string& s : c.statuses) {
            EXPECT_NE(entry.find(s), std::string::npos) << title << s;
            EXPECT_NE(help.find(s), std::string::npos) << title << s;
        }
    }
    // rfind at position 0 checks that the entry begins with the devices synopsis line.
    const std::string devices = ManualCommand(TCommandId::Devices);
    EXPECT_EQ(devices.rfind("*vedron devices* [*--backend* _B_] [*--inputs*]\n", 0), 0u) << devices;
    // The help's sound-system line must appear in the manual, quoted and followed by NAME.
    EXPECT_NE(devices.find("\"" + std::string(SoundSystemLine) + "NAME\""), std::string::npos) << devices;
    EXPECT_NE(HelpOf(TCommandId::Devices).find(std::string(SoundSystemLine)), std::string::npos);
    // What render writes, in the general usage; custom among the channel's words.
    EXPECT_NE(GeneralUsage().find("to a WAV, FLAC or raw file"), std::string::npos) << GeneralUsage();
    // The channel option lists custom among its words and also names it in its help text.
    EXPECT_NE(OptionOf(TOptionId::Channel).Words.find("custom"), std::string::npos);
    EXPECT_NE(std::string(OptionOf(TOptionId::Channel).Help).find("custom"), std::string::npos);
}
