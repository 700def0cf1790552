/*
 * Plans, runs and reports a bit-error-rate sweep over channels and Eb/N0 or SNR levels. Levels are
 * parsed and kept in hundredths of a dB, expanded channel by channel into points, each with a seed
 * mixed from the sweep seed, the channel's name and the level, so a point's seed does not depend
 * on where or with how many jobs it runs. RunSweep measures points on a pool of threads and
 * returns them in point order; SweepCsv and SweepJson print the rows. PointJson writes one point
 * with exact figures and block sums, and MergePointFiles reads such files back from a folder to
 * rebuild the same rows and intervals.
 */
#include "Sweep.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ChannelParams.h"
#include "IniFile.h"

namespace {

// A decimal number of dB with at most two places, in hundredths ("-2.5" -> -250).
bool ParseCentiDb(std::string_view text, int32_t& centi) {
    // The sign is taken off first; "-.5" then leaves whole "" and fraction "5", and gives -50.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Text with no digits on either side of the point ("", ".", "-") is refused; at most four
    // whole digits keep the value at most 999999 (9999.99 dB), well inside int32.
    if ((whole.empty() && fraction.empty()) || fraction.size() > 2 || whole.size() > 4) return false;
    int64_t value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Exactly two fraction digits are appended, a missing one counting as '0': "2.5" gives 2, 5, 0
    // = 250, and "2" gives 200.
    for (size_t i = 0; i < 2; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    centi = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// SplitMix64's mixing step: nearby inputs (levels one step apart) give unrelated outputs.
uint64_t SplitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// FNV-1a over the channel's name: a fixed number for each name on every machine.
uint64_t NameHash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
std::string Db(double value) {
    // -0.00 and 0.00 are the same level.
    std::string s = Printed("%.2f", value);
    return s == "-0.00" ? "0.00" : s;
}
std::string Ratio(double value) { return Printed("%.4e", value); }
std::string Seconds(double value) { return Printed("%.3f", value); }

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* AxisName(TSweepAxisKind kind) { return kind == TSweepAxisKind::EbN0 ? "ebn0_db" : "snr_db"; }

// The figures of a point's row, shared by the CSV and the JSON.
struct TRowFigures {
    std::string Ber, Low, High;
};
// A failed point, or one without bits, gets all three figures empty (an empty CSV field, a JSON
// null). With no errors the BER stays empty while the interval is still given, its high end an
// upper bound.
TRowFigures FiguresOf(const TPointResult& r) {
    TRowFigures f;
    if (r.Counts.Failed || r.Counts.Bits == 0) return f;
    const TBerInterval interval = PointInterval(r.Counts);
    if (r.Counts.Errors > 0) f.Ber = Ratio(static_cast<double>(r.Counts.Errors) / static_cast<double>(r.Counts.Bits));
    f.Low = Ratio(interval.Low);
    f.High = Ratio(interval.High);
    return f;
}

}  // namespace

// Running sums only: with the squares and the error-bits products, PointInterval gets the spread
// between blocks without keeping each block.
void TBlockSpread::Add(int64_t bits, int64_t errors) noexcept {
    ++Blocks;
    Bits += bits;
    Errors += errors;
    BitSquares += bits * bits;
    ErrorSquares += errors * errors;
    Products += errors * bits;
}

namespace {
// The 97.5 % point of Student's t with nu degrees of freedom (nu >= 9), by
// the Cornish-Fisher expansion about the normal's: within 0.1 % of the
// tables from nu = 9 on.
double StudentT975(double nu) {
    constexpr double z = 1.959963984540054;
    const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
    return z + (z3 + z) / (4 * nu) + (5 * z5 + 16 * z3 + 3 * z) / (96 * nu * nu) +
           (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * nu * nu * nu);
}
}  // namespace

TBerInterval PointInterval(const TPointCounts& counts) {
    TBerInterval w = WilsonInterval(static_cast<uint64_t>(counts.Errors), static_cast<uint64_t>(counts.Bits));
    const TBlockSpread& b = counts.Spread;
    // Too few blocks, or none with bits, leaves the Wilson interval alone.
    if (b.Blocks < FewestSpreadBlocks || b.Bits == 0) return w;
    // The ratio estimator p = E/B over K blocks: its variance is about
    // sum (e - p b)^2 / (K (K - 1) mean(b)^2).
    const double k = static_cast<double>(b.Blocks);
    const double p = static_cast<double>(b.Errors) / static_cast<double>(b.Bits);
    // Expands sum (e - p b)^2 = sum e^2 - 2p sum e b + p^2 sum b^2 from the running sums; rounding
    // can push it slightly below zero, hence the max with 0 below.
    const double squares = static_cast<double>(b.ErrorSquares) - 2 * p * static_cast<double>(b.Products) +
                           p * p * static_cast<double>(b.BitSquares);
    const double meanBits = static_cast<double>(b.Bits) / k;
    // Half-width: Student's t at K - 1 degrees of freedom times the estimator's standard error.
    const double half = StudentT975(k - 1) * std::sqrt(std::max(0.0, squares) / (k * (k - 1))) / meanBits;
    // The interval only widens: each end takes the wider of Wilson's and Ber plus or minus half,
    // kept within 0..1. With Ber 0.01 and half 0.004, Low is at most 0.006 and High at least
    // 0.014.
    w.Low = std::max(0.0, std::min(w.Low, w.Ber - half));
    w.High = std::min(1.0, std::max(w.High, w.Ber + half));
    return w;
}

bool IsSweepRange(std::string_view text) { return text.find(':') != std::string_view::npos; }

bool ParseSweepRange(std::string_view text, TSweepAxis& axis, std::string& error) {
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // Exactly two colons: none, one or a third is refused with the same message.
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
        error = "a range is FROM:TO:STEP in dB (such as 0:8:1)";
        return false;
    }
    int32_t from = 0, to = 0, step = 0;
    if (!ParseCentiDb(text.substr(0, first), from) || !ParseCentiDb(text.substr(first + 1, second - first - 1), to) ||
        !ParseCentiDb(text.substr(second + 1), step)) {
        error = "FROM, TO and STEP are decimal numbers of dB with at most two places (such as 0:8:0.5)";
        return false;
    }
    if (step <= 0) {
        error = "STEP must be greater than 0";
        return false;
    }
    if (from > to) {
        error = "FROM must not be above TO";
        return false;
    }
    // Integer division counts whole steps: 0:8:0.5 gives (800 - 0) / 50 + 1 = 17 levels, and
    // 0:1:0.3 gives 100 / 30 + 1 = 4 levels (0, 0.3, 0.6, 0.9).
    if ((to - from) / step + 1 > MaxAxisPoints) {
        error = "at most " + std::to_string(MaxAxisPoints) + " levels";
        return false;
    }
    axis.From = from;
    axis.To = to;
    axis.Step = step;
    return true;
}

std::vector<int32_t> AxisLevels(const TSweepAxis& axis) {
    std::vector<int32_t> levels;
    // The last level is the highest From + n * Step not above To, which may fall short of To.
    for (int32_t v = axis.From; v <= axis.To; v += axis.Step) levels.push_back(v);
    return levels;
}

// Hundredths back to text without trailing zeros: -250 gives "-2.5", 805 gives "8.05", 800 gives
// "8", -5 gives "-0.05".
std::string LevelText(int32_t centiDb) {
    const int32_t magnitude = centiDb < 0 ? -centiDb : centiDb;
    std::string text = (centiDb < 0 ? "-" : "") + std::to_string(magnitude / 100);
    if (const int32_t rest = magnitude % 100; rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0) text += static_cast<char>('0' + rest % 10);
    }
    return text;
}

