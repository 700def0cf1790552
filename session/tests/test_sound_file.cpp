// Sound files: what is read back in each format and at each rate, the format
// chosen by the name, the header written ahead on a pipe, failures reported
// in the same words for every format and leaving nothing behind, the WAV size
// bound; the reader's refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "FolderTest.h"
#include "SilentSoundFile.h"
#include "SoundFile.h"

namespace {

// What libsndfile itself reports about a file and its samples read as 16-bit values; Ok is true
// only when the file opened and every frame came back.
struct TReadBack {
    SF_INFO Info{};
    std::vector<int16_t> Samples;
    bool Ok = false;
};

// Reads a file through libsndfile directly, not through the code under test, so the checks see the
// file as another program would; when the open fails it returns with Ok false and no samples.
TReadBack ReadBack(const std::string& path) {
    TReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.Info);
    if (f == nullptr) return r;
    r.Samples.resize(static_cast<size_t>(r.Info.frames));
    // sf_read_short counts items rather than frames, so asking for Info.frames items is every
    // sample only for mono files, which the round trip checks through Info.channels.
    r.Ok = sf_read_short(f, r.Samples.data(), r.Info.frames) == r.Info.frames;
    sf_close(f);
    return r;
}

// Samples that reach both ends of the 16-bit range and every low bit pattern.
std::vector<int16_t> TestSamples(int32_t count, int32_t seed = 0) {
    std::vector<int16_t> s(static_cast<size_t>(count));
    // A linear congruential step whose upper 16 bits become each sample, so the same count and
    // seed always give the same samples.
    uint32_t x = 12345u + static_cast<uint32_t>(seed);
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(x >> 16);
    }
    // The first two samples are forced to the two ends of the 16-bit range, but only when there is
    // room for both.
    if (count >= 2) {
        s[0] = -32768;
        s[1] = 32767;
    }
    return s;
}

// The expected byte image of raw output: each sample as two bytes, low byte first. The cast to
// uint16_t keeps a negative sample's bit pattern, so -32768 gives the bytes 0x00 then 0x80.
std::string LittleEndianBytes(const std::vector<int16_t>& samples) {
    std::string b;
    for (const int16_t s : samples) {
        b.push_back(static_cast<char>(static_cast<uint16_t>(s) & 0xFF));
        b.push_back(static_cast<char>(static_cast<uint16_t>(s) >> 8));
    }
    return b;
}

class SoundFileTest : public FolderTest {
protected:
    // Tests switch unnamed temporary files on or off; setting it back to true here keeps one
    // test's choice from reaching the next.
    ~SoundFileTest() override { TReplacementFile::AllowUnnamed(true); }
    // Everything a FIFO in the folder receives from write(writer), read after it.
    std::string ThroughFifo(const std::function<void(const std::string&)>& write) {
        const std::string fifo = Path("fifo");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The reading end is opened first and without blocking, so the writer's open of the FIFO
        // finds a reader and does not wait.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(reader, 0);
        // The writer runs to its end before anything is read, so all it writes must fit in the
        // pipe's buffer; these tests send at most a few hundred bytes.
        write(fifo);
        std::string bytes;
        char block[4096];
        // Once the writer has closed, the loop drains what is buffered and stops when read returns
        // 0 or an error.
        for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
        ::close(reader);
        ::unlink(fifo.c_str());
        return bytes;
    }
};

// The ending is matched without regard to case, and only the last one counts ("a.flac.wav" is
// WAV). A bare ".flac" is known, while "d.flac/a" is not, because its last part has no ending. For
// unknown names the format is left unchecked.
TEST(SoundFormat, ChosenByTheNamesEnding) {
    struct Case {
        const char* name;
        bool known;
        TSoundFormat format;
    } cases[] = {
        {"a.flac", true, TSoundFormat::Flac},   {"/x/y/A.FLAC", true, TSoundFormat::Flac},
        {"a.Flac", true, TSoundFormat::Flac},   {".flac", true, TSoundFormat::Flac},
        {"a.wav", true, TSoundFormat::Wav},     {"a.flac.wav", true, TSoundFormat::Wav},
        {"a.raw", true, TSoundFormat::Raw},     {"a.PCM", true, TSoundFormat::Raw},
        {"a.fla", false, TSoundFormat::Wav},    {"flac", false, TSoundFormat::Wav},
        {"a_flac", false, TSoundFormat::Wav},   {"", false, TSoundFormat::Wav},
        {"d.flac/a", false, TSoundFormat::Wav},
    };
    for (const Case& c : cases) {
        TSoundFormat f = TSoundFormat::Wav;
        EXPECT_EQ(SoundFormatFromName(c.name, f), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(f, c.format) << c.name;
        }
    }
    // Each format's extension without its leading dot parses back to the same format, so ".flac"
    // gives "flac" and then Flac.
    for (const TSoundFormat f : {TSoundFormat::Wav, TSoundFormat::Flac, TSoundFormat::Raw}) {
        TSoundFormat back = TSoundFormat::Wav;
        ASSERT_TRUE(ParseSoundFormat(std::string(SoundFormatExtension(f)).substr(1), back));
        EXPECT_EQ(back, f);
    }
    // The parser is stricter than the name check: "WAV" in capitals is refused, and so is "pcm",
    // even though a name ending in ".PCM" is taken as raw.
    TSoundFormat f;
    EXPECT_FALSE(ParseSoundFormat("WAV", f));
    EXPECT_FALSE(ParseSoundFormat("pcm", f));
}

