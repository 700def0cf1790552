// The key table: every key written and read back, the names one each, and
// the list of keys in docs/parameter-files.md as the table makes it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "GenKeys.h"
#include "RegistrySet.h"

namespace {

// A value of every key other than its default (and than the other store's).
const std::map<std::string, std::string> Typed = {
    {"Set01", "10 20"},
    {"Set02", "Строка 2"},
    {"Set03", "1"},
    {"Set04", "2"},
    {"Set05", "3"},
    {"Set06", "4"},
    {"Set07", "5"},
    {"Set08", "6"},
    {"Set09", "7"},
    {"Set10", "5000 5000"},
    {"Is01", "0"},
    {"Is02", "1"},
    {"Is03", "1"},
    {"Is04", "1"},
    {"Is05", "1"},
    {"Is06", "1"},
    {"Is07", "1"},
    {"Is08", "1"},
    {"Is09", "1"},
    {"Is10", "1"},
    {"Carrier", "1234"},
    {"Amp", "32767"},
    {"Pol", "22000"},
    {"PerPol", "1"},
    {"Kas", "255"},
    {"XScope", "376"},
    {"Phase", "1"},
    {"isBPF", "1"},
    {"isSin", "1"},
    {"isCos", "0"},
    {"Invert", "1"},
    {"Differential", "1"},
    {"KeyingSource", "prbs"},
    {"Bits", "0110 1"},
    {"PrbsOrder", "31"},
    {"SamplesPerBit", "48000"},
    {"Noise", "ebn0"},
    {"NoiseDb", "-2.5"},
    {"NoiseSeed", "18446744073709551615"},
    {"Channel", "custom"},
    {"Path1", "0,0,1"},
    {"Path2", "2,-3,1,0.5"},
    {"Path3", "50,60,100,-1000"},
    {"Path4", "0.125,-60,0,1000"},
    {"FreqOffset", "-7.25"},
    {"Drift", "0.5"},
    {"ClockPpm", "100"},
    {"Impulses", "5,6"},
    {"NoiseBandwidth", "3000"},
    {"ChannelSeed", "7"},
};

TEST(GenKeys, EveryKeyIsWrittenAndReadBack) {
    TSettings settings = FileDefaults();
    TTestSignal signal;
    size_t keys = 0;
    for (const TGenKey& k : GenKeys()) {
        // This machine's sound output has a test of its own (SettingsTest.OutputChoiceIsWrittenOnlyOnceChosen).
        if (k.Group == TKeyGroup::Output) continue;
        ++keys;
        const auto typed = Typed.find(std::string(k.Name));
        ASSERT_NE(typed, Typed.end()) << k.Name << " has no value in this test";
        std::string error;
        ASSERT_TRUE(SetKeyValue(settings, signal, k.Name, typed->second, error)) << k.Name << ": " << error;
        EXPECT_NE(typed->second, DefaultText(k)) << k.Name;
    }
    EXPECT_EQ(Typed.size(), keys);
    // Written as typed, once every key has its value (the channel is custom only with its paths).
    const TStoredValues values{settings, signal, {}};
    for (const TGenKey& k : GenKeys())
        if (k.Group != TKeyGroup::Output) {
            EXPECT_EQ(k.Write(values), Typed.at(std::string(k.Name))) << k.Name;
        }
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/all.gen").toStdString();
    SaveToFile(path, settings, signal);
    TLoadReport report;
    EXPECT_EQ(LoadFromFile(path, FileDefaults(), &report), settings);
    EXPECT_EQ(report.Signal, signal);
    EXPECT_TRUE(report.SignalProblems.empty()) << report.SignalProblems.front();
    // Into the store's defaults alike.
    EXPECT_EQ(LoadFromFile(path, RegistryDefaults()), settings);
}

TEST(GenKeys, NamesAreOneEachAndFoundWithoutRegardToCase) {
    for (const TGenKey& k : GenKeys()) {
        EXPECT_EQ(FindGenKey(k.Name), &k) << k.Name;
        std::string upper(k.Name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindGenKey(upper), &k) << upper;
        EXPECT_FALSE(k.Help.empty()) << k.Name;
    }
    EXPECT_EQ(FindGenKey("Set11"), nullptr);
    // The sound output is kept in the store only: no parameter file or typed value sets it.
    TSettings settings = FileDefaults();
    TTestSignal signal;
    std::string error;
    EXPECT_FALSE(SetKeyValue(settings, signal, "Backend", "pulse", error));
    EXPECT_EQ(error, "there is no key 'Backend'");
    EXPECT_EQ(ManualParameterKeys().find("Backend"), std::string::npos);
}

TEST(GenKeys, TheDocsListTheKeysAsTheTableMakesThem) {
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source / "docs" / "parameter-files.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const std::string begin = std::string(KeyTableBegin) + "\n";
    const size_t from = doc.find(begin), to = doc.find(std::string(KeyTableEnd) + "\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), MarkdownParameterKeys())
        << "run: cli/vedron_option_docs keys ../../docs/parameter-files.md (in the build folder)";
}

TEST(GenKeys, ListsShowSeriesDefaultsAndRanges) {
    const std::string manual = ManualParameterKeys(), readme = MarkdownParameterKeys();
    // A series of keys with one help is one entry; its first key's default is said apart.
    EXPECT_NE(manual.find("*Set01* to *Set10* (run lengths)\n"), std::string::npos) << manual;
    EXPECT_NE(manual.find("default Set01 \"40 40 40 40 40 40 40 40 40 80\" (the per-user store: \"100 100\"), the "
                          "others empty."),
              std::string::npos);
    EXPECT_NE(manual.find("*Carrier* (Hz, 1 to 24000)\n"), std::string::npos);
    EXPECT_NE(manual.find("*Path1* to *Path4* (DELAY\\_MS,POWER\\_DB,SPREAD\\_HZ[,SHIFT\\_HZ])"), std::string::npos);
    EXPECT_NE(readme.find("| `NoiseBandwidth` | Hz, 0 to 96000 | `0` |"), std::string::npos) << readme;
    EXPECT_NE(readme.find("| `Phase` | 0 or 1 | `0` (the per-user store: `1`) |"), std::string::npos);
}

}  // namespace
