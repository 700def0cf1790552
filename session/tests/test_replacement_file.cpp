// Files put in place in one step: unnamed until complete where the file
// system allows it, otherwise a named temporary file that is removed on
// failure, on destruction and from a signal handler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "FolderTest.h"
#include "ReplacementFile.h"

namespace {

class ReplacementFileTest : public FolderTest {
protected:
    ~ReplacementFileTest() override { TReplacementFile::AllowUnnamed(true); }
};

TEST_F(ReplacementFileTest, UnnamedUntilCommitted) {
    const std::string target = Make("out.wav", "old");
    {
        TReplacementFile file(target);
        ASSERT_TRUE(file.Open()) << file.Error();
        // Nothing beside the target while the new content is written: a kill now leaves nothing.
        EXPECT_TRUE(file.Unnamed());
        EXPECT_EQ(file.TempPath(), "");
        ASSERT_TRUE(file.WriteAll("new"));
        EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
        ASSERT_TRUE(file.Commit()) << file.Error();
    }
    EXPECT_EQ(Bytes(target), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
    {
        TReplacementFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.WriteAll("dropped"));
    }  // not committed
    EXPECT_EQ(Bytes(target), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
}

TEST_F(ReplacementFileTest, NamedFallbackIsRemovedBySignalCleanup) {
    TReplacementFile::AllowUnnamed(false);
    const std::string target = Make("settings.ini", "old");
    TReplacementFile committed(Path("other.ini"));
    ASSERT_TRUE(committed.Open());
    ASSERT_TRUE(committed.WriteAll("kept"));
    ASSERT_TRUE(committed.Commit());

    TReplacementFile file(target);
    ASSERT_TRUE(file.Open()) << file.Error();
    EXPECT_FALSE(file.Unnamed());
    ASSERT_NE(file.TempPath(), "");
    EXPECT_TRUE(std::filesystem::exists(file.TempPath()));
    // What a SIGINT or SIGTERM handler calls: the pending file goes, committed ones stay.
    RemovePendingTemporaryFiles();
    EXPECT_FALSE(std::filesystem::exists(file.TempPath()));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"other.ini", "settings.ini"}));
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Bytes(Path("other.ini")), "kept");
}

TEST(WriteFailureReason, PlainWords) {
    EXPECT_EQ(WriteFailureReason(ENOSPC), "the disk is full");
    EXPECT_EQ(WriteFailureReason(EROFS), "the file system is read-only");
    EXPECT_EQ(WriteFailureReason(EACCES), "permission denied");
    EXPECT_EQ(WriteFailureReason(EPERM), "permission denied");
    EXPECT_EQ(WriteFailureReason(EFBIG), "File too large");
}

}  // namespace
