// The two settings stores: ".gen" parameter files and the per-user store, an
// INI file of the same form under the user's configuration folder.
#include "RegistrySet.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "BitKeying.h"
#include "IniFile.h"
#include "IntConv.h"
#include "Prbs.h"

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

TTestSignal ReadTestSignal(const TIniFile& ini, std::vector<std::string>* problems);
void ReadChannel(const TIniFile& ini, TChannelParams& c, std::vector<std::string>* problems);

TSettings ReadSettings(const TIniFile& ini, const TSettings& defaults, TLoadReport* report) {
    TSettings s = defaults;
    TLoadReport found;
    found.Read = ini.State() == TIniFile::TState::Loaded;
    found.ReadErrno = ini.State() == TIniFile::TState::Missing ? ENOENT : ini.ReadErrno();
    found.SectionFound = ini.SectionExists(SettingsSection);
    ForEachKey(s, [&](const char* key, auto& field) {
        using T = std::decay_t<decltype(field)>;
        size_t length = 0;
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
            if (ini.ValueExists(SettingsSection, key) && !TryStrToInt(text, v))
                found.IgnoredValues.push_back({key, text, std::to_string(static_cast<int32_t>(field))});
        }
    });
    if (report != nullptr) {
        found.Signal = ReadTestSignal(ini, &found.SignalProblems);
        *report = std::move(found);
    }
    return s;
}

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

// --- the test-signal keys ---

constexpr const char* KeyingSourceNames[] = {"pattern", "bits", "prbs"};
constexpr const char* NoiseModeNames[] = {"off", "snr", "ebn0"};
constexpr const char* TestSignalKeys[] = {"KeyingSource", "Bits",    "PrbsOrder", "SamplesPerBit",
                                          "Noise",        "NoiseDb", "NoiseSeed"};

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Quote(std::string_view text) { return QuotedForMessage(text); }

std::string DecibelsText(double db) {
    // A level that is no number is never written: a store or file holding
    // "nan" would be refused when read again, so the default stands in.
    if (!std::isfinite(db)) db = TTestSignal().NoiseDb;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, db).ptr;
    return std::string(text, end);
}

// One value as a save writes it.
std::string TestSignalText(const TTestSignal& t, size_t key) {
    switch (key) {
        case 0:
            return KeyingSourceNames[static_cast<int>(t.Source)];
        case 1:
            return t.Bits;
        case 2:
            return std::to_string(t.PrbsOrder);
        case 3:
            return std::to_string(t.SamplesPerBit);
        case 4:
            return NoiseModeNames[static_cast<int>(t.Noise)];
        case 5:
            return DecibelsText(t.NoiseDb);
        default:
            return std::to_string(t.NoiseSeed);
    }
}

// Reads the test-signal key number `key` from its text. unusable: why the
// value could not be used (the field keeps its value; without what is used
// instead, which a load adds); clamped: the value was brought into its range.
// Both without the key's name.
void ReadTestSignalValue(TTestSignal& t, size_t key, std::string_view text, std::string& unusable,
                         std::string& clamped) {
    const auto keep = [&](const std::string& why) { unusable = Quote(text) + " " + why; };
    const auto named = [&](const char* const* names, size_t count, auto& field) {
        for (size_t i = 0; i < count; ++i)
            if (SameKey(text, names[i])) {
                field = static_cast<std::decay_t<decltype(field)>>(i);
                return;
            }
        std::string choice;
        for (size_t i = 0; i < count; ++i)
            choice += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + names[i];
        keep("is not " + choice);
    };
    switch (key) {
        case 0:
            named(KeyingSourceNames, 3, t.Source);
            break;
        case 1: {
            // No bits is the default, and what a save writes while the keying
            // comes from elsewhere; keying from it is refused at the start.
            std::string error;
            if (text.find_first_not_of(" \t") == std::string_view::npos)
                t.Bits.clear();
            else if (ParseBits(text, error).empty())
                keep("is not a list of bits (" + error + ")");
            else
                t.Bits = std::string(text);
            break;
        }
        case 2: {
            std::string error;
            if (const int order = TPrbs::ParseOrder(text, error); order != 0)
                t.PrbsOrder = order;
            else
                keep("is not a sequence order (7, 9, 11, 15, 20, 23 or 31)");
            break;
        }
        case 3: {
            int32_t v = 0;
            if (!TryStrToInt(text, v)) {
                keep("is not a whole number");
                break;
            }
            t.SamplesPerBit = SamplesPerBitRange.Clamp(v);
            if (t.SamplesPerBit != v)
                clamped = std::to_string(v) + " is out of range; " + std::to_string(t.SamplesPerBit) + " is used";
            break;
        }
        case 4:
            named(NoiseModeNames, 3, t.Noise);
            break;
        case 5: {
            double db = 0;
            if (!ParseDecibels(text, db)) {
                keep("is not a decimal number of dB");
                break;
            }
            t.NoiseDb = std::clamp(db, NoiseDbMin, NoiseDbMax);
            if (t.NoiseDb != db)
                clamped = std::string(text) + " dB is out of range; " + DecibelsText(t.NoiseDb) + " dB is used";
            break;
        }
        default: {
            uint64_t seed = 0;
            if (ParseSeed(text, seed))
                t.NoiseSeed = seed;
            else
                keep("is not a whole number from 0 to 18446744073709551615");
            break;
        }
    }
}

