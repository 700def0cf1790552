// The two settings stores: ".gen" parameter files and the per-user store, an
// INI file of the same form under the user's configuration folder.
#include "RegistrySet.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "GenKeys.h"
#include "IniFile.h"
#include "IntConv.h"

namespace {

std::string Quote(std::string_view text) { return QuotedForMessage(text); }

// The 31 keys' defaults, as the table writes them.
TSettings DefaultsOf(bool store) {
    TStoredValues v;
    for (const TGenKey& k : GenKeys())
        if (k.Group == TKeyGroup::Signal) {
            TKeyRead found;
            k.Read(v, DefaultText(k, store), found);
        }
    return v.Settings;
}

}  // namespace

TSettings RegistryDefaults() { return DefaultsOf(true); }

TSettings FileDefaults() { return DefaultsOf(false); }

TSettings ClampToControls(TSettings s) {
    // Each integer key into the range its row gives (the generator's ranges,
    // written once with its parameter value, and the scope's).
    TStoredValues values{s, {}, {}};
    for (const TGenKey& k : GenKeys()) {
        int32_t v = 0;
        if (k.Group != TKeyGroup::Signal || k.Min > k.Max || !TryStrToInt(k.Write(values), v)) continue;
        const TRange range{static_cast<int32_t>(k.Min), static_cast<int32_t>(k.Max)};
        TKeyRead found;
        if (range.Clamp(v) != v) k.Read(values, std::to_string(range.Clamp(v)), found);
    }
    return values.Settings;
}

int ActiveLine(const TSettings& s) {
    for (int k = 10; k >= 1; --k)
        if (s.Is[static_cast<size_t>(k - 1)]) return k;
    return 0;
}

namespace {

TTestSignal ReadTestSignal(const TIniFile& ini, std::vector<std::string>* problems);

// The 31 keys, each read through its row: a value that is not a whole number
// leaves the default, a value longer than a stored value holds is cut, and
// the report says both.
TSettings ReadSettings(const TIniFile& ini, const TSettings& defaults, TLoadReport* report) {
    TStoredValues v{defaults, {}, {}};
    TLoadReport found;
    found.Read = ini.State() == TIniFile::TState::Loaded;
    found.ReadErrno = ini.State() == TIniFile::TState::Missing ? ENOENT : ini.ReadErrno();
    found.SectionFound = ini.SectionExists(SettingsSection);
    for (const TGenKey& k : GenKeys()) {
        if (k.Group != TKeyGroup::Signal) continue;
        size_t length = 0;
        const std::string text = ini.ReadString(k.Section, k.Name, std::string(), &length);
        if (length > IniMaxValueLength) found.CutValues.push_back({std::string(k.Name), length});
        if (!ini.ValueExists(k.Section, k.Name)) continue;
        TKeyRead read;
        k.Read(v, text, read);
        if (!read.Unusable.empty()) found.IgnoredValues.push_back({std::string(k.Name), text, k.Write(v)});
    }
    if (report != nullptr) {
        found.Signal = ReadTestSignal(ini, &found.SignalProblems);
        *report = std::move(found);
    }
    return v.Settings;
}

void WriteSettings(TIniFile& ini, const TSettings& s) {
    const TStoredValues v{s, {}, {}};
    for (const TGenKey& k : GenKeys())
        if (k.Group == TKeyGroup::Signal) ini.WriteString(k.Section, k.Name, k.Write(v));
}

// Paths written beside a preset's name take its place, as --path does beside
// --channel: the one rule for both, said where it applies. True when the
// paths count (no "Channel" key, "custom", or a preset with paths beside it).
bool CustomPaths(const TIniFile& ini, std::vector<std::string>* problems) {
    const TGenKey& channel = *FindGenKey("Channel");
    const std::string named = ini.ReadString(channel.Section, channel.Name, std::string());
    if (!ini.ValueExists(channel.Section, channel.Name) || SameKeyName(named, "custom")) return true;
    if (SameKeyName(named, "off")) return false;
    std::string given;
    for (const TGenKey& k : GenKeys())
        if (IsPathKey(k) &&
            ini.ReadString(k.Section, k.Name, std::string()).find_first_not_of(" \t") != std::string::npos)
            given += (given.empty() ? "" : ", ") + std::string(k.Name);
    if (given.empty()) return false;
    if (problems != nullptr)
        problems->push_back(std::string(channel.Name) + ": " + Quote(named) + " has paths beside it (" + given +
                            "): they are used in its place, as custom paths");
    return true;
}

// The keys of parameter files but the 31, each from the defaults of its
// field. What cannot be used, or is brought into range, is added to problems.
TTestSignal ReadTestSignal(const TIniFile& ini, std::vector<std::string>* problems) {
    TStoredValues v;
    bool custom = true, channelSeen = false;
    for (const TGenKey& k : GenKeys()) {
        if (k.Group == TKeyGroup::Signal || k.Group == TKeyGroup::Output) continue;
        if (k.Group == TKeyGroup::Channel && !channelSeen) {
            channelSeen = true;
            custom = CustomPaths(ini, problems);
        }
        if (!ini.ValueExists(k.Section, k.Name)) continue;
        // The paths' keys count only for custom paths: a preset's name says
        // its paths, and "off" has none (a save writes them empty then).
        if (IsPathKey(k) && !custom) continue;
        // A preset that the paths replace is read as custom.
        const bool replaced = k.Group == TKeyGroup::Channel && SameKeyName(k.Name, "Channel") && custom;
        const std::string text = replaced ? std::string("custom") : ini.ReadString(k.Section, k.Name, {});
        TKeyRead read;
        k.Read(v, text, read);
        if (!read.Unusable.empty()) read.Unusable += "; " + Quote(k.Write(v)) + " is used";
        for (const std::string* p : {&read.Unusable, &read.Clamped})
            if (!p->empty() && problems != nullptr) problems->push_back(std::string(k.Name) + ": " + *p);
    }
    return v.Signal;
}

// Each group but the 31 is written as a whole once used: once a value of it
// differs from its default or the file has a key of it already (so that a
// return to the defaults is kept too); a file that never used one keeps its
// 31 keys and nothing else.
void WriteTestSignal(TIniFile& ini, const TTestSignal& t) {
    const TStoredValues v{{}, t, {}};
    const std::span<const TGenKey> keys = GenKeys();
    for (size_t from = 0; from < keys.size();) {
        size_t to = from;
        bool used = false;
        for (; to < keys.size() && keys[to].Group == keys[from].Group; ++to)
            used = used || ini.ValueExists(keys[to].Section, keys[to].Name) ||
                   keys[to].Write(v) != DefaultText(keys[to]);
        if (keys[from].Group != TKeyGroup::Signal && keys[from].Group != TKeyGroup::Output && used)
            for (size_t k = from; k < to; ++k) ini.WriteString(keys[k].Section, keys[k].Name, keys[k].Write(v));
        from = to;
    }
}

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

}  // namespace