bool IsSweepChannel(std::string_view name) {
    return name == "awgn" ||
           std::find(ChannelPresetNames.begin(), ChannelPresetNames.end(), name) != ChannelPresetNames.end();
}

bool ParseChannelList(std::string_view text, std::vector<std::string>& channels, std::string& error) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // The piece runs from start to the next comma, or to the end when there is none.
        const std::string name(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!IsSweepChannel(name)) {
            error = "'" + name + "' is not a channel (awgn";
            for (const std::string_view preset : ChannelPresetNames) error += ", " + std::string(preset);
            error += ")";
            return false;
        }
        // A name given twice is refused; channels is replaced only when the whole list is
        // accepted.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            error = "'" + name + "' is named twice";
            return false;
        }
        names.push_back(name);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    channels = std::move(names);
    return true;
}

uint64_t PointSeed(uint64_t sweepSeed, std::string_view channel, int32_t level) {
    // The level is sign-extended before the mix, so -1 dB and +1 dB give different seeds; the
    // channel's hash goes in first, so the same level on two channels differs too.
    return SplitMix64(SplitMix64(sweepSeed ^ NameHash(channel)) ^ static_cast<uint64_t>(static_cast<int64_t>(level)));
}

// The fixed value xored in keeps the channel's seed apart from the point's own seed mixed from the
// same number.
uint64_t PointChannelSeed(uint64_t pointSeed) { return SplitMix64(pointSeed ^ 0x636861EEULL); }

