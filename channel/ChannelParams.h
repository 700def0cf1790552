#pragma once
// The settings of the channel, one value, and their ranges (stated here once).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TPathParams {
    double DelayMs = 0;   // [0, MaxDelayMs]
    double PowerDb = 0;   // [MinPowerDb, MaxPowerDb], relative to the other paths
    double SpreadHz = 0;  // [0, MaxSpreadHz]: 2 sigma of the Gaussian Doppler spectrum; 0 a static path
    double ShiftHz = 0;   // [-MaxShiftHz, MaxShiftHz]: the Doppler spectrum's centre
    bool operator==(const TPathParams&) const = default;
};

struct TChannelParams {
    static constexpr int MaxPaths = 4;
    static constexpr double MaxDelayMs = 50;
    static constexpr double MinPowerDb = -60, MaxPowerDb = 60;
    static constexpr double MaxSpreadHz = 100;
    static constexpr double MaxShiftHz = 1000;
    static constexpr double MaxFreqOffsetHz = 10000;
    static constexpr double MaxDriftHzPerS = 1000;
    static constexpr double MaxClockPpm = 1000;
    static constexpr double MaxImpulseRate = 10000;  // bursts per second
    static constexpr double MinImpulseLevelDb = -100, MaxImpulseLevelDb = 100;
    static constexpr double MinRate = 8000, MaxRate = 192000;

    int PathCount = 0;  // 0: no multipath (the signal passes as it is)
    std::array<TPathParams, MaxPaths> Paths{};
    double FreqOffsetHz = 0;  // signed; + moves the spectrum up
    double DriftHzPerS = 0;   // the offset's change per second
    double ClockPpm = 0;      // + the transmitter's sample clock runs fast
    double ImpulseRate = 0;   // bursts per second; 0 no impulse noise
    double ImpulseLevelDb = 0;
    // The bandwidth the SNR is stated in, Hz; 0 the whole band (half the
    // rate). It sets the noise level only, not the channel.
    double NoiseBandwidthHz = 0;
    uint64_t Seed = 1;  // the fading's and the impulses', apart from the noise's

    // True when the channel leaves the signal as it is (the noise bandwidth
    // and the seed alone change nothing in the channel).
    bool IsOff() const noexcept;
    bool operator==(const TChannelParams&) const = default;
};

// "DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]" into path; empty on success, else
// the reason in English.
std::string ParsePath(std::string_view text, TPathParams& path);

// "RATE_PER_S,LEVEL_DB".
std::string ParseImpulses(std::string_view text, double& ratePerS, double& levelDb);

// The names of the presets, and a preset's paths into params (replacing
// any): good, moderate, poor, disturbed, flat. Empty on success.
inline constexpr std::array<std::string_view, 5> ChannelPresetNames = {"good", "moderate", "poor", "disturbed", "flat"};
std::string ApplyChannelPreset(std::string_view name, TChannelParams& params);

// The path as "DELAY_MS,POWER_DB,SPREAD_HZ[,SHIFT_HZ]" (shortest exact figures).
std::string FormatPath(const TPathParams& path);

// Every figure in its range at this sample rate; empty when so, else the reason.
std::string ValidateChannel(const TChannelParams& params, double rate);

// The noise sigma for an SNR stated in a bandwidth: the noise is white over
// the whole band 0 .. rate/2, so its power in bandwidthHz is sigma^2
// bandwidthHz / (rate/2); sigma^2 = (P / 10^(snrDb/10)) ((rate/2) / bandwidthHz).
// bandwidthHz <= 0 or >= rate/2: the whole band (as without a bandwidth).
// 0 when signalPower <= 0.
double NoiseSigmaInBandwidth(double signalPower, double snrDb, double bandwidthHz, double rate) noexcept;
