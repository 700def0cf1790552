// The two settings stores: ".gen" parameter files and the per-user store, an
// INI file of the same form under the user's configuration folder.
#include "RegistrySet.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "IniFile.h"
#include "IntConv.h"

TSettings RegistryDefaults() {
    TSettings s;
    s.Set[0] = "100 100";
    s.Is[0] = true;
    s.Carrier = 2400;
    s.Amp = 30000;
    s.Pol = 2500;
    s.PerPol = 10;
    s.Kas = 20;
    s.XScope = 20;
    s.Phase = true;
    s.isCos = true;
    return s;
}

TSettings FileDefaults() {
    TSettings s;
    s.Set[0] = "40 40 40 40 40 40 40 40 40 80";
    s.Is[0] = true;
    s.Carrier = 18000;
    s.Amp = 12000;
    s.Pol = 2500;
    s.PerPol = 100;
    s.Kas = 20;
    s.XScope = 20;
    s.isCos = true;
    return s;
}

// Only the six integer fields are clamped; texts and Booleans pass through unchanged.
// ClampedValues compares this result with its input to list what moved.
TSettings ClampToControls(TSettings s) {
    // The generator's ranges are written once, with its parameter value.
    s.Carrier = TGenParams::CarrierRange.Clamp(s.Carrier);
    s.Amp = TGenParams::TargetAmpRange.Clamp(s.Amp);
    s.Pol = TGenParams::BandwidthRange.Clamp(s.Pol);
    s.PerPol = TGenParams::TransitionRange.Clamp(s.PerPol);
    s.Kas = TGenParams::TapsRange.Clamp(s.Kas);
    s.XScope = ScopeZoomRange.Clamp(s.XScope);
    return s;
}

int ActiveLine(const TSettings& s) {
    for (int k = 10; k >= 1; --k)
        if (s.Is[static_cast<size_t>(k - 1)]) return k;
    return 0;
}

namespace {

// The key table: each key's name, its form (the type of its field: text,
// integer or Boolean) and its field, in the order in which every load and
// save handles them. Reading and writing both walk it.
template <class Settings, class Visit>
void ForEachKey(Settings& s, Visit&& visit) {
    // The Settings template parameter lets one table serve a mutable TSettings for reading and a
    // const one for writing and comparing.
    static constexpr const char* SetKeys[10] = {"Set01", "Set02", "Set03", "Set04", "Set05",
                                                "Set06", "Set07", "Set08", "Set09", "Set10"};
    static constexpr const char* IsKeys[10] = {"Is01", "Is02", "Is03", "Is04", "Is05",
                                               "Is06", "Is07", "Is08", "Is09", "Is10"};
    for (size_t k = 0; k < 10; ++k) visit(SetKeys[k], s.Set[k]);
    for (size_t k = 0; k < 10; ++k) visit(IsKeys[k], s.Is[k]);
    visit("Carrier", s.Carrier);
    visit("Amp", s.Amp);
    visit("Pol", s.Pol);
    visit("PerPol", s.PerPol);
    visit("Kas", s.Kas);
    visit("XScope", s.XScope);
    visit("Phase", s.Phase);
    visit("isBPF", s.isBPF);
    visit("isSin", s.isSin);
    visit("isCos", s.isCos);
    visit("Invert", s.Invert);
}

// Starts from the defaults, so an absent key keeps its default. The report records whether the
// file loaded, its errno, whether the section exists, over-long values, and numeric keys whose
// text is not an integer.
TSettings ReadSettings(const TIniFile& ini, const TSettings& defaults, TLoadReport* report) {
    TSettings s = defaults;
    TLoadReport found;
    found.Read = ini.State() == TIniFile::TState::Loaded;
    // A missing file is always reported as ENOENT, whatever ReadErrno holds.
    found.ReadErrno = ini.State() == TIniFile::TState::Missing ? ENOENT : ini.ReadErrno();
    found.SectionFound = ini.SectionExists(SettingsSection);
    ForEachKey(s, [&](const char* key, auto& field) {
        using T = std::decay_t<decltype(field)>;
        size_t length = 0;
        // Reads the raw text with an empty default only to learn its full length and, for numeric
        // keys, to test whether it parses. The field itself comes from the typed read below.
        const std::string text = ini.ReadString(SettingsSection, key, std::string(), &length);
        if (length > IniMaxValueLength) found.CutValues.push_back({key, length});
        if constexpr (std::is_same_v<T, std::string>) {
            field = ini.ReadString(SettingsSection, key, field);
        } else {
            if constexpr (std::is_same_v<T, bool>)
                field = ini.ReadBool(SettingsSection, key, field);
            else
                field = ini.ReadInteger(SettingsSection, key, field);
            int32_t v = 0;
            // A present key whose text TryStrToInt rejects is listed with that text and the value
            // the typed read left in the field. A Boolean is shown as 0 or 1.
            if (ini.ValueExists(SettingsSection, key) && !TryStrToInt(text, v))
                found.IgnoredValues.push_back({key, text, std::to_string(static_cast<int32_t>(field))});
        }
    });
    // The report is filled only when one is asked for; the returned settings never depend on it.
    if (report != nullptr) *report = std::move(found);
    return s;
}

// Writes all 31 keys in table order, each through the writer for its field type. Nothing reaches
// disk until UpdateFile.
void WriteSettings(TIniFile& ini, const TSettings& s) {
    ForEachKey(s, [&](const char* key, const auto& field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>)
            ini.WriteString(SettingsSection, key, field);
        else if constexpr (std::is_same_v<T, bool>)
            ini.WriteBool(SettingsSection, key, field);
        else
            ini.WriteInteger(SettingsSection, key, field);
    });
}

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty $HOME counts as unset. If the password entry also gives nothing, the empty result
    // means there is no store.
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

}  // namespace

