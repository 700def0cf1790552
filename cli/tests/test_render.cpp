// vedron render: the sound Start would play, in a WAV file, and its errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Cli.h"
#include "../../session/tests/FolderTest.h"
#include "CliOptions.h"

namespace {

// Each test runs in the temporary folder of FolderTest, whose Path, Make, Entries and Bytes are
// used throughout. XDG_CONFIG_HOME points into that folder, so the per-user settings under
// config/Varno are read only when a test makes them.
class RenderTest : public FolderTest {
protected:
    // The per-user store lives in the temporary folder, never in the real ~/.config.
    TEnvVar FXdg{"XDG_CONFIG_HOME", Path("config")};

    // Runs the subcommand; returns its exit status and what it printed on stderr.
    static int Render(const std::vector<std::string>& args, std::string& err) {
        ::testing::internal::CaptureStderr();
        // Stderr is captured around the subcommand so the test sees what a user would. A capture
        // must end before the next one starts, so renders run one at a time.
        const int status = RunRender(args);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
};

// The samples of a 48000 Hz, 16-bit, mono WAV file; fails the test on any other format.
std::vector<int16_t> ReadWav(const std::string& path) {
    // Zeroed before opening: for reading, libsndfile fills the struct, and a non-zero format would
    // ask for a raw read.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened fails the test without stopping it, and the empty result makes
    // the callers' size checks fail too.
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    // The format checks are non-fatal, so the samples are still read and compared when one of them
    // fails.
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // With one channel, frames and samples are the same count.
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_read_short(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    return samples;
}

int Peak(const int16_t* begin, const int16_t* end) {
    int peak = 0;
    // The cast to int lets -32768 give 32768 without overflowing int16_t.
    for (const int16_t* p = begin; p != end; ++p) peak = std::max(peak, std::abs(static_cast<int>(*p)));
    return peak;
}

// Keying off, carrier 1000 Hz, target 100: the first three buffers after a start.
void ExpectPlainCarrier(const std::vector<int16_t>& s) {
    // 12000 samples are a quarter of a second at 48000 Hz, one buffer.
    ASSERT_EQ(s.size(), 3u * 12000);
    const int16_t* b1 = s.data();
    const int16_t* b2 = b1 + 12000;
    const int16_t* b3 = b2 + 12000;
    EXPECT_EQ(Peak(b1, b2), 0);                                                             // silent
    // The second buffer ramps up from silence: at amplitude 100 its first five samples are 0 and
    // the sixth is 1.
    EXPECT_EQ(std::vector<int16_t>(b2, b2 + 6), (std::vector<int16_t>{0, 0, 0, 0, 0, 1}));  // faded in
    EXPECT_EQ(Peak(b2, b3), 100);
    // At full level, the third buffer starts at phase 0, since 1000 Hz fills 250 whole cycles per
    // buffer. The samples are 100·sin(2π·1000·n/48000) rounded: n = 1 gives 13, n = 4 gives 50.
    EXPECT_EQ(std::vector<int16_t>(b3, b3 + 6), (std::vector<int16_t>{0, 13, 26, 38, 50, 61}));
    // The whole third buffer is checked, not only its first samples.
    EXPECT_EQ(Peak(b3, b3 + 12000), 100);
}

// Phase=0 with a 1000 Hz carrier at amplitude 100: the signal ExpectPlainCarrier knows.
const char* const PlainCarrier = "[phase-shift keying]\nPhase=0\nCarrier=1000\nAmp=100\n";

TEST_F(RenderTest, ParameterFile) {
    const std::string settings = Make("plain.gen", PlainCarrier);
    std::string err;
    ASSERT_EQ(Render({"--settings", settings, "--buffers", "3", "--output", Path("out.wav")}, err), 0) << err;
    EXPECT_EQ(err, "");  // no progress when stderr is not a terminal
    ExpectPlainCarrier(ReadWav(Path("out.wav")));
    // Only the output and the settings file are in the folder: no temporary file is left behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"out.wav", "plain.gen"}));
}

// Without --settings, the per-user store under XDG_CONFIG_HOME is read. 0.75 seconds is three
// buffers, and the older out.wav is replaced by a full render.
TEST_F(RenderTest, PerUserStoreAndReplacedOutput) {
    std::filesystem::create_directories(Path("config/Varno"));
    Make("config/Varno/settings.ini", PlainCarrier);
    Make("out.wav", "an older file");
    std::string err;
    ASSERT_EQ(Render({"--seconds=0.75", "--output=" + Path("out.wav")}, err), 0) << err;
    ExpectPlainCarrier(ReadWav(Path("out.wav")));
}

// Status 1 is for files that cannot be read or written, 2 for bad arguments or contents. In every
// case the folder holds only what the test made. 178957 is one buffer past the WAV limit: 178956
// buffers of 12000 two-byte samples are 4294944000 bytes, and one buffer more passes 2^32.
TEST_F(RenderTest, ErrorsWriteNothing) {
    const std::string good = Make("good.gen", PlainCarrier);
    const std::string bad = Make("bad.gen", "[phase-shift keying]\nSet01=40 x 40\n");
    const std::string out = Path("out.wav");
    // A directory named like a sound file, used both as a settings file that cannot be read and as
    // an output that cannot be written.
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
        // Only the start of stderr is compared; usage text may follow it.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        // No case writes the output or leaves a partial file.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.gen", "folder.wav", "good.gen"})) << c.message;
    }
    // A failed render leaves an existing output as it was.
    Make("out.wav", "keep");
    std::string err;
    // Refused before anything is written, so the existing file keeps its bytes.
    EXPECT_EQ(Render({"--settings", bad, "--buffers", "3", "--output", out}, err), 2);
    EXPECT_EQ(Bytes(out), "keep");
}

// Settings from a FIFO and from standard input must give the same file, byte for byte, as a
// regular file does.
TEST_F(RenderTest, SettingsFromAPipeOrStandardInput) {
    const std::string file = Make("plain.gen", PlainCarrier);
    std::string err;
    ASSERT_EQ(Render({"--settings", file, "--buffers", "3", "--output", Path("file.wav")}, err), 0) << err;
    // A FIFO (as `<(cat plain.gen)` gives) yields its bytes once.
    const std::string fifo = Path("fifo.gen");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while Render reads. The ofstream closes at the end of the statement, which ends the
    // input.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << PlainCarrier; });
    EXPECT_EQ(Render({"--settings", fifo, "--buffers", "3", "--output", Path("fifo.wav")}, err), 0) << err;
    // Joined only after the render has read everything.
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

// resize_file extends the empty file to 53 MB. /dev/zero never ends, so it can only be refused by
// a limit on how much is read. Both give status 1 and no output.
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
    // Three characters per run: 682 runs are 2046 characters.
    std::string s;
    for (int i = 0; i < n; ++i) s += "40 ";
    return s;
}

// Warnings never fail the render. 682 runs plus a final '4' make 2047 characters, which fit. 683
// runs are 2049 characters with the trailing space, and the warning says 2048, so that space is
// not counted. A value that is not a number gets a fixed value (12000 for Amp, 0 for Phase); one
// out of range gets the nearest bound. Carrier 99999 is clamped to 24000 and then warned about
// again as silence.
TEST_F(RenderTest, WarningsSayWhatWasCutIgnoredOrClamped) {
    struct Case {
        std::string file;
        std::string warnings;
    };
    const std::string p = Path("a.gen");
    // Every warning starts with this prefix and the file's path.
    const std::string w = "vedron render: warning: " + p + ": ";
    const Case cases[] = {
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
        // Kept as stored files rely on it, but said: a run cut to 5000, a silent carrier.
        {"[phase-shift keying]\nSet01=40 6000 40 5001\nSet02=5000\nCarrier=1000\n",
         w + "Set01: the run 6000 is longer than 5000 samples, the longest a line holds; 5000 is used for each "
             "longer run\n"},
        {"[phase-shift keying]\nCarrier=99999\n",
         w + "Carrier: 99999 is out of range; 24000 is used\n" + w +
             "Carrier: 24000 Hz is half the sample rate, where the carrier is silence: the output holds no signal\n"},
        // A bandwidth that `vedron channel` can use at a higher rate is kept, and said at this one.
        {"[phase-shift keying]\nCarrier=1000\nNoiseBandwidth=24000\n", ""},
        {"[phase-shift keying]\nCarrier=1000\nNoiseBandwidth=30000.5\n",
         w + "NoiseBandwidth: 30000.5 Hz is above 24000 Hz, half the sample rate; the whole band (24000 Hz) is used\n"},
    };
    // a.gen is rewritten for each case, and the whole of stderr is compared.
    for (const Case& c : cases) {
        Make("a.gen", c.file);
        std::string err;
        EXPECT_EQ(Render({"--settings", p, "--buffers", "1", "--output", Path("out.wav")}, err), 0) << err;
        EXPECT_EQ(err, c.warnings) << c.file.substr(0, 40);
    }
}

TEST_F(RenderTest, FileThatIsNotAParameterFileIsRefused) {
    // It would render the defaults; a file with the section but few keys still loads.
    struct Case {
        // The file's name, its bytes, and the reason expected in the message. The WAV-like bytes
        // are given with their length, 20, because they hold zero bytes at which a plain literal
        // would end.
        std::string name, bytes, reason;
    } cases[] = {
        {"notes.txt", "hi\n", "it has no [phase-shift keying] section"},
        {"other.gen", "[other]\nAmp=5\n", "it has no [phase-shift keying] section"},
        {"empty.gen", "", "it is empty"},
        {"tone.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20), "it is not text"},
    };
    for (const Case& c : cases) {
        const std::string p = Make(c.name, c.bytes);
        std::string err;
        EXPECT_EQ(Render({"--settings", p, "--buffers", "1", "--output", Path("out.wav")}, err), 2) << c.name;
        EXPECT_EQ(err, "vedron render: settings file '" + p + "' is not a parameter file: " + c.reason + "\n");
        // A refused file never creates the output.
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    }
    std::string err;
    // A section with one key is enough to load, with nothing said on stderr.
    const std::string few = Make("few.gen", "[phase-shift keying]\nCarrier=1000\n");
    EXPECT_EQ(Render({"--settings", few, "--buffers", "1", "--output", Path("out.wav")}, err), 0) << err;
    EXPECT_EQ(err, "");
}

TEST_F(RenderTest, ClippedSamplesAreCountedAndTheFittingAmplitudeNamed) {
    // PRBS at 1000 bit/s with noise for Eb/N0 = 4 dB: sigma is about 0.6 of the
    // amplitude, so at 20000 nearly half the samples sit at the bounds.
    const std::string g = Make("s.gen", "[phase-shift keying]\nPhase=1\nCarrier=2400\nAmp=20000\n");
    // Five seconds are 20 buffers, the 240000 samples of the warning; 103278 of them are 43.0 %.
    const std::vector<std::string> noisy = {"--settings", g,   "--prbs", "9", "--samples-per-bit", "48",
                                            "--ebn0",     "4", "--seed", "3", "--seconds",         "5"};
    std::string err;
    auto args = noisy;
    args.insert(args.end(), {"--output", Path("x.wav")});
    ASSERT_EQ(Render(args, err), 0) << err;
    EXPECT_EQ(err,
              "vedron render: warning: 103278 of 240000 samples (43.0 %) clipped at the 16-bit bounds; the signal "
              "with its noise reached 208361: at an amplitude of 3144 or less (--amp 3144) none of these samples "
              "clips, and --amp auto clips fewer than 1 in 10^6 with any seed\n");
    // Held samples are at the bounds in the file (a few more reach them exactly).
    const std::vector<int16_t> x = ReadWav(Path("x.wav"));
    // A clipped sample is stored as 32767 or -32768.
    const auto atBounds = std::count_if(x.begin(), x.end(), [](int16_t v) { return v == 32767 || v == -32768; });
    EXPECT_EQ(atBounds, 103280);
    // At that amplitude nothing clips, and nothing more is said.
    args = noisy;
    args.insert(args.end(), {"--amp", "3144", "--output", Path("y.wav")});
    ASSERT_EQ(Render(args, err), 0) << err;
    EXPECT_EQ(err, "");
    // Without noise the same signal is within the bounds: nothing is said.
    args = {"--settings", g, "--prbs", "9", "--samples-per-bit", "48", "--seconds", "5", "--output", Path("z.wav")};
    ASSERT_EQ(Render(args, err), 0) << err;
    EXPECT_EQ(err, "");
}

TEST_F(RenderTest, TestSignalErrorNamesWhereTheValueCameFrom) {
    const std::string body = "[phase-shift keying]\nPhase=1\nCarrier=2400\n";
    const std::string keyed = Make("k.gen", body), ebn0 = Make("e.gen", body + "Noise=ebn0\n");
    const std::string why = "Eb/N0 needs a bit rate: keying from bits or a PRBS (KeyingSource)\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // Set on the command line: the option, not the file nor the per-user store.
        {{"--settings", keyed, "--set", "Noise=ebn0"}, "vedron render: --set Noise=ebn0: " + why},
        {{"--set", "Noise=ebn0"}, "vedron render: --set Noise=ebn0: " + why},
        // Read from the file: the file.
        {{"--settings", ebn0}, "vedron render: " + ebn0 + ": Noise: " + why},
    };
    // Length and output are added to every case, so the refusal comes from the test signal.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--buffers", "1", "--output", Path("o.wav")});
        std::string err;
        EXPECT_EQ(Render(args, err), 2);
        EXPECT_EQ(err, c.message);
    }
}

TEST_F(RenderTest, PatternErrorNamesTheFileAndTheActiveLine) {
    const std::string p = Make("a.gen", "[phase-shift keying]\nSet01=40\nSet03=40 x\nIs01=1\nIs03=1\n");
    std::string err;
    EXPECT_EQ(Render({"--settings", p, "--buffers", "1", "--output", Path("out.wav")}, err), 2);
    // The render names the file and the key, then quotes the generator's message.
    EXPECT_EQ(err, p + ": Set03: 'x' is not a valid integer value.\n");
    // The generator's own error keeps its text.
    TSettings s = LoadFromFile(p);
    TGenerator g;
    EXPECT_EQ(PrepareSound(s, g).Message, "'x' is not a valid integer value.");
    // The per-user store is named by its path.
    std::filesystem::create_directories(Path("config/Varno"));
    // A bad store is named by its full path, as a settings file is.
    Make("config/Varno/settings.ini", "[phase-shift keying]\nSet01=y\nIs01=1\n");
    EXPECT_EQ(Render({"--buffers", "1", "--output", Path("out.wav")}, err), 2);
    EXPECT_EQ(err, Path("config/Varno/settings.ini") + ": Set01: 'y' is not a valid integer value.\n");
}

TEST_F(RenderTest, SubcommandHelpAndEndOfOptions) {
    const std::string good = Make("good.gen", PlainCarrier);
    for (const char* help : {"-h", "--help"}) {
        ::testing::internal::CaptureStdout();
        std::string err;
        // Help wins over the options before it: status 0, usage on stdout, nothing on stderr.
        EXPECT_EQ(Render({"--buffers", "1", help}, err), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, 27), "Usage: vedron render [--set") << out;
        EXPECT_EQ(err, "");
    }
    // After "--" nothing is an option.
    std::string err;
    // After '--', '--help' is not an option; it is an unknown word, status 2.
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--output", Path("o.wav"), "--", "--help"}, err), 2);
    EXPECT_EQ(err.substr(0, 47), "vedron render: unknown argument '--help'\nUsage:");
    // '--output' and its file come after '--', so both are left over and refused.
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--", "--output", Path("o.wav")}, err), 2);
    EXPECT_EQ(err.substr(0, 42), "vedron render: unknown argument '--output'");
    // A '--' with nothing after it is accepted.
    EXPECT_EQ(Render({"--settings", good, "--buffers", "1", "--output", Path("o.wav"), "--"}, err), 0) << err;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"good.gen", "o.wav"}));
}