// The differential keying's key, a group of its own (written only once used).
constexpr const char* DifferentialKey = "Differential";

// Reads "Differential": 0 or 1 (any whole number, as the Boolean keys: not 0 is on).
void ReadDifferential(TTestSignal& t, std::string_view text, std::string& unusable) {
    int32_t v = 0;
    if (TryStrToInt(text, v))
        t.Differential = v != 0;
    else
        unusable = Quote(text) + " is not 0 or 1; '" + std::string(t.Differential ? "1" : "0") + "' is used";
}

TTestSignal ReadTestSignal(const TIniFile& ini, std::vector<std::string>* problems) {
    TTestSignal t;
    if (ini.ValueExists(SettingsSection, DifferentialKey)) {
        std::string unusable;
        ReadDifferential(t, ini.ReadString(SettingsSection, DifferentialKey, std::string()), unusable);
        if (!unusable.empty() && problems != nullptr)
            problems->push_back(std::string(DifferentialKey) + ": " + unusable);
    }
    for (size_t k = 0; k < std::size(TestSignalKeys); ++k) {
        if (!ini.ValueExists(SettingsSection, TestSignalKeys[k])) continue;
        std::string unusable, clamped;
        ReadTestSignalValue(t, k, ini.ReadString(SettingsSection, TestSignalKeys[k], std::string()), unusable, clamped);
        if (!unusable.empty()) unusable += "; " + Quote(TestSignalText(t, k)) + " is used";
        for (const std::string* p : {&unusable, &clamped})
            if (!p->empty() && problems != nullptr) problems->push_back(std::string(TestSignalKeys[k]) + ": " + *p);
    }
    ReadChannel(ini, t.Channel, problems);
    return t;
}

// --- the channel's keys ---

constexpr const char* ChannelKeys[] = {"Channel", "Path1",    "Path2",    "Path3",          "Path4",      "FreqOffset",
                                       "Drift",   "ClockPpm", "Impulses", "NoiseBandwidth", "ChannelSeed"};

// The preset the paths are, "off" without paths, else "custom".
std::string ChannelName(const TChannelParams& c) {
    if (c.PathCount == 0) return "off";
    for (const std::string_view name : ChannelPresetNames) {
        TChannelParams preset;
        ApplyChannelPreset(name, preset);
        if (preset.PathCount == c.PathCount && preset.Paths == c.Paths) return std::string(name);
    }
    return "custom";
}

