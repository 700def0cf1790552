// The key table of parameter files and of the per-user store (GenKeys.h).
#include "GenKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "BitKeying.h"
#include "IniFile.h"
#include "IntConv.h"
#include "Prbs.h"

namespace {

std::string Quote(std::string_view text) { return QuotedForMessage(text); }

// A key of the group Signal, with its two defaults.
constexpr TGenKey Control(std::string_view name, std::string_view value, std::string_view help,
                          std::string_view fileDefault, std::string_view storeDefault, TGenKey::TRead read,
                          TGenKey::TWrite write, double min = 1, double max = 0) {
    return {name, TKeyGroup::Signal, value, help, min, max, fileDefault, storeDefault, read, write};
}

// A key of another group: its default is its field's.
constexpr TGenKey Key(std::string_view name, TKeyGroup group, std::string_view value, std::string_view help,
                      TGenKey::TRead read, TGenKey::TWrite write, double min = 1, double max = 0) {
    return {name, group, value, help, min, max, {}, {}, read, write};
}

// A key of this machine's sound output, in its own section of the store.
constexpr TGenKey OutputKey(std::string_view name, std::string_view value, std::string_view help, TGenKey::TRead read,
                            TGenKey::TWrite write) {
    TGenKey key = Key(name, TKeyGroup::Output, value, help, read, write);
    key.Section = OutputSection;
    return key;
}

// The longest whole number a seed holds, for messages.
constexpr const char* SeedRange = "0 to 18446744073709551615";

// The text as a whole number into v; else false, and why in found (the
// field keeps its value). what: the form a message asks for.
bool WholeNumber(std::string_view text, int32_t& v, TKeyRead& found, const char* what = "a whole number") {
    if (TryStrToInt(text, v)) return true;
    found.Unusable = Quote(text) + " is not " + what;
    return false;
}

// --- the 31 keys ---

template <size_t K>
void ReadLine(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TSettings& s = values.Settings;
    // A load has cut the value already (to characters); a typed one is measured in bytes.
    if (text.size() > IniMaxValueLength)
        found.Refused = "the value is " + std::to_string(text.size()) +
                        " characters long; a stored value holds at most " + std::to_string(IniMaxValueLength);
    s.Set[K] = std::string(text);
}
template <size_t K>
std::string WriteLine(const TStoredValues& values) {
    const TSettings& s = values.Settings;
    return s.Set[K];
}

template <bool TSettings::*Field>
void ReadSwitch(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TSettings& s = values.Settings;
    if (int32_t v = 0; WholeNumber(text, v, found)) s.*Field = v != 0;
}
template <bool TSettings::*Field>
std::string WriteSwitch(const TStoredValues& values) {
    const TSettings& s = values.Settings;
    return s.*Field ? "1" : "0";
}

template <size_t K>
void ReadSelector(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TSettings& s = values.Settings;
    if (int32_t v = 0; WholeNumber(text, v, found)) s.Is[K] = v != 0;
}
template <size_t K>
std::string WriteSelector(const TStoredValues& values) {
    const TSettings& s = values.Settings;
    return s.Is[K] ? "1" : "0";
}

// An integer key: a load keeps the value as it is (ClampToControls brings it
// into the control's range later, with a warning); typed, a value out of the
// range is refused.
template <int32_t TSettings::*Field, const TRange& Range>
void ReadNumber(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TSettings& s = values.Settings;
    int32_t v = 0;
    if (!WholeNumber(text, v, found)) return;
    s.*Field = v;
    if (v < Range.Min || v > Range.Max)
        found.Refused = std::to_string(v) + " is out of range (" + std::to_string(Range.Min) + " to " +
                        std::to_string(Range.Max) + ")";
}
template <int32_t TSettings::*Field>
std::string WriteNumber(const TStoredValues& values) {
    const TSettings& s = values.Settings;
    return std::to_string(s.*Field);
}

void ReadCarrier(TStoredValues& values, std::string_view text, TKeyRead& found) {
    ReadNumber<&TSettings::Carrier, TGenParams::CarrierRange>(values, text, found);
    const TSettings& s = values.Settings;
    // A file may hold it (a load keeps it with a warning), but typed it is a mistake.
    if (found.Unusable.empty() && found.Refused.empty() && s.Carrier == TGenParams::CarrierRange.Max)
        found.Refused = std::to_string(s.Carrier) + " Hz is half the sample rate: the output would be silence";
}

constexpr TGenKey Number(std::string_view name, std::string_view value, std::string_view help, const TRange& range,
                         std::string_view fileDefault, std::string_view storeDefault, TGenKey::TRead read,
                         TGenKey::TWrite write) {
    return Control(name, value, help, fileDefault, storeDefault, read, write, range.Min, range.Max);
}

constexpr std::string_view LineHelp =
    "pattern lines 1 to 10: run lengths in samples (at most 5000) separated by blanks, alternating between the "
    "normal and the inverted carrier";
constexpr std::string_view SelectorHelp = "line selectors: the highest-numbered line set to 1 is the active line";

template <size_t K>
constexpr TGenKey Line(std::string_view name, std::string_view fileDefault, std::string_view storeDefault) {
    return Control(name, "run lengths", LineHelp, fileDefault, storeDefault, ReadLine<K>, WriteLine<K>);
}
template <size_t K>
constexpr TGenKey Selector(std::string_view name, std::string_view defaults) {
    return Control(name, "0 or 1", SelectorHelp, defaults, defaults, ReadSelector<K>, WriteSelector<K>);
}
template <bool TSettings::*Field>
constexpr TGenKey Switch(std::string_view name, std::string_view help, std::string_view fileDefault,
                         std::string_view storeDefault) {
    return Control(name, "0 or 1", help, fileDefault, storeDefault, ReadSwitch<Field>, WriteSwitch<Field>);
}

// --- the test signal's keys ---

std::string DecibelsText(double db) {
    // A level that is no number is never written: a store or file holding
    // "nan" would be refused when read again, so the default stands in.
    if (!std::isfinite(db)) db = TTestSignal().NoiseDb;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, db).ptr;
    return std::string(text, end);
}

