#pragma once
// The operator's settings: the 31 keys of the per-user store and of ".gen"
// parameter files, their forms (text, integer, Boolean) and defaults.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ChannelParams.h"
#include "GenParams.h"

// The section that holds the 31 keys, in both stores.
inline constexpr const char* SettingsSection = "phase-shift keying";

// The scope's horizontal zoom (the "XScope" key and the window's slider).
inline constexpr TRange ScopeZoomRange{1, 376};

// The values of the 31 keys. Texts are UTF-8. Values are as stored: a load
// brings them into the ranges of their controls (ClampToControls).
struct TSettings {
    std::array<std::string, 10> Set;  // "Set01".."Set10": pattern lines 1..10
    std::array<bool, 10> Is{};        // "Is01".."Is10": line selector k checked
    int32_t Carrier = 0;              // "Carrier", Hz
    int32_t Amp = 0;                  // "Amp", target peak
    int32_t Pol = 0;                  // "Pol", band width, Hz
    int32_t PerPol = 0;               // "PerPol", transition width, percent
    int32_t Kas = 0;                  // "Kas", taps
    int32_t XScope = 0;               // "XScope", scope zoom
    bool Phase = false;               // "Phase": keying on
    bool isBPF = false;               // "isBPF": band-pass button down
    bool isSin = false;               // "isSin"
    bool isCos = false;               // "isCos"
    bool Invert = false;              // "Invert"

    bool operator==(const TSettings&) const = default;
};

// The test signals: keying from a list of bits or a pseudo-random sequence
// instead of the pattern lines, and calibrated noise. Their keys live in the
// same section as the 31 under names of their own; every default is off, so a
// file without them sounds exactly as it always did. Values are checked when
// read: one that cannot be used leaves the default with a warning, one out of
// its range is brought into it.
enum class TKeyingSource { Pattern, Bits, Prbs };
enum class TNoiseMode { Off, Snr, EbN0 };

// Ranges of the test-signal keys: a bit lasts 1 sample to 1 second; the noise
// level reaches from noise far above the signal to noise below one LSB.
inline constexpr TRange SamplesPerBitRange{1, 48000};
inline constexpr double NoiseDbMin = -30, NoiseDbMax = 120;

struct TTestSignal {
    TKeyingSource Source = TKeyingSource::Pattern;  // "KeyingSource": pattern | bits | prbs
    std::string Bits;                               // "Bits": ASCII 0 and 1, blanks ignored
    int32_t PrbsOrder = 9;                          // "PrbsOrder": 7, 9, 11, 15, 20, 23 or 31
    int32_t SamplesPerBit = 40;                     // "SamplesPerBit": 40 = 1200 bit/s
    TNoiseMode Noise = TNoiseMode::Off;             // "Noise": off | snr | ebn0
    double NoiseDb = 20;                            // "NoiseDb": SNR or Eb/N0 in dB, decimal
    uint64_t NoiseSeed = 1;                         // "NoiseSeed": 0 .. 2^64-1
    // The channel between the generator and the listener, under keys of its
    // own, written only once used: "Channel" (off, a preset's name, or custom:
    // the paths "Path1".."Path4", each DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]),
    // "FreqOffset" (Hz), "Drift" (Hz/s), "ClockPpm", "Impulses"
    // (RATE_PER_S,LEVEL_DB), "NoiseBandwidth" (Hz, 0 the whole band),
    // "ChannelSeed". Ranges are TChannelParams's.
    TChannelParams Channel;
    // "Differential" (0 or 1), a key of its own, written only once used: the
    // bits (typed, from a file or a PRBS) keyed differentially, a 1 changing
    // the carrier's phase and a 0 keeping it.
    bool Differential = false;

    bool operator==(const TTestSignal&) const = default;
};

// The test-signal keys of a file's bytes (defaults for those missing). What
// could not be used as stored is added to problems, one line each, beginning
// with the key ("PrbsOrder: '8' is not one of ...").
TTestSignal LoadTestSignalFromBytes(std::string_view bytes, std::vector<std::string>* problems = nullptr);
TTestSignal LoadTestSignalFromFile(const std::string& path, std::vector<std::string>* problems = nullptr);

// Sets one key, of the 31 or of the test signals (names match without regard
// to case), from its text as a file would hold it, for a value typed on the
// command line: unlike a load, which brings a value into its range, a value
// out of its range is refused ("40000 is out of range (1 to 24000)"). False
// with error (beginning without the key) when the key does not exist or the
// value cannot be used; the settings are then as before.
bool SetKeyValue(TSettings& settings, TTestSignal& signal, std::string_view key, std::string_view value,
                 std::string& error);

// A value for a message: as it is when short, else its start and its length
// ("'1111111111...' (100000 characters)"), so that no message becomes a
// line of kilobytes.
std::string QuotedForMessage(std::string_view text);

// A decimal number of dB ("10", "-3.5", "+6"), without exponent; false
// otherwise, and for "nan", "inf" and the like, which are no level.
bool ParseDecibels(std::string_view text, double& db);
// A whole number 0 .. 2^64-1 in decimal; false otherwise.
bool ParseSeed(std::string_view text, uint64_t& seed);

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
// The sound output of this machine, kept in the per-user store only (never in
// parameter files, which travel between machines), in the section
// "sound output": "Output", the chosen output's stable name (a sound
// server's sink name), and "Backend", the sound system to use ("auto",
// "pulse" or "portaudio"). Empty when never chosen; a key is written only
// once it has a value.
inline constexpr const char* OutputSection = "sound output";
struct TOutputSettings {
    std::string Output;
    std::string Backend;
    bool operator==(const TOutputSettings&) const = default;
};
TOutputSettings LoadOutputSettings();
// Throws ESettingsWriteError.
void SaveOutputSettings(const TOutputSettings& output);

// True once a SaveToRegistry of this process has failed, so that the
// program's exit status can say that the settings were not kept.
bool RegistrySaveFailed();
