// Recording buffers to WAV and FLAC files: what is read back, the format
// chosen by the name, failures reported and leaving nothing behind, the WAV
// size bound.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "BufferRecorder.h"
#include "FolderTest.h"

namespace {

struct TReadBack {
    SF_INFO Info{};
    std::vector<int16_t> Samples;
    bool Ok = false;
};

TReadBack ReadBack(const std::string& path) {
    TReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.Info);
    if (f == nullptr) return r;
    r.Samples.resize(static_cast<size_t>(r.Info.frames));
    r.Ok = sf_read_short(f, r.Samples.data(), r.Info.frames) == r.Info.frames;
    sf_close(f);
    return r;
}

// Samples that reach both ends of the 16-bit range and every low bit pattern.
std::vector<int16_t> TestSamples(int32_t count, int32_t seed = 0) {
    std::vector<int16_t> s(count);
    uint32_t x = 12345u + static_cast<uint32_t>(seed);
    for (int32_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<int16_t>(x >> 16);
    }
    if (count >= 2) {
        s[0] = -32768;
        s[1] = 32767;
    }
    return s;
}

class BufferRecorderTest : public FolderTest {
protected:
    ~BufferRecorderTest() override { TReplacementFile::AllowUnnamed(true); }
};

TEST(RecordFormat, ChosenByTheNamesEnding) {
    EXPECT_EQ(RecordFormatFor("a.flac"), TRecordFormat::Flac);
    EXPECT_EQ(RecordFormatFor("/x/y/A.FLAC"), TRecordFormat::Flac);
    EXPECT_EQ(RecordFormatFor("a.Flac"), TRecordFormat::Flac);
    EXPECT_EQ(RecordFormatFor(".flac"), TRecordFormat::Flac);
    EXPECT_EQ(RecordFormatFor("a.wav"), TRecordFormat::Wav);
    EXPECT_EQ(RecordFormatFor("a.flac.wav"), TRecordFormat::Wav);
    EXPECT_EQ(RecordFormatFor("a.fla"), TRecordFormat::Wav);
    EXPECT_EQ(RecordFormatFor("flac"), TRecordFormat::Wav);
    EXPECT_EQ(RecordFormatFor("a_flac"), TRecordFormat::Wav);
    EXPECT_EQ(RecordFormatFor(""), TRecordFormat::Wav);
}

struct TRoundTripCase {
    const char* Name;
    int Format;  // libsndfile's major format read back
    bool Unnamed;
};

class RecorderRoundTrip : public BufferRecorderTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(RecorderRoundTrip, ReadsBackWhatWasWritten) {
    const TRoundTripCase c = GetParam();
    TReplacementFile::AllowUnnamed(c.Unnamed);
    const std::string target = Path(c.Name);
    const auto samples = TestSamples(12000 + 1 + 777 + 12000);
    TBufferRecorder recorder;
    ASSERT_EQ(recorder.Open(target), "");
    EXPECT_TRUE(recorder.IsOpen());
    size_t at = 0;
    for (int32_t piece : {12000, 1, 0, 777, 12000}) {
        ASSERT_EQ(recorder.Write(samples.data() + at, piece), "");
        at += piece;
    }
    EXPECT_EQ(recorder.Samples(), static_cast<int64_t>(samples.size()));
    // Nothing under the target's name until the file is finished.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Entries().size(), c.Unnamed ? 0u : 1u);
    ASSERT_EQ(recorder.Close(), "");
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(recorder.Close(), "");  // closing twice does nothing
    EXPECT_EQ(Entries(), std::vector<std::string>{c.Name});

