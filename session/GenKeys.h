#pragma once
// The one table of the keys of ".gen" parameter files and of the per-user
// store: every key declared once, with its group, the form and range of its
// value, its defaults, its help text and how it is read and written. Loading,
// saving, `--set KEY=VALUE`, the manual page's PARAMETER FILES section and
// the key list of docs/parameter-files.md all walk it.
//
// To add a key:
//   1. add its field to TSettings, TTestSignal or TOutputSettings
//      (Settings.h), with its default there for every group but Signal;
//   2. add its row to the table in GenKeys.cpp, in the group it belongs to;
//      the order of the rows is the order of the lines a save writes;
//   3. a key of a new group is written only once used (see TKeyGroup), so
//      that files without it stay readable by earlier releases.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Settings.h"

enum class TKeyGroup : uint8_t {
    Signal,        // the 31 keys of the generator's controls: every save writes them
    Differential,  // "Differential", a group of its own
    TestSignal,    // the keying source and the noise
    Channel,       // the channel; the paths count only with Channel=custom
    Output,        // this machine's sound output: the per-user store only, never a parameter file
};
// Signal, Differential, TestSignal and Channel are the keys of parameter
// files and of the store's "phase-shift keying" section. Every group but
// Signal is written as a whole, and only once used: once a value of it
// differs from its default, or the file holds a key of it already (so that a
// return to the defaults is kept too). The keys of Output, in the store's
// "sound output" section, are each written once they have a value.

// What reading one value's text found, besides the value it set. Each text
// begins without the key's name.
struct TKeyRead {
    // Why the text cannot be used; the field keeps its value ("'x' is not a
    // whole number"). A load adds what is used instead.
    std::string Unusable;
    // The value was brought into its range, as a load says it ("0 is out of
    // range; 1 is used").
    std::string Clamped;
    // Why a typed value is refused although a file may hold it (out of its
    // range, or a carrier at half the sample rate): "40000 is out of range (1 to 32767)".
    std::string Refused;
};

struct TGenKey {
    std::string_view Name;  // as written; read without regard to case
    TKeyGroup Group;
    std::string_view Value;  // the form of the value, for the documents: "Hz", "0 or 1", "off, snr or ebn0"
    std::string_view Help;   // what the key does (several rows with the same help are listed as one)
    // The range of a number, for the documents and for typed values; none when Min > Max.
    double Min = 1, Max = 0;
    // Group Signal: the value a parameter file's missing key takes, and the
    // per-user store's, as written. Other groups take the defaults of their
    // structure's fields.
    std::string_view FileDefault, StoreDefault;
    // Sets the key's field from its text (as a file holds it); found says
    // what could not be used as it is.
    using TRead = void (*)(TStoredValues& values, std::string_view text, TKeyRead& found);
    TRead Read;
    // The key's value as a save writes it.
    using TWrite = std::string (*)(const TStoredValues& values);
    TWrite Write;
    // The section that holds it.
    std::string_view Section = SettingsSection;
};

// Every key, in the order of the lines a save writes (Output last).
std::span<const TGenKey> GenKeys();
// The key of that name (without regard to case), or nullptr.
const TGenKey* FindGenKey(std::string_view name);
// Names compared without regard to ASCII case, as the stores compare them.
bool SameKeyName(std::string_view a, std::string_view b);
// Path1 to Path4, which count only with Channel=custom.
bool IsPathKey(const TGenKey& key);
// The default of a key as written: its FileDefault or StoreDefault for the
// group Signal, else the text of its structure's default.
std::string DefaultText(const TGenKey& key, bool store = false);

// The manual page's list of keys (scdoc), one entry per key or series of keys.
std::string ManualParameterKeys();
// The table of the keys in docs/parameter-files.md (Markdown), made from the same rows.
std::string MarkdownParameterKeys();
// The lines of docs/parameter-files.md that enclose the table.
inline constexpr std::string_view KeyTableBegin =
    "<!-- The key table below is made from session/GenKeys.cpp: vedron_option_docs keys docs/parameter-files.md -->";
inline constexpr std::string_view KeyTableEnd = "<!-- end of the key table -->";

// A value for a message: as it is when short, else its start and its length
// ("'1111111111...' (100000 characters)"), so that no message becomes a
// line of kilobytes.
std::string QuotedForMessage(std::string_view text);

// A decimal number of dB ("10", "-3.5", "+6"), without exponent; false
// otherwise, and for "nan", "inf" and the like, which are no level.
bool ParseDecibels(std::string_view text, double& db);
// A whole number 0 .. 2^64-1 in decimal; false otherwise.
bool ParseSeed(std::string_view text, uint64_t& seed);