TSettings LoadFromFile(const std::string& path, const TSettings& defaults, TLoadReport* report) {
    return ReadSettings(TIniFile(path), defaults, report);
}

TSettings LoadFromBytes(std::string_view bytes, const TSettings& defaults, TLoadReport* report) {
    return ReadSettings(TIniFile(std::string(), bytes), defaults, report);
}

TTestSignal LoadTestSignalFromBytes(std::string_view bytes, std::vector<std::string>* problems) {
    return ReadTestSignal(TIniFile(std::string(), bytes), problems);
}

TTestSignal LoadTestSignalFromFile(const std::string& path, std::vector<std::string>* problems) {
    return ReadTestSignal(TIniFile(path), problems);
}

TParameterFileFault ParameterFileFault(std::string_view bytes) {
    if (TIniFile(std::string(), bytes).SectionExists(SettingsSection)) return TParameterFileFault::None;
    if (bytes.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return TParameterFileFault::Empty;
    // Text holds no control characters but its line ends and blanks (the
    // byte-order mark and Windows-1251 letters are all above them).
    const bool binary = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && std::string_view("\t\r\n\v\f").find(c) == std::string_view::npos) || b == 0x7F;
    });
    return binary ? TParameterFileFault::NotText : TParameterFileFault::NoSection;
}

std::string ParameterFileFaultText(TParameterFileFault fault) {
    switch (fault) {
        case TParameterFileFault::None:
            return {};
        case TParameterFileFault::Empty:
            return "it is empty";
        case TParameterFileFault::NotText:
            return "it is not text";
        case TParameterFileFault::NoSection:
            break;
    }
    return std::string("it has no [") + SettingsSection + "] section";
}

