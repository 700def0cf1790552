// Writing on a thread of its own: a failure met there (a write the file
// system refuses part-way, a reader of the standard output that went away)
// ends the render with the writer's own result, the old file kept and
// nothing left behind; blocks handed over and a stop in the middle.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "BackgroundSoundWriter.h"
#include "FolderTest.h"
#include "Render.h"
#include "RegistrySet.h"

namespace {

const char* const HeavyChain =
    "[phase-shift keying]\nPhase=1\nisBPF=1\nisSin=1\nisCos=0\nInvert=1\n"
    "Carrier=2400\nKas=255\nPol=2500\nPerPol=10\nAmp=30000\n";

class BackgroundWriterTest : public FolderTest {
protected:
    TResult Render(const std::string& output, TSoundFormat format, int64_t buffers, int32_t threads) {
        TGenerator generator;
        EXPECT_TRUE(PrepareSound(LoadFromBytes(HeavyChain), generator).Ok());
        TRenderRequest request;
        request.Buffers = buffers;
        request.Output = output;
        request.Format = format;
        request.Threads = threads;
        return RenderSound(generator, request, "vedron render");
    }
};

// Past the file size limit a write fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = FOld;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

}  // namespace

TEST_F(BackgroundWriterTest, WriteFailingPartWayEndsTheRenderAndKeepsTheOldFile) {
    // 100 buffers are 2.4 MB: the limit falls in the second block of 32.
    for (const TSoundFormat format : {TSoundFormat::Wav, TSoundFormat::Raw})
        for (const int32_t threads : {1, 2}) {
            const std::string out = Make(std::string("out") + SoundFormatExtension(format), "old");
            TResult r;
            {
                const FileSizeLimit limit(1000000);
                r = Render(out, format, 100, threads);
            }
            EXPECT_EQ(r.Status, ExitFailure) << threads;
            EXPECT_EQ(r.Message, "vedron render: cannot write '" + out + "': File too large") << threads;
            EXPECT_EQ(Bytes(out), "old");
            EXPECT_EQ(Entries(), std::vector<std::string>{std::string("out") + SoundFormatExtension(format)});
            std::filesystem::remove(out);
        }
}

TEST_F(BackgroundWriterTest, ReaderThatWentAwayEndsTheRenderWithoutAMessage) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const int savedOut = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
    const TResult r = Render("-", TSoundFormat::Raw, 100, 2);
    std::signal(SIGPIPE, oldHandler);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    EXPECT_EQ(r.Status, ExitBrokenPipe);
    EXPECT_EQ(r.Message, "");
}

TEST_F(BackgroundWriterTest, BlocksAreWrittenInOrderAndAStopDropsTheRest) {
    std::vector<int16_t> expected;
    {
        TSoundFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("blocks.raw"), TSoundFormat::Raw).Ok());
        TBackgroundSoundWriter background(writer, 6);
        // More blocks than are in flight at once, and a last one not full.
        for (int16_t i = 0; i < 40; ++i) {
            int16_t* room = background.Room(3);
            ASSERT_NE(room, nullptr);
            for (int16_t k = 0; k < 3; ++k) expected.push_back(room[k] = static_cast<int16_t>(i * 3 + k - 60));
            ASSERT_TRUE(background.Filled(3).Ok());
        }
        EXPECT_EQ(background.Room(7), nullptr);
        ASSERT_TRUE(background.Finish().Ok());
        ASSERT_TRUE(writer.Close().Ok());
    }
    const std::string bytes = Bytes(Path("blocks.raw"));
    ASSERT_EQ(bytes.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)),
            expected[i])
            << i;

    // Counts that do not divide a block (0 to 12 samples into blocks of 5),
    // copied in: the same samples, in order.
    {
        TSoundFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("copied.raw"), TSoundFormat::Raw).Ok());
        TBackgroundSoundWriter background(writer, 5);
        for (int32_t n = 0; n <= 12; ++n) {
            const std::vector<int16_t> part(expected.begin() + n * (n - 1) / 2, expected.begin() + n * (n + 1) / 2);
            ASSERT_TRUE(background.Write(part.data(), n).Ok());
        }
        ASSERT_TRUE(background.Finish().Ok());
        ASSERT_TRUE(writer.Close().Ok());
    }
    EXPECT_EQ(Bytes(Path("copied.raw")), bytes.substr(0, 13 * 12));  // 78 samples
    std::filesystem::remove(Path("copied.raw"));

    // Given up before Finish: the writer is left open and its owner discards the file.
    TSoundFileWriter writer;
    ASSERT_TRUE(writer.Open(Path("stopped.raw"), TSoundFormat::Raw).Ok());
    {
        TBackgroundSoundWriter background(writer, 4);
        for (int i = 0; i < 10; ++i) {
            background.Room(4);
            ASSERT_TRUE(background.Filled(4).Ok());
        }
    }
    EXPECT_TRUE(writer.IsOpen());
    writer.Discard();
    EXPECT_EQ(Entries(), std::vector<std::string>{"blocks.raw"});
}