std::vector<TSweepPoint> SweepPoints(const TSweepAxis& axis, const std::vector<std::string>& channels,
                                     uint64_t sweepSeed) {
    // Points run channel by channel, each channel's levels ascending; Index is the point's place
    // in this list, which the point files and the merge use.
    std::vector<TSweepPoint> points;
    for (const std::string& channel : channels)
        for (const int32_t level : AxisLevels(axis))
            points.push_back(
                {static_cast<int32_t>(points.size()), channel, level, PointSeed(sweepSeed, channel, level)});
    return points;
}

TPointLevels LevelsOf(TSweepAxisKind kind, int32_t level, double bitRate, double noiseBandwidth) {
    // Eb/N0 = S/(N0 Rb); the SNR in a band B is S/(N0 B) = Eb/N0 * Rb / B.
    constexpr double ReferenceBand = 3000;  // Hz, the SNR the HF literature quotes
    const double db = level / 100.0;
    TPointLevels levels;
    // Example: on an SNR axis at 0 dB with a 3000 Hz noise band and 100 bit/s, Eb/N0 is 0 + 10
    // log10(30) = 14.77 dB; on an Eb/N0 axis at 5 dB and 100 bit/s, Snr3k is 5 + 10 log10(100 /
    // 3000) = -9.77 dB.
    levels.EbN0Db = kind == TSweepAxisKind::EbN0 ? db : db + 10 * std::log10(noiseBandwidth / bitRate);
    levels.Snr3kDb = levels.EbN0Db + 10 * std::log10(bitRate / ReferenceBand);
    return levels;
}

std::string SweepCsv(const std::vector<TPointResult>& results) {
    std::string csv = "channel,ebn0_db,snr_3k_db,bits,errors,ber,ber_low,ber_high,sync_losses,seconds,seed\n";
    for (const TPointResult& r : results) {
        const TRowFigures f = FiguresOf(r);
        csv += r.Point.Channel + "," + Db(r.Levels.EbN0Db) + "," + Db(r.Levels.Snr3kDb) + ",";
        // A failed point keeps channel, levels and seed; the seven commas leave bits through
        // seconds empty and keep the seed in its column.
        if (r.Counts.Failed)
            csv += ",,,,,,,";
        else
            csv += std::to_string(r.Counts.Bits) + "," + std::to_string(r.Counts.Errors) + "," + f.Ber + "," + f.Low +
                   "," + f.High + "," + std::to_string(r.Counts.SyncLosses) + "," + Seconds(r.Seconds) + ",";
        csv += std::to_string(r.Point.Seed) + "\n";
    }
    return csv;
}

namespace {
std::string JsonFields(const TPointResult& r) {
    const TRowFigures f = FiguresOf(r);
    // An empty figure is printed as JSON null.
    const auto number = [](const std::string& text) { return text.empty() ? std::string("null") : text; };
    std::string s = "\"channel\": " + JsonString(r.Point.Channel) + ", \"ebn0_db\": " + Db(r.Levels.EbN0Db) +
                    ", \"snr_3k_db\": " + Db(r.Levels.Snr3kDb) + ", \"seed\": \"" + std::to_string(r.Point.Seed) + "\"";
    if (r.Counts.Failed) return s + ", \"failed\": true, \"message\": " + JsonString(r.Counts.Message);
    s += ", \"bits\": " + std::to_string(r.Counts.Bits) + ", \"errors\": " + std::to_string(r.Counts.Errors) +
         ", \"ber\": " + number(f.Ber) + ", \"ber_low\": " + number(f.Low) + ", \"ber_high\": " + number(f.High) +
         ", \"upper_bound\": " + (r.Counts.Errors == 0 ? "true" : "false") +
         ", \"sync_losses\": " + std::to_string(r.Counts.SyncLosses) + ", \"seconds\": " + Seconds(r.Seconds);
    return s;
}
}  // namespace

std::string SweepJson(const std::vector<TPointResult>& results, TSweepAxisKind kind) {
    std::string json = std::string("{\n  \"axis\": \"") + AxisName(kind) + "\",\n  \"points\": [";
    for (size_t i = 0; i < results.size(); ++i)
        json += std::string(i == 0 ? "\n" : ",\n") + "    {" + JsonFields(results[i]) + "}";
    return json + "\n  ]\n}\n";
}