struct TRoundTripCase {
    const char* Name;
    TSoundFormat Format;
    int SndFormat;  // libsndfile's major format read back; 0: raw
    int32_t Rate;
    bool Unnamed;
};

class SoundFileRoundTrip : public SoundFileTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(SoundFileRoundTrip, ReadsBackWhatWasWritten) {
    const TRoundTripCase c = GetParam();
    // With unnamed temporary files allowed, nothing shows in the folder while writing; otherwise
    // there is one named temporary file.
    TReplacementFile::AllowUnnamed(c.Unnamed);
    const std::string target = Path(c.Name);
    // 24778 samples, the sum of the pieces written below.
    const auto samples = TestSamples(12000 + 1 + 777 + 12000);
    TSoundFileWriter writer;
    ASSERT_TRUE(writer.Open(target, c.Format, c.Rate).Ok());
    EXPECT_TRUE(writer.IsOpen());
    size_t at = 0;
    // The pieces include a single sample and an empty write, and both must succeed; at moves on by
    // each piece so the pieces cover the samples in order.
    for (int32_t piece : {12000, 1, 0, 777, 12000}) {
        const TResult r = writer.Write(samples.data() + at, piece);
        ASSERT_TRUE(r.Ok()) << r.Message;
        at += static_cast<size_t>(piece);
    }
    EXPECT_EQ(writer.Samples(), static_cast<int64_t>(samples.size()));
    // Nothing under the target's name until the file is finished.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Entries().size(), c.Unnamed ? 0u : 1u);
    ASSERT_TRUE(writer.Close().Ok());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(writer.Close().Ok());  // closing twice does nothing
    // After Close, the target is the only entry: the temporary file became the target and nothing
    // else is left.
    EXPECT_EQ(Entries(), std::vector<std::string>{c.Name});

    TSoundFileData data;
    // For raw, whose file holds only the samples (checked below), the rate read back can only be
    // the rate passed in here.
    const TResult r = ReadSoundFile(target, c.Format, c.Rate, data);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(data.SampleRate, c.Rate);
    EXPECT_EQ(data.Samples, samples);
    if (c.SndFormat == 0) {
        EXPECT_EQ(Bytes(target), LittleEndianBytes(samples));
        return;
    }
    const TReadBack back = ReadBack(target);
    ASSERT_TRUE(back.Ok) << sf_strerror(nullptr);
    EXPECT_EQ(back.Info.samplerate, c.Rate);
    EXPECT_EQ(back.Info.channels, 1);
    // The subtype must be 16-bit PCM combined with the expected major format.
    EXPECT_EQ(back.Info.format, c.SndFormat | SF_FORMAT_PCM_16);
    EXPECT_EQ(back.Samples, samples);
}

// The cases mix unnamed and named temporary files, the two extreme rates and a name in capitals;
// each test is named by its index.
INSTANTIATE_TEST_SUITE_P(Formats, SoundFileRoundTrip,
                         ::testing::Values(TRoundTripCase{"out.wav", TSoundFormat::Wav, SF_FORMAT_WAV, 48000, true},
                                           TRoundTripCase{"out.flac", TSoundFormat::Flac, SF_FORMAT_FLAC, 48000, true},
                                           TRoundTripCase{"OUT.FLAC", TSoundFormat::Flac, SF_FORMAT_FLAC, 8000, false},
                                           TRoundTripCase{"out.wav", TSoundFormat::Wav, SF_FORMAT_WAV, 192000, false},
                                           TRoundTripCase{"out.raw", TSoundFormat::Raw, 0, 11025, true}),
                         [](const auto& info) { return std::to_string(info.index); });