bool SetKeyValue(TSettings& settings, TTestSignal& signal, std::string_view key, std::string_view value,
                 std::string& error) {
    // The sound output is this machine's, never a parameter file's.
    const TGenKey* k = FindGenKey(key);
    if (k == nullptr || k->Group == TKeyGroup::Output) {
        error = "there is no key " + Quote(key);
        return false;
    }
    // Read into a copy: a value refused leaves the settings as before.
    TStoredValues v{settings, signal, {}};
    TKeyRead found;
    k->Read(v, value, found);
    // Typed, a value out of its range is refused, not clamped.
    error = !found.Unusable.empty() ? found.Unusable : found.Refused;
    if (!error.empty()) return false;
    settings = std::move(v.Settings);
    signal = std::move(v.Signal);
    return true;
}

std::string CutValuesWarning(const std::string& fileName, const TLoadReport& report) {
    if (report.CutValues.empty()) return {};
    std::string text = fileName + ": a stored value holds at most " + std::to_string(IniMaxValueLength) +
                       " characters; the rest was left out:";
    for (const TLoadReport::TCutValue& cut : report.CutValues)
        text += "\n" + cut.Key + " (" + std::to_string(cut.Length) + " characters)";
    return text;
}

std::vector<TClampedValue> ClampedValues(const TSettings& loaded) {
    const TStoredValues was{loaded, {}, {}}, is{ClampToControls(loaded), {}, {}};
    std::vector<TClampedValue> changed;
    for (const TGenKey& k : GenKeys()) {
        if (k.Group != TKeyGroup::Signal || k.Min > k.Max) continue;
        int32_t before = 0, after = 0;
        if (TryStrToInt(k.Write(was), before) && TryStrToInt(k.Write(is), after) && before != after)
            changed.push_back({std::string(k.Name), before, after});
    }
    return changed;
}

void SaveToFile(const std::string& path, const TSettings& s) {
    TIniFile ini(path);
    WriteSettings(ini, s);
    try {
        ini.UpdateFile();
    } catch (const EIniWriteError& e) {
        throw ESettingsWriteError(e.what());
    }
}

void SaveToFile(const std::string& path, const TSettings& s, const TTestSignal& signal) {
    TIniFile ini(path);
    WriteSettings(ini, s);
    WriteTestSignal(ini, signal);
    try {
        ini.UpdateFile();
    } catch (const EIniWriteError& e) {
        throw ESettingsWriteError(e.what());
    }
}

std::string UserSettingsPath() {
    // A relative $XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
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
    if (path.empty()) {
        if (report != nullptr) *report = TLoadReport();
        return RegistryDefaults();
    }
    // The store's folder exists from the first start on, as the registry key does.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return LoadFromFile(path, RegistryDefaults(), report);
}

namespace {
std::atomic<bool> RegistrySaveFailure{false};
}  // namespace

bool RegistrySaveFailed() { return RegistrySaveFailure.load(); }

namespace {
template <class Save>
void SaveToStore(Save&& save) {
    try {
        const std::string path = UserSettingsPath();
        if (path.empty())
            throw ESettingsWriteError("Unable to write to ~/.config/Varno/settings.ini\nthe home folder is unknown");
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        save(path);
    } catch (const ESettingsWriteError&) {
        RegistrySaveFailure.store(true);
        throw;
    }
}
}  // namespace

void SaveToRegistry(const TSettings& s) {
    SaveToStore([&](const std::string& path) { SaveToFile(path, s); });
}

void SaveToRegistry(const TSettings& s, const TTestSignal& signal) {
    SaveToStore([&](const std::string& path) { SaveToFile(path, s, signal); });
}

TOutputSettings LoadOutputSettings() {
    const std::string path = UserSettingsPath();
    if (path.empty()) return {};
    const TIniFile ini(path);
    TStoredValues v;
    for (const TGenKey& k : GenKeys())
        if (k.Group == TKeyGroup::Output && ini.ValueExists(k.Section, k.Name)) {
            TKeyRead found;
            k.Read(v, ini.ReadString(k.Section, k.Name, std::string()), found);
        }
    return v.Output;
}

void SaveOutputSettings(const TOutputSettings& output) {
    SaveToStore([&](const std::string& path) {
        TIniFile ini(path);
        const TStoredValues v{{}, {}, output};
        bool any = false;
        for (const TGenKey& k : GenKeys())
            if (const std::string text = k.Write(v); k.Group == TKeyGroup::Output && !text.empty()) {
                ini.WriteString(k.Section, k.Name, text);
                any = true;
            }
        if (!any) return;
        try {
            ini.UpdateFile();
        } catch (const EIniWriteError& e) {
            throw ESettingsWriteError(e.what());
        }
    });
}