namespace {
// The blocks' sums, for a merge to give the same intervals; none on AWGN.
std::string SpreadJson(const TBlockSpread& b) {
    // No blocks (AWGN) means no block_sums key; a merge then leaves the spread zero and the
    // interval is Wilson's alone.
    if (b.Blocks == 0) return {};
    return ", \"block_sums\": [" + std::to_string(b.Blocks) + ", " + std::to_string(b.Bits) + ", " +
           std::to_string(b.Errors) + ", " + std::to_string(b.BitSquares) + ", " + std::to_string(b.ErrorSquares) +
           ", " + std::to_string(b.Products) + "]";
}
}  // namespace

std::string PointJson(const TPointResult& r, int32_t pointCount, TSweepAxisKind kind) {
    // The exact level and the bit rate, so that a merge prints every figure
    // as the sweep in one process does.
    const double bitRate = r.Seconds > 0 ? static_cast<double>(r.Counts.Bits) / r.Seconds : 0;
    return "{\"point\": " + std::to_string(r.Point.Index) + ", \"points\": " + std::to_string(pointCount) +
           ", \"axis\": \"" + AxisName(kind) + "\"" + ", \"level_centi_db\": " + std::to_string(r.Point.Level) +
           ", \"ebn0_exact\": " + Printed("%.17g", r.Levels.EbN0Db) +
           ", \"snr_3k_exact\": " + Printed("%.17g", r.Levels.Snr3kDb) +
           ", \"seconds_exact\": " + Printed("%.17g", r.Seconds) + ", \"bit_rate\": " + Printed("%.17g", bitRate) +
           ", \"sync_losses_exact\": " + std::to_string(r.Counts.SyncLosses) + SpreadJson(r.Counts.Spread) + ", " +
           JsonFields(r) + "}\n";
}

bool ReadPointJson(std::string_view text, TPointResult& result, int32_t& pointCount, TSweepAxisKind& kind,
                   std::string& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                      &parseError);
    if (doc.isNull() || !doc.isObject()) {
        error = "it is not JSON: " + parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject o = doc.object();
    for (const char* key :
         {"point", "points", "axis", "level_centi_db", "channel", "seed", "ebn0_exact", "snr_3k_exact"})
        if (!o.contains(key)) {
            error = std::string("it has no \"") + key + "\": not a point of a sweep";
            return false;
        }
    TPointResult r;
    // A missing or non-numeric point reads as -1 and count as 0, which the check below refuses.
    r.Point.Index = o["point"].toInt(-1);
    pointCount = o["points"].toInt(0);
    r.Point.Level = o["level_centi_db"].toInt();
    // Any axis text other than the SNR name is taken as Eb/N0.
    kind = o["axis"].toString() == QLatin1String(AxisName(TSweepAxisKind::Snr)) ? TSweepAxisKind::Snr
                                                                                : TSweepAxisKind::EbN0;
    r.Point.Channel = o["channel"].toString().toStdString();
    bool seedOk = false;
    r.Point.Seed = o["seed"].toString().toULongLong(&seedOk);
    r.Levels.EbN0Db = o["ebn0_exact"].toDouble();
    r.Levels.Snr3kDb = o["snr_3k_exact"].toDouble();
    if (r.Point.Index < 0 || pointCount <= r.Point.Index || !seedOk) {
        error = "its point number, count or seed is not valid";
        return false;
    }
    r.Counts.Failed = o["failed"].toBool(false);
    if (r.Counts.Failed) {
        r.Counts.Message = o["message"].toString().toStdString();
    } else {
        // Counts come through doubles, exact up to 2^53.
        r.Counts.Bits = static_cast<int64_t>(o["bits"].toDouble());
        r.Counts.Errors = static_cast<int64_t>(o["errors"].toDouble());
        r.Counts.SyncLosses = static_cast<int64_t>(o["sync_losses_exact"].toDouble());
        r.Seconds = o["seconds_exact"].toDouble();
        // block_sums is used only with exactly six entries, in the order SpreadJson writes them;
        // anything else leaves the spread zero.
        if (const QJsonArray sums = o["block_sums"].toArray(); sums.size() == 6) {
            TBlockSpread& b = r.Counts.Spread;
            int64_t* fields[] = {&b.Blocks, &b.Bits, &b.Errors, &b.BitSquares, &b.ErrorSquares, &b.Products};
            for (qsizetype i = 0; i < 6; ++i) *fields[i] = static_cast<int64_t>(sums[i].toDouble());
        }
    }
    result = std::move(r);
    return true;
}