constexpr const char* KeyingSourceNames[] = {"pattern", "bits", "prbs"};
constexpr const char* NoiseModeNames[] = {"off", "snr", "ebn0"};

// One of names, case aside, into field; else unusable.
template <class Field>
void ReadNamed(std::span<const char* const> names, std::string_view text, Field& field, TKeyRead& found) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameKeyName(text, names[i])) {
            field = static_cast<Field>(i);
            return;
        }
    std::string choice;
    for (size_t i = 0; i < names.size(); ++i)
        choice += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    found.Unusable = Quote(text) + " is not " + choice;
}

void ReadSeed(std::string_view text, uint64_t& field, TKeyRead& found) {
    uint64_t seed = 0;
    if (ParseSeed(text, seed))
        field = seed;
    else
        found.Unusable = Quote(text) + " is not a whole number from " + SeedRange;
}

void ReadDifferential(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    // Any whole number, as the switches: not 0 is on.
    if (int32_t v = 0; WholeNumber(text, v, found, "0 or 1")) t.Differential = v != 0;
}

void ReadBits(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    // No bits is the default, and what a save writes while the keying comes
    // from elsewhere; keying from it is refused at the start.
    std::string error;
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        t.Bits.clear();
    else if (ParseBits(text, error).empty())
        found.Unusable = Quote(text) + " is not a list of bits (" + error + ")";
    else
        t.Bits = std::string(text);
}

void ReadPrbsOrder(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    std::string error;
    if (const int order = TPrbs::ParseOrder(text, error); order != 0)
        t.PrbsOrder = order;
    else
        found.Unusable = Quote(text) + " is not a sequence order (7, 9, 11, 15, 20, 23 or 31)";
}

void ReadSamplesPerBit(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    int32_t v = 0;
    if (!WholeNumber(text, v, found)) return;
    t.SamplesPerBit = SamplesPerBitRange.Clamp(v);
    if (t.SamplesPerBit == v) return;
    found.Clamped = std::to_string(v) + " is out of range; " + std::to_string(t.SamplesPerBit) + " is used";
    found.Refused = Quote(text) + " is out of range (" + std::to_string(SamplesPerBitRange.Min) + " to " +
                    std::to_string(SamplesPerBitRange.Max) + ")";
}

void ReadNoiseDb(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    double db = 0;
    if (!ParseDecibels(text, db)) {
        found.Unusable = Quote(text) + " is not a decimal number of dB";
        return;
    }
    t.NoiseDb = std::clamp(db, NoiseDbMin, NoiseDbMax);
    if (t.NoiseDb == db) return;
    found.Clamped = std::string(text) + " dB is out of range; " + DecibelsText(t.NoiseDb) + " dB is used";
    found.Refused = Quote(text) + " is out of range (" + DecibelsText(NoiseDbMin) + " to " + DecibelsText(NoiseDbMax) +
                    " dB)";
}

