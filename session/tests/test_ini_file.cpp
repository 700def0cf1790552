// The INI reader and writer: what a read finds, and that a write changes
// only the key's own line and leaves every other byte of the file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FolderTest.h"
#include "IniFile.h"

namespace {

const std::string Sec = "phase-shift keying";

using IniFileTest = FolderTest;

TEST_F(IniFileTest, ReadsLikeTheProfileService) {
    const std::string body =
        "Carrier=1\n"  // before any section: belongs to none
        "[other]\nCarrier=2\n"
        "  [ PHASE-shift KEYING ]  \n"  // names match without regard to case and blanks
        "; Carrier=3\n"
        "  carrier  =   4000  \n"
        "Carrier=5\n"  // the first of two keys wins
        "Set02=\n"
        "Amp=abc\n"
        "NoEquals\n"
        "Set03=  40 40  \n"
        "[phase-shift keying]\nPol=7\n";  // a second section of the same name is not read
    const TIniFile ini(Make("a.gen", body));
    EXPECT_EQ(ini.State(), TIniFile::TState::Loaded);
    EXPECT_EQ(ini.ReadInteger(Sec, "Carrier", -1), 4000);
    EXPECT_EQ(ini.ReadInteger("Other", "CARRIER", -1), 2);
    EXPECT_EQ(ini.ReadString(Sec, "Set02", "default"), "");  // present and empty: empty
    EXPECT_EQ(ini.ReadInteger(Sec, "Set02", 9), 9);          // empty is not a number
    EXPECT_EQ(ini.ReadInteger(Sec, "Amp", 12000), 12000);
    EXPECT_EQ(ini.ReadString(Sec, "Set03", ""), "40 40");
    EXPECT_EQ(ini.ReadString(Sec, "NoEquals", "d"), "d");
    EXPECT_EQ(ini.ReadInteger(Sec, "Pol", 2500), 2500);
    EXPECT_EQ(ini.ReadString("missing", "Carrier", "d"), "d");
    EXPECT_FALSE(ini.ValueExists(Sec, "Kas"));
}

TEST_F(IniFileTest, NumbersAndBooleans) {
    struct Case {
        const char* value;
        int32_t integer;  // read with the default -7
        bool boolean;     // read with the default false
    };
    const Case cases[] = {
        {"0", 0, false},     {"1", 1, true},
        {"2", 2, true},      {"-2147483648", INT32_MIN, true},
        {"+12", 12, true},   {"2147483648", -7, false},  // out of range: missing
        {"0x10", -7, false},                             // no hexadecimal
        {"$10", -7, false},  {"1.5", -7, false},
        {"1 2", -7, false},  {"", -7, false},
    };
    for (const Case& c : cases) {
        const TIniFile ini(Make("n.gen", "[phase-shift keying]\nv=" + std::string(c.value) + "\n"));
        EXPECT_EQ(ini.ReadInteger(Sec, "v", -7), c.integer) << c.value;
        EXPECT_EQ(ini.ReadBool(Sec, "v", false), c.boolean) << c.value;
    }
}

TEST_F(IniFileTest, MissingFileAndFolderGiveDefaults) {
    const TIniFile missing(Path("none.gen"));
    EXPECT_EQ(missing.State(), TIniFile::TState::Missing);
    EXPECT_EQ(missing.ReadInteger(Sec, "Carrier", 18000), 18000);
    // A folder where the file is expected cannot be read.
    std::filesystem::create_directory(Path("dir.gen"));
    const TIniFile folder(Path("dir.gen"));
    EXPECT_EQ(folder.State(), TIniFile::TState::Unreadable);
    EXPECT_EQ(folder.ReadString(Sec, "Set01", "d"), "d");
}

TEST_F(IniFileTest, CrlfAndLfReadAlike) {
    const TIniFile lf(Make("lf.gen", "[phase-shift keying]\nSet01=1 2\nAmp=5\n"));
    const TIniFile crlf(Make("crlf.gen", "[phase-shift keying]\r\nSet01=1 2\r\nAmp=5"));
    for (const TIniFile* ini : {&lf, &crlf}) {
        EXPECT_EQ(ini->ReadString(Sec, "Set01", ""), "1 2");
        EXPECT_EQ(ini->ReadInteger(Sec, "Amp", 0), 5);
    }
}

TEST_F(IniFileTest, TextIsUtf8OrWindows1251) {
    // "Привет" in Windows-1251, and the same word in UTF-8.
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string utf8 = "Привет";
    static const char withNul[] = "\nD=x\0y z\n";
    const TIniFile ini(Make("t.gen", "\xEF\xBB\xBF[phase-shift keying]\nA=" + cp1251 + "\nB=" + utf8 +
                                         "\nC=ab\xED\xA0\x80"
                                         "cd" +
                                         std::string(withNul, sizeof withNul - 1)));
    EXPECT_EQ(ini.ReadString(Sec, "A", ""), utf8);
    EXPECT_EQ(ini.ReadString(Sec, "B", ""), utf8);
    // An encoded surrogate is not UTF-8: the value is read as Windows-1251.
    EXPECT_EQ(ini.ReadString(Sec, "C", ""),
              "ab\xD0\xBD\xC2\xA0\xD0\x82"
              "cd");
    // A NUL ends the value.
    EXPECT_EQ(ini.ReadString(Sec, "D", "?"), std::string("x\0y z", 1));
}

TEST_F(IniFileTest, LongValuesAreCutTo2047Characters) {
    const std::string megabyte(1 << 20, '7');
    std::string wide;
    for (int i = 0; i < 3000; ++i) wide += "Ж";  // two bytes each in UTF-8
    const TIniFile ini(Make("long.gen", "junk=" + megabyte + "\n[phase-shift keying]\nA=" + megabyte + "\nB=" + wide +
                                            "\nAmp=" + megabyte + "\nKas=5\n"));
    EXPECT_EQ(ini.ReadString(Sec, "A", ""), std::string(IniMaxValueLength, '7'));
    std::string expected;
    for (size_t i = 0; i < IniMaxValueLength; ++i) expected += "Ж";
    EXPECT_EQ(ini.ReadString(Sec, "B", ""), expected);
    EXPECT_EQ(ini.ReadInteger(Sec, "Amp", 12000), 12000);
    EXPECT_EQ(ini.ReadInteger(Sec, "Kas", 0), 5);
    // The length before the cut, in characters, for the warnings.
    const struct {
        const char* key;
        size_t length;
    } lengths[] = {{"A", 1u << 20}, {"B", 3000}, {"Kas", 1}, {"None", 0}};
    for (const auto& l : lengths) {
        size_t length = 99;
        ini.ReadString(Sec, l.key, "", &length);
        EXPECT_EQ(length, l.length) << l.key;
    }
}

// Files the save fuzzer brought up: a byte-order mark alone, and a last line
// without a line end before a new section.
TEST_F(IniFileTest, NewSectionAfterABomOrAnOpenLastLine) {
    const struct {
        std::string before, after;
    } cases[] = {
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF[phase-shift keying]\nAmp=1\n"},
        {"x=1", "x=1\n\n[phase-shift keying]\nAmp=1\n"},
        {"[Other]\r\np=5", "[Other]\r\np=5\r\n\r\n[phase-shift keying]\r\nAmp=1\r\n"},
    };
    for (const auto& c : cases) {
        TIniFile ini(Make("a.gen", c.before));
        ini.WriteInteger(Sec, "Amp", 1);
        ini.UpdateFile();
        EXPECT_EQ(Bytes(Path("a.gen")), c.after);
        EXPECT_EQ(TIniFile(Path("a.gen")).ReadInteger(Sec, "Amp", 0), 1);
    }
}

TEST_F(IniFileTest, PipeIsReadOnce) {
    // A FIFO gives its bytes once: a second read would find it empty.
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = "[phase-shift keying]\nAmp=77\n";
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    const TIniFile ini(fifo);
    writer.join();
    EXPECT_EQ(ini.State(), TIniFile::TState::Loaded);
    EXPECT_EQ(ini.ReadInteger(Sec, "Amp", 0), 77);
    EXPECT_EQ(ini.Text(), text);

    // "-" is the standard input.
    const int saved = ::dup(STDIN_FILENO);
    const int in = ::open(Make("in.gen", text).c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    std::string bytes;
    const int err = ReadFileBytes("-", bytes);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bytes, text);
}

TEST_F(IniFileTest, FilesLargerThanTheBoundAreNotRead) {
    // A sparse file just over the bound, one at the bound, and a device without end.
    const std::string over = Path("over.gen"), at = Path("at.gen");
    std::filesystem::resize_file(Make("over.gen", ""), IniMaxFileBytes + 1);
    std::filesystem::resize_file(Make("at.gen", ""), IniMaxFileBytes);
    std::string bytes;
    EXPECT_EQ(ReadFileBytes(over, bytes), EFBIG);
    EXPECT_EQ(ReadFileBytes("/dev/zero", bytes), EFBIG);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadFileBytes(at, bytes), 0);
    EXPECT_EQ(bytes.size(), IniMaxFileBytes);
    const TIniFile ini(over);
    EXPECT_EQ(ini.State(), TIniFile::TState::Unreadable);
    EXPECT_EQ(ini.ReadErrno(), EFBIG);
}

