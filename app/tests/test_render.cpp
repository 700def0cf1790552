// vedron render: the sound Start would play, in a WAV file, and its errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Cli.h"
#include "FolderTest.h"
#include "Render.h"

namespace {

class RenderTest : public FolderTest {
protected:
    // The per-user store lives in the temporary folder, never in the real ~/.config.
    TEnvVar FXdg{"XDG_CONFIG_HOME", Path("config")};

    // Runs the subcommand; returns its exit status and what it printed on stderr.
    static int Render(const std::vector<std::string>& args, std::string& err) {
        ::testing::internal::CaptureStderr();
        const int status = RunRender(args);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
};

// The samples of a 48000 Hz, 16-bit, mono WAV file; fails the test on any other format.
std::vector<int16_t> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_read_short(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    return samples;
}

int Peak(const int16_t* begin, const int16_t* end) {
    int peak = 0;
    for (const int16_t* p = begin; p != end; ++p) peak = std::max(peak, std::abs(static_cast<int>(*p)));
    return peak;
}

// Keying off, carrier 1000 Hz, target 100: the first three buffers after a start.
void ExpectPlainCarrier(const std::vector<int16_t>& s) {
    ASSERT_EQ(s.size(), 3u * 12000);
    const int16_t* b1 = s.data();
    const int16_t* b2 = b1 + 12000;
    const int16_t* b3 = b2 + 12000;
    EXPECT_EQ(Peak(b1, b2), 0);                                                             // silent
    EXPECT_EQ(std::vector<int16_t>(b2, b2 + 6), (std::vector<int16_t>{0, 0, 0, 0, 0, 1}));  // faded in
    EXPECT_EQ(Peak(b2, b3), 100);
    EXPECT_EQ(std::vector<int16_t>(b3, b3 + 6), (std::vector<int16_t>{0, 13, 26, 38, 50, 61}));
    EXPECT_EQ(Peak(b3, b3 + 12000), 100);
}

const char* const PlainCarrier = "[phase-shift keying]\nPhase=0\nCarrier=1000\nAmp=100\n";

TEST_F(RenderTest, ParameterFile) {
    const std::string settings = Make("plain.gen", PlainCarrier);
    std::string err;
    ASSERT_EQ(Render({"--settings", settings, "--buffers", "3", "--output", Path("out.wav")}, err), 0) << err;
    EXPECT_EQ(err, "");  // no progress when stderr is not a terminal
    ExpectPlainCarrier(ReadWav(Path("out.wav")));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"out.wav", "plain.gen"}));
}

TEST_F(RenderTest, PerUserStoreAndReplacedOutput) {
    std::filesystem::create_directories(Path("config/Varno"));
    Make("config/Varno/settings.ini", PlainCarrier);
    Make("out.wav", "an older file");
    std::string err;
    ASSERT_EQ(Render({"--seconds=0.75", "--output=" + Path("out.wav")}, err), 0) << err;
    ExpectPlainCarrier(ReadWav(Path("out.wav")));
}