// --- the channel's keys ---

using P = TChannelParams;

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

void ReadChannelName(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    TChannelParams& c = t.Channel;
    if (SameKeyName(text, "off")) {
        c.PathCount = 0;
        c.Paths = {};
    } else if (SameKeyName(text, "custom")) {
        // The paths follow under their own keys.
    } else {
        std::string lower(text);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!ApplyChannelPreset(lower, c).empty())
            found.Unusable = Quote(text) + " is not off, custom, good, moderate, poor, disturbed or flat";
    }
}
std::string WriteChannelName(const TStoredValues& values) {
    const TTestSignal& t = values.Signal;
    return ChannelName(t.Channel);
}

template <int Index>
void ReadPath(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    TChannelParams& c = t.Channel;
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
        // No path here: neither here nor after it.
        if (c.PathCount > Index) {
            for (int i = Index; i < P::MaxPaths; ++i) c.Paths[static_cast<size_t>(i)] = {};
            c.PathCount = Index;
        }
        return;
    }
    if (Index > c.PathCount) {
        found.Unusable = Quote(text) + " follows a missing path";
        return;
    }
    TPathParams path;
    if (const std::string error = ParsePath(text, path); !error.empty()) {
        found.Unusable = Quote(text) + " is not a path (" + error + ")";
        return;
    }
    c.Paths[static_cast<size_t>(Index)] = path;
    c.PathCount = std::max(c.PathCount, Index + 1);
}
template <int Index>
std::string WritePath(const TStoredValues& values) {
    const TTestSignal& t = values.Signal;
    // Paths are written for custom ones only; a preset's name says them.
    const TChannelParams& c = t.Channel;
    return Index < c.PathCount && ChannelName(c) == "custom" ? FormatPath(c.Paths[static_cast<size_t>(Index)])
                                                             : std::string();
}

// A signed decimal figure of the channel, held to its range (a load) or refused out of it (typed).
template <double TChannelParams::*Field, const double& Low, const double& High>
void ReadFigure(std::string_view unit, TTestSignal& t, std::string_view text, TKeyRead& found) {
    double v = 0;
    if (!ParseDecibels(text, v)) {
        found.Unusable = Quote(text) + " is not a decimal number";
        return;
    }
    double& field = t.Channel.*Field;
    field = std::clamp(v, Low, High);
    if (field == v) return;
    const std::string u(unit);
    found.Refused = std::string(text) + " " + u + " is out of range (" + DecibelsText(Low) + " to " +
                    DecibelsText(High) + " " + u + ")";
    found.Clamped = found.Refused + "; " + DecibelsText(field) + " " + u + " is used";
}
template <double TChannelParams::*Field>
std::string WriteFigure(const TStoredValues& values) {
    const TTestSignal& t = values.Signal;
    return DecibelsText(t.Channel.*Field);
}

constexpr double NoLow = 0, MaxNoiseBandwidthHz = P::MaxRate / 2;
constexpr double MinFreqOffsetHz = -P::MaxFreqOffsetHz, MinDriftHzPerS = -P::MaxDriftHzPerS,
                 MinClockPpm = -P::MaxClockPpm;

void ReadFreqOffset(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    ReadFigure<&P::FreqOffsetHz, MinFreqOffsetHz, P::MaxFreqOffsetHz>("Hz", t, text, found);
}
void ReadDrift(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    ReadFigure<&P::DriftHzPerS, MinDriftHzPerS, P::MaxDriftHzPerS>("Hz/s", t, text, found);
}
void ReadClockPpm(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    ReadFigure<&P::ClockPpm, MinClockPpm, P::MaxClockPpm>("ppm", t, text, found);
}
void ReadNoiseBandwidth(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    ReadFigure<&P::NoiseBandwidthHz, NoLow, MaxNoiseBandwidthHz>("Hz", t, text, found);
}

void ReadImpulses(TStoredValues& values, std::string_view text, TKeyRead& found) {
    TTestSignal& t = values.Signal;
    double rate = 0, level = 0;
    if (const std::string error = ParseImpulses(text, rate, level); !error.empty()) {
        found.Unusable = Quote(text) + " is not RATE_PER_S,LEVEL_DB (" + error + ")";
        return;
    }
    t.Channel.ImpulseRate = rate;
    t.Channel.ImpulseLevelDb = level;
}
std::string WriteImpulses(const TStoredValues& values) {
    const TTestSignal& t = values.Signal;
    return DecibelsText(t.Channel.ImpulseRate) + "," + DecibelsText(t.Channel.ImpulseLevelDb);
}