std::string ChannelText(const TChannelParams& c, size_t key) {
    switch (key) {
        case 0:
            return ChannelName(c);
        case 1:
        case 2:
        case 3:
        case 4:
            // Paths are written for custom ones only; a preset's name says them.
            return static_cast<int>(key) <= c.PathCount && ChannelName(c) == "custom" ? FormatPath(c.Paths[key - 1])
                                                                                      : std::string();
        case 5:
            return DecibelsText(c.FreqOffsetHz);
        case 6:
            return DecibelsText(c.DriftHzPerS);
        case 7:
            return DecibelsText(c.ClockPpm);
        case 8:
            return DecibelsText(c.ImpulseRate) + "," + DecibelsText(c.ImpulseLevelDb);
        case 9:
            return DecibelsText(c.NoiseBandwidthHz);
        default:
            return std::to_string(c.Seed);
    }
}

// Reads the channel's key number `key` from its text, as ReadTestSignalValue does.
void ReadChannelValue(TChannelParams& c, size_t key, std::string_view text, std::string& unusable,
                      std::string& clamped) {
    const auto keep = [&](const std::string& why) {
        unusable = Quote(text) + " " + why + "; " + Quote(ChannelText(c, key)) + " is used";
    };
    // A signed decimal figure held to -limit .. limit (or 0 .. limit).
    const auto figure = [&](double& field, double low, double high, const char* unit) {
        double v = 0;
        if (!ParseDecibels(text, v)) {
            keep("is not a decimal number");
            return;
        }
        field = std::clamp(v, low, high);
        if (field != v)
            clamped = std::string(text) + " " + unit + " is out of range (" + DecibelsText(low) + " to " +
                      DecibelsText(high) + " " + unit + "); " + DecibelsText(field) + " " + unit + " is used";
    };
    using P = TChannelParams;
    switch (key) {
        case 0: {
            if (SameKey(text, "off")) {
                c.PathCount = 0;
                c.Paths = {};
            } else if (SameKey(text, "custom")) {
                // The paths follow under their own keys.
            } else {
                std::string lower(text);
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (!ApplyChannelPreset(lower, c).empty())
                    keep("is not off, custom, good, moderate, poor, disturbed or flat");
            }
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
            const int index = static_cast<int>(key) - 1;
            if (text.find_first_not_of(" \t") == std::string_view::npos) {
                // No path here: neither here nor after it.
                if (c.PathCount > index) {
                    for (int i = index; i < P::MaxPaths; ++i) c.Paths[static_cast<size_t>(i)] = {};
                    c.PathCount = index;
                }
                break;
            }
            if (index > c.PathCount) {
                keep("follows a missing path");
                break;
            }
            TPathParams path;
            if (const std::string error = ParsePath(text, path); !error.empty()) {
                keep("is not a path (" + error + ")");
                break;
            }
            c.Paths[static_cast<size_t>(index)] = path;
            c.PathCount = std::max(c.PathCount, index + 1);
            break;
        }
        case 5:
            figure(c.FreqOffsetHz, -P::MaxFreqOffsetHz, P::MaxFreqOffsetHz, "Hz");
            break;
        case 6:
            figure(c.DriftHzPerS, -P::MaxDriftHzPerS, P::MaxDriftHzPerS, "Hz/s");
            break;
        case 7:
            figure(c.ClockPpm, -P::MaxClockPpm, P::MaxClockPpm, "ppm");
            break;
        case 8: {
            double rate = 0, level = 0;
            if (const std::string error = ParseImpulses(text, rate, level); !error.empty()) {
                keep("is not RATE_PER_S,LEVEL_DB (" + error + ")");
                break;
            }
            c.ImpulseRate = rate;
            c.ImpulseLevelDb = level;
            break;
        }
        case 9:
            figure(c.NoiseBandwidthHz, 0.0, P::MaxRate / 2, "Hz");
            break;
        default: {
            uint64_t seed = 0;
            if (ParseSeed(text, seed))
                c.Seed = seed;
            else
                keep("is not a whole number from 0 to 18446744073709551615");
            break;
        }
    }
}