    const TReadBack r = ReadBack(target);
    ASSERT_TRUE(r.Ok) << sf_strerror(nullptr);
    EXPECT_EQ(r.Info.samplerate, 48000);
    EXPECT_EQ(r.Info.channels, 1);
    EXPECT_EQ(r.Info.format, c.Format | SF_FORMAT_PCM_16);
    EXPECT_EQ(r.Samples, samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderRoundTrip,
                         ::testing::Values(TRoundTripCase{"out.wav", SF_FORMAT_WAV, true},
                                           TRoundTripCase{"out.flac", SF_FORMAT_FLAC, true},
                                           TRoundTripCase{"OUT.FLAC", SF_FORMAT_FLAC, false},
                                           TRoundTripCase{"out.raw", SF_FORMAT_WAV, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(BufferRecorderTest, WavHeaderIsThePlainFortyFourBytes) {
    const std::string target = Path("out.wav");
    const auto samples = TestSamples(100);
    TBufferRecorder recorder;
    ASSERT_EQ(recorder.Open(target), "");
    ASSERT_EQ(recorder.Write(samples.data(), 100), "");
    ASSERT_EQ(recorder.Close(), "");
    const std::string bytes = Bytes(target);
    ASSERT_EQ(bytes.size(), 44u + 200u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(bytes.compare(44, 200, reinterpret_cast<const char*>(samples.data()), 200), 0);
}

TEST_F(BufferRecorderTest, ExistingFileIsReplacedOnlyByAFinishedRecording) {
    const std::string target = Make("take.wav", "old");
    const auto samples = TestSamples(12000);
    TBufferRecorder recorder;
    ASSERT_EQ(recorder.Open(target), "");
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    recorder.Discard();  // cancelled
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});
    {
        TBufferRecorder dropped;
        TReplacementFile::AllowUnnamed(false);
        ASSERT_EQ(dropped.Open(target), "");
        ASSERT_EQ(dropped.Write(samples.data(), 12000), "");
        EXPECT_EQ(Entries().size(), 2u);  // the named temporary file beside it
    }                                     // destroyed while open
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});

    // Opening again drops the file in progress and starts another.
    ASSERT_EQ(recorder.Open(Path("first.wav")), "");
    ASSERT_EQ(recorder.Write(samples.data(), 10), "");
    ASSERT_EQ(recorder.Open(target), "");
    EXPECT_EQ(recorder.Samples(), 0);
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    ASSERT_EQ(recorder.Close(), "");
    EXPECT_EQ(Entries(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(ReadBack(target).Samples, samples);
}

TEST_F(BufferRecorderTest, FailedOpenSaysWhy) {
    const std::string missing = Path("no-such-folder/out.wav");
    TBufferRecorder recorder;
    EXPECT_EQ(recorder.Open(missing),
              "cannot write '" + missing + "': cannot create a file beside it: No such file or directory");
    EXPECT_FALSE(recorder.IsOpen());
    const int16_t sample = 1;
    EXPECT_EQ(recorder.Write(&sample, 1), "cannot write '" + missing + "': the file is not open");
    EXPECT_EQ(recorder.Close(), "");

    std::filesystem::create_directory(Path("folder.wav"));
    EXPECT_EQ(recorder.Open(Path("folder.wav")), "cannot write '" + Path("folder.wav") + "': it is a folder");
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder.wav"});
}

// A write the file system refuses (here: past the process's file size limit,
// as a full disk would) is reported and leaves neither a file nor a
// temporary file.
class RecorderWriteFailure : public BufferRecorderTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &FOld), 0);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_P(RecorderWriteFailure, IsReportedAndLeavesNothing) {
    for (bool unnamed : {true, false}) {
        TReplacementFile::AllowUnnamed(unnamed);
        const std::string target = Path(GetParam());
        const auto samples = TestSamples(12000);
        TBufferRecorder recorder;
        ASSERT_EQ(recorder.Open(target), "");
        rlimit small = FOld;
        small.rlim_cur = 100000;  // bytes: the fifth buffer (24000 bytes each) cannot fit
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        int written = 0;
        for (; written < 20 && error.empty(); ++written) error = recorder.Write(samples.data(), 12000);
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        EXPECT_EQ(error, "cannot write '" + target + "': File too large");
        EXPECT_LE(written, 5) << "unnamed " << unnamed;
        EXPECT_FALSE(recorder.IsOpen());
        EXPECT_EQ(recorder.Close(), "");
        EXPECT_EQ(Entries(), std::vector<std::string>{}) << "unnamed " << unnamed;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderWriteFailure, ::testing::Values("out.wav", "out.flac"),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(BufferRecorderTest, WavStopsAtItsSizeBoundWithWhatFits) {
    const auto samples = TestSamples(12000);
    TBufferRecorder recorder(30000);
    ASSERT_EQ(recorder.Open(Path("long.wav")), "");
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    EXPECT_EQ(recorder.Write(samples.data(), 12000),
              "'" + Path("long.wav") +
                  "' is full: a WAV file holds at most 30000 samples (0 s); the recording stops there (FLAC "
                  "files hold more)");
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(recorder.Samples(), 30000);
    const TReadBack r = ReadBack(Path("long.wav"));
    ASSERT_EQ(r.Samples.size(), 30000u);
    EXPECT_TRUE(std::equal(r.Samples.begin() + 24000, r.Samples.end(), samples.begin()));

    // Exactly at the bound the file stays open; FLAC has no bound.
    ASSERT_EQ(recorder.Open(Path("exact.wav")), "");
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    ASSERT_EQ(recorder.Write(samples.data(), 6000), "");
    EXPECT_TRUE(recorder.IsOpen());
    ASSERT_EQ(recorder.Close(), "");
    ASSERT_EQ(recorder.Open(Path("long.flac")), "");
    for (int b = 0; b < 3; ++b) ASSERT_EQ(recorder.Write(samples.data(), 12000), "");
    ASSERT_EQ(recorder.Close(), "");
    EXPECT_EQ(ReadBack(Path("long.flac")).Samples.size(), 36000u);
}

}  // namespace