TEST_F(RenderTest, ErrorsWriteNothing) {
    const std::string good = Make("good.gen", PlainCarrier);
    const std::string bad = Make("bad.gen", "[phase-shift keying]\nSet01=40 x 40\n");
    const std::string out = Path("out.wav");
    std::filesystem::create_directory(Path("folder.wav"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of stderr
    };
    const Case cases[] = {
        {{"--settings", bad, "--buffers", "3", "--output", out},
         2,
         bad + ": Set01: 'x' is not a valid integer value.\n"},
        {{"--settings", Path("none.gen"), "--buffers", "3", "--output", out},
         1,
         "vedron render: settings file '" + Path("none.gen") + "' does not exist\n"},
        {{"--settings", Path("folder.wav"), "--buffers", "3", "--output", out},
         1,
         "vedron render: cannot read settings file"},
        {{"--settings", good, "--buffers", "0", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--buffers", "-2", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--buffers", "0x10", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--seconds", "0", "--output", out}, 2, "vedron render: --seconds must be"},
        {{"--settings", good, "--buffers", "1", "--seconds", "1", "--output", out}, 2, "vedron render: give either"},
        {{"--settings", good, "--buffers", "1"}, 2, "vedron render: the output file is missing"},
        {{"--settings", good, "--output", out}, 2, "vedron render: the length is missing"},
        {{"--settings", good, "--buffers", "1", "--output", out, "--loud"},
         2,
         "vedron render: unknown argument '--loud'"},
        {{"--settings", good, "--buffers", "1", "--output", out, "--output", out},
         2,
         "vedron render: --output is given twice"},
        {{"--settings", good, "--buffers", "1", "--output"}, 2, "vedron render: --output needs a value"},
        {{"--settings", good, "--buffers", "178957", "--output", out}, 2, "vedron render: a WAV file holds at most"},
        {{"--settings", good, "--buffers", "1", "--output", Path("folder.wav")}, 1, "vedron render: cannot write"},
        {{"--settings", good, "--buffers", "1", "--output", Path("no/such.wav")}, 1, "vedron render: cannot write"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Render(c.args, err), c.status) << c.message;
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.gen", "folder.wav", "good.gen"})) << c.message;
    }
    // A failed render leaves an existing output as it was.
    Make("out.wav", "keep");
    std::string err;
    EXPECT_EQ(Render({"--settings", bad, "--buffers", "3", "--output", out}, err), 2);
    EXPECT_EQ(Bytes(out), "keep");
}

TEST_F(RenderTest, SettingsFromAPipeOrStandardInput) {
    const std::string file = Make("plain.gen", PlainCarrier);
    std::string err;
    ASSERT_EQ(Render({"--settings", file, "--buffers", "3", "--output", Path("file.wav")}, err), 0) << err;
    // A FIFO (as `<(cat plain.gen)` gives) yields its bytes once.
    const std::string fifo = Path("fifo.gen");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << PlainCarrier; });
    EXPECT_EQ(Render({"--settings", fifo, "--buffers", "3", "--output", Path("fifo.wav")}, err), 0) << err;
    writer.join();
    EXPECT_EQ(err, "");
    EXPECT_EQ(Bytes(Path("fifo.wav")), Bytes(Path("file.wav")));
    // "-": the standard input.
    const int saved = ::dup(STDIN_FILENO);
    const int in = ::open(file.c_str(), O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    const int status = Render({"--settings", "-", "--buffers", "3", "--output", Path("stdin.wav")}, err);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(Bytes(Path("stdin.wav")), Bytes(Path("file.wav")));
}

TEST_F(RenderTest, OversizedSettingsFileIsRefused) {
    std::filesystem::resize_file(Make("huge.gen", ""), 53 * 1000 * 1000);
    for (const std::string& settings : {Path("huge.gen"), std::string("/dev/zero")}) {
        std::string err;
        EXPECT_EQ(Render({"--settings", settings, "--buffers", "1", "--output", Path("out.wav")}, err), 1);
        EXPECT_EQ(err, "vedron render: settings file '" + settings +
                           "' is larger than 4 MiB; a parameter file is a few kilobytes\n");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"huge.gen"});
}

// "40 " n times.
std::string Runs(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "40 ";
    return s;
}

TEST_F(RenderTest, WarningsSayWhatWasCutIgnoredOrClamped) {
    struct Case {
        std::string file;
        std::string warnings;
    };
    const std::string p = Path("a.gen");
    const std::string w = "vedron render: warning: " + p + ": ";
    const Case cases[] = {
        {"[other]\nAmp=5\n", w + "no [phase-shift keying] section; the defaults are used\n"},
        // 2047 characters fit; a run cut in the middle ("40" read as "4") is warned about.
        {"[phase-shift keying]\nSet01=" + Runs(682) + "4\nCarrier=1000\n", ""},
        {"[phase-shift keying]\nSet01=" + Runs(683) + "\nCarrier=1000\n",
         w + "Set01: the value is 2048 characters long; only the first 2047 are read\n"},
        {"[phase-shift keying]\nCarrier=1000\nAmp=loud\nPhase=on\n",
         w + "Amp: 'loud' is not a whole number; 12000 is used\n" + w +
             "Phase: 'on' is not a whole number; 0 is used\n"},
        {"[phase-shift keying]\nCarrier=-3\nKas=999\n",
         w + "Carrier: -3 is out of range; 1 is used\n" + w + "Kas: 999 is out of range; 255 is used\n"},
        {"[phase-shift keying]\nCarrier=20000\n", ""},
        {"[phase-shift keying]\nCarrier=20001\n",
         w + "Carrier: 20001 Hz is above 20000 Hz: the signal is at the edge of the band (at 24000 Hz, half the "
             "sample rate, it is silence)\n"},
    };
    for (const Case& c : cases) {
        Make("a.gen", c.file);
        std::string err;
        EXPECT_EQ(Render({"--settings", p, "--buffers", "1", "--output", Path("out.wav")}, err), 0) << err;
        EXPECT_EQ(err, c.warnings) << c.file.substr(0, 40);
    }
}

TEST_F(RenderTest, PatternErrorNamesTheFileAndTheActiveLine) {
    const std::string p = Make("a.gen", "[phase-shift keying]\nSet01=40\nSet03=40 x\nIs01=1\nIs03=1\n");
    std::string err;
    EXPECT_EQ(Render({"--settings", p, "--buffers", "1", "--output", Path("out.wav")}, err), 2);
    EXPECT_EQ(err, p + ": Set03: 'x' is not a valid integer value.\n");
    // The generator's own error keeps its text.
    TSettings s = LoadFromFile(p);
    TGenerator g;
    EXPECT_EQ(PrepareSound(s, g).Message, "'x' is not a valid integer value.");
    // The per-user store is named by its path.
    std::filesystem::create_directories(Path("config/Varno"));
    Make("config/Varno/settings.ini", "[phase-shift keying]\nSet01=y\nIs01=1\n");
    EXPECT_EQ(Render({"--buffers", "1", "--output", Path("out.wav")}, err), 2);
    EXPECT_EQ(err, Path("config/Varno/settings.ini") + ": Set01: 'y' is not a valid integer value.\n");
}

TEST_F(RenderTest, SubcommandHelpAndEndOfOptions) {
    const std::string good = Make("good.gen", PlainCarrier);
    for (const char* help : {"-h", "--help"}) {
        ::testing::internal::CaptureStdout();
        std::string err;
        EXPECT_EQ(Render({"--buffers", "1", help}, err), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, 27), "Usage: vedron render [--set") << out;
        EXPECT_EQ(err, "");
    }
    // After "--" nothing is an option.
    std::string err;
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--output", Path("o.wav"), "--", "--help"}, err), 2);
    EXPECT_EQ(err.substr(0, 47), "vedron render: unknown argument '--help'\nUsage:");
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--", "--output", Path("o.wav")}, err), 2);
    EXPECT_EQ(err.substr(0, 42), "vedron render: unknown argument '--output'");
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--output", Path("o.wav"), "--"}, err), 0) << err;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"good.gen", "o.wav"}));
}