// The file must be 244 bytes: a 44-byte header with "RIFF" at 0 and "data" at 36, then 100 samples
// of 2 bytes each, low byte first.
TEST_F(SoundFileTest, WavHeaderIsThePlainFortyFourBytesAndAPipeGetsTheSameAhead) {
    const auto samples = TestSamples(100);
    // Two rates, so that a header that ignored the rate would fail one of them.
    for (const int32_t rate : {48000, 8000}) {
        const std::string target = Path("out.wav");
        TSoundFileWriter writer;
        ASSERT_TRUE(writer.Open(target, TSoundFormat::Wav, rate).Ok());
        ASSERT_TRUE(writer.Write(samples.data(), 100).Ok());
        ASSERT_TRUE(writer.Close().Ok());
        const std::string bytes = Bytes(target);
        ASSERT_EQ(bytes.size(), 44u + 200u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(bytes.substr(44), LittleEndianBytes(samples));
        // A FIFO cannot seek: the header comes first, announcing the length to come.
        const std::string piped = ThroughFifo([&](const std::string& fifo) {
            TSoundFileWriter w;
            // The fourth argument gives the sample count in advance, so the header sent ahead can
            // state the length; the piped bytes must equal the file's bytes exactly.
            ASSERT_TRUE(w.Open(fifo, TSoundFormat::Wav, rate, 100).Ok());
            ASSERT_TRUE(w.Write(samples.data(), 100).Ok());
            ASSERT_TRUE(w.Close().Ok());
        });
        EXPECT_EQ(piped, bytes) << rate << " Hz";
    }
    // Raw needs no header; FLAC cannot be written there.
    EXPECT_EQ(ThroughFifo([&](const std::string& fifo) {
                  TSoundFileWriter w;
                  ASSERT_TRUE(w.Open(fifo, TSoundFormat::Raw).Ok());
                  ASSERT_TRUE(w.Write(samples.data(), 100).Ok());
                  ASSERT_TRUE(w.Close().Ok());
              }),
              LittleEndianBytes(samples));
    // A FIFO target for FLAC is refused at Open, so the reader receives nothing at all.
    EXPECT_EQ(ThroughFifo([&](const std::string& fifo) {
                  TSoundFileWriter w;
                  const TResult r = w.Open(fifo, TSoundFormat::Flac);
                  EXPECT_EQ(r.Status, ExitFailure);
                  EXPECT_EQ(r.Message, "cannot write '" + fifo +
                                           "': a FLAC stream cannot be written to a pipe; use --format wav or raw");
                  EXPECT_FALSE(w.IsOpen());
              }),
              "");
}

TEST_F(SoundFileTest, AReaderThatGoesAwayEndsTheWritingQuietly) {
    // With SIGPIPE ignored, a write to a FIFO with no reader fails with EPIPE instead of ending
    // the test program; the old handler is put back after the write.
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TSoundFileWriter writer;
    ASSERT_TRUE(writer.Open(fifo, TSoundFormat::Raw).Ok());
    ::close(reader);
    const auto samples = TestSamples(12000);
    // The reader is already gone, so these 24000 bytes cannot be delivered; the writer ends with
    // ExitBrokenPipe, no message and the file closed.
    const TResult r = writer.Write(samples.data(), 12000);
    std::signal(SIGPIPE, old);
    EXPECT_EQ(r.Status, ExitBrokenPipe);
    EXPECT_EQ(r.Message, "");
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(SoundFileTest, ExistingFileIsReplacedOnlyByAFinishedRecording) {
    // The target already holds "old"; neither a discarded writer nor one destroyed while open may
    // change it or leave a temporary file.
    const std::string target = Make("take.wav", "old");
    const auto samples = TestSamples(12000);
    TSoundFileWriter writer;
    ASSERT_TRUE(writer.Open(target, TSoundFormat::Wav).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    writer.Discard();  // cancelled
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});
    {
        TSoundFileWriter dropped;
        TReplacementFile::AllowUnnamed(false);
        ASSERT_TRUE(dropped.Open(target, TSoundFormat::Flac).Ok());
        ASSERT_TRUE(dropped.Write(samples.data(), 12000).Ok());
        // Unnamed temporary files are off, so the recording in progress shows as a second entry
        // next to the target.
        EXPECT_EQ(Entries().size(), 2u);  // the named temporary file beside it
    }                                     // destroyed while open
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});

    // Opening again drops the file in progress and starts another.
    ASSERT_TRUE(writer.Open(Path("first.wav"), TSoundFormat::Wav).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 10).Ok());
    ASSERT_TRUE(writer.Open(target, TSoundFormat::Wav).Ok());
    EXPECT_EQ(writer.Samples(), 0);
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    ASSERT_TRUE(writer.Close().Ok());
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(ReadBack(target).Samples, samples);
}