TEST_F(IniFileTest, WriteChangesOnlyTheKeysLines) {
    const std::string before =
        "; parameter file\n"
        "[Other]\nCarrier=1\n\n"
        "[Phase-Shift Keying]\n"
        "  amp = 5 ; old\n"
        "# a note\n"
        "Set01=40 40\n"
        "\n\n"
        "[tail]\nx=y\n";
    TIniFile ini(Make("w.gen", before));
    ini.WriteInteger(Sec, "Amp", -3);         // replaced in place, in the key's own spelling
    ini.WriteString(Sec, "Set01", "a\r\nb");  // a line break would split the value
    ini.WriteBool(Sec, "Phase", true);        // added after the section's last line
    ini.WriteString("new", "k", "v");         // a new section at the end
    ini.UpdateFile();
    EXPECT_EQ(Bytes(ini.FileName()),
              "; parameter file\n"
              "[Other]\nCarrier=1\n\n"
              "[Phase-Shift Keying]\n"
              "Amp=-3\n"
              "# a note\n"
              "Set01=a  b\n"
              "Phase=1\n"
              "\n\n"
              "[tail]\nx=y\n"
              "\n[new]\nk=v\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"w.gen"});
}

TEST_F(IniFileTest, WriteKeepsTheFilesLineEnds) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // after writing Amp=1 and Kas=2
    };
    const Case cases[] = {
        {"new file", "", "[phase-shift keying]\nAmp=1\nKas=2\n"},
        {"CRLF", "[phase-shift keying]\r\nAmp=5\r\n", "[phase-shift keying]\r\nAmp=1\r\nKas=2\r\n"},
        {"CRLF, no end on the last line", "[phase-shift keying]\r\nAmp=5",
         "[phase-shift keying]\r\nAmp=1\r\nKas=2\r\n"},
        {"last line replaced keeps having no end", "[phase-shift keying]\nKas=0\nAmp=5",
         "[phase-shift keying]\nKas=2\nAmp=1"},
        {"other section, no final line end", "[a]\r\nb=c",
         "[a]\r\nb=c\r\n\r\n[phase-shift keying]\r\nAmp=1\r\nKas=2\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[phase-shift keying]\nAmp=5\n",
         "\xEF\xBB\xBF[phase-shift keying]\nAmp=1\nKas=2\n"},
    };
    for (const Case& c : cases) {
        const std::string p = c.before.empty() ? Path("fresh.gen") : Make("e.gen", c.before);
        TIniFile ini(p);
        ini.WriteInteger(Sec, "Amp", 1);
        ini.WriteInteger(Sec, "Kas", 2);
        ini.UpdateFile();
        EXPECT_EQ(Bytes(p), c.after) << c.name;
    }
}