TEST_F(RenderTest, StoppedRenderEndsItsProgressLineAndKeepsTheOldFile) {
    const std::string out = Make("out.wav", "old");
    TGenerator generator;
    TSettings settings = LoadFromBytes(PlainCarrier);
    ASSERT_TRUE(PrepareSound(settings, generator).Ok());
    ClearRenderStop();
    // The longest render takes minutes; it is stopped as soon as it shows progress.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RequestRenderStop();
    });
    ::testing::internal::CaptureStderr();
    const TCliResult r = RenderWav(generator, MaxWavBuffers, out, true, "vedron render");
    const std::string err = ::testing::internal::GetCapturedStderr();
    stopper.join();
    ClearRenderStop();
    EXPECT_EQ(r.Status, 130);
    EXPECT_EQ(r.Message, "");
    EXPECT_EQ(err.substr(0, 15), "\rvedron render:");
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(Bytes(out), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
}

TEST_F(RenderTest, SameFileWhateverTheThreadCount) {
    // The heaviest chain, long enough for several batches of every thread count.
    const std::string settings = Make("heavy.gen",
                                      "[phase-shift keying]\nPhase=1\nisBPF=1\nisSin=1\nisCos=0\nInvert=1\n"
                                      "Carrier=2400\nKas=255\nPol=2500\nPerPol=10\nAmp=30000\n");
    std::string err;
    ASSERT_EQ(Render({"--settings", settings, "--buffers", "41", "--output", Path("one.wav"), "--threads", "1"}, err),
              0)
        << err;
    ASSERT_EQ(Render({"--settings", settings, "--buffers", "41", "--output", Path("four.wav"), "--threads=4"}, err), 0)
        << err;
    EXPECT_EQ(Bytes(Path("one.wav")), Bytes(Path("four.wav")));
    EXPECT_EQ(ReadWav(Path("four.wav")).size(), 41u * 12000);
    for (const char* bad : {"0", "-1", "x", "257"}) {
        EXPECT_EQ(Render({"--settings", settings, "--buffers", "1", "--output", Path("x.wav"), "--threads", bad}, err),
                  2)
            << bad;
        EXPECT_NE(err.find("--threads must be a whole number from 1 to 256"), std::string::npos) << err;
    }
}

TEST(RenderOptions, SecondsRoundUpToWholeBuffers) {
    struct Case {
        const char* text;
        int64_t buffers;  // 0: refused
    };
    const Case cases[] = {
        {"2", 8},         {"0.25", 1},
        {"0.1", 1},       {"0.26", 2},
        {"1.75", 7},      {"1.7500000000000000001", 8},
        {".5", 2},        {"3.", 12},
        {"007", 28},      {"536870911.75", INT32_MAX},
        {"536870912", 0}, {"0", 0},
        {"0.000", 0},     {"-1", 0},
        {"+1", 0},        {"1e3", 0},
        {"2,5", 0},       {".", 0},
        {"", 0},          {"1.2.3", 0},
        {" 2", 0},        {"inf", 0},
    };
    for (const Case& c : cases) {
        int64_t n = 0;
        EXPECT_EQ(SecondsToBuffers(c.text, n), c.buffers != 0) << c.text;
        if (c.buffers != 0) {
            EXPECT_EQ(n, c.buffers) << c.text;
        }
    }
}

TEST(RenderOptions, SharedOptionsLeaveTheOthers) {
    std::vector<std::string> args = {"--device", "2", "--settings=a.gen", "--seconds", "0.5", "x"};
    TSoundOptions options;
    ASSERT_TRUE(TakeSoundOptions(args, options, "vedron play").Ok());
    EXPECT_EQ(args, (std::vector<std::string>{"--device", "2", "x"}));
    EXPECT_EQ(options.SettingsFile, "a.gen");
    EXPECT_EQ(options.Buffers, 2);

    std::vector<std::string> none = {"--device", "2"};
    ASSERT_TRUE(TakeSoundOptions(none, options, "vedron play").Ok());
    EXPECT_FALSE(options.SettingsFile.has_value());
    EXPECT_EQ(options.Buffers, 0);
}

}  // namespace
