#include "ChannelParams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Snr.h"

bool TChannelParams::IsOff() const noexcept {
    return PathCount == 0 && FreqOffsetHz == 0 && DriftHzPerS == 0 && ClockPpm == 0 && ImpulseRate == 0;
}

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Comma-separated numbers; false when one is not a number.
bool SplitNumbers(std::string_view text, std::vector<double>& out, std::string& bad) {
    out.clear();
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view field = Trim(text.substr(0, comma));
        double v = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        if (field.empty() || ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v)) {
            bad = std::string(field);
            return false;
        }
        out.push_back(v);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

std::string Figure(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string OutOfRange(const char* what, double v, double lo, double hi, const char* unit) {
    return std::string(what) + " " + Figure(v) + " " + unit + " is outside " + Figure(lo) + " .. " + Figure(hi) + " " +
           unit;
}

std::string CheckPath(const TPathParams& p) {
    if (!(p.DelayMs >= 0 && p.DelayMs <= TChannelParams::MaxDelayMs))
        return OutOfRange("path delay", p.DelayMs, 0, TChannelParams::MaxDelayMs, "ms");
    if (!(p.PowerDb >= TChannelParams::MinPowerDb && p.PowerDb <= TChannelParams::MaxPowerDb))
        return OutOfRange("path power", p.PowerDb, TChannelParams::MinPowerDb, TChannelParams::MaxPowerDb, "dB");
    if (!(p.SpreadHz >= 0 && p.SpreadHz <= TChannelParams::MaxSpreadHz))
        return OutOfRange("path spread", p.SpreadHz, 0, TChannelParams::MaxSpreadHz, "Hz");
    if (!(std::fabs(p.ShiftHz) <= TChannelParams::MaxShiftHz))
        return OutOfRange("path shift", p.ShiftHz, -TChannelParams::MaxShiftHz, TChannelParams::MaxShiftHz, "Hz");
    return {};
}

}  // namespace

std::string ParsePath(std::string_view text, TPathParams& path) {
    std::vector<double> v;
    std::string bad;
    if (!SplitNumbers(text, v, bad))
        return "path \"" + std::string(text) + "\": \"" + bad +
               "\" is not a number (DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ])";
    if (v.size() < 3 || v.size() > 4)
        return "path \"" + std::string(text) + "\": expected DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]";
    TPathParams p;
    p.DelayMs = v[0];
    p.PowerDb = v[1];
    p.SpreadHz = v[2];
    p.ShiftHz = v.size() == 4 ? v[3] : 0.0;
    if (std::string e = CheckPath(p); !e.empty()) return e;
    path = p;
    return {};
}

std::string ParseImpulses(std::string_view text, double& ratePerS, double& levelDb) {
    std::vector<double> v;
    std::string bad;
    if (!SplitNumbers(text, v, bad))
        return "impulses \"" + std::string(text) + "\": \"" + bad + "\" is not a number (RATE_PER_S,LEVEL_DB)";
    if (v.size() != 2) return "impulses \"" + std::string(text) + "\": expected RATE_PER_S,LEVEL_DB";
    if (!(v[0] >= 0 && v[0] <= TChannelParams::MaxImpulseRate))
        return OutOfRange("impulse rate", v[0], 0, TChannelParams::MaxImpulseRate, "per second");
    if (!(v[1] >= TChannelParams::MinImpulseLevelDb && v[1] <= TChannelParams::MaxImpulseLevelDb))
        return OutOfRange("impulse level", v[1], TChannelParams::MinImpulseLevelDb, TChannelParams::MaxImpulseLevelDb,
                          "dB");
    ratePerS = v[0];
    levelDb = v[1];
    return {};
}