TSettings LoadFromFile(const std::string& path, const TSettings& defaults, TLoadReport* report) {
    return ReadSettings(TIniFile(path), defaults, report);
}

TSettings LoadFromBytes(std::string_view bytes, const TSettings& defaults, TLoadReport* report) {
    // Parses bytes already in memory; the empty path names no file.
    return ReadSettings(TIniFile(std::string(), bytes), defaults, report);
}

std::string CutValuesWarning(const std::string& fileName, const TLoadReport& report) {
    // Returns an empty string when nothing was cut, so callers can skip the warning. Otherwise
    // there is one line per key, such as "Set01 (300 characters)".
    if (report.CutValues.empty()) return {};
    std::string text = fileName + ": a stored value holds at most " + std::to_string(IniMaxValueLength) +
                       " characters; the rest was left out:";
    for (const TLoadReport::TCutValue& cut : report.CutValues)
        text += "\n" + cut.Key + " (" + std::to_string(cut.Length) + " characters)";
    return text;
}

// Pairs the integer fields of the loaded and clamped settings by position. Each pair that differs
// gives key, stored value and clamped value; for example, a Kas above TapsRange's top yields {Kas,
// stored, top}.
std::vector<TClampedValue> ClampedValues(const TSettings& loaded) {
    // Both walks visit the integer keys in the same order.
    const auto integers = [](const TSettings& s) {
        std::vector<std::pair<const char*, int32_t>> values;
        ForEachKey(s, [&](const char* key, const auto& field) {
            // Strings and Booleans are skipped, so both lists hold the same six keys.
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, int32_t>) values.emplace_back(key, field);
        });
        return values;
    };
    const auto before = integers(loaded), after = integers(ClampToControls(loaded));
    std::vector<TClampedValue> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].second != after[i].second)
            changed.push_back({before[i].first, before[i].second, after[i].second});
    return changed;
}

void SaveToFile(const std::string& path, const TSettings& s) {
    TIniFile ini(path);
    WriteSettings(ini, s);
    try {
        // UpdateFile's write error is rethrown as ESettingsWriteError with the same text, so
        // callers handle a single exception type.
        ini.UpdateFile();
    } catch (const EIniWriteError& e) {
        throw ESettingsWriteError(e.what());
    }
}

std::string UserSettingsPath() {
    // A relative $XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    // Only an absolute $XDG_CONFIG_HOME is used. For example, HOME=/home/u with no XDG gives
    // /home/u/.config/Varno/settings.ini.
    if (xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/Varno/settings.ini";
}

TSettings LoadFromRegistry(TLoadReport* report) {
    const std::string path = UserSettingsPath();
    // With no path, the report is reset and the defaults are returned without touching the disk.
    if (path.empty()) {
        if (report != nullptr) *report = TLoadReport();
        return RegistryDefaults();
    }
    // The store's folder exists from the first start on, as the registry key does.
    std::error_code ec;
    // The error_code overload keeps a failed mkdir from throwing; the following load then simply
    // finds no readable file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return LoadFromFile(path, RegistryDefaults(), report);
}

namespace {
// A sticky flag: the code here only ever sets it, on a failed store save. It is atomic, so another
// thread may poll it.
std::atomic<bool> RegistrySaveFailure{false};
}  // namespace

bool RegistrySaveFailed() { return RegistrySaveFailure.load(); }

void SaveToRegistry(const TSettings& s) {
    try {
        const std::string path = UserSettingsPath();
        // Thrown inside the try, so an unknown home also sets the failure flag.
        if (path.empty())
            throw ESettingsWriteError("Unable to write to ~/.config/Varno/settings.ini\nthe home folder is unknown");
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        SaveToFile(path, s);
    } catch (const ESettingsWriteError&) {
        // The flag is recorded before rethrowing, so the caller still gets the exception.
        RegistrySaveFailure.store(true);
        throw;
    }
}