constexpr std::string_view PathHelp =
    "the channel's own paths, each its delay (ms), power (dB), Doppler spread (Hz, 2 sigma; 0 a static path) and "
    "shift (Hz); read only with Channel=custom";

template <int Index>
constexpr TGenKey Path(std::string_view name) {
    return Key(name, TKeyGroup::Channel, "DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]", PathHelp, ReadPath<Index>,
               WritePath<Index>);
}

using S = TSettings;
using V = TStoredValues;
using G = TGenParams;

const TGenKey Keys[] = {
    Line<0>("Set01", "40 40 40 40 40 40 40 40 40 80", "100 100"),
    Line<1>("Set02", "", ""),
    Line<2>("Set03", "", ""),
    Line<3>("Set04", "", ""),
    Line<4>("Set05", "", ""),
    Line<5>("Set06", "", ""),
    Line<6>("Set07", "", ""),
    Line<7>("Set08", "", ""),
    Line<8>("Set09", "", ""),
    Line<9>("Set10", "", ""),
    Selector<0>("Is01", "1"),
    Selector<1>("Is02", "0"),
    Selector<2>("Is03", "0"),
    Selector<3>("Is04", "0"),
    Selector<4>("Is05", "0"),
    Selector<5>("Is06", "0"),
    Selector<6>("Is07", "0"),
    Selector<7>("Is08", "0"),
    Selector<8>("Is09", "0"),
    Selector<9>("Is10", "0"),
    Number("Carrier", "Hz", "carrier frequency; at 24000 Hz, half the sample rate, the carrier is silence",
           G::CarrierRange, "18000", "2400", ReadCarrier, WriteNumber<&S::Carrier>),
    Number("Amp", "", "target peak of the output", G::TargetAmpRange, "12000", "30000",
           ReadNumber<&S::Amp, G::TargetAmpRange>, WriteNumber<&S::Amp>),
    Number("Pol", "Hz", "band-pass filter's band width", G::BandwidthRange, "2500", "2500",
           ReadNumber<&S::Pol, G::BandwidthRange>, WriteNumber<&S::Pol>),
    Number("PerPol", "percent", "width of each transition band of the band-pass filter, in percent of the band",
           G::TransitionRange, "100", "10", ReadNumber<&S::PerPol, G::TransitionRange>, WriteNumber<&S::PerPol>),
    Number("Kas", "taps", "band-pass filter's length", G::TapsRange, "20", "20", ReadNumber<&S::Kas, G::TapsRange>,
           WriteNumber<&S::Kas>),
    Number("XScope", "", "oscilloscope's zoom", ScopeZoomRange, "20", "20", ReadNumber<&S::XScope, ScopeZoomRange>,
           WriteNumber<&S::XScope>),
    Switch<&S::Phase>("Phase", "keying on (1) or the plain carrier (0)", "0", "1"),
    Switch<&S::isBPF>("isBPF", "band-pass filter on", "0", "0"),
    Switch<&S::isSin>("isSin", "the Hilbert transformer's quadrature branch (isCos wins when both are 1)", "0", "0"),
    Switch<&S::isCos>("isCos", "the Hilbert transformer's in-phase branch", "1", "1"),
    Switch<&S::Invert>("Invert", "invert the output (before the band-pass filter)", "0", "0"),
    Key("Differential", TKeyGroup::Differential, "0 or 1",
        "key the bits (typed, from a file or a PRBS) differentially: a 1 changes the carrier's phase, a 0 keeps it",
        ReadDifferential, [](const V& v) { return std::string(v.Signal.Differential ? "1" : "0"); }),
    Key(
        "KeyingSource", TKeyGroup::TestSignal, "pattern, bits or prbs",
        "what keys the carrier: the active pattern line, the bits of Bits, or a PRBS",
        [](V& v, std::string_view text, TKeyRead& found) {
            ReadNamed(KeyingSourceNames, text, v.Signal.Source, found);
        },
        [](const V& v) { return std::string(KeyingSourceNames[static_cast<int>(v.Signal.Source)]); }),
    Key("Bits", TKeyGroup::TestSignal, "0 and 1", "the bits to key, blanks ignored", ReadBits,
        [](const V& v) { return v.Signal.Bits; }),
    Key("PrbsOrder", TKeyGroup::TestSignal, "7, 9, 11, 15, 20, 23 or 31", "the PRBS's order", ReadPrbsOrder,
        [](const V& v) { return std::to_string(v.Signal.PrbsOrder); }),
    Key(
        "SamplesPerBit", TKeyGroup::TestSignal, "samples", "length of a bit (40: 1200 bit/s)", ReadSamplesPerBit,
        [](const V& v) { return std::to_string(v.Signal.SamplesPerBit); }, SamplesPerBitRange.Min,
        SamplesPerBitRange.Max),
    Key(
        "Noise", TKeyGroup::TestSignal, "off, snr or ebn0", "white Gaussian noise: none, at an SNR or at an Eb/N0",
        [](V& v, std::string_view text, TKeyRead& found) { ReadNamed(NoiseModeNames, text, v.Signal.Noise, found); },
        [](const V& v) { return std::string(NoiseModeNames[static_cast<int>(v.Signal.Noise)]); }),
    Key(
        "NoiseDb", TKeyGroup::TestSignal, "dB", "the noise's SNR or Eb/N0, a decimal number", ReadNoiseDb,
        [](const V& v) { return DecibelsText(v.Signal.NoiseDb); }, NoiseDbMin, NoiseDbMax),
    Key(
        "NoiseSeed", TKeyGroup::TestSignal, SeedRange, "the noise's seed",
        [](V& v, std::string_view text, TKeyRead& found) { ReadSeed(text, v.Signal.NoiseSeed, found); },
        [](const V& v) { return std::to_string(v.Signal.NoiseSeed); }),
    Key("Channel", TKeyGroup::Channel, "off, good, moderate, poor, disturbed, flat or custom",
        "the channel's fading paths: none, a preset's, or Path1 to Path4", ReadChannelName, WriteChannelName),
    Path<0>("Path1"),
    Path<1>("Path2"),
    Path<2>("Path3"),
    Path<3>("Path4"),
    Key("FreqOffset", TKeyGroup::Channel, "Hz", "the whole spectrum moved up (or down)", ReadFreqOffset,
        WriteFigure<&P::FreqOffsetHz>, MinFreqOffsetHz, P::MaxFreqOffsetHz),
    Key("Drift", TKeyGroup::Channel, "Hz/s", "the frequency offset's change per second", ReadDrift,
        WriteFigure<&P::DriftHzPerS>, MinDriftHzPerS, P::MaxDriftHzPerS),
    Key("ClockPpm", TKeyGroup::Channel, "ppm", "the transmitter's clock offset (+ fast)", ReadClockPpm,
        WriteFigure<&P::ClockPpm>, MinClockPpm, P::MaxClockPpm),
    Key("Impulses", TKeyGroup::Channel, "RATE_PER_S,LEVEL_DB",
        "impulse noise: bursts per second and their level in dB to the signal's mean power", ReadImpulses,
        WriteImpulses),
    Key("NoiseBandwidth", TKeyGroup::Channel, "Hz",
        "the bandwidth the SNR is stated in, 0 the whole band (at most half the sample rate, 24000 Hz for the "
        "generator)",
        ReadNoiseBandwidth, WriteFigure<&P::NoiseBandwidthHz>, NoLow, MaxNoiseBandwidthHz),
    Key(
        "ChannelSeed", TKeyGroup::Channel, SeedRange, "the seed of the fading and the impulses, apart from the noise's",
        [](V& v, std::string_view text, TKeyRead& found) { ReadSeed(text, v.Signal.Channel.Seed, found); },
        [](const V& v) { return std::to_string(v.Signal.Channel.Seed); }),
    // Taken as they are: the sound layer says what it cannot use.
    OutputKey(
        "Output", "a sink name", "the chosen sound output's stable name (the sound server's sink name)",
        [](V& v, std::string_view text, TKeyRead&) { v.Output.Output = std::string(text); },
        [](const V& v) { return v.Output.Output; }),
    OutputKey(
        "Backend", "auto, pulse or portaudio", "the sound system to use",
        [](V& v, std::string_view text, TKeyRead&) { v.Output.Backend = std::string(text); },
        [](const V& v) { return v.Output.Backend; }),
};

