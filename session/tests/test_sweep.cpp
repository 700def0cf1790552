// The sweep's engine: the axis, the points' seeds, the interval, the table's
// text, the runner's independence of the job count, and the merge of point files.
#include "Sweep.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

// Ranges are FROM:TO:STEP in dB, and levels are whole hundredths of a dB, so "0:8:2" gives 0, 200
// and so on up to 800. TO is reached only when a step lands on it: with step 0.3 the next level
// after 90 would be 120, which is past 100, so 100 is left out. Refused: a falling range, a zero
// step, the wrong number of fields, a step finer than a hundredth, something that is not a number,
// and 10001 levels. Each refusal sets an error.
TEST(SweepAxis, RangesAndTheirErrors) {
    struct TCase {
        const char* Text;
        bool Good;
        std::vector<int32_t> Levels;
    };
    const TCase cases[] = {
        {"0:8:2", true, {0, 200, 400, 600, 800}},
        {"-2:-1:0.25", true, {-200, -175, -150, -125, -100}},
        {"0:1:0.3", true, {0, 30, 60, 90}},  // TO only when a step lands on it
        {"5:5:1", true, {500}},
        {"8:0:1", false, {}},
        {"0:8:0", false, {}},
        {"0:8", false, {}},
        {"0:8:1:2", false, {}},
        {"0:8:0.333", false, {}},
        {"a:8:1", false, {}},
        {"0:100:0.01", false, {}},  // more levels than an axis holds
    };
    for (const TCase& c : cases) {
        TSweepAxis axis;
        std::string error;
        EXPECT_EQ(ParseSweepRange(c.Text, axis, error), c.Good) << c.Text;
        if (c.Good) {
            EXPECT_EQ(AxisLevels(axis), c.Levels) << c.Text;
        } else {
            EXPECT_FALSE(error.empty()) << c.Text;
        }
    }
}

TEST(SweepAxis, LevelTextReadsBackToTheLevel) {
    // The levels include negative values and values below a tenth of a dB, each of which must
    // survive the trip to text and back.
    for (const int32_t level : {0, 5, 50, 125, -250, -5, 1000, -3}) {
        TSweepAxis axis;
        std::string error;
        const std::string text = LevelText(level);
        ASSERT_TRUE(ParseSweepRange(text + ":" + text + ":1", axis, error)) << text;
        EXPECT_EQ(axis.From, level) << text;
    }
}

TEST(SweepChannels, ListsAndTheirErrors) {
    std::vector<std::string> channels;
    std::string error;
    // Refused lists: one with a repeated name, one with an empty entry after the last comma, and
    // "off".
    EXPECT_TRUE(ParseChannelList("awgn,good,moderate,poor", channels, error));
    EXPECT_EQ(channels, (std::vector<std::string>{"awgn", "good", "moderate", "poor"}));
    EXPECT_FALSE(ParseChannelList("awgn,awgn", channels, error));
    EXPECT_FALSE(ParseChannelList("awgn,", channels, error));
    EXPECT_FALSE(ParseChannelList("off", channels, error));
}