TEST_F(IniFileTest, BinaryFileIsKeptWhenWritten) {
    std::string junk;
    for (int i = 0; i < 70000; ++i) junk.push_back(static_cast<char>((i * 7919) >> 3));
    static const char tail[] = "\0[phase-shift keying\0]\r\r\n\0\0=\xFF\n";
    junk += std::string(tail, sizeof tail - 1);
    const std::string p = Make("bin.gen", junk);
    TIniFile ini(p);
    EXPECT_EQ(ini.ReadInteger(Sec, "Amp", 12000), 12000);
    ini.WriteInteger(Sec, "Amp", 100);
    ini.UpdateFile();
    const std::string after = Bytes(p);
    ASSERT_GE(after.size(), junk.size());
    EXPECT_EQ(after.substr(0, junk.size()), junk);
    EXPECT_EQ(TIniFile(p).ReadInteger(Sec, "Amp", 0), 100);
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    std::filesystem::create_directory(Path("sub"));
    const std::string plain = Make("plain", "x");
    const std::string targets[] = {
        Path("sub"),       // a folder where the file should be
        plain + "/a.gen",  // a file where a folder should be
        Path("no/such/folder/a.gen"),
    };
    // The reason follows on the next line.
    const std::string reasons[] = {
        "it could not be read (Is a directory), so it is left as it is",
        "it could not be read (Not a directory), so it is left as it is",
        "cannot create a file beside it: No such file or directory",
    };
    for (size_t i = 0; i < std::size(targets); ++i) {
        TIniFile ini(targets[i]);
        ini.WriteInteger(Sec, "Amp", 1);
        try {
            ini.UpdateFile();
            ADD_FAILURE() << targets[i];
        } catch (const EIniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + targets[i] + "\n" + reasons[i]);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("sub")));
    EXPECT_EQ(Bytes(plain), "x");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain", "sub"}));
}

TEST_F(IniFileTest, ReplacementKeepsModeAndSymbolicLink) {
    const std::string real = Make("real.gen", "[phase-shift keying]\nAmp=5\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink("real.gen", Path("link.gen"));
    TIniFile ini(Path("link.gen"));
    ini.WriteInteger(Sec, "Amp", 6);
    ini.UpdateFile();
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.gen")));
    EXPECT_EQ(Bytes(real), "[phase-shift keying]\nAmp=6\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, DeviceOrPipeIsWrittenNotReplaced) {
    // Renaming over /dev/null (as root) would replace the device; a pipe shows the same.
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TReplacementFile file(fifo);
    ASSERT_TRUE(file.Open()) << file.Error();
    ASSERT_TRUE(file.WriteAll("abc"));
    ASSERT_TRUE(file.Commit()) << file.Error();
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    EXPECT_STREQ(got, "abc");
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});
}

}  // namespace