// A bound as the documents show it: "24000", "-0.5".
std::string BoundText(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// Runs of rows that the documents list as one: the same help, one after another.
std::vector<std::span<const TGenKey>> Series() {
    std::vector<std::span<const TGenKey>> series;
    // The keys of parameter files: this machine's sound output, last, is not one.
    std::span<const TGenKey> all(Keys);
    while (!all.empty() && all.back().Group == TKeyGroup::Output) all = all.first(all.size() - 1);
    for (size_t from = 0; from < all.size();) {
        size_t to = from + 1;
        while (to < all.size() && all[to].Help == all[from].Help) ++to;
        series.push_back(all.subspan(from, to - from));
        from = to;
    }
    return series;
}

std::string SeriesName(std::span<const TGenKey> s, std::string_view mark) {
    const std::string m(mark);
    std::string name = m + std::string(s.front().Name) + m;
    if (s.size() > 1) name += " to " + m + std::string(s.back().Name) + m;
    return name;
}

// The form and range of a series' value: "Hz, 1 to 24000".
std::string FormText(const TGenKey& k) {
    std::string form(k.Value);
    if (k.Min <= k.Max) form += (form.empty() ? "" : ", ") + BoundText(k.Min) + " to " + BoundText(k.Max);
    return form;
}

// The defaults of a series: "18000 (the per-user store: 2400)"; for a
// series whose first row differs: "Set01 ..., the others empty".
std::string DefaultsText(std::span<const TGenKey> s, const char* quote) {
    const auto one = [&](const TGenKey& k) {
        const std::string file = DefaultText(k), store = DefaultText(k, true);
        const auto shown = [&](const std::string& v) { return v.empty() ? std::string("empty") : quote + v + quote; };
        return file == store ? shown(file) : shown(file) + " (the per-user store: " + shown(store) + ")";
    };
    const std::string rest = s.size() > 1 ? one(s[1]) : std::string();
    bool same = true;
    for (size_t i = 2; i < s.size(); ++i) same = same && one(s[i]) == rest;
    const std::string first = one(s.front());
    if (s.size() == 1 || (same && first == rest)) return first;
    if (same) return std::string(s.front().Name) + " " + first + ", the others " + rest;
    std::string text;
    for (const TGenKey& k : s) text += (text.empty() ? "" : ", ") + std::string(k.Name) + " " + one(k);
    return text;
}

}  // namespace

