// The settings stores: parameter files and the per-user store, their keys,
// forms and defaults, and saves that never lose what was there.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

#include "FolderTest.h"
#include "RegistrySet.h"

namespace {

const char* const KeyOrder[31] = {"Set01", "Set02",  "Set03", "Set04", "Set05",   "Set06", "Set07", "Set08",
                                  "Set09", "Set10",  "Is01",  "Is02",  "Is03",    "Is04",  "Is05",  "Is06",
                                  "Is07",  "Is08",   "Is09",  "Is10",  "Carrier", "Amp",   "Pol",   "PerPol",
                                  "Kas",   "XScope", "Phase", "isBPF", "isSin",   "isCos", "Invert"};

class SettingsTest : public FolderTest {
protected:
    // The real per-user store is never touched.
    TEnvVar FHome{"HOME", (FDir.path() + "/home").toStdString()};
    TEnvVar FXdg{"XDG_CONFIG_HOME", (FDir.path() + "/config").toStdString()};
};

// The 31 values of Sample() as written, in the order of KeyOrder.
const char* const SampleValues[31] = {"10 20", "Строка 2", "",    "",  "",  "",  "",  "",  "",  "5",     "0",
                                      "0",     "1",        "0",   "0", "0", "0", "0", "0", "0", "99999", "-5",
                                      "3000",  "7",        "255", "1", "1", "1", "1", "0", "1"};

// The lines "key=value" of Sample(), leaving out one key.
std::string SampleLines(const std::string& eol, const std::string& without = "") {
    std::string lines;
    for (size_t k = 0; k < 31; ++k)
        if (KeyOrder[k] != without) lines += std::string(KeyOrder[k]) + "=" + SampleValues[k] + eol;
    return lines;
}

TSettings Sample() {
    TSettings s = FileDefaults();
    s.Set[0] = "10 20";
    s.Set[1] = "Строка 2";
    s.Set[9] = "5";
    s.Is = {false, false, true, false, false, false, false, false, false, false};
    s.Carrier = 99999;  // saved as typed, brought into range by a load
    s.Amp = -5;
    s.Pol = 3000;
    s.PerPol = 7;
    s.Kas = 255;
    s.XScope = 1;
    s.Phase = true;
    s.isBPF = true;
    s.isSin = true;
    s.isCos = false;
    s.Invert = true;
    return s;
}

TEST_F(SettingsTest, FileLoads) {
    struct Case {
        const char* name;
        const char* body;                             // after the section header line
        std::function<void(const TSettings&)> check;  // on the settings as the controls show them
    };
    const Case cases[] = {
        {"header only", "",
         [](const TSettings& s) {
             EXPECT_EQ(s, ClampToControls(FileDefaults()));
             EXPECT_EQ(s.Set[0], "40 40 40 40 40 40 40 40 40 80");
             EXPECT_EQ(s.Carrier, 18000);
             EXPECT_EQ(s.Amp, 12000);
             EXPECT_EQ(s.PerPol, 100);
             EXPECT_FALSE(s.Phase);
             EXPECT_EQ(ActiveLine(s), 1);
             EXPECT_TRUE(CosChecked(s));
         }},
        {"out of range", "Carrier=99999\nKas=0\nXScope=0\nAmp=40000\nPol=-3\nPerPol=1001\n",
         [](const TSettings& s) {
             EXPECT_EQ(s.Carrier, 24000);
             EXPECT_EQ(s.Kas, 1);
             EXPECT_EQ(s.XScope, 1);
             EXPECT_EQ(s.Amp, 32767);
             EXPECT_EQ(s.Pol, 1);
             EXPECT_EQ(s.PerPol, 1000);
         }},
        {"two selectors", "Is01=0\nIs03=1\nIs07=1\n", [](const TSettings& s) { EXPECT_EQ(ActiveLine(s), 7); }},
        {"no selector", "Is01=0\nIs02=0\nIs03=0\nIs04=0\nIs05=0\nIs06=0\nIs07=0\nIs08=0\nIs09=0\nIs10=0\n",
         [](const TSettings& s) { EXPECT_EQ(ActiveLine(s), 0); }},
        {"not numbers", "Amp=loud\nCarrier=0x3E8\nPhase=yes\nisCos=\n",
         [](const TSettings& s) {
             EXPECT_EQ(s.Amp, 12000);
             EXPECT_EQ(s.Carrier, 18000);
             EXPECT_FALSE(s.Phase);
             EXPECT_TRUE(s.isCos);
         }},
        {"Booleans are numbers", "Phase=2\nInvert=-1\nisBPF=0\n",
         [](const TSettings& s) {
             EXPECT_TRUE(s.Phase);
             EXPECT_TRUE(s.Invert);
             EXPECT_FALSE(s.isBPF);
         }},
        {"empty line of runs", "Set01=\nSet02=  7 7 \n",
         [](const TSettings& s) {
             EXPECT_EQ(s.Set[0], "");
             EXPECT_EQ(s.Set[1], "7 7");
         }},
        {"Sin and Cos", "isSin=1\nisCos=1\n", [](const TSettings& s) { EXPECT_FALSE(SinChecked(s)); }},
        {"Sin alone", "isSin=1\nisCos=0\n", [](const TSettings& s) { EXPECT_TRUE(SinChecked(s)); }},
        {"Windows-1251 text", "Set02=\xD1\xF2\xF0\xEE\xEA\xE0\n",
         [](const TSettings& s) { EXPECT_EQ(s.Set[1], "Строка"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = Make("case.gen", std::string("[phase-shift keying]\n") + c.body);
        c.check(ClampToControls(LoadFromFile(p)));
    }
}

TEST_F(SettingsTest, MissingOrForeignFileGivesFileDefaults) {
    EXPECT_EQ(LoadFromFile(Path("none.gen")), FileDefaults());
    EXPECT_EQ(LoadFromFile(Make("other.gen", "[other]\nCarrier=5\n")), FileDefaults());
    std::filesystem::create_directory(Path("dir.gen"));
    EXPECT_EQ(LoadFromFile(Path("dir.gen")), FileDefaults());
}

TEST_F(SettingsTest, SaveWritesTheKeysInOrder) {
    const std::string p = Path("new.gen");
    SaveToFile(p, Sample());
    EXPECT_EQ(Bytes(p), "[phase-shift keying]\n" + SampleLines("\n"));  // UTF-8 text
    EXPECT_EQ(LoadFromFile(p), Sample());
    EXPECT_EQ(LoadFromFile(p, RegistryDefaults()), Sample());
}

TEST_F(SettingsTest, SaveIntoAnExistingFileKeepsTheRest) {
    const std::string head = "; made by hand\r\n[display]\r\ncolor=lime\r\n\r\n[PHASE-SHIFT KEYING]\r\n";
    const std::string tail = "\r\n\r\n[other]\r\n; the end\r\nCarrier=7\r\n";
    const std::string p = Make("old.gen", head + "carrier = 1000\r\n; keep me\r\nunknown=x\r\n" + tail);
    SaveToFile(p, Sample());
    EXPECT_EQ(Bytes(p), head + "Carrier=99999\r\n; keep me\r\nunknown=x\r\n" + SampleLines("\r\n", "Carrier") + tail);
    EXPECT_EQ(LoadFromFile(p), Sample());
}

TEST_F(SettingsTest, BinaryAndOversizedFiles) {
    std::string junk;
    for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>(i * 131 + (i >> 5)));
    junk += std::string(3, '\0') + "\n" + std::string(1 << 20, 'x') + "\n";       // a line of a megabyte
    const std::string truncated = "[phase-shift keying]\nSet01=1 2\nCarrier=10";  // cut in the middle
    for (const std::string& body : {junk, junk + truncated, truncated + std::string("\0\0\xFF", 3) + junk}) {
        const std::string p = Make("bad.gen", body);
        const TSettings loaded = LoadFromFile(p);
        SaveToFile(p, Sample());
        const std::string after = Bytes(p);
        EXPECT_EQ(LoadFromFile(p), Sample());
        if (body == junk) {
            EXPECT_EQ(after.substr(0, junk.size()), junk);
            EXPECT_EQ(loaded, FileDefaults());
        } else if (body == junk + truncated) {
            EXPECT_EQ(loaded.Set[0], "1 2");
            EXPECT_EQ(loaded.Carrier, 10);
        }
    }
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
    const std::string folder = Path("keep");
    std::filesystem::create_directory(folder);
    const std::string p = folder + "/settings.gen";
    const std::string old = "[phase-shift keying]\nAmp=5\n";
    std::ofstream(p, std::ios::binary) << old;
    // A file-size limit makes the write of the new file fail, even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;  // bytes: less than the 31 keys
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        SaveToFile(p, Sample());
    } catch (const ESettingsWriteError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The reason on the next line.
    EXPECT_EQ(message, "Unable to write to " + p + "\nwrite failed: File too large");
    EXPECT_EQ(Bytes(p), old);
    EXPECT_EQ(Entries(folder).size(), 1u);  // no temporary file left behind

    // A file where a folder is expected: nothing can be written under it.
    const std::string under = Make("plain", "x") + "/settings.gen";
    EXPECT_THROW(SaveToFile(under, Sample()), ESettingsWriteError);
}

TEST_F(SettingsTest, PerUserStoreLocation) {
    const std::string config = (FDir.path() + "/config").toStdString();
    const std::string home = (FDir.path() + "/home").toStdString();
    EXPECT_EQ(UserSettingsPath(), config + "/Varno/settings.ini");
    {
        const TEnvVar empty("XDG_CONFIG_HOME", std::string());
        EXPECT_EQ(UserSettingsPath(), home + "/.config/Varno/settings.ini");
    }
    {
        const TEnvVar unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(UserSettingsPath(), home + "/.config/Varno/settings.ini");
    }
}

TEST_F(SettingsTest, PerUserStoreFirstRunAndRoundTrip) {
    const std::string folder = (FDir.path() + "/config/Varno").toStdString();
    // First run: the defaults, and the store's folder exists from then on.
    EXPECT_EQ(LoadFromRegistry(), RegistryDefaults());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    SaveToRegistry(Sample());
    EXPECT_EQ(Bytes(folder + "/settings.ini"), "[phase-shift keying]\n" + SampleLines("\n"));
    EXPECT_EQ(LoadFromRegistry(), Sample());
}

// The output choice lives in its own section of the per-user store: written
// only once chosen, beside the 31 keys, which keep their bytes.
TEST_F(SettingsTest, OutputChoiceIsWrittenOnlyOnceChosen) {
    const std::string store = (FDir.path() + "/config/Varno/settings.ini").toStdString();
    SaveToRegistry(Sample());
    SaveOutputSettings({});
    EXPECT_EQ(Bytes(store), "[phase-shift keying]\n" + SampleLines("\n"));
    EXPECT_EQ(LoadOutputSettings(), TOutputSettings());

    SaveOutputSettings({"alsa_output.usb-headset", ""});
    EXPECT_EQ(Bytes(store),
              "[phase-shift keying]\n" + SampleLines("\n") + "\n[sound output]\nOutput=alsa_output.usb-headset\n");
    EXPECT_EQ(LoadOutputSettings(), (TOutputSettings{"alsa_output.usb-headset", ""}));
    SaveOutputSettings({"", "portaudio"});
    EXPECT_EQ(LoadOutputSettings(), (TOutputSettings{"alsa_output.usb-headset", "portaudio"}));
    SaveToRegistry(Sample());
    EXPECT_EQ(LoadOutputSettings(), (TOutputSettings{"alsa_output.usb-headset", "portaudio"}))
        << "saving the 31 keys keeps the output choice";
    EXPECT_EQ(LoadFromRegistry(), Sample());
}

TEST_F(SettingsTest, PerUserStoreThatCannotBeMade) {
    // The configuration folder would have to be made under a plain file.
    const TEnvVar xdg("XDG_CONFIG_HOME", Make("plain", "x"));
    EXPECT_EQ(LoadFromRegistry(), RegistryDefaults());
    EXPECT_FALSE(RegistrySaveFailed());
    EXPECT_THROW(SaveToRegistry(Sample()), ESettingsWriteError);
    EXPECT_EQ(Bytes(Path("plain")), "x");
    // Remembered for the program's exit status.
    EXPECT_TRUE(RegistrySaveFailed());
}

TEST_F(SettingsTest, LoadReportsWhatItLeftOut) {
    const std::string longLine(3000, '4');
    const std::string p = Make("a.gen", "[phase-shift keying]\nSet03=" + longLine +
                                            "\nCarrier=abc\nIs02=yes\n"
                                            "Amp=40000\nKas=0\nXScope=5\n");
    TLoadReport report;
    const TSettings s = LoadFromFile(p, FileDefaults(), &report);
    EXPECT_TRUE(report.Read);
    EXPECT_TRUE(report.SectionFound);
    ASSERT_EQ(report.CutValues.size(), 1u);
    EXPECT_EQ(report.CutValues[0].Key, "Set03");
    EXPECT_EQ(report.CutValues[0].Length, 3000u);
    ASSERT_EQ(report.IgnoredValues.size(), 2u);
    EXPECT_EQ(report.IgnoredValues[0].Key, "Is02");
    EXPECT_EQ(report.IgnoredValues[0].Text, "yes");
    EXPECT_EQ(report.IgnoredValues[0].Used, "0");
    EXPECT_EQ(report.IgnoredValues[1].Key, "Carrier");
    EXPECT_EQ(report.IgnoredValues[1].Text, "abc");
    EXPECT_EQ(report.IgnoredValues[1].Used, "18000");
    const std::vector<TClampedValue> clamped = ClampedValues(s);
    ASSERT_EQ(clamped.size(), 2u);
    EXPECT_EQ(clamped[0].Key, "Amp");
    EXPECT_EQ(clamped[0].Loaded, 40000);
    EXPECT_EQ(clamped[0].Used, ClampToControls(s).Amp);
    EXPECT_EQ(clamped[1].Key, "Kas");
    EXPECT_EQ(clamped[1].Loaded, 0);
    EXPECT_EQ(clamped[1].Used, ClampToControls(s).Kas);
    EXPECT_EQ(CutValuesWarning("a.gen", report),
              "a.gen: a stored value holds at most 2047 characters; the rest was left out:\nSet03 (3000 characters)");

    // The same bytes from memory load alike; a file without the section says so.
    TLoadReport fromBytes;
    EXPECT_EQ(LoadFromBytes(Bytes(p), FileDefaults(), &fromBytes), s);
    EXPECT_EQ(fromBytes.CutValues.size(), 1u);
    TLoadReport foreign;
    EXPECT_EQ(LoadFromFile(Make("b.gen", "[other]\nAmp=5\n"), FileDefaults(), &foreign), FileDefaults());
    EXPECT_TRUE(foreign.Read);
    EXPECT_FALSE(foreign.SectionFound);
    EXPECT_EQ(CutValuesWarning("b.gen", foreign), "");
    TLoadReport missing;
    LoadFromFile(Path("none.gen"), FileDefaults(), &missing);
    EXPECT_FALSE(missing.Read);
    EXPECT_EQ(missing.ReadErrno, ENOENT);
}

TEST_F(SettingsTest, UnreadableStoreIsNotOverwritten) {
    // A folder in place of the store's file cannot be read; saving must not replace it.
    const std::string store = (FDir.path() + "/config/Varno/settings.ini").toStdString();
    std::filesystem::create_directories(store);
    std::ofstream(store + "/inside", std::ios::binary) << "x";
    EXPECT_EQ(LoadFromRegistry(), RegistryDefaults());
    EXPECT_THROW(SaveToRegistry(Sample()), ESettingsWriteError);
    EXPECT_TRUE(std::filesystem::exists(store + "/inside"));
}

TEST_F(SettingsTest, TestSignalKeysLoadSaveAndWarn) {
    // Without the keys: everything off, as before they existed.
    EXPECT_EQ(LoadTestSignalFromBytes("[phase-shift keying]\nCarrier=5\n"), TTestSignal());
    // A save with them writes them beside the 31 and keeps the rest; a save without leaves their lines.
    const std::string p = Make("t.gen", "; mine\n[phase-shift keying]\nNoise=snr\n");
    TTestSignal t;
    t.Source = TKeyingSource::Prbs;
    t.PrbsOrder = 31;
    t.SamplesPerBit = 20;
    t.Noise = TNoiseMode::EbN0;
    t.NoiseDb = -2.5;
    t.NoiseSeed = 18446744073709551615u;
    t.Bits = "0110";
    SaveToFile(p, Sample(), t);
    EXPECT_EQ(LoadTestSignalFromFile(p), t);
    EXPECT_EQ(Bytes(p).rfind("; mine\n", 0), 0u);
    SaveToFile(p, Sample());
    EXPECT_EQ(LoadTestSignalFromFile(p), t);
    // Back to the defaults: written, so the file no longer keys from the sequence.
    SaveToFile(p, Sample(), TTestSignal());
    EXPECT_EQ(LoadTestSignalFromFile(p), TTestSignal());
    // A file that never had them gets none for the defaults: only the 31 keys.
    const std::string plain = Make("plain.gen", "[phase-shift keying]\nCarrier=5\n");
    SaveToFile(plain, Sample(), TTestSignal());
    EXPECT_EQ(Bytes(plain).find("KeyingSource"), std::string::npos);
    // No bits (what a save writes while the keying comes from elsewhere) is no problem.
    for (const char* body : {"Bits=\n", "Bits=  \n"}) {
        std::vector<std::string> problems;
        EXPECT_EQ(LoadTestSignalFromBytes(std::string("[phase-shift keying]\n") + body, &problems), TTestSignal());
        EXPECT_TRUE(problems.empty()) << problems.front();
    }

    struct Case {
        const char* body;
        const char* problem;
    };
    const Case cases[] = {
        {"KeyingSource=psk", "KeyingSource: 'psk' is not pattern, bits or prbs; 'pattern' is used"},
        {"PrbsOrder=8", "PrbsOrder: '8' is not a sequence order (7, 9, 11, 15, 20, 23 or 31); '9' is used"},
        {"SamplesPerBit=0", "SamplesPerBit: 0 is out of range; 1 is used"},
        {"NoiseDb=500", "NoiseDb: 500 dB is out of range; 120 dB is used"},
        {"NoiseDb=1e3", "NoiseDb: '1e3' is not a decimal number of dB; '20' is used"},
        // No number is no level: refused as any other text, never taken as "noise off".
        {"NoiseDb=nan", "NoiseDb: 'nan' is not a decimal number of dB; '20' is used"},
        {"NoiseDb=-NaN", "NoiseDb: '-NaN' is not a decimal number of dB; '20' is used"},
        {"NoiseDb=inf", "NoiseDb: 'inf' is not a decimal number of dB; '20' is used"},
        {"NoiseDb=+infinity", "NoiseDb: '+infinity' is not a decimal number of dB; '20' is used"},
        {"NoiseSeed=-1", "NoiseSeed: '-1' is not a whole number from 0 to 18446744073709551615; '1' is used"},
        {"Bits=01x", "Bits: '01x' is not a list of bits ('x' at line 1, column 3 is not a bit (0 or 1)); '' is used"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        LoadTestSignalFromBytes(std::string("[phase-shift keying]\n") + c.body + "\n", &problems);
        EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.body;
    }
}

TEST(ParseDecibels, TakesDecimalNumbersOnly) {
    struct Case {
        const char* text;
        bool ok;
        double db;
    } cases[] = {
        {"10", true, 10},  {"-3.5", true, -3.5}, {"+6", true, 6},    {".5", true, 0.5},
        {"nan", false, 0}, {"NAN", false, 0},    {"-nan", false, 0}, {"nan(1)", false, 0},
        {"inf", false, 0}, {"-inf", false, 0},   {"+inf", false, 0}, {"infinity", false, 0},
        {"1e3", false, 0}, {"", false, 0},       {"++1", false, 0},  {"1.5.", false, 0},
    };
    for (const Case& c : cases) {
        double db = 0;
        EXPECT_EQ(ParseDecibels(c.text, db), c.ok) << c.text;
        EXPECT_EQ(db, c.db) << c.text;
    }
}

TEST_F(SettingsTest, LevelThatIsNoNumberIsNeverWritten) {
    // However a level of nan or inf came to be, a save writes the default.
    for (const double db : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()}) {
        TTestSignal t;
        t.Noise = TNoiseMode::Snr;
        t.NoiseDb = db;
        const std::string p = Path("level.gen");
        SaveToFile(p, Sample(), t);
        EXPECT_NE(Bytes(p).find("\nNoiseDb=20\n"), std::string::npos) << Bytes(p);
        std::vector<std::string> problems;
        EXPECT_EQ(LoadTestSignalFromFile(p, &problems).NoiseDb, 20);
        EXPECT_TRUE(problems.empty());
    }
}

TEST(ParameterFileFault, OnlyAFileWithTheSectionIsAParameterFile) {
    struct Case {
        std::string bytes;
        TParameterFileFault fault;
    } cases[] = {
        {"[phase-shift keying]\nCarrier=1000\n", TParameterFileFault::None},
        {"; note\r\n[ Phase-Shift Keying ]\r\n", TParameterFileFault::None},  // no keys: defaults, as before
        {"\xEF\xBB\xBF[phase-shift keying]\n", TParameterFileFault::None},
        {std::string("[phase-shift keying]\nSet01=40\0junk\n", 35), TParameterFileFault::None},
        {"", TParameterFileFault::Empty},
        {" \n\r\n\t", TParameterFileFault::Empty},
        {"hi\n", TParameterFileFault::NoSection},
        {"[other]\nCarrier=5\n", TParameterFileFault::NoSection},
        {"Carrier=5\n", TParameterFileFault::NoSection},
        {"Привет\n", TParameterFileFault::NoSection},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), TParameterFileFault::NotText},
        {"\x89PNG\r\n\x1a\n", TParameterFileFault::NotText},
    };
    for (const Case& c : cases) EXPECT_EQ(ParameterFileFault(c.bytes), c.fault) << c.bytes;
    EXPECT_EQ(ParameterFileFaultText(TParameterFileFault::NoSection), "it has no [phase-shift keying] section");
    EXPECT_EQ(ParameterFileFaultText(TParameterFileFault::NotText), "it is not text");
    EXPECT_EQ(ParameterFileFaultText(TParameterFileFault::Empty), "it is empty");
    EXPECT_EQ(ParameterFileFaultText(TParameterFileFault::None), "");
}

// Differential keying: a key of its own, written only once used, and kept
// (as 0) once a file has it; set from the command line's --set.
TEST_F(SettingsTest, DifferentialKeyIsWrittenOnlyOnceUsed) {
    const std::string plain = Make("plain.gen", "[phase-shift keying]\nCarrier=5\n");
    TTestSignal prbs;
    prbs.Source = TKeyingSource::Prbs;
    SaveToFile(plain, Sample(), prbs);
    EXPECT_EQ(Bytes(plain).find("Differential"), std::string::npos) << Bytes(plain);

    TTestSignal t = prbs;
    t.Differential = true;
    const std::string p = Make("d.gen", "[phase-shift keying]\nCarrier=5\n");
    SaveToFile(p, Sample(), t);
    EXPECT_NE(Bytes(p).find("Differential=1\n"), std::string::npos) << Bytes(p);
    EXPECT_EQ(LoadTestSignalFromFile(p), t);
    t.Differential = false;
    SaveToFile(p, Sample(), t);
    EXPECT_NE(Bytes(p).find("Differential=0\n"), std::string::npos) << Bytes(p);
    EXPECT_EQ(LoadTestSignalFromFile(p), t);

    std::vector<std::string> problems;
    LoadTestSignalFromBytes("[phase-shift keying]\nDifferential=yes\n", &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Differential: 'yes' is not 0 or 1; '0' is used");
    TSettings settings = FileDefaults();
    TTestSignal typed;
    std::string error;
    EXPECT_TRUE(SetKeyValue(settings, typed, "differential", "1", error)) << error;
    EXPECT_TRUE(typed.Differential);
    EXPECT_FALSE(SetKeyValue(settings, typed, "Differential", "on", error));
    EXPECT_EQ(error, "'on' is not 0 or 1");
}

// The channel's keys: a group of their own, written only once used; a preset
// by its name, custom paths one key each; what cannot be used is reported.
TEST_F(SettingsTest, ChannelKeysLoadSaveAndWarn) {
    TTestSignal t;
    ASSERT_EQ(ApplyChannelPreset("poor", t.Channel), "");
    t.Channel.FreqOffsetHz = -7.5;
    t.Channel.DriftHzPerS = 0.125;
    t.Channel.ClockPpm = 100;
    t.Channel.ImpulseRate = 2.5;
    t.Channel.ImpulseLevelDb = 12;
    t.Channel.NoiseBandwidthHz = 3000;
    t.Channel.Seed = 18446744073709551615u;
    const std::string p = Make("c.gen", "[phase-shift keying]\nCarrier=5\n");
    SaveToFile(p, Sample(), t);
    EXPECT_EQ(LoadTestSignalFromFile(p), t);
    const std::string text = Bytes(p);
    EXPECT_NE(text.find("Channel=poor\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Path1=\n"), std::string::npos) << text;
    // Only the channel is used: the other test-signal keys are not written.
    EXPECT_EQ(text.find("KeyingSource"), std::string::npos) << text;

    // Custom paths, one a key; back to no channel is written too.
    t.Channel.PathCount = 3;
    t.Channel.Paths[2] = {7.25, -10, 0, 40};
    SaveToFile(p, Sample(), t);
    EXPECT_EQ(LoadTestSignalFromFile(p), t);
    EXPECT_NE(Bytes(p).find("Channel=custom\nPath1=0,0,1\nPath2=2,0,1\nPath3=7.25,-10,0,40\nPath4=\n"),
              std::string::npos)
        << Bytes(p);
    SaveToFile(p, Sample(), TTestSignal());
    EXPECT_EQ(LoadTestSignalFromFile(p), TTestSignal());
    EXPECT_NE(Bytes(p).find("Channel=off\n"), std::string::npos);
    // A file that never had them gets none for the defaults.
    const std::string plain = Make("plain.gen", "[phase-shift keying]\nCarrier=5\n");
    SaveToFile(plain, Sample(), TTestSignal());
    EXPECT_EQ(Bytes(plain).find("Channel"), std::string::npos);

    struct Case {
        const char* body;
        const char* problem;
    };
    const Case cases[] = {
        {"Channel=awful",
         "Channel: 'awful' is not off, custom, good, moderate, poor, disturbed or flat; 'off' is used"},
        {"Channel=custom\nPath2=1,0,1", "Path2: '1,0,1' follows a missing path; '' is used"},
        {"Channel=custom\nPath1=60,0,1",
         "Path1: '60,0,1' is not a path (path delay 60 ms is outside 0 .. 50 ms); '' is used"},
        {"ClockPpm=5000", "ClockPpm: 5000 ppm is out of range (-1000 to 1000 ppm); 1000 ppm is used"},
        {"FreqOffset=nan", "FreqOffset: 'nan' is not a decimal number; '0' is used"},
        {"Drift=-2000", "Drift: -2000 Hz/s is out of range (-1000 to 1000 Hz/s); -1000 Hz/s is used"},
        {"NoiseBandwidth=-1", "NoiseBandwidth: -1 Hz is out of range (0 to 96000 Hz); 0 Hz is used"},
        {"ChannelSeed=x", "ChannelSeed: 'x' is not a whole number from 0 to 18446744073709551615; '1' is used"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const TTestSignal loaded = LoadTestSignalFromBytes(std::string("[phase-shift keying]\n") + c.body + "\n",
                                                           &problems);
        EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.body;
        EXPECT_EQ(ValidateChannel(loaded.Channel, 48000), "") << c.body;
    }
    // Impulses' own reasons, as the command line gives them.
    std::vector<std::string> problems;
    LoadTestSignalFromBytes("[phase-shift keying]\nImpulses=5\n", &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Impulses: '5' is not RATE_PER_S,LEVEL_DB (", 0), 0u) << problems[0];
}

// A preset's name with paths beside it: the paths take its place (custom),
// as --path beside --channel does, and a line says so; a saved preset's
// empty path keys and "off" say nothing.
TEST_F(SettingsTest, PathsBesideAPresetTakeItsPlace) {
    struct Case {
        const char* body;
        int paths;            // of the channel read
        const char* problem;  // empty: none
    } cases[] = {
        {"Channel=good\nPath1=0,0,1", 1,
         "Channel: 'good' has paths beside it (Path1): they are used in its place, as custom paths"},
        {"Channel=Poor\nPath1=0,0,1\nPath2=3,-6,2", 2,
         "Channel: 'Poor' has paths beside it (Path1, Path2): they are used in its place, as custom paths"},
        {"Channel=good\nPath1=\nPath2=", 2, ""},
        {"Channel=off\nPath1=0,0,1", 0, ""},
        {"Channel=custom\nPath1=0,0,1", 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const TTestSignal t = LoadTestSignalFromBytes(std::string("[phase-shift keying]\n") + c.body + "\n", &problems);
        EXPECT_EQ(t.Channel.PathCount, c.paths) << c.body;
        EXPECT_EQ(problems, *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{}) << c.body;
    }
}

}  // namespace