// The messages name the target and give the reason, and for the missing folder this includes the
// system's error text. A Write after a failed Open says the file is not open, and Close on it
// still succeeds.
TEST_F(SoundFileTest, FailedOpenSaysWhy) {
    const std::string missing = Path("no-such-folder/out.wav");
    TSoundFileWriter writer;
    TResult r = writer.Open(missing, TSoundFormat::Wav);
    EXPECT_EQ(r.Status, ExitFailure);
    EXPECT_EQ(r.Message, "cannot write '" + missing + "': cannot create a file beside it: No such file or directory");
    EXPECT_FALSE(writer.IsOpen());
    const int16_t sample = 1;
    EXPECT_EQ(writer.Write(&sample, 1).Message, "cannot write '" + missing + "': the file is not open");
    EXPECT_TRUE(writer.Close().Ok());

    std::filesystem::create_directory(Path("folder.wav"));
    // A folder is refused even for raw output.
    EXPECT_EQ(writer.Open(Path("folder.wav"), TSoundFormat::Raw).Message,
              "cannot write '" + Path("folder.wav") + "': it is a folder");
    // 7999 and 192001 lie just outside the accepted 8000 to 192000 Hz.
    for (const int32_t rate : {7999, 192001})
        EXPECT_EQ(writer.Open(Path("rate.wav"), TSoundFormat::Wav, rate).Message,
                  "cannot write '" + Path("rate.wav") + "': the sample rate must be from 8000 to 192000 Hz, not " +
                      std::to_string(rate));
    // Only the folder the test made is left, so none of the failed opens created anything.
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder.wav"});
}

