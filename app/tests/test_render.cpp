// vedron render: the sound Start would play, in a WAV file, and its errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    EXPECT_EQ(Peak(b1, b2), 0);  // silent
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
        {{"--settings", bad, "--buffers", "3", "--output", out}, 2, "'x' is not a valid integer value.\n"},
        {{"--settings", Path("none.gen"), "--buffers", "3", "--output", out}, 1,
         "vedron render: settings file '" + Path("none.gen") + "' does not exist\n"},
        {{"--settings", Path("folder.wav"), "--buffers", "3", "--output", out}, 1,
         "vedron render: cannot read settings file"},
        {{"--settings", good, "--buffers", "0", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--buffers", "-2", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--buffers", "0x10", "--output", out}, 2, "vedron render: --buffers must be"},
        {{"--settings", good, "--seconds", "0", "--output", out}, 2, "vedron render: --seconds must be"},
        {{"--settings", good, "--buffers", "1", "--seconds", "1", "--output", out}, 2, "vedron render: give either"},
        {{"--settings", good, "--buffers", "1"}, 2, "vedron render: the output file is missing"},
        {{"--settings", good, "--output", out}, 2, "vedron render: the length is missing"},
        {{"--settings", good, "--buffers", "1", "--output", out, "--loud"}, 2, "vedron render: unknown argument '--loud'"},
        {{"--settings", good, "--buffers", "1", "--output", out, "--output", out}, 2, "vedron render: --output is given twice"},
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

TEST(RenderOptions, SecondsRoundUpToWholeBuffers) {
    struct Case {
        const char* text;
        int64_t buffers;  // 0: refused
    };
    const Case cases[] = {
        {"2", 8},     {"0.25", 1},  {"0.1", 1},   {"0.26", 2},        {"1.75", 7},
        {"1.7500000000000000001", 8},             {".5", 2},          {"3.", 12},   {"007", 28},
        {"536870911.75", INT32_MAX},              {"536870912", 0},   {"0", 0},     {"0.000", 0},
        {"-1", 0},    {"+1", 0},    {"1e3", 0},   {"2,5", 0},         {".", 0},     {"", 0},
        {"1.2.3", 0}, {" 2", 0},    {"inf", 0},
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
