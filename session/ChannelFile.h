#pragma once
// A recording made elsewhere through the channel: `vedron channel IN OUT`.
// The input is read block by block at its own rate and written as it goes,
// so a file of any length, or a pipe, takes the same memory.
//
// The steps per sample: the channel (channel/Channel.h, at the input's rate,
// the clock offset included), then white Gaussian noise, rounded half to even
// and held at the 16-bit bounds (-32768 too, so that a channel that is off
// hands every input sample on as it is). The output is aligned with the input (the channel's
// own delay taken off) and has the input's length, or, with a clock offset,
// the length the input takes at the receiver's clock.
//
// The reference power, for the SNR, the impulse level and --gain auto, is
// the level the caller states (SignalDbfs), else the mean power of the first
// ReferenceSeconds of the input (all of it when shorter): the same for a file
// and for a pipe, which cannot be read twice. Only then is anything held
// back beyond the channel's own delay: without noise, impulses and an
// automatic gain, or with the level stated, samples go out as they come.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ChannelParams.h"
#include "Clipping.h"
#include "Generator.h"
#include "Result.h"
#include "SoundFile.h"

inline constexpr double ReferenceSeconds = 10;

struct TChannelJob {
    std::string Input;  // a file, or "-": the standard input
    bool RawInput = false;
    int32_t RawRate = 0;  // Hz, the raw input's
    std::string Output;   // a file, or "-": the standard output
    TSoundFormat Format = TSoundFormat::Wav;
    TChannelParams Channel;
    std::optional<double> SnrDb;  // noise; in Channel.NoiseBandwidthHz when that is set
    uint64_t NoiseSeed = 1;
    // The input's samples times this gain before the channel (dB), or a gain
    // chosen by the rule of Headroom.h from the reference's power and peak.
    double GainDb = 0;
    bool AutoGain = false;
    // The input's mean power in dB to that of a full-scale sine (32767^2 / 2);
    // its peak, for AutoGain, is taken as a sine's (sqrt 2 times its RMS).
    std::optional<double> SignalDbfs;
};

// True when the job reads the reference seconds before its first output.
bool ChannelJobHoldsBack(const TChannelJob& job);

// What the channel did, for the summary line of render, play and channel.
struct TChannelSummary {
    bool Noise = false;
    double SnrDb = 0;        // measured: the signal's power after the channel over the noise's, in the bandwidth
    double BandwidthHz = 0;  // the bandwidth the SNR is stated in
    double EbN0Db = 0;       // the SNR over the whole band x samples per bit / 2, when keyed from bits
    bool HasEbN0 = false;
    double MeanGainDb = 0;         // the channel's mean power gain
    double FadedShare = 0;         // of the samples, in a fade deeper than 10 dB
    int64_t Clipped = 0;           // output samples held at the 16-bit bounds
    int32_t ClippedPeak = 0;       // channel: the largest |value| of a held sample before the hold
    int64_t Samples = 0;           // channel: the samples written
    double GainDb = 0;             // channel: the gain used (--gain, or the one --gain auto chose)
    bool SilentReference = false;  // noise was asked for, but the reference seconds are silent: none added
};

// "SNR 10.0 dB in 3000 Hz, mean gain -0.4 dB, 9.7 % of the time faded deeper
// than 10 dB, 0 clipped samples" ("no noise, mean gain ..." without noise).
std::string ChannelSummaryLine(const TChannelSummary& summary);

// The summary of a generator's channel stage over the buffers the caller
// counted (render: those written; play: those played); false when the
// generator has no channel. Its SNR is what the output holds: the energy of
// the signal after the channel over that of the noise, both as written
// (nothing of the silent first buffer, the faded one faded), in the
// channel's noise bandwidth; with fading, the SNR the receiver saw over the
// whole output. Keyed from bits, Eb/N0 besides.
bool ChannelSummaryOf(const TGenerator& generator, const TClipCount& counted, TChannelSummary& summary);

// Runs the job. Failures: ExitUsage for a channel that cannot be made at the
// input's rate; ExitFailure for a file that cannot be read or written (the
// output then left as it was); ExitBrokenPipe without a message when the
// reader of the standard output went away; ExitInterrupted without a message
// after RequestRenderStop. Messages begin with command ("vedron channel: ").
TResult RunChannelJob(const TChannelJob& job, TChannelSummary& summary, std::string_view command);