TEST(SweepSeeds, APointsSeedDependsOnItselfAlone) {
    TSweepAxis axis;
    std::string error;
    ASSERT_TRUE(ParseSweepRange("0:4:1", axis, error));
    // Five levels and two channels give ten points, ordered channel by channel, so flat's points
    // are both[5] to both[9].
    const std::vector<TSweepPoint> both = SweepPoints(axis, {"awgn", "flat"}, 7);
    const std::vector<TSweepPoint> flat = SweepPoints(axis, {"flat"}, 7);
    ASSERT_EQ(both.size(), 10u);
    // The seed of a flat point is the same whether or not awgn is also in the list; every seed
    // differs, and a different base seed or the seed derived for the channel changes it.
    for (size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(both[5 + i].Seed, flat[i].Seed);
    for (size_t i = 0; i < both.size(); ++i)
        for (size_t j = i + 1; j < both.size(); ++j) EXPECT_NE(both[i].Seed, both[j].Seed);
    EXPECT_NE(SweepPoints(axis, {"flat"}, 8)[0].Seed, flat[0].Seed);
    EXPECT_NE(PointChannelSeed(flat[0].Seed), flat[0].Seed);
}

TEST(SweepInterval, WilsonBounds) {
    // 100 errors in 10000 bits: 0.82 % to 1.22 %; none in a million: below 3.84e-6 (z^2 / n).
    const TBerInterval a = WilsonInterval(100, 10000);
    EXPECT_NEAR(a.Low, 0.008229, 2e-6);
    EXPECT_NEAR(a.High, 0.012147, 2e-6);
    const TBerInterval b = WilsonInterval(0, 1000000);
    EXPECT_EQ(b.Low, 0);
    EXPECT_NEAR(b.High, 3.8415e-6, 1e-9);
    const TBerInterval c = WilsonInterval(10, 10);
    // Even with every bit wrong, the upper bound stays at most 1.
    EXPECT_LE(c.High, 1.0);
    EXPECT_GT(c.Low, 0.65);
}

// On a fading channel the bars follow the spread between blocks: as wide as
// Wilson's where the errors are spread evenly, wider where they come in
// bursts, and Wilson's alone with too few blocks to tell.
TEST(SweepInterval, BurstsWidenTheBars) {
    // One block of 10000 bits for each entry, recorded both in the spread and in the totals.
    const auto counts = [](const std::vector<int64_t>& blockErrors) {
        TPointCounts c;
        for (const int64_t e : blockErrors) {
            c.Spread.Add(10000, e);
            c.Bits += 10000;
            c.Errors += e;
        }
        return c;
    };
    // Twenty blocks of 10 errors give 200 in 200000 bits; the nine-block case gives 200 errors in
    // 90000 bits.
    const TBerInterval wilson20 = WilsonInterval(200, 200000), wilson9 = WilsonInterval(200, 90000);
    struct TCase {
        std::vector<int64_t> Blocks;
        double Low, High;  // the bounds, within 1e-5
    };
    const TCase cases[] = {
        {std::vector<int64_t>(20, 10), wilson20.Low, wilson20.High},        // even: Wilson's
        {{100, 100, 0, 0, 0, 0, 0, 0, 0}, wilson9.Low, wilson9.High},       // 9 blocks: too few to tell
        {{100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // two bursts in 20 blocks
         0,
         0.001 + 2.093 * std::sqrt((2 * 90.0 * 90 + 18 * 10.0 * 10) / (20 * 19)) / 10000},
    };
    for (const TCase& t : cases) {
        const TPointCounts c = counts(t.Blocks);
        const TBerInterval bar = PointInterval(c);
        // The point estimate is always errors divided by bits, whatever the bars do.
        EXPECT_DOUBLE_EQ(bar.Ber, static_cast<double>(c.Errors) / static_cast<double>(c.Bits));
        EXPECT_NEAR(bar.Low, t.Low, 1e-5) << t.Blocks.size();
        EXPECT_NEAR(bar.High, t.High, 1e-5) << t.Blocks.size();
    }
}

// A measurement made up from the point alone, as a real one is.
TPointCounts FakeCounts(const TSweepPoint& p, std::atomic<int64_t>& bits) {
    TPointCounts c;
    c.Bits = 1000 + static_cast<int64_t>(p.Seed % 100000);
    c.Errors = p.Level >= 600 ? 0 : static_cast<int64_t>(p.Seed % 97);
    c.SyncLosses = p.Channel == "awgn" ? 0 : 1;
    if (p.Channel != "awgn")  // errors in bursts: all in the first of 12 blocks
        for (int k = 0; k < 12; ++k) c.Spread.Add(c.Bits / 12, k == 0 ? c.Errors : 0);
    if (p.Level == 300 && p.Channel == "poor") {
        c = {};
        c.Failed = true;
        c.Message = "the demodulator exited with status 3; its stderr: \"no carrier\"";
    }
    // The running total of bits that the runner is given.
    bits.fetch_add(c.Bits);
    return c;
}

TPointResult FakeRow(const TSweepPoint& p, const TPointCounts& c) {
    TPointResult r;
    r.Point = p;
    r.Counts = c;
    r.Levels = LevelsOf(TSweepAxisKind::EbN0, p.Level, 1200, 24000);
    // The time taken at 1200 bit/s.
    r.Seconds = static_cast<double>(c.Bits) / 1200;
    return r;
}

std::vector<TPointResult> FakeSweep(int32_t jobs, const std::atomic<bool>& stop) {
    TSweepAxis axis;
    std::string error;
    // 17 levels (0 to 8 dB in half-dB steps) times three channels give 51 points, with base seed
    // 42.
    EXPECT_TRUE(ParseSweepRange("0:8:0.5", axis, error));
    std::atomic<int64_t> bits{0};
    return RunSweep(SweepPoints(axis, {"awgn", "good", "poor"}, 42), jobs, FakeCounts, FakeRow, stop, {}, bits);
}

TEST(SweepRun, TheTableDoesNotDependOnTheJobs) {
    const std::atomic<bool> go{false};
    const std::string one = SweepCsv(FakeSweep(1, go));
    EXPECT_EQ(SweepCsv(FakeSweep(4, go)), one);
    EXPECT_EQ(SweepCsv(FakeSweep(7, go)), one);
    EXPECT_EQ(SweepJson(FakeSweep(3, go), TSweepAxisKind::EbN0), SweepJson(FakeSweep(1, go), TSweepAxisKind::EbN0));
    const std::atomic<bool> stopped{true};
    // When the stop flag is already set, no point is run.
    EXPECT_TRUE(FakeSweep(2, stopped).empty());
}

TEST(SweepTable, RowsOfEachKind) {
    const std::atomic<bool> go{false};
    const std::vector<TPointResult> results = FakeSweep(2, go);
    const std::string csv = SweepCsv(results);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "channel,ebn0_db,snr_3k_db,bits,errors,ber,ber_low,ber_high,sync_losses,seconds,seed");
    // 1200 bit/s: the SNR in 3 kHz is Eb/N0 - 3.98 dB.
    const std::string first = csv.substr(csv.find('\n') + 1, csv.find('\n', csv.find('\n') + 1) - csv.find('\n') - 1);
    EXPECT_EQ(first.rfind("awgn,0.00,-3.98,", 0), 0u) << first;
    // Without errors: no BER, its upper bound; a failed point: its levels and seed alone.
    const TPointResult& clean = results[12];  // awgn, 6 dB
    ASSERT_EQ(clean.Counts.Errors, 0);
    // A point with no errors leaves the BER empty, has 0 as its lower bound and is followed by its
    // upper bound.
    const std::string bounded = "awgn,6.00,2.02," + std::to_string(clean.Counts.Bits) + ",0,,0.0000e+00,";
    EXPECT_NE(csv.find(bounded), std::string::npos) << csv;
    // Index 40 is poor (starting at 34) at 3 dB, the failed point: after its levels come seven
    // empty fields, then the seed.
    EXPECT_NE(csv.find("poor,3.00,-0.98,,,,,,,," + std::to_string(results[40].Point.Seed) + "\n"), std::string::npos)
        << csv;
    const std::string json = SweepJson(results, TSweepAxisKind::EbN0);
    // In JSON the failure message is kept, with its quotes escaped.
    EXPECT_NE(json.find("\"failed\": true, \"message\": \"the demodulator exited with status 3; its stderr: "
                        "\\\"no carrier\\\"\""),
              std::string::npos);
    EXPECT_NE(json.find("\"ber\": null"), std::string::npos);
}

// Written in binary so the text reaches the file unchanged.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(SweepMerge, PointFilesGiveTheSameTable) {
    const std::atomic<bool> go{false};
    const std::vector<TPointResult> results = FakeSweep(2, go);
    const auto count = static_cast<int32_t>(results.size());
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    for (const TPointResult& r : results)
        WriteFile(folder + "/point-" + std::to_string(r.Point.Index) + ".json",
                  PointJson(r, count, TSweepAxisKind::EbN0));
    std::vector<TPointResult> merged;
    std::vector<std::string> problems;
    // Starting from Snr shows that the merge sets the axis kind from the files.
    TSweepAxisKind kind = TSweepAxisKind::Snr;
    ASSERT_TRUE(MergePointFiles(folder, merged, kind, problems).Ok());
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(kind, TSweepAxisKind::EbN0);
    EXPECT_EQ(SweepCsv(merged), SweepCsv(results));
    EXPECT_EQ(SweepJson(merged, kind), SweepJson(results, kind));
    // The block spread must survive the files too, since the bars are computed from it.
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(merged[i].Counts.Spread, results[i].Counts.Spread) << i;

    // One point missing, one run twice with another result, one twice the same, one foreign file.
    std::filesystem::remove(folder + "/point-5.json");
    TPointResult other = results[7];
    other.Counts.Errors += 1;
    WriteFile(folder + "/again-7.json", PointJson(other, count, TSweepAxisKind::EbN0));
    WriteFile(folder + "/again-8.json", PointJson(results[8], count, TSweepAxisKind::EbN0));
    WriteFile(folder + "/notes.json", "{\"title\": \"x\"}");
    problems.clear();
    ASSERT_TRUE(MergePointFiles(folder, merged, kind, problems).Ok());
    EXPECT_EQ(merged.size(), results.size() - 1);
    const auto mentions = [&](const std::string& text) {
        for (const std::string& p : problems)
            if (p.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions("point 5 is missing"));
    EXPECT_TRUE(mentions("point 7 was run twice")) << problems.size();
    EXPECT_TRUE(mentions("with different results"));
    EXPECT_TRUE(mentions("the same result: taken once"));
    EXPECT_TRUE(mentions("notes.json: it has no \"point\""));

    QTemporaryDir empty;
    // A folder with no point files at all fails the merge.
    EXPECT_FALSE(MergePointFiles(empty.path().toStdString(), merged, kind, problems).Ok());
}

}  // namespace