bool IsPathKey(const TGenKey& key) { return key.Help == PathHelp; }

bool SameKeyName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::span<const TGenKey> GenKeys() { return Keys; }

const TGenKey* FindGenKey(std::string_view name) {
    for (const TGenKey& k : Keys)
        if (SameKeyName(name, k.Name)) return &k;
    return nullptr;
}

std::string DefaultText(const TGenKey& key, bool store) {
    if (key.Group == TKeyGroup::Signal) return std::string(store ? key.StoreDefault : key.FileDefault);
    return key.Write(TStoredValues());
}

std::string ManualParameterKeys() {
    // scdoc takes "_" and "*" as marks; a backslash before one keeps it as it is.
    const auto plain = [](const std::string& from) {
        std::string to;
        for (const char c : from) {
            if (c == '_' || c == '*' || c == '\\') to += '\\';
            to += c;
        }
        return to;
    };
    std::string text;
    for (const std::span<const TGenKey> s : Series()) {
        text += SeriesName(s, "*");
        if (const std::string form = FormText(s.front()); !form.empty()) text += " (" + plain(form) + ")";
        text += "\n\t" + plain(std::string(s.front().Help)) + "; default " + plain(DefaultsText(s, "\"")) + ".\n\n";
    }
    // The last entry ends the list; the section goes on after it.
    return text;
}

std::string MarkdownParameterKeys() {
    std::string text = "| key | value | default | what it does |\n|---|---|---|---|\n";
    for (const std::span<const TGenKey> s : Series()) {
        std::string help(s.front().Help);
        text += "| " + SeriesName(s, "`") + " | " + FormText(s.front()) + " | " + DefaultsText(s, "`") + " | " + help +
                " |\n";
    }
    return text;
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

bool ParseSeed(std::string_view text, uint64_t& seed) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string QuotedForMessage(std::string_view text) {
    // A line of a terminal holds the start of it and the rest of the message.
    constexpr size_t Longest = 60, Shown = 40;
    if (text.size() <= Longest) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, Shown)) + "...' (" + std::to_string(text.size()) + " characters)";
}