TResult MergePointFiles(const std::string& folder, std::vector<TPointResult>& results, TSweepAxisKind& kind,
                        std::vector<std::string>& problems) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code form stops the walk at a failure, reported below; only regular files ending
    // in .json are taken.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json" && it->is_regular_file()) files.push_back(it->path());
    if (ec) return {ExitFailure, "cannot read the folder '" + folder + "': " + ec.message()};
    // Sorted paths make the first good file, which fixes the sweep's count and axis, and the order
    // of the problems the same on every run.
    std::sort(files.begin(), files.end());
    std::map<int32_t, std::pair<TPointResult, std::string>> found;  // point -> result, its file
    int32_t count = 0;
    for (const std::filesystem::path& file : files) {
        std::string bytes, error;
        TPointResult r;
        int32_t points = 0;
        TSweepAxisKind pointKind = TSweepAxisKind::EbN0;
        if (const int err = ReadFileBytes(file.string(), bytes); err != 0) {
            problems.push_back(file.string() + ": cannot be read");
            continue;
        }
        if (!ReadPointJson(bytes, r, points, pointKind, error)) {
            problems.push_back(file.string() + ": " + error);
            continue;
        }
        // count 0 means no file accepted yet; an accepted file always has points above its index,
        // so at least 1.
        if (count == 0) {
            count = points;
            kind = pointKind;
        }
        if (points != count || pointKind != kind) {
            problems.push_back(file.string() + ": from another sweep (" + std::to_string(points) + " points on " +
                               AxisName(pointKind) + ", not " + std::to_string(count) + " on " + AxisName(kind) + ")");
            continue;
        }
        // The first file for a point wins; a later one is compared by its PointJson text and only
        // reported, never replacing it.
        const auto [at, added] = found.try_emplace(r.Point.Index, r, file.string());
        if (added) continue;
        const bool same = PointJson(at->second.first, count, kind) == PointJson(r, count, kind);
        problems.push_back("point " + std::to_string(r.Point.Index) + " was run twice (" + at->second.second + ", " +
                           file.string() + (same ? ", the same result: taken once)" : ", with different results)"));
    }
    if (found.empty()) return {ExitFailure, "no point files (*.json) in '" + folder + "'"};
    results.clear();
    // Results come back in point order; a missing point is a problem but not a failure, and the
    // merge succeeds while at least one file was read.
    for (int32_t k = 0; k < count; ++k) {
        const auto at = found.find(k);
        if (at == found.end())
            problems.push_back("point " + std::to_string(k) + " is missing");
        else
            results.push_back(at->second.first);
    }
    return {};
}

std::vector<TPointResult> RunSweep(const std::vector<TSweepPoint>& points, int32_t jobs, const TPointMeasure& measure,
                                   const std::function<TPointResult(const TSweepPoint&, const TPointCounts&)>& row,
                                   const std::atomic<bool>& stop,
                                   const std::function<void(const TPointResult&, int64_t bitsSoFar)>& onDone,
                                   std::atomic<int64_t>& bitsSoFar) {
    // Each slot is written only by the worker that took its index; onDone runs under the lock, so
    // its calls never overlap.
    std::vector<std::optional<TPointResult>> done(points.size());
    std::atomic<size_t> next{0};
    std::mutex lock;
    const auto work = [&] {
        // fetch_add hands each index to one worker only; stop is checked before another index is
        // taken.
        for (size_t i; !stop.load() && (i = next.fetch_add(1)) < points.size();) {
            const TPointCounts counts = measure(points[i], bitsSoFar);
            if (stop.load()) break;  // cut short: not a measurement
            TPointResult r = row(points[i], counts);
            const std::lock_guard<std::mutex> guard(lock);
            done[i] = r;
            if (onDone) onDone(r, bitsSoFar.load());
        }
    };
    std::vector<std::thread> pool;
    // At least one worker, never more than the points; the calling thread is one of them, so jobs
    // 1 starts no thread.
    const size_t workers = std::min(points.size(), static_cast<size_t>(std::max(jobs, 1)));
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::vector<TPointResult> results;
    // Points skipped or cut short by stop leave empty slots that are dropped, so the result can be
    // shorter than points but stays in point order.
    for (std::optional<TPointResult>& r : done)
        if (r) results.push_back(std::move(*r));
    return results;
}
