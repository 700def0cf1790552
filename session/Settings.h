#pragma once
// The operator's settings as values: the 31 keys of the generator's controls
// and the test signal's and the channel's keys, with the ranges their readers
// hold them to. How each is stored is the key table's (GenKeys.h).
#include <array>
#include <cstdint>
#include <string>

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

// Every value the two stores hold, as the key table reads and writes them.
struct TStoredValues {
    TSettings Settings;
    TTestSignal Signal;
    TOutputSettings Output;
};