TEST_F(RenderTest, StoppedRenderEndsItsProgressLineAndKeepsTheOldFile) {
    const std::string out = Make("out.wav", "old");
    TGenerator generator;
    TSettings settings = LoadFromBytes(PlainCarrier);
    ASSERT_TRUE(PrepareSound(settings, generator).Ok());
    // The stop request is cleared before and after the render. A request left from elsewhere then
    // cannot end this render early, and this one cannot end a later one.
    ClearRenderStop();
    // The longest render takes minutes; it is stopped as soon as it shows progress.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RequestRenderStop();
    });
    ::testing::internal::CaptureStderr();
    const TResult r = RenderWav(generator, MaxWavBuffers, out, true, "vedron render");
    const std::string err = ::testing::internal::GetCapturedStderr();
    stopper.join();
    ClearRenderStop();
    // A stopped render returns 130 with no message. Its progress line, which begins with a
    // carriage return, is ended with a newline.
    EXPECT_EQ(r.Status, 130);
    EXPECT_EQ(r.Message, "");
    EXPECT_EQ(err.substr(0, 15), "\rvedron render:");
    EXPECT_EQ(err.back(), '\n');
    // The existing file keeps its bytes and no temporary file is left.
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
    // One thread and four threads give the same bytes.
    EXPECT_EQ(Bytes(Path("one.wav")), Bytes(Path("four.wav")));
    // 41 buffers of 12000 samples.
    EXPECT_EQ(ReadWav(Path("four.wav")).size(), 41u * 12000);
    // 0 and 257 are just outside 1 to 256; -1 and x are not accepted as numbers.
    for (const char* bad : {"0", "-1", "x", "257"}) {
        EXPECT_EQ(Render({"--settings", settings, "--buffers", "1", "--output", Path("x.wav"), "--threads", bad}, err),
                  2)
            << bad;
        EXPECT_NE(err.find("--threads must be a whole number from 1 to 256"), std::string::npos) << err;
    }
}