std::string ApplyChannelPreset(std::string_view name, TChannelParams& params) {
    // Two equal paths (the second delayed), each with the same Gaussian
    // Doppler spread: the CCIR (ITU-R F.520) conditions good, moderate and
    // poor; disturbed a harsher two-path case; flat a single fading path.
    struct TPreset {
        std::string_view Name;
        int Paths;
        double DelayMs, SpreadHz;
    };
    static constexpr TPreset Presets[] = {
        {"good", 2, 0.5, 0.1}, {"moderate", 2, 1, 0.5}, {"poor", 2, 2, 1}, {"disturbed", 2, 4, 2.5}, {"flat", 1, 0, 1},
    };
    for (const TPreset& p : Presets) {
        if (p.Name != name) continue;
        params.PathCount = p.Paths;
        params.Paths = {};
        params.Paths[0] = {0, 0, p.SpreadHz, 0};
        if (p.Paths == 2) params.Paths[1] = {p.DelayMs, 0, p.SpreadHz, 0};
        return {};
    }
    std::string names;
    for (std::string_view n : ChannelPresetNames) names += (names.empty() ? "" : ", ") + std::string(n);
    return "unknown channel \"" + std::string(name) + "\" (one of " + names + ")";
}

std::string FormatPath(const TPathParams& p) {
    std::string s = Figure(p.DelayMs) + "," + Figure(p.PowerDb) + "," + Figure(p.SpreadHz);
    if (p.ShiftHz != 0) s += "," + Figure(p.ShiftHz);
    return s;
}

std::string ValidateChannel(const TChannelParams& c, double rate) {
    if (!(rate >= TChannelParams::MinRate && rate <= TChannelParams::MaxRate))
        return OutOfRange("sample rate", rate, TChannelParams::MinRate, TChannelParams::MaxRate, "Hz");
    if (c.PathCount < 0 || c.PathCount > TChannelParams::MaxPaths)
        return "at most " + std::to_string(TChannelParams::MaxPaths) + " paths";
    for (int i = 0; i < c.PathCount; ++i)
        if (std::string e = CheckPath(c.Paths[static_cast<size_t>(i)]); !e.empty()) return e;
    // Beyond half the rate an offset would fold the spectrum over (a 1000 Hz
    // tone moved by 5000 Hz at 8000 Hz comes out at 2000 Hz).
    const double maxOffset = std::min(TChannelParams::MaxFreqOffsetHz, rate / 2);
    if (!(std::fabs(c.FreqOffsetHz) <= maxOffset))
        return OutOfRange("frequency offset", c.FreqOffsetHz, -maxOffset, maxOffset, "Hz") +
               (maxOffset < TChannelParams::MaxFreqOffsetHz ? " (half the rate: beyond it the spectrum folds over)"
                                                            : "");
    if (!(std::fabs(c.DriftHzPerS) <= TChannelParams::MaxDriftHzPerS))
        return OutOfRange("drift", c.DriftHzPerS, -TChannelParams::MaxDriftHzPerS, TChannelParams::MaxDriftHzPerS,
                          "Hz/s");
    if (!(std::fabs(c.ClockPpm) <= TChannelParams::MaxClockPpm))
        return OutOfRange("clock offset", c.ClockPpm, -TChannelParams::MaxClockPpm, TChannelParams::MaxClockPpm, "ppm");
    if (!(c.ImpulseRate >= 0 && c.ImpulseRate <= TChannelParams::MaxImpulseRate))
        return OutOfRange("impulse rate", c.ImpulseRate, 0, TChannelParams::MaxImpulseRate, "per second");
    if (!(c.ImpulseLevelDb >= TChannelParams::MinImpulseLevelDb &&
          c.ImpulseLevelDb <= TChannelParams::MaxImpulseLevelDb))
        return OutOfRange("impulse level", c.ImpulseLevelDb, TChannelParams::MinImpulseLevelDb,
                          TChannelParams::MaxImpulseLevelDb, "dB");
    if (!(c.NoiseBandwidthHz >= 0 && c.NoiseBandwidthHz <= rate / 2))
        return OutOfRange("noise bandwidth", c.NoiseBandwidthHz, 0, rate / 2, "Hz");
    return {};
}

double NoiseSigmaInBandwidth(double signalPower, double snrDb, double bandwidthHz, double rate) noexcept {
    if (!(signalPower > 0)) return 0.0;
    const double half = rate / 2;
    if (!(bandwidthHz > 0) || bandwidthHz >= half) return NoiseSigmaForSnr(signalPower, snrDb);
    return std::sqrt((signalPower / DecibelsToPowerRatio(snrDb)) * (half / bandwidthHz));
}