void ReadChannel(const TIniFile& ini, TChannelParams& c, std::vector<std::string>* problems) {
    // The paths' keys count only for custom paths: a preset's name says its
    // paths, and "off" has none (a save writes them empty then).
    const std::string named = ini.ReadString(SettingsSection, ChannelKeys[0], std::string());
    bool custom = !ini.ValueExists(SettingsSection, ChannelKeys[0]) || SameKey(named, "custom");
    // Paths written beside a preset's name take its place, as --path does
    // beside --channel: the one rule for both, said where it applies.
    if (!custom && !SameKey(named, "off")) {
        std::string given;
        for (size_t k = 1; k <= 4; ++k)
            if (ini.ReadString(SettingsSection, ChannelKeys[k], std::string()).find_first_not_of(" \t") !=
                std::string::npos)
                given += (given.empty() ? "" : ", ") + std::string(ChannelKeys[k]);
        if (!given.empty()) {
            custom = true;
            if (problems != nullptr)
                problems->push_back(std::string(ChannelKeys[0]) + ": " + Quote(named) + " has paths beside it (" +
                                    given + "): they are used in its place, as custom paths");
        }
    }
    for (size_t k = 0; k < std::size(ChannelKeys); ++k) {
        if (!ini.ValueExists(SettingsSection, ChannelKeys[k])) continue;
        if (k >= 1 && k <= 4 && !custom) continue;
        std::string unusable, clamped;
        // A preset that the paths replace is read as custom.
        const std::string text = k == 0 && custom ? std::string("custom")
                                                  : ini.ReadString(SettingsSection, ChannelKeys[k], std::string());
        ReadChannelValue(c, k, text, unusable, clamped);
        for (const std::string* p : {&unusable, &clamped})
            if (!p->empty() && problems != nullptr) problems->push_back(std::string(ChannelKeys[k]) + ": " + *p);
    }
}

// The keys are written once the signal differs from the default or the file
// has them already (so that a return to the defaults is kept too); a file
// that never used them keeps its 31 keys and nothing else. The channel's
// keys are a group of their own in the same way.
void WriteTestSignal(TIniFile& ini, const TTestSignal& t) {
    if (t.Differential || ini.ValueExists(SettingsSection, DifferentialKey))
        ini.WriteString(SettingsSection, DifferentialKey, t.Differential ? "1" : "0");
    TTestSignal withoutChannel = t;
    withoutChannel.Channel = TChannelParams();
    withoutChannel.Differential = false;
    const bool used = std::any_of(std::begin(TestSignalKeys), std::end(TestSignalKeys),
                                  [&](const char* key) { return ini.ValueExists(SettingsSection, key); });
    if (used || !(withoutChannel == TTestSignal()))
        for (size_t k = 0; k < std::size(TestSignalKeys); ++k)
            ini.WriteString(SettingsSection, TestSignalKeys[k], TestSignalText(t, k));
    const bool channelUsed = std::any_of(std::begin(ChannelKeys), std::end(ChannelKeys),
                                         [&](const char* key) { return ini.ValueExists(SettingsSection, key); });
    if (channelUsed || !(t.Channel == TChannelParams()))
        for (size_t k = 0; k < std::size(ChannelKeys); ++k)
            ini.WriteString(SettingsSection, ChannelKeys[k], ChannelText(t.Channel, k));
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

bool ParseDecibels(std::string_view text, double& db) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    // Fixed notation only: no exponent; from_chars ignores the locale. It
    // takes "nan" and "inf" in any notation, which are refused after it.
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    db = value;
    return true;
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

bool ParseSeed(std::string_view text, uint64_t& seed) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
    return ec == std::errc() && end == text.data() + text.size();
}