// Seconds become buffers of 0.25 s, rounded up: 0.26 s is 1.04 buffers and gives 2, 0.1 gives 1,
// 1.75 is exactly 7. '1.7500000000000000001' gives 8, so the text is read exactly; as a double it
// would round to 1.75. Only plain decimals are taken: no sign, exponent, comma, space, infinity or
// zero. 536870911.75 gives INT32_MAX, and 536870912, one buffer more, is refused.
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
        // The result says whether the text is taken; n is compared only then.
        EXPECT_EQ(SecondsToBuffers(c.text, n), c.buffers != 0) << c.text;
        if (c.buffers != 0) {
            EXPECT_EQ(n, c.buffers) << c.text;
        }
    }
}

// TakeSoundOptions removes the shared sound options from args, leaving the others in order, and
// fills options: 0.5 seconds is 2 buffers.
TEST(RenderOptions, SharedOptionsLeaveTheOthers) {
    std::vector<std::string> args = {"--device", "2", "--settings=a.gen", "--seconds", "0.5", "x"};
    TSoundOptions options;
    ASSERT_TRUE(TakeSoundOptions(args, options, "vedron play").Ok());
    EXPECT_EQ(args, (std::vector<std::string>{"--device", "2", "x"}));
    EXPECT_EQ(options.SettingsFile, "a.gen");
    EXPECT_EQ(options.Buffers, 2);

    // The filled options are reused. A call without those options resets SettingsFile and Buffers
    // rather than keeping the earlier values.
    std::vector<std::string> none = {"--device", "2"};
    ASSERT_TRUE(TakeSoundOptions(none, options, "vedron play").Ok());
    EXPECT_FALSE(options.SettingsFile.has_value());
    EXPECT_EQ(options.Buffers, 0);
}

// --- test signals, formats, batches ---

// 2400 Hz: inversions wait for the carrier's zero crossing.
const char* const Keyed = "[phase-shift keying]\nPhase=1\nCarrier=2400\nAmp=12000\n";

// A raw file's samples (little-endian 16-bit).
std::vector<int16_t> ReadRaw(const std::string& bytes) {
    // An odd last byte is dropped. Each byte goes through uint8_t so a negative char is not
    // sign-extended before the low and high bytes are joined.
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
}

