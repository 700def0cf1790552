#pragma once
// The one table of the command line: every command and every option of every
// command, declared once. Parsing (CliParser), each command's --help, the
// general usage, the manual page's option list and the bash completion (both
// made at build time by tools/GenerateOptionDocs) all come from here.
//
// To add an option:
//   1. add its name to TOptionId (the order is the table's order);
//   2. add its row to Options in OptionTable.cpp at the same place: spelling,
//      value name (empty for a flag), the commands that take it, whether it
//      may be repeated, the --help text, the manual page's text (scdoc; empty:
//      the help text), what the completion offers for its value, and the check
//      of its value (a function that returns the error text, empty when good);
//   3. handle it in the command: TParsedOptions::Value(TOptionId::X) holds its
//      value once the parser has checked it. Messages name an option with
//      OptionName(TOptionId::X), never by writing its spelling again.
// To add a command: a TCommandId, a row of Commands, and its Run function in Cli.cpp.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class TCommandId : uint8_t { Window, Render, Play, Pattern, Devices, Channel, Bert, Demod, Sweep, SweepPoint };

// A set of commands, one bit each.
using TCommandSet = uint32_t;
constexpr TCommandSet On(TCommandId c) { return TCommandSet{1} << static_cast<unsigned>(c); }
template <typename... T>
constexpr TCommandSet On(TCommandId c, T... more) {
    return On(c) | On(more...);
}

enum class TOptionId : uint8_t {
    Help,
    Version,
    Settings,
    Defaults,
    Buffers,
    Seconds,
    Output,
    Format,
    SkipLeadIn,
    OutputDir,
    Threads,
    Device,
    Backend,
    Inputs,
    Set,
    Carrier,
    Amp,
    Pattern,
    Bits,
    BitsFile,
    Prbs,
    SamplesPerBit,
    Baud,
    Snr,
    EbN0,
    Noise,
    Seed,
    Channel,
    Path,
    FreqOffset,
    Drift,
    Impulses,
    NoiseBandwidth,
    ChannelSeed,
    ClockPpm,
    Rate,
    Receive,  // bert --demod
    BitFormat,
    LsbFirst,
    Reference,
    Json,
    Log,
    MaxBer,
    Differential,
    Equaliser,
    Soft,
    Gain,
    SignalDbfs,
    Errors,
    MaxBits,
    Receiver,
    DemodCmd,
    Timeout,
    Jobs,
    Plan,
    Slurm,
    Merge,
    Point,
    Count  // not an option: the number of them
};

// What the bash completion offers for an option's value.
enum class TCompletion : uint8_t { Nothing, ParameterFile, SoundFile, AnyFile, Folder, Words, DeviceNumber };

// Returns the error text for a value the option cannot take (without the
// command's name: "--threads must be a whole number from 1 to 256, not 'x'"),
// or an empty string when the value is good.
using TValueCheck = std::string (*)(const std::string& value);

struct TOption {
    TOptionId Id;
    std::string_view Name;       // "--output"
    std::string_view Short;      // "-h", or empty
    std::string_view ValueName;  // "OUT.wav"; empty: a flag that takes no value
    TCommandSet Commands;        // the commands that take it
    bool Repeatable;             // given more than once: each value kept, in order (else an error)
    std::string_view Help;       // --help: "\n" starts a line under the first
    std::string_view Manual;     // the manual page (scdoc); empty: Help
    TCompletion Completion;
    std::string_view Words;  // TCompletion::Words: the values, separated by blanks
    TValueCheck Check;       // nullptr: any value
};

struct TCommand {
    TCommandId Id;
    std::string_view Name;  // "render"; empty for the window
    // Usage lines (one per form, without "vedron "); {name} stands for an
    // option's spelling and value ("{settings}": "--settings FILE.gen"), here
    // and in every text of the table, and {=name} for its spelling alone.
    std::string_view Usage;
    std::string_view Summary;      // the general usage's line under the form
    std::string_view Description;  // the help's text under the usage
    std::string_view ExitStatus;   // the help's last lines
};

std::span<const TOption> AllOptions();
std::span<const TCommand> AllCommands();
const TOption& OptionOf(TOptionId id);
const TCommand& CommandOf(TCommandId id);
// The spelling, for messages: OptionName(TOptionId::Output) is "--output".
std::string OptionName(TOptionId id);
// The command by its name ("render"); nullptr when there is none.
const TCommand* FindCommand(std::string_view name);
// "vedron render", for messages.
std::string CommandTitle(TCommandId id);

// The usage lines of a command with the options written out, each line
// starting with "vedron", joined by "\n       ".
std::string UsageOf(TCommandId id);
// A command's --help, whole.
std::string HelpOf(TCommandId id);
// `vedron --help`: every command's forms with its summary.
std::string GeneralUsage();

// The manual page's OPTIONS section (scdoc) and the bash completion script.
std::string ManualOptions();
// A command's entry in the manual's COMMANDS section (scdoc), from its help's
// text: "*vedron devices* ...", the description indented under it.
std::string ManualCommand(TCommandId id);
// The manual's EXIT STATUS section (scdoc): each command's statuses as its
// help prints them, so that the two cannot differ.
std::string ManualExitStatus();

// The first line `vedron devices` prints, before the sound system's name.
inline constexpr std::string_view SoundSystemLine = "# sound system: ";
std::string BashCompletion();

// A value as messages show it: whole when short, else its start and its
// length ("1111111111... (100000 characters)").
std::string ShownInMessage(std::string_view text);

// The closest of candidates to word by edit distance, counting a swap of two
// neighbouring letters as one edit (at most a third of its length, and at
// least 1, edits away), or empty.
std::string Nearest(std::string_view word, std::span<const std::string> candidates);
