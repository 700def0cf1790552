#pragma once
// A bit-error-ratio curve: points over an axis of Eb/N0 (or SNR) and a list of
// channels, each measured on its own (MeasurePoint in SweepPoint.h) and
// written as one table. This holds what every point shares and what is done
// with the results, with no screen and no sound:
//   - the axis ("0:8:0.5", in hundredths of a dB so that the values are exact),
//   - the points in their fixed order and each point's seed, derived from the
//     sweep's seed and the point's channel and level alone, so that a point
//     gives the same counts whatever order, job count or machine runs it,
//   - the stopping rule, the confidence interval and the table's text (CSV,
//     JSON, one point's JSON and the merge of such files),
//   - the runner that shares points out over threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BerInterval.h"
#include "Result.h"

enum class TSweepAxisKind { EbN0, Snr };

// FROM:TO:STEP in hundredths of a dB: STEP > 0 and FROM <= TO.
struct TSweepAxis {
    TSweepAxisKind Kind = TSweepAxisKind::EbN0;
    int32_t From = 0, To = 0, Step = 100;
    bool operator==(const TSweepAxis&) const = default;
};
// The most points an axis may have (a sweep of 0.01 dB steps over 100 dB).
inline constexpr int32_t MaxAxisPoints = 10000;

// "FROM:TO:STEP" with decimal dB values of at most two places ("0:8:1",
// "-2:6.5:0.25"); false and a reason otherwise.
bool ParseSweepRange(std::string_view text, TSweepAxis& axis, std::string& error);
// Whether the text has the form of a range (a colon in it).
bool IsSweepRange(std::string_view text);
// The axis's levels in hundredths of a dB, FROM first, TO included when a step lands on it.
std::vector<int32_t> AxisLevels(const TSweepAxis& axis);
// A level in hundredths of a dB as text: "6", "-2.5", "0.25" (the form the
// point's command line takes, read back to the same value).
std::string LevelText(int32_t centiDb);

// The channel names a sweep takes: "awgn" (no channel, the noise alone) and the presets.
bool IsSweepChannel(std::string_view name);
// A comma-separated list of them ("awgn,good,moderate"); false and a reason
// for an unknown or repeated name or an empty list.
bool ParseChannelList(std::string_view text, std::vector<std::string>& channels, std::string& error);

// When a point stops: after Errors errors, or after MaxBits bits.
struct TStopRule {
    int64_t Errors = 100;
    int64_t MaxBits = 10'000'000;
};

struct TSweepPoint {
    int32_t Index = 0;    // 0-based, channels outer, levels inner
    std::string Channel;  // "awgn" or a preset's name
    int32_t Level = 0;    // hundredths of a dB on the axis
    uint64_t Seed = 0;    // the point's noise seed; the channel's is derived from it
};

// The sweep's seed and a point's channel and level give the point's seed
// (SplitMix64 over the three), independent of every other point.
uint64_t PointSeed(uint64_t sweepSeed, std::string_view channel, int32_t level);
// The fading's and impulses' seed of a point, apart from its noise's.
uint64_t PointChannelSeed(uint64_t pointSeed);

// Every point of the sweep, in order.
std::vector<TSweepPoint> SweepPoints(const TSweepAxis& axis, const std::vector<std::string>& channels,
                                     uint64_t sweepSeed);

// The errors of a point block by block (blocks of about the same number of
// bits, each several times the fading's correlation time), for the spread
// between them: on a fading channel errors come in bursts, one fade at a
// time, and the binomial interval, which takes every bit as independent, is
// too narrow by far. Sums over the complete blocks, exact in integers.
struct TBlockSpread {
    int64_t Blocks = 0;
    int64_t Bits = 0, Errors = 0;                            // sums of b and e
    int64_t BitSquares = 0, ErrorSquares = 0, Products = 0;  // sums of b^2, e^2 and e b
    void Add(int64_t bits, int64_t errors) noexcept;
    bool operator==(const TBlockSpread&) const = default;
};
// Blocks needed before their spread is trusted.
inline constexpr int64_t FewestSpreadBlocks = 10;

// What was measured at one point.
struct TPointCounts {
    int64_t Bits = 0;        // bits compared
    int64_t Errors = 0;      // of them wrong
    int64_t SyncLosses = 0;  // the error counter lost the sequence and searched again
    bool Failed = false;     // no measurement: Message says why (the demodulator's own words included)
    std::string Message;
    TBlockSpread Spread = {};  // on a fading channel; none (0 blocks) on AWGN
    bool operator==(const TPointCounts&) const = default;
};

// The axis's other measure: Eb/N0 and the SNR in 3 kHz of a point, from its
// level, the bit rate (bits/s) and, for an SNR axis, the noise's bandwidth (Hz).
struct TPointLevels {
    double EbN0Db = 0;
    double Snr3kDb = 0;
};
TPointLevels LevelsOf(TSweepAxisKind kind, int32_t level, double bitRate, double noiseBandwidth);

// A point with its counts, as a row of the table.
struct TPointResult {
    TSweepPoint Point;
    TPointLevels Levels;
    TPointCounts Counts;
    double Seconds = 0;  // the signal's length behind the bits: bits / bit rate
};

// The 95 % interval of a point's bit-error ratio: the error detector's
// (WilsonInterval), widened on a fading channel to the interval the spread
// between its blocks gives (the ratio estimator's variance over the blocks,
// Student's t), when it has at least FewestSpreadBlocks of them.
TBerInterval PointInterval(const TPointCounts& counts);

// The results as text; every figure printed the same on every machine.
// CSV: a header row, then one row per point with channel, ebn0_db, snr_3k_db,
// bits, errors, ber, ber_low, ber_high, sync_losses, seconds, seed. A point
// without errors has no ber (only its upper bound ber_high); a failed point
// has only its channel, levels and seed.
std::string SweepCsv(const std::vector<TPointResult>& results);
// JSON: {"axis": ..., "points": [...]} with the same figures as the CSV, and
// each failed point's message.
std::string SweepJson(const std::vector<TPointResult>& results, TSweepAxisKind kind);
// One point as its own JSON file, with the number of points in its sweep
// (what `sweep-point` writes and the merge reads).
std::string PointJson(const TPointResult& result, int32_t pointCount, TSweepAxisKind kind);
// Reads PointJson's text back; false with a reason when it is not one.
bool ReadPointJson(std::string_view text, TPointResult& result, int32_t& pointCount, TSweepAxisKind& kind,
                   std::string& error);

// The table of the point files in a folder (every "*.json" in it): the
// results in order, and a problem for each point missing, written twice (two
// files that disagree; the same result twice is taken once) or from another
// sweep. Fails (ExitFailure) when the folder cannot be read or holds no point.
TResult MergePointFiles(const std::string& folder, std::vector<TPointResult>& results, TSweepAxisKind& kind,
                        std::vector<std::string>& problems);

// Runs measure over the points on up to jobs threads, the points taken in
// order. onDone is called (under a lock) as each point ends. A stop ends the
// run after the points under way: those are left out (their measure sees the
// stop and returns early); the results are the points done, in order.
using TPointMeasure = std::function<TPointCounts(const TSweepPoint&, std::atomic<int64_t>& bitsSoFar)>;
std::vector<TPointResult> RunSweep(const std::vector<TSweepPoint>& points, int32_t jobs, const TPointMeasure& measure,
                                   const std::function<TPointResult(const TSweepPoint&, const TPointCounts&)>& row,
                                   const std::atomic<bool>& stop,
                                   const std::function<void(const TPointResult&, int64_t bitsSoFar)>& onDone,
                                   std::atomic<int64_t>& bitsSoFar);