// Every case adds to a good settings file, a length and an output. Status 1 is for a file that
// cannot be read, 2 for every other refusal, and no case writes the output.
TEST_F(RenderTest, BadSignalOptionsAreNamed) {
    const std::string g = Make("k.gen", Keyed);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;  // the start of stderr after "vedron render: "
    };
    const Case cases[] = {
        {{"--bits", "01a1"}, 2, "--bits: 'a' at line 1, column 3 is not a bit (0 or 1)"},
        {{"--bits", " "}, 2, "--bits: "},
        {{"--bits-file", Path("none.txt")}, 1, "--bits-file: cannot read"},
        {{"--prbs", "8"}, 2, "--prbs: '8' is not a sequence order"},
        {{"--prbs", "9", "--bits", "01"}, 2, "give only one of --bits, --bits-file and --prbs"},
        {{"--prbs", "9", "--baud", "1100"}, 2, "--baud: "},
        {{"--prbs", "9", "--samples-per-bit", "0"}, 2, "--samples-per-bit: "},
        {{"--prbs", "9", "--samples-per-bit", "48001"}, 2, "--samples-per-bit: at most 48000"},
        {{"--prbs", "9", "--samples-per-bit", "4", "--baud", "1200"}, 2, "give either --samples-per-bit or --baud"},
        {{"--samples-per-bit", "40"}, 2, "--samples-per-bit needs keying from bits"},
        {{"--baud", "1200"}, 2, "--baud needs keying from bits"},
        {{"--snr", "ten"}, 2, "--snr must be a decimal number of dB"},
        {{"--snr", "1e1"}, 2, "--snr must be a decimal number of dB"},
        {{"--snr", "200"}, 2, "--snr: 200 dB is out of range"},
        {{"--snr", "10", "--ebn0", "10", "--prbs", "9"}, 2, "give either --snr or --ebn0"},
        {{"--ebn0", "10"}, 2, "--ebn0 needs a bit rate"},
        {{"--seed", "5"}, 2, "--seed needs noise"},
        {{"--snr", "10", "--seed", "-1"}, 2, "--seed must be a whole number from 0 to 18446744073709551615"},
        {{"--snr", "10", "--seed", "18446744073709551616"}, 2, "--seed must be a whole number"},
        {{"--set", "Carrier"}, 2, "--set needs KEY=VALUE, not 'Carrier'"},
        {{"--set", "Nope=1"}, 2, "--set Nope=1: there is no key 'Nope'"},
        {{"--set", "Amp=loud"}, 2, "--set Amp=loud: 'loud' is not a whole number"},
        {{"--set", "Noise=pink"}, 2, "--set Noise=pink: 'pink' is not off, snr or ebn0"},
        {{"--carrier", "1k"}, 2, "--carrier: '1k' is not a whole number"},
        {{"--pattern", "40 x"}, 2, "--pattern: 'x' is not a valid integer value"},
        {{"--format", "mp3"}, 2, "--format must be wav, flac or raw, not 'mp3'"},
        {{"--set", "KeyingSource=bits"}, 2, ": Bits: no bits are given"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--settings", g, "--buffers", "1", "--output", Path("o.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(Render(args, err), c.status) << c.args[0] << " " << err;
        // The expected text may be anywhere in stderr, but stderr must begin with the command's
        // prefix.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.rfind("vedron render: ", 0), 0u) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("o.wav")));
}

TEST_F(RenderTest, SetAndShortFormsApplyAfterTheFile) {
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    // A typed value out of range is refused, naming the option and the range (a file's is clamped).
    EXPECT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.wav"), "--set", "Amp=99999"}, err), 2);
    EXPECT_EQ(err, "vedron render: --set Amp=99999: 99999 is out of range (1 to 32767)\n");
    // Keys of --set match whatever their case ('phase'), and options apply in order. --amp 100
    // comes after --set Amp=30000 and wins, so with --carrier 1000 this is the plain carrier.
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.wav"), "--set", "phase=0", "--set",
                      "Amp=30000", "--carrier", "1000", "--amp", "100"},
                     err),
              0);
    EXPECT_EQ(err, "");
    ExpectPlainCarrier(ReadWav(Path("a.wav")));  // the later --amp wins
    // --pattern replaces the active line: the same as a file with that line.
    Make("p.gen", std::string(Keyed) + "Set02=30 50\nIs02=1\n");
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("b.wav"), "--pattern", "30 50"}, err), 0);
    ASSERT_EQ(Render({"--settings", Path("p.gen"), "--buffers", "3", "--output", Path("c.wav")}, err), 0);
    // The --pattern render and a file whose active line is that pattern give the same bytes.
    EXPECT_TRUE(Bytes(Path("b.wav")) == Bytes(Path("c.wav")));
    // The test-signal keys through --set are those of the options.
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("d.wav"), "--set", "KeyingSource=prbs",
                      "--set", "prbsorder=7", "--set", "SamplesPerBit=20"},
                     err),
              0)
        << err;
    ASSERT_EQ(
        Render({"--settings", g, "--buffers", "3", "--output", Path("e.wav"), "--prbs", "7", "--baud", "2400"}, err),
        0);
    EXPECT_TRUE(Bytes(Path("d.wav")) == Bytes(Path("e.wav")));
    // The PRBS keying differs from the pattern's.
    EXPECT_TRUE(Bytes(Path("d.wav")) != Bytes(Path("c.wav")));
}

TEST_F(RenderTest, BitsKeyAsTheirPatternLine) {
    // "0110" at 40 samples per bit is the line "40 80 40": the same samples.
    const std::string g = Make("k.gen", Keyed);
    // Spaces, tabs and line ends are skipped, so the file holds 0110. With no --samples-per-bit it
    // still matches the 40-sample line, so 40 is the default.
    Make("bits.txt", "01\n 1\t0\n");
    std::string err;
    // 0, then two ones, then 0, at 40 samples each: runs of 40, 80 and 40.
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.wav"), "--bits", "0110",
                      "--samples-per-bit", "40"},
                     err),
              0)
        << err;
    ASSERT_EQ(
        Render({"--settings", g, "--buffers", "3", "--output", Path("b.wav"), "--bits-file", Path("bits.txt")}, err), 0)
        << err;
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("c.wav"), "--pattern", "40 80 40"}, err), 0);
    EXPECT_TRUE(Bytes(Path("a.wav")) == Bytes(Path("c.wav")));
    EXPECT_TRUE(Bytes(Path("b.wav")) == Bytes(Path("c.wav")));
}

TEST_F(RenderTest, MeasuredSnrOfPrbs9At1200Baud) {
    // 20 s after the lead-in: the noise power's estimate is within 0.3 % (1 sigma), so 0.05 dB is 5 sigma.
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    // --baud 1200 is 40 samples per bit. The 80 buffers come after the lead-in, and raw output is
    // read sample by sample.
    const std::vector<std::string> common = {"--settings", g,      "--buffers", "80", "--skip-lead-in", "--prbs", "9",
                                             "--baud",     "1200", "--format",  "raw"};
    auto args = common;
    args.insert(args.end(), {"--output", Path("clean.raw")});
    ASSERT_EQ(Render(args, err), 0) << err;
    args = common;
    args.insert(args.end(), {"--output", Path("noisy.raw"), "--snr", "10", "--seed", "7"});
    ASSERT_EQ(Render(args, err), 0) << err;
    const std::vector<int16_t> clean = ReadRaw(Bytes(Path("clean.raw"))), noisy = ReadRaw(Bytes(Path("noisy.raw")));
    ASSERT_EQ(clean.size(), 80u * 12000);
    ASSERT_EQ(noisy.size(), clean.size());
    // The noise is the noisy file minus the clean one, sample by sample, which needs both renders
    // to carry the same signal.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        signal += double(clean[i]) * clean[i];
        noise += (double(noisy[i]) - clean[i]) * (double(noisy[i]) - clean[i]);
    }
    EXPECT_NEAR(10 * std::log10(signal / noise), 10.0, 0.05);

    // Eb/N0 at 40 samples per bit is SNR + 10 log10(20) = SNR + 13.01 dB: the same noise.
    args = common;
    // 23.0103 is 10 + 10 log10(20), the Eb/N0 of an SNR of 10 dB at 40 samples per bit. With the
    // same seed the noise must be the same.
    args.insert(args.end(), {"--output", Path("ebn0.raw"), "--ebn0", "23.0103", "--seed", "7"});
    ASSERT_EQ(Render(args, err), 0) << err;
    const std::vector<int16_t> ebn0 = ReadRaw(Bytes(Path("ebn0.raw")));
    double diff = 0;
    for (size_t i = 0; i < clean.size(); ++i) diff += std::abs(ebn0[i] - noisy[i]);
    // A mean absolute difference under 0.01 of a step: nearly every sample is equal.
    EXPECT_LT(diff / double(clean.size()), 0.01);
}

