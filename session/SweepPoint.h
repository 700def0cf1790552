#pragma once
// One point of a sweep: the sweep's signal at the point's channel, level and
// seeds, made buffer by buffer, through a receiver, into an error count that
// stops by the rule. Everything a point needs is in its arguments, so the
// same point gives the same counts in any process (`sweep`, `sweep-point`,
// the window) and on any machine.
#include <atomic>
#include <cstdint>
#include <string>

#include "RegistrySet.h"
#include "Result.h"
#include "Sweep.h"

// The sweep's signal: the settings and test signal every point starts from.
struct TSweepSignal {
    TSettings Settings;
    TTestSignal Signal;
    TSweepAxisKind Kind = TSweepAxisKind::EbN0;
};

// What a sweep starts from without a parameter file: the file's defaults with
// keying on, no band-pass filter, the carrier at 1800 Hz (the HF modems'
// centre) and a peak of 1000, low enough that the noise at 0 dB Eb/N0 is not
// clipped; so the same command measures the same on every machine.
TSettings SweepDefaults();

// The point's test signal: the sweep's with the point's channel ("awgn": none,
// else the preset, with the other channel keys kept), noise at its level on
// the axis and its seeds. Fails (ExitUsage) when the signal has no bits to
// count (pattern keying).
TResult PointSignal(const TSweepSignal& sweep, const TSweepPoint& point, TTestSignal& signal);

// Bits per second of a signal keyed from bits.
double BitRateOf(const TTestSignal& signal);
// The noise bandwidth an SNR axis is stated in, Hz (the whole band when the key is 0).
double NoiseBandwidthOf(const TTestSignal& signal);

// Which receiver decides the bits.
enum class TReceiverKind {
    // Vedron's own receiver (carrier, timing and decisions from the signal alone).
    Reference,
    // The bound a receiver can reach: each bit's samples correlated with the
    // same signal made without noise (the carrier's phase, the timing and the
    // channel's fading known exactly), the sign deciding. Needs no error
    // counter's synchronisation, as it knows which bit is which.
    Ideal,
    // The user's demodulator, a shell command (TReceiverChoice::Command).
    Command,
};

struct TReceiverChoice {
    TReceiverKind Kind = TReceiverKind::Reference;
    // The command as typed, {carrier}, {baud} and {rate} not yet substituted.
    std::string Command;
    // The longest the command may go without writing a bit (a hang), seconds.
    double TimeoutSeconds = 60;
    // The reference receiver with its adaptive equaliser (TDemodConfig::Equalise).
    bool Equalise = false;
};

// The command with {carrier}, {baud} and {rate} replaced by the signal's
// values in Hz, bit/s and samples per second.
std::string SubstitutedCommand(const std::string& command, const TSettings& settings, const TTestSignal& signal);

// Measures one point: the signal past its silent and faded first buffers,
// through the receiver, counted until the rule stops it. A stop asked for
// ends it early (the counts are then not a measurement). bitsSoFar grows by
// the bits counted, as they are counted (for progress).
TPointCounts MeasurePoint(const TSettings& settings, const TTestSignal& signal, const TStopRule& rule,
                          const TReceiverChoice& receiver, const std::atomic<bool>& stop,
                          std::atomic<int64_t>& bitsSoFar);
