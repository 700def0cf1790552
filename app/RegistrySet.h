#pragma once
// The operator's settings: the 31 keys of the per-user store and of ".gen"
// parameter files, their forms (text, integer, Boolean) and defaults.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// The section that holds the 31 keys, in both stores.
inline constexpr const char* SettingsSection = "phase-shift keying";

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

// A save that could not be completed; what() is "Unable to write to <file>".
class ESettingsWriteError : public std::runtime_error {
public:
    explicit ESettingsWriteError(const std::string& message) : std::runtime_error(message) {}
};

// ".gen" parameter files. Reading never throws: a missing or unreadable file,
// section or key, or a value that is not a whole number, yields the default.
TSettings LoadFromFile(const std::string& path, const TSettings& defaults = FileDefaults());
// Writes the 31 keys into the section, keeping everything else in the file;
// the file is replaced in one step. Throws ESettingsWriteError.
void SaveToFile(const std::string& path, const TSettings& s);

// The per-user store: $XDG_CONFIG_HOME/Varno/settings.ini
// (~/.config/Varno/settings.ini when the variable is unset or empty).
std::string UserSettingsPath();
// Creates the store's folder, as the window does at start-up, and reads it
// with the per-user defaults; a folder that cannot be made or read gives the defaults.
TSettings LoadFromRegistry();
// Writes the 31 keys to the per-user store. Throws ESettingsWriteError.
void SaveToRegistry(const TSettings& s);