// A write the file system refuses (here: past the process's file size limit,
// as a full disk would) is reported in the same words for every format and
// leaves neither a file nor a temporary file.
class SoundFileWriteFailure : public SoundFileTest, public ::testing::WithParamInterface<TSoundFormat> {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &FOld), 0);
        // Ignoring SIGXFSZ makes a write beyond RLIMIT_FSIZE fail with EFBIG instead of ending the
        // process; TearDown restores the limit and the handler.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // The file size limit in force before the test, restored after it.
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_P(SoundFileWriteFailure, IsReportedAlikeAndLeavesNothing) {
    for (bool unnamed : {true, false}) {
        TReplacementFile::AllowUnnamed(unnamed);
        const std::string target = Path(std::string("out") + SoundFormatExtension(GetParam()));
        const auto samples = TestSamples(12000);
        TSoundFileWriter writer;
        // The limit is lowered only after Open, so opening the file is not limited.
        ASSERT_TRUE(writer.Open(target, GetParam()).Ok());
        rlimit small = FOld;
        small.rlim_cur = 100000;  // bytes: the fifth buffer (24000 bytes each) cannot fit
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        TResult r;
        int written = 0;
        // written also counts the failing write, because the increment runs before the loop
        // condition is checked again; at most 20 writes are tried.
        for (; written < 20 && r.Ok(); ++written) r = writer.Write(samples.data(), 12000);
        if (r.Ok()) r = writer.Close();  // FLAC may hold the last frames until the end
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        EXPECT_EQ(r.Status, ExitFailure);
        EXPECT_EQ(r.Message, "cannot write '" + target + "': File too large");
        EXPECT_LE(written, 5) << "unnamed " << unnamed;
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_TRUE(writer.Close().Ok());
        // Nothing is left behind, neither the target nor a temporary file, for both kinds of
        // temporary file.
        EXPECT_EQ(Entries(), std::vector<std::string>{}) << "unnamed " << unnamed;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundFileWriteFailure,
                         ::testing::Values(TSoundFormat::Wav, TSoundFormat::Flac, TSoundFormat::Raw),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(SoundFileTest, WavStopsAtItsSizeBoundWithWhatFits) {
    const auto samples = TestSamples(12000);
    // The constructor's argument is the WAV bound in samples: here 30000, so the third buffer of
    // 12000 crosses it after 6000 samples.
    TSoundFileWriter writer(30000);
    ASSERT_TRUE(writer.Open(Path("long.wav"), TSoundFormat::Wav).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    const TResult r = writer.Write(samples.data(), 12000);
    EXPECT_EQ(r.Status, ExitFailure);
    EXPECT_EQ(r.Message, "'" + Path("long.wav") +
                             "' is full: a WAV file holds at most 30000 samples (0 s); the recording stops there "
                             "(FLAC files hold more)");
    EXPECT_FALSE(writer.IsOpen());
    // The part that fits is kept: 24000 + 6000 = 30000 samples, and the file is finished and
    // closed.
    EXPECT_EQ(writer.Samples(), 30000);
    const TReadBack back = ReadBack(Path("long.wav"));
    ASSERT_EQ(back.Samples.size(), 30000u);
    // Samples 24000 to 29999 of the file are the first 6000 of the third buffer.
    EXPECT_TRUE(std::equal(back.Samples.begin() + 24000, back.Samples.end(), samples.begin()));

    // Exactly at the bound the file stays open; FLAC and raw have no bound.
    ASSERT_TRUE(writer.Open(Path("exact.wav"), TSoundFormat::Wav).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 6000).Ok());
    EXPECT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Close().Ok());
    // FLAC and raw accept 36000 samples, more than the WAV bound set on this writer.
    for (const TSoundFormat f : {TSoundFormat::Flac, TSoundFormat::Raw}) {
        const std::string name = Path(std::string("long") + SoundFormatExtension(f));
        ASSERT_TRUE(writer.Open(name, f).Ok());
        for (int b = 0; b < 3; ++b) ASSERT_TRUE(writer.Write(samples.data(), 12000).Ok());
        ASSERT_TRUE(writer.Close().Ok());
        TSoundFileData data;
        ASSERT_TRUE(ReadSoundFile(name, f, 48000, data).Ok());
        EXPECT_EQ(data.Samples.size(), 36000u);
    }
}

TEST_F(SoundFileTest, ReaderTakesTheStandardInputAndRefusesWhatItCannotTakeExactly) {
    const auto samples = TestSamples(5000);
    const std::string flac = Path("in.flac");
    TSoundFileWriter writer;
    // A 16000 Hz FLAC file that is then fed in as the standard input.
    ASSERT_TRUE(writer.Open(flac, TSoundFormat::Flac, 16000).Ok());
    ASSERT_TRUE(writer.Write(samples.data(), 5000).Ok());
    ASSERT_TRUE(writer.Close().Ok());
    // The standard input, from the file (read whole, as a pipe would be).
    const int saved = ::dup(STDIN_FILENO);
    const int in = ::open(flac.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    TSoundFileData data;
    // The path "-" reads the standard input. Although Wav and 48000 Hz are passed, the result is
    // FLAC data at 16000 Hz, so here the stream's own header decides the format and the rate.
    const TResult r = ReadSoundFile("-", TSoundFormat::Wav, 48000, data);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(data.SampleRate, 16000);
    EXPECT_EQ(data.Samples, samples);

    // Two channels, 24-bit samples, half a raw sample, no such file.
    const auto make = [&](const std::string& name, int channels, int format) {
        // Writes a silent file with the given channel count and libsndfile format, and returns its
        // path for the case.
        return WriteSilentSoundFile(Path(name), channels, 48000, format);
    };
    struct Case {
        std::string path;
        TSoundFormat format;
        std::string why;
    } cases[] = {
        {make("stereo.wav", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16), TSoundFormat::Wav,
         "it has 2 channels; only mono sound is read"},
        {make("deep.wav", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24), TSoundFormat::Wav,
         "its samples are not 16-bit whole numbers; only 16-bit sound is read"},
        {Make("odd.raw", "abc"), TSoundFormat::Raw, "it ends in half a sample (an odd number of bytes)"},
        {Path("none.raw"), TSoundFormat::Raw, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Three samples are left in beforehand, so the empty check shows that a failed read clears
        // earlier contents.
        data.Samples.assign(3, 1);
        const TResult bad = ReadSoundFile(c.path, c.format, 48000, data);
        EXPECT_EQ(bad.Status, ExitFailure);
        EXPECT_EQ(bad.Message, "cannot read '" + c.path + "': " + c.why);
        EXPECT_TRUE(data.Samples.empty());
    }
}

}  // namespace