TEST_F(RenderTest, SeedRepeatsTheNoise) {
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    const auto render = [&](const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--settings", g, "--buffers", "4", "--output", Path(out), "--snr", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Render(args, err), 0) << err;
        return Bytes(Path(out));
    };
    // Both spellings of --seed give the same noise, and another seed changes it.
    const std::string a = render("a.wav", {"--seed", "42"}), b = render("b.wav", {"--seed=42"});
    const std::string c = render("c.wav", {"--seed", "43"}), d = render("d.wav", {});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(d, render("e.wav", {"--seed", "1"}));  // the default seed is 1
    // The first buffer is silent, noise or not: the gain starts at 0.
    const std::vector<int16_t> s = ReadWav(Path("a.wav"));
    // The third buffer carries the signal, unlike the first.
    EXPECT_EQ(Peak(s.data(), s.data() + 12000), 0);
    EXPECT_GT(Peak(s.data() + 24000, s.data() + 36000), 0);
}

TEST_F(RenderTest, SkipLeadInDropsTheFirstTwoBuffers) {
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    ASSERT_EQ(Render({"--settings", g, "--buffers", "5", "--output", Path("full.wav"), "--snr", "15"}, err), 0);
    ASSERT_EQ(
        Render({"--settings", g, "--buffers", "3", "--output", Path("skip.wav"), "--snr", "15", "--skip-lead-in"}, err),
        0);
    const std::vector<int16_t> full = ReadWav(Path("full.wav")), skip = ReadWav(Path("skip.wav"));
    ASSERT_EQ(skip.size(), 3u * 12000);
    // The 24000 samples left out are the two lead-in buffers; the noise lines up as well.
    EXPECT_EQ(skip, std::vector<int16_t>(full.begin() + 24000, full.end()));
}

