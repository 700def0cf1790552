#pragma once
// The two settings stores, ".gen" parameter files and the per-user store:
// loading and saving the values of Settings.h through the key table
// (GenKeys.h), the defaults, and what a load reports.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "GenKeys.h"
#include "Settings.h"

// The test-signal keys of a file's bytes (defaults for those missing). What
// could not be used as stored is added to problems, one line each, beginning
// with the key ("PrbsOrder: '8' is not one of ...").
TTestSignal LoadTestSignalFromBytes(std::string_view bytes, std::vector<std::string>* problems = nullptr);
TTestSignal LoadTestSignalFromFile(const std::string& path, std::vector<std::string>* problems = nullptr);

// Sets one key of the key table (names match without regard to case) from
// its text as a file would hold it, through the key's reader, for a value
// typed on the command line: unlike a load, which brings a value into its range, a value
// out of its range is refused ("40000 is out of range (1 to 24000)"). False
// with error (beginning without the key) when the key does not exist or the
// value cannot be used; the settings are then as before.
bool SetKeyValue(TSettings& settings, TTestSignal& signal, std::string_view key, std::string_view value,
                 std::string& error);

// Why a file's bytes cannot be loaded as a parameter file. A file that has
// the section is one, whatever it lacks (its missing keys take defaults);
// one without it (a note, a sound file) would only reset every value to
// the defaults, so a load from it is refused.
enum class TParameterFileFault {
    None,       // it has the "phase-shift keying" section
    Empty,      // nothing but blanks
    NotText,    // control characters or NUL bytes: a binary file
    NoSection,  // text without the section
};
TParameterFileFault ParameterFileFault(std::string_view bytes);
// The reason in a few words, for the command line's messages: "it is not
// text", "it has no [phase-shift keying] section"; empty for None.
std::string ParameterFileFaultText(TParameterFileFault fault);

// Defaults for keys missing from the per-user store / from a parameter file.
TSettings RegistryDefaults();
TSettings FileDefaults();

// Each value brought into the range of the control that shows it.
TSettings ClampToControls(TSettings s);

// The active line after a load: the highest-numbered true "IsNN" (1..10),
// or 0 when none is true.
int ActiveLine(const TSettings& s);
// "isSin" is applied before "isCos": Sin ends checked only when "isCos" is false.
inline bool SinChecked(const TSettings& s) { return s.isSin && !s.isCos; }
inline bool CosChecked(const TSettings& s) { return s.isCos; }

// What a load found besides the values, for the warnings of the command line
// and the window.
struct TLoadReport {
    bool Read = false;          // the file was there and could be read
    int ReadErrno = 0;          // why it could not be read (ENOENT: missing; EFBIG: too large)
    bool SectionFound = false;  // it has the "phase-shift keying" section
    struct TCutValue {
        std::string Key;
        size_t Length = 0;  // characters in the file; only the first 2047 are read
    };
    std::vector<TCutValue> CutValues;
    struct TIgnoredValue {
        std::string Key;
        std::string Text;  // as read (cut to 2047 characters)
        std::string Used;  // the default that stays, as a whole number
    };
    // Integer and Boolean keys whose value is not a whole number: the default stays.
    std::vector<TIgnoredValue> IgnoredValues;
    // The test-signal keys of the same read (defaults for those missing), and
    // what of them could not be used, as LoadTestSignalFromBytes gives them.
    TTestSignal Signal;
    std::vector<std::string> SignalProblems;
};

// The one warning the window shows after loading a file with values longer
// than a stored value can hold; empty when there are none. Lines end in LF.
std::string CutValuesWarning(const std::string& fileName, const TLoadReport& report);

// An integer key whose loaded value lies outside its control's range.
struct TClampedValue {
    std::string Key;
    int32_t Loaded = 0;
    int32_t Used = 0;
};
// The integer keys that ClampToControls changes, in key order.
std::vector<TClampedValue> ClampedValues(const TSettings& loaded);

// A save that could not be completed; what() is "Unable to write to <file>",
// a line break and the reason.
class ESettingsWriteError : public std::runtime_error {
public:
    explicit ESettingsWriteError(const std::string& message) : std::runtime_error(message) {}
};

// ".gen" parameter files. Reading never throws: a missing or unreadable file,
// section or key, or a value that is not a whole number, yields the default.
// With report, what the load found is stored there. "-" reads the standard input.
TSettings LoadFromFile(const std::string& path, const TSettings& defaults = FileDefaults(),
                       TLoadReport* report = nullptr);
// The same from a file's bytes already in memory.
TSettings LoadFromBytes(std::string_view bytes, const TSettings& defaults = FileDefaults(),
                        TLoadReport* report = nullptr);
// Writes the 31 keys into the section, keeping everything else in the file;
// the file is replaced in one step. Throws ESettingsWriteError.
void SaveToFile(const std::string& path, const TSettings& s);
// The same with the test-signal keys, written as the 31 are (their lines
// replaced, or added at the end of the section).
void SaveToFile(const std::string& path, const TSettings& s, const TTestSignal& signal);

// The per-user store: $XDG_CONFIG_HOME/Varno/settings.ini
// (~/.config/Varno/settings.ini when the variable is unset or empty).
std::string UserSettingsPath();
// Creates the store's folder, as the window does at start-up, and reads it
// with the per-user defaults; a folder that cannot be made or read gives the defaults.
TSettings LoadFromRegistry(TLoadReport* report = nullptr);
// Writes the 31 keys to the per-user store. Throws ESettingsWriteError.
void SaveToRegistry(const TSettings& s);
void SaveToRegistry(const TSettings& s, const TTestSignal& signal);
// The sound output of this machine (TOutputSettings), from and to the
// per-user store's "sound output" section.
TOutputSettings LoadOutputSettings();
// Throws ESettingsWriteError.
void SaveOutputSettings(const TOutputSettings& output);

// True once a SaveToRegistry of this process has failed, so that the
// program's exit status can say that the settings were not kept.
bool RegistrySaveFailed();