bool SetKeyValue(TSettings& settings, TTestSignal& signal, std::string_view key, std::string_view value,
                 std::string& error) {
    error.clear();
    if (SameKey(key, DifferentialKey)) {
        TTestSignal changed = signal;
        ReadDifferential(changed, value, error);
        if (const size_t used = error.rfind("; "); used != std::string::npos) error.erase(used);
        if (error.empty()) signal = changed;
        return error.empty();
    }
    for (size_t k = 0; k < std::size(TestSignalKeys); ++k)
        if (SameKey(key, TestSignalKeys[k])) {
            std::string clamped;
            TTestSignal changed = signal;
            ReadTestSignalValue(changed, k, value, error, clamped);
            if (error.empty() && !clamped.empty()) {
                error = Quote(value) + " is out of range (";
                if (std::string_view(TestSignalKeys[k]) == "NoiseDb")
                    error += DecibelsText(NoiseDbMin) + " to " + DecibelsText(NoiseDbMax) + " dB)";
                else
                    error += std::to_string(SamplesPerBitRange.Min) + " to " + std::to_string(SamplesPerBitRange.Max) +
                             ")";
            }
            if (error.empty()) signal = changed;
            return error.empty();
        }
    for (size_t k = 0; k < std::size(ChannelKeys); ++k)
        if (SameKey(key, ChannelKeys[k])) {
            // A typed value out of range is refused, not clamped.
            std::string clamped;
            TChannelParams changed = signal.Channel;
            ReadChannelValue(changed, k, value, error, clamped);
            if (error.empty() && !clamped.empty()) error = clamped;
            // A refusal says why, not what a file load would use instead.
            if (const size_t used = error.rfind("; "); used != std::string::npos && error.ends_with(" is used"))
                error.erase(used);
            if (error.empty()) signal.Channel = changed;
            return error.empty();
        }
    bool found = false;
    std::string name;
    int32_t* number = nullptr;  // the field of an integer key
    int32_t old = 0;            // its value before
    ForEachKey(settings, [&](const char* k, auto& field) {
        if (found || !SameKey(key, k)) return;
        found = true;
        name = k;
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>) {
            if (value.size() > IniMaxValueLength)
                error = "the value is " + std::to_string(value.size()) +
                        " characters long; a stored value holds at most " + std::to_string(IniMaxValueLength);
            else
                field = std::string(value);
        } else {
            int32_t v = 0;
            if (!TryStrToInt(value, v)) {
                error = Quote(value) + " is not a whole number";
            } else if constexpr (std::is_same_v<T, bool>) {
                field = v != 0;
            } else {
                old = field;
                field = v;
                number = &field;
            }
        }
    });
    if (!found) {
        error = "there is no key " + Quote(key);
        return false;
    }
    if (!error.empty() || number == nullptr) return error.empty();
    // Out of range: the range is the control's, found by clamping the extremes.
    const int32_t given = *number;
    *number = INT32_MIN;
    const int32_t min = [&] {
        for (const TClampedValue& c : ClampedValues(settings))
            if (c.Key == name) return c.Used;
        return INT32_MIN;
    }();
    *number = INT32_MAX;
    const int32_t max = [&] {
        for (const TClampedValue& c : ClampedValues(settings))
            if (c.Key == name) return c.Used;
        return INT32_MAX;
    }();
    *number = given;
    if (given < min || given > max) {
        *number = old;
        error = std::to_string(given) + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        return false;
    }
    // A file may hold it (a load keeps it with a warning), but typed it is a mistake.
    if (name == "Carrier" && given == TGenParams::CarrierRange.Max) {
        *number = old;
        error = std::to_string(given) + " Hz is half the sample rate: the output would be silence";
        return false;
    }
    return true;
}

std::string QuotedForMessage(std::string_view text) {
    // A line of a terminal holds the start of it and the rest of the message.
    constexpr size_t Longest = 60, Shown = 40;
    if (text.size() <= Longest) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, Shown)) + "...' (" + std::to_string(text.size()) + " characters)";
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
    // Both walks visit the integer keys in the same order.
    const auto integers = [](const TSettings& s) {
        std::vector<std::pair<const char*, int32_t>> values;
        ForEachKey(s, [&](const char* key, const auto& field) {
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
    return {ini.ReadString(OutputSection, "Output", std::string()),
            ini.ReadString(OutputSection, "Backend", std::string())};
}

void SaveOutputSettings(const TOutputSettings& output) {
    SaveToStore([&](const std::string& path) {
        TIniFile ini(path);
        if (!output.Output.empty()) ini.WriteString(OutputSection, "Output", output.Output);
        if (!output.Backend.empty()) ini.WriteString(OutputSection, "Backend", output.Backend);
        if (output.Output.empty() && output.Backend.empty()) return;
        try {
            ini.UpdateFile();
        } catch (const EIniWriteError& e) {
            throw ESettingsWriteError(e.what());
        }
    });
}