TEST_F(RenderTest, FormatsFromTheOptionOrTheName) {
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.wav")}, err), 0);
    // The extension matches whatever its case, so .RAW is raw.
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.RAW")}, err), 0);
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.snd"), "--format", "raw"}, err), 0);
    ASSERT_EQ(Render({"--settings", g, "--buffers", "3", "--output", Path("a.flac")}, err), 0);
    const std::vector<int16_t> wav = ReadWav(Path("a.wav"));
    // The raw file holds the same samples as the WAV, and so does the FLAC below.
    EXPECT_EQ(ReadRaw(Bytes(Path("a.RAW"))), wav);
    EXPECT_TRUE(Bytes(Path("a.snd")) == Bytes(Path("a.RAW")));
    SF_INFO info{};
    SNDFILE* f = sf_open(Path("a.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<int16_t> flac(static_cast<size_t>(info.frames));
    sf_read_short(f, flac.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(flac, wav);
    // A raw render is not bound by the WAV size limit; a WAV is.
    EXPECT_EQ(Render({"--settings", g, "--buffers", "178957", "--output", Path("big.wav")}, err), 2);
    EXPECT_NE(err.find("a WAV file holds at most 178956 buffers"), std::string::npos) << err;
}

TEST_F(RenderTest, RefusalsNameTheRealReasonAndTheSource) {
    const std::string g = Make("k.gen", Keyed);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the first line of stderr after "vedron render: "; "": none
        const char* written;  // the file that is written, or nullptr
    };
    const Case cases[] = {
        // An output name must say a format written here, or --format must.
        {{"--buffers", "1", "--output", Path("x.mp3")},
         2,
         "'.mp3' is not a sound format written here: name the output .wav, .flac or .raw, or give --format wav, "
         "flac or raw",
         nullptr},
        {{"--buffers", "1", "--output", Path("x.mp3"), "--format", "wav"}, 0, "", "x.mp3"},
        {{"--buffers", "1", "--output", Path("x.pcm")}, 0, "", "x.pcm"},
        {{"--buffers", "1", "--output", Path("noext")}, 0, "", "noext"},
        // Lengths past any count: the limit of the output, not "must be a number".
        {{"--seconds", "1000000000", "--output", Path("o.wav")},
         2,
         "a WAV file holds at most 178956 buffers (44739 seconds); --format raw or flac has no such bound",
         nullptr},
        {{"--buffers", "2147483648", "--output", Path("o.wav")},
         2,
         "a WAV file holds at most 178956 buffers (44739 seconds); --format raw or flac has no such bound",
         nullptr},
        {{"--buffers", "2147483648", "--output", Path("o.raw")},
         2,
         "the length is at most 2147483647 buffers (536870911.75 seconds)",
         nullptr},
        {{"--seconds", "1000000000", "--output", Path("o.flac")},
         2,
         "the length is at most 2147483647 buffers (536870911.75 seconds)",
         nullptr},
        // A test-signal key set by --set is named as --set, not as the file.
        {{"--buffers", "1", "--output", Path("o.wav"), "--set", "Noise=ebn0"},
         2,
         "--set Noise=ebn0: Eb/N0 needs a bit rate: keying from bits or a PRBS (KeyingSource)",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--snr", "nan"},
         2,
         "--snr must be a decimal number of dB (such as 10 or -3.5), not 'nan'",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--carrier", "30000"},
         2,
         "--carrier: 30000 is out of range (1 to 24000)",
         nullptr},
        // Runs that a file's load would cut are refused when typed, as `vedron pattern` refuses them.
        {{"--buffers", "1", "--output", Path("o.wav"), "--pattern", "40 6000"},
         2,
         "--pattern: the run 6000 is longer than 5000 samples, the longest a line holds",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--set", "Set01=40 6000"},
         2,
         "--set Set01=40 6000: the run 6000 is longer than 5000 samples, the longest a line holds",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--set", "set10=5001"},
         2,
         "--set set10=5001: the run 5001 is longer than 5000 samples, the longest a line holds",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--pattern", "40 5000"}, 0, "", "o.wav"},
        // No silent choice between two meanings.
        {{"--buffers", "1", "--output", Path("o.wav"), "--snr", "10", "--noise-bandwidth", "30000"},
         2,
         "--noise-bandwidth: 30000 Hz is more than half the sample rate (24000 Hz)",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--snr", "10", "--set", "NoiseBandwidth=30000"},
         2,
         "--set NoiseBandwidth=30000: 30000 Hz is more than half the sample rate (24000 Hz)",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--snr", "10", "--set", "NoiseBandwidth=24000"}, 0, "", "o.wav"},
        {{"--buffers", "1", "--output", Path("o.wav"), "--channel", "poor", "--path", "0,0,1"},
         2,
         "give either --channel poor or --path, not both (--channel custom --path ... takes the paths)",
         nullptr},
        {{"--buffers", "1", "--output", Path("x.wav"), "--format", "flac"},
         2,
         "--format flac contradicts the name '" + Path("x.wav") + "': name it x.flac, or leave out --format",
         nullptr},
        {{"--buffers", "1", "--output", Path("x.pcm"), "--format", "raw"}, 0, "", "x.pcm"},
        {{"--seconds", "0.001", "--output", Path("o.wav")},
         0,
         "warning: --seconds 0.001 is one buffer (0.25 s), the silent first buffer of a start: every sample is 0 "
         "(--skip-lead-in leaves the lead-in out)",
         "o.wav"},
        {{"--seconds", "0.001", "--skip-lead-in", "--output", Path("o.wav")}, 0, "", "o.wav"},
        {{"--buffers", "1", "--output", Path("o.wav"), "--defaults"},
         2,
         "give either --settings or --defaults, not both",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--snr", "10", "--noise", "off"},
         2,
         "give either --snr or --noise, not both",
         nullptr},
        {{"--buffers", "1", "--output", Path("o.wav"), "--noise", "pink"},
         2,
         "--noise takes off (the noise is given with --snr or --ebn0), not 'pink'",
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--settings", g};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(Render(args, err), c.status) << err;
        // Only stderr's first line is compared. An empty expectation means nothing comes before
        // the first line break.
        EXPECT_EQ(err.substr(0, err.find('\n')), c.message.empty() ? "" : "vedron render: " + c.message);
        // The folder must hold k.gen and, for an accepted case, the named output, sorted to
        // compare with Entries. The output is removed so the next case starts from k.gen alone.
        std::vector<std::string> files = {"k.gen"};
        if (c.written != nullptr) files.push_back(c.written);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(Entries(), files) << c.args[1];
        if (c.written != nullptr) std::filesystem::remove(Path(c.written));
    }
}

TEST_F(RenderTest, BatchCompletesTheOthersWhenOneFails) {
    const std::string a = Make("a.gen", Keyed), c = Make("c.gen", PlainCarrier);
    const std::string bad = Make("bad.gen", "[phase-shift keying]\nSet01=1 x\nIs01=1\n");
    std::string err;
    // Parameter files given as bare words are rendered one by one into the output folder. One that
    // fails makes the status 2 and adds a closing line, but the others are written.
    EXPECT_EQ(Render({a, bad, c, "--buffers", "3", "--output-dir", Path("out"), "--snr", "30"}, err), 2);
    EXPECT_EQ(err, bad +
                       ": Set01: 'x' is not a valid integer value.\nvedron render: 1 of 3 files failed; the others "
                       "are written\n");
    EXPECT_TRUE(std::filesystem::exists(Path("out/a.wav")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/bad.wav")));
    // Each file as a render of its own would write it.
    ASSERT_EQ(Render({"--settings", a, "--buffers", "3", "--output", Path("a.wav"), "--snr", "30"}, err), 0);
    EXPECT_TRUE(Bytes(Path("out/a.wav")) == Bytes(Path("a.wav")));
    // After '--' nothing is an option, so '--buffers' and the rest are unknown: status 2.
    ASSERT_EQ(Render({"--", c, "--buffers", "3", "--output-dir", Path("out"), "--format", "raw"}, err), 2);
    // Without '--' the same words render, and --format raw names the output c.raw.
    ASSERT_EQ(Render({c, "--buffers", "3", "--output-dir", Path("out"), "--format", "raw"}, err), 0) << err;
    EXPECT_EQ(ReadRaw(Bytes(Path("out/c.raw"))).size(), 3u * 12000);

    // Each misuse is refused with status 2 and this text: no files; --output beside --output-dir;
    // --settings beside files; two files of the same name from different folders; a bare file
    // without --output-dir.
    const std::pair<std::vector<std::string>, const char*> misuse[] = {
        {{"--buffers", "1", "--output-dir", Path("out")}, "--output-dir needs the parameter files"},
        {{a, "--buffers", "1", "--output-dir", Path("out"), "--output", Path("x.wav")}, "either --output or"},
        {{a, "--buffers", "1", "--output-dir", Path("out"), "--settings", a}, "not --settings"},
        {{a, Path("sub/a.gen"), "--buffers", "1", "--output-dir", Path("out")}, "would both be written to"},
        {{a, "--buffers", "1", "--output", Path("x.wav")}, "unknown argument"},
    };
    for (const auto& [args, message] : misuse) {
        EXPECT_EQ(Render(args, err), 2) << message;
        EXPECT_NE(err.find(message), std::string::npos) << err;
    }
}

}  // namespace

// The channel's options reach the sound: a static echo shows in the samples,
// a fading channel is the same file with any thread count and whatever the
// noise's seed does to the noise, and a bad value is refused naming its option.
TEST_F(RenderTest, ChannelOptionsReachTheSound) {
    const std::string settings = Make("plain.gen", PlainCarrier);
    const auto render = [&](std::vector<std::string> extra, const std::string& out) {
        std::vector<std::string> args{"--settings", settings, "--buffers", "3", "--output", Path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string err;
        EXPECT_EQ(Render(args, err), 0) << err;
        return ReadWav(Path(out));
    };
    // The render with no channel option, compared against each channel render below.
    const std::vector<int16_t> plain = render({}, "plain.wav");
    // No channel option: the plain carrier, byte for byte.
    ExpectPlainCarrier(plain);
    // Two static equal paths 0.5 ms (24 samples) apart: no longer the plain carrier.
    EXPECT_NE(render({"--path", "0,0,0", "--path", "0.5,0,0"}, "echo.wav"), plain);
    // The same fading channel gives the same samples with one thread and with four; another
    // channel seed changes them.
    const std::vector<int16_t> poor1 = render({"--channel", "poor", "--threads", "1"}, "poor1.wav");
    EXPECT_NE(poor1, plain);
    EXPECT_EQ(render({"--channel", "poor", "--threads", "4"}, "poor4.wav"), poor1);
    EXPECT_NE(render({"--channel", "poor", "--channel-seed", "2"}, "seed2.wav"), poor1);

    // Refused values name their option; a fifth --path is refused, four being the most.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--channel", "awful"}, "--channel: 'awful' is not off, custom, good, moderate, poor, disturbed or flat\n"},
        {{"--path", "99,0,0"}, "--path 99,0,0: '99,0,0' is not a path (path delay 99 ms is outside 0 .. 50 ms)\n"},
        {{"--path", "0,0,0", "--path", "1,0,0", "--path", "2,0,0", "--path", "3,0,0", "--path", "4,0,0"},
         "--path is given more than 4 times; a channel has at most 4 paths\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--settings", settings, "--buffers", "3", "--output", Path("bad.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(Render(args, err), 2) << c.message;
        EXPECT_EQ(err, "vedron render: " + c.message);
    }
}

// With a channel, a line after the render says what it did; without one, nothing.
TEST_F(RenderTest, ChannelSummaryFollowsARenderWithAChannel) {
    const std::string settings = Make("plain.gen", PlainCarrier);
    struct Case {
        std::vector<std::string> extra;
        std::string pattern;  // what stderr holds, whole
    } cases[] = {
        {{}, ""},
        {{"--channel", "flat"},
         "vedron render: channel: no noise, mean gain -?[0-9]+\\.[0-9] dB, [0-9]+\\.[0-9] % of the time faded deeper "
         "than 10 dB, 0 clipped samples\n"},
        {{"--channel", "poor", "--snr", "20", "--noise-bandwidth", "3000"},
         "vedron render: channel: SNR [0-9]+\\.[0-9] dB in 3000 Hz, mean gain -?[0-9]+\\.[0-9] dB, [0-9]+\\.[0-9] % of "
         "the time faded deeper than 10 dB, 0 clipped samples\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--settings", settings, "--seconds", "5", "--output", Path("out.wav")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err;
        ASSERT_EQ(Render(args, err), 0) << err;
        // regex_match needs the whole of stderr to match, so an empty pattern accepts only an
        // empty stderr.
        EXPECT_TRUE(std::regex_match(err, std::regex(c.pattern))) << err;
    }
}

// Without --settings, what the store adds to the plain signal is said in one
// line, with where it came from; --defaults, --channel off and --noise off
// leave it out.
TEST_F(RenderTest, StoredTestSignalAndChannelAreSaidAndCanBeLeftOut) {
    std::filesystem::create_directories(Path("config/Varno"));
    const std::string store = Make("config/Varno/settings.ini",
                                   "[phase-shift keying]\nKeyingSource=prbs\nPrbsOrder=9\nNoise=ebn0\nNoiseDb=6\n"
                                   "Channel=moderate\nFreqOffset=3\nClockPpm=50\n");
    // Every expected first line starts with this prefix and the store's path.
    const std::string said = "vedron render: warning: taken from the stored settings (" + store + "): ";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // stderr, whole
    } cases[] = {
        {{},
         said + "PRBS9 keying at 40 samples per bit, noise at Eb/N0 6 dB, channel moderate, frequency offset 3 Hz, "
                "clock offset 50 ppm; --defaults leaves them out\n"},
        {{"--channel", "off"},
         said + "PRBS9 keying at 40 samples per bit, noise at Eb/N0 6 dB; --defaults leaves them out\n"},
        {{"--channel", "off", "--noise", "off", "--prbs", "9"}, ""},
        {{"--channel", "off", "--freq-offset", "5", "--noise", "off", "--set", "KeyingSource=pattern"}, ""},
        {{"--defaults"}, ""},
        {{"--defaults", "--prbs", "9"}, ""},
    };
    // One output per case, compared after the loop.
    std::vector<std::vector<int16_t>> outputs;
    for (const Case& c : cases) {
        std::vector<std::string> args{"--buffers", "4", "--output", Path("out.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        ASSERT_EQ(Render(args, err), 0) << err;
        // The line comes first (clipping and the channel's summary may follow).
        if (c.err.empty())
            EXPECT_EQ(err.find("stored settings"), std::string::npos) << err;
        else
            EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.err);
        outputs.push_back(ReadWav(Path("out.wav")));
    }
    // --channel off with --noise off is the store's keying alone; --defaults the plain carrier.
    EXPECT_NE(outputs[0], outputs[2]);
    // Case 2 (channel and noise off, --prbs 9) and case 5 (--defaults with --prbs 9) give the same
    // samples: the store adds nothing else.
    EXPECT_EQ(outputs[2], outputs[5]);
    // Case 3 keeps the frequency offset given after --channel off, so it differs from the plain
    // --defaults render of case 4.
    EXPECT_NE(outputs[3], outputs[4]);  // the offset given after --channel off is kept
    // custom takes the paths of --path.
    std::string err;
    // custom with a --path is accepted.
    EXPECT_EQ(Render({"--buffers", "1", "--output", Path("c.wav"), "--channel", "custom", "--path", "0,0,1"}, err), 0)
        << err;
    // Turning every stored addition off by hand gives the same samples as --defaults.
    ASSERT_EQ(Render({"--buffers", "4", "--output", Path("plain.wav"), "--set", "KeyingSource=pattern", "--noise",
                      "off", "--channel", "off"},
                     err),
              0)
        << err;
    EXPECT_EQ(ReadWav(Path("plain.wav")), outputs[4]);
}

// A fast transmitter clock: a 1000 Hz carrier comes out at 1000.1 Hz, and
// the file keeps its asked length.
TEST_F(RenderTest, ClockOffsetMovesTheCarrierAndKeepsTheLength) {
    const std::string settings = Make("tone.gen", "[phase-shift keying]\nPhase=0\nCarrier=1000\nAmp=30000\n");
    // 100 ppm of 1000 Hz is 0.1 Hz, either way.
    for (const auto& [ppm, hz] : {std::pair{"100", 1000.1}, {"-100", 999.9}}) {
        std::string err;
        ASSERT_EQ(
            Render({"--settings", settings, "--seconds", "10", "--clock-ppm", ppm, "--output", Path("c.wav")}, err), 0)
            << err;
        EXPECT_EQ(err, "");
        const std::vector<int16_t> y = ReadWav(Path("c.wav"));
        // 10 seconds are 40 buffers of 12000 samples: the offset does not change the length.
        ASSERT_EQ(y.size(), 480000u);
        // y[i-1] + y[i+1] = 2 cos(w) y[i] for a sinusoid: the least-squares cos(w), past the lead-in.
        double num = 0, den = 0;
        // From 24001: past the two lead-in buffers, with y[i-1] inside the signal too.
        for (size_t i = 24001; i + 1 < y.size(); ++i) {
            num += double(y[i]) * (double(y[i - 1]) + double(y[i + 1]));
            den += 2.0 * double(y[i]) * double(y[i]);
        }
        // num / den is cos(w), with w in radians per sample; w / 2π × 48000 is the frequency in
        // Hz. The 0.01 Hz tolerance is a tenth of the offset.
        EXPECT_NEAR(std::acos(num / den) / (2 * M_PI) * 48000, hz, 0.01) << ppm;
    }
}

// The summary line's SNR is what the file holds: the noisy file against the
// same render without noise, within 0.1 dB at any length, with a fading
// channel too; keyed from bits, Eb/N0 besides.
TEST_F(RenderTest, SummarySnrIsWhatTheFileHolds) {
    const std::string g = Make("k.gen", "[phase-shift keying]\nPhase=1\nCarrier=1800\nAmp=4029\n");
    struct Case {
        std::vector<std::string> signal;  // without the noise
        std::vector<std::string> noise;
    } cases[] = {
        {{"--prbs", "15", "--path", "0,0,0", "--seconds", "2"}, {"--snr", "10"}},
        {{"--prbs", "15", "--path", "0,0,0", "--seconds", "10"}, {"--snr", "10"}},
        {{"--prbs", "15", "--amp", "300", "--freq-offset", "5", "--seconds", "10"}, {"--snr", "10"}},
        {{"--prbs", "15", "--baud", "1200", "--channel", "moderate", "--seconds", "10"}, {"--ebn0", "6"}},
        {{"--prbs", "9", "--channel", "poor", "--noise-bandwidth", "3000", "--seconds", "4", "--skip-lead-in"},
         {"--snr", "3"}},
    };
    for (const Case& c : cases) {
        std::string err;
        std::vector<std::string> args = {"--settings", g, "--format", "raw", "--seed", "3"};
        args.insert(args.end(), c.signal.begin(), c.signal.end());
        // Positions 4 and 5 of args are '--seed 3', erased below from the clean run.
        std::vector<std::string> noisy = args, clean = args;
        // The seed is the noise's: without noise it is left out.
        clean.erase(clean.begin() + 4, clean.begin() + 6);
        // The noise bandwidth states the SNR's bandwidth: only with the noise.
        if (const auto at = std::find(clean.begin(), clean.end(), "--noise-bandwidth"); at != clean.end())
            clean.erase(at, at + 2);
        noisy.insert(noisy.end(), c.noise.begin(), c.noise.end());
        noisy.insert(noisy.end(), {"--output", Path("noisy.raw")});
        clean.insert(clean.end(), {"--output", Path("clean.raw")});
        // The clean render runs first, so err afterwards holds the noisy render's summary.
        ASSERT_EQ(Render(clean, err), 0) << err;
        ASSERT_EQ(Render(noisy, err), 0) << err;
        const std::string line = err;
        const std::vector<int16_t> s = ReadRaw(Bytes(Path("clean.raw"))), n = ReadRaw(Bytes(Path("noisy.raw")));
        ASSERT_EQ(s.size(), n.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            signal += double(s[i]) * s[i];
            noise += (double(n[i]) - s[i]) * (double(n[i]) - s[i]);
        }
        const bool band = std::find(args.begin(), args.end(), "--noise-bandwidth") != args.end();
        // With --noise-bandwidth 3000 the summary states the SNR in 3000 Hz. To compare, the
        // file's SNR over the whole 24000 Hz is raised by 10 log10(24000 / 3000), about 9.03 dB.
        const double held = 10 * std::log10(signal / noise) + (band ? 10 * std::log10(24000.0 / 3000) : 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("channel: SNR (-?[0-9.]+) dB in ([0-9]+) Hz"))) << line;
        EXPECT_NEAR(std::stod(m[1]), held, 0.1) << line;
        // Only an Eb/N0 case also states Eb/N0 in the summary.
        if (c.noise[0] == "--ebn0") {
            // 40 samples per bit: Eb/N0 = SNR + 10 log10(20).
            ASSERT_TRUE(std::regex_search(line, m, std::regex("\\(Eb/N0 (-?[0-9.]+) dB\\)"))) << line;
            EXPECT_NEAR(std::stod(m[1]), held + 10 * std::log10(20.0), 0.1) << line;
        }
    }
}

// --amp auto: at Eb/N0 0 dB, and under poor fading with noise, the file
// clips fewer than 1 sample in 10^6 (here: none of 960000), and the
// amplitude chosen is said.
TEST_F(RenderTest, AutoAmplitudeClipsFewerThanOneInAMillion) {
    const std::string g = Make("k.gen", "[phase-shift keying]\nPhase=1\nCarrier=1800\nAmp=30000\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--prbs", "15", "--baud", "1200", "--ebn0", "0"},
        {"--prbs", "15", "--baud", "1200", "--channel", "poor", "--snr", "10"},
        {"--prbs", "15", "--baud", "1200", "--channel", "poor"},
    };
    for (const auto& c : cases) {
        // Positions 6 and 7 are '--seed 5', dropped below when the case has no noise.
        std::vector<std::string> args = {"--settings", g,        "--amp", "auto",     "--seconds",
                                         "20",         "--seed", "5",     "--format", "raw"};
        if (std::find(c.begin(), c.end(), "--channel") != c.end() && std::find(c.begin(), c.end(), "--snr") == c.end())
            args.erase(args.begin() + 6, args.begin() + 8);  // no noise: no seed
        args.insert(args.end(), c.begin(), c.end());
        args.insert(args.end(), {"--output", Path("auto.raw")});
        std::string err;
        ASSERT_EQ(Render(args, err), 0) << err;
        std::smatch m;
        // The amplitude chosen must be said on stderr's first line.
        ASSERT_TRUE(std::regex_search(err, m, std::regex("^vedron render: --amp auto: amplitude ([0-9]+)\n"))) << err;
        EXPECT_GT(std::stoi(m[1]), 1000) << err;  // not needlessly quiet
        EXPECT_EQ(err.find("clipped at"), std::string::npos) << err;
        const std::vector<int16_t> x = ReadRaw(Bytes(Path("auto.raw")));
        // Not one sample reaches the bounds, a stricter check than the missing 'clipped at'.
        const auto atBounds = std::count_if(x.begin(), x.end(), [](int16_t v) { return v == 32767 || v == -32768; });
        EXPECT_EQ(atBounds, 0) << err;
    }
}

// The advice printed with clipped samples, followed, clips nothing in the
// same run: noise alone, and noise through a fading channel.
TEST_F(RenderTest, FollowedClippingAdviceClipsNothing) {
    const std::string g = Make("k.gen", "[phase-shift keying]\nPhase=1\nCarrier=1800\nAmp=30000\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--prbs", "15", "--baud", "1200", "--ebn0", "6"},
        {"--prbs", "15", "--baud", "1200", "--channel", "poor", "--snr", "5"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--settings", g, "--seconds", "20", "--seed", "3", "--format", "raw"};
        args.insert(args.end(), c.begin(), c.end());
        std::vector<std::string> first = args;
        first.insert(first.end(), {"--output", Path("a.raw")});
        std::string err;
        ASSERT_EQ(Render(first, err), 0) << err;
        std::smatch m;
        // The advised amplitude is the number in '(--amp N)' of the clipping warning.
        ASSERT_TRUE(std::regex_search(err, m, std::regex("clipped at the 16-bit bounds; .* \\(--amp ([0-9]+)\\)")))
            << err;
        const std::string amp = m[1];
        // Added to the base arguments, with another output file.
        args.insert(args.end(), {"--amp", amp, "--output", Path("b.raw")});
        ASSERT_EQ(Render(args, err), 0) << err;
        EXPECT_EQ(err.find("clipped at"), std::string::npos) << amp << ": " << err;
        // Following the advice, stderr is empty or ends with a channel summary counting 0 clipped
        // samples.
        EXPECT_TRUE(err.empty() || std::regex_search(err, std::regex(" 0 clipped samples\n$"))) << err;
    }
}

// Options that would do nothing are refused, as --seed without noise is.
TEST_F(RenderTest, NoiseBandwidthWithoutAnSnrIsRefused) {
    const std::string g = Make("k.gen", Keyed);
    std::string err;
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--noise-bandwidth", "3000"},
          std::vector<std::string>{"--noise-bandwidth", "3000", "--prbs", "9", "--ebn0", "6"}}) {
        std::vector<std::string> args = {"--settings", g, "--buffers", "2", "--output", Path("x.wav")};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Render(args, err), 2) << err;
        // The refusal stands with Eb/N0 as well, since only an SNR is stated in a bandwidth.
        EXPECT_EQ(err, "vedron render: --noise-bandwidth is the bandwidth an SNR is stated in: give --snr too\n");
    }
}
