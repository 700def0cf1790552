// vedron bert: the error detector as a command, on files of bits in each form.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "../../session/tests/FolderTest.h"
#include "BitFormat.h"
#include "Cli.h"
#include "Prbs.h"

namespace {

using TBits = std::vector<uint8_t>;

// count bits of the PRBS as sent, from bit `skip` of the sequence on.
TBits PrbsBits(int order, size_t count, size_t skip = 777) {
    TPrbs p(order);
    TBits bits;
    // Whole 32-bit words are drawn, least significant bit first, until at least skip + count bits
    // are held, and the extra tail is cut off. With the defaults for 40000 bits, 40777 are needed,
    // so 1275 words (40800 bits) are made and the last 23 are dropped.
    while (bits.size() < skip + count) {
        const uint32_t w = p.Next32();
        for (int i = 0; i < 32; ++i) bits.push_back(static_cast<uint8_t>((w >> i) & 1));
    }
    return TBits(bits.begin() + static_cast<std::ptrdiff_t>(skip),
                 bits.begin() + static_cast<std::ptrdiff_t>(skip + count));
}

// Any nonzero element is written as a one. Finish is called after the last Put so the writer can
// add whatever it still holds to out.
std::string Encoded(const TBits& bits, TBitFormat format, bool lsbFirst = false) {
    TBitWriter writer(format, lsbFirst);
    std::string out;
    for (uint8_t b : bits) writer.Put(b != 0, out);
    writer.Finish(out);
    return out;
}

class BertTest : public FolderTest {
protected:
    // Stderr is captured around the run so that each test can look for the command's messages in
    // FErr after it returns.
    int Bert(const std::vector<std::string>& args) {
        ::testing::internal::CaptureStderr();
        const int status = RunBert(args);
        FErr = ::testing::internal::GetCapturedStderr();
        return status;
    }
    // A whole-number key of the JSON report.
    static long long Key(const std::string& json, const std::string& key) {
        std::smatch m;
        // Finds the first `"key": ` followed by a whole number. A missing key is reported as a
        // test failure and gives -1, so the comparison that follows fails too.
        if (!std::regex_search(json, m, std::regex("\"" + key + "\": (-?[0-9]+)"))) {
            ADD_FAILURE() << key << " not in " << json;
            return -1;
        }
        return std::stoll(m[1]);
    }
    std::string FErr;
};

}  // namespace

// Each form is tried once, with packed also read least-significant bit first, and each must give
// zero errors.
TEST_F(BertTest, EachFormIsReadToZeroErrors) {
    const TBits bits = PrbsBits(15, 40000);
    struct TForm {
        TBitFormat format;
        bool lsb;
    };
    for (TForm f : {TForm{TBitFormat::Text, false}, TForm{TBitFormat::Packed, false}, TForm{TBitFormat::Packed, true},
                    TForm{TBitFormat::Unpacked, false}}) {
        const std::string in = Make("bits", Encoded(bits, f.format, f.lsb));
        std::vector<std::string> args = {
            in, "--prbs", "15", "--bit-format", std::string(BitFormatName(f.format)), "--json", Path("r.json")};
        if (f.lsb) args.push_back("--lsb-first");
        ASSERT_EQ(Bert(args), 0) << FErr;
        const std::string json = Bytes(Path("r.json"));
        EXPECT_EQ(Key(json, "errors"), 0) << BitFormatName(f.format);
        // For PRBS15 the report is expected to count 15 + 64 fewer bits than the file holds; 64 is
        // also the sync_after the reference test expects.
        EXPECT_EQ(Key(json, "bits"), 40000 - 15 - 64) << BitFormatName(f.format);
        EXPECT_NE(json.find("\"inverted\": false"), std::string::npos);
        // No --baud is given here, so the report has no seconds; ReportKeysAndSeconds gives --baud
        // and expects numbers.
        EXPECT_NE(json.find("\"seconds\": null"), std::string::npos);
    }
    // The packed form read in the wrong bit order is not the sequence.
    Make("bits", Encoded(bits, TBitFormat::Packed, true));
    // The file is written least-significant bit first but read in the default order, so no
    // sequence is found and the status is 1.
    EXPECT_EQ(Bert({Path("bits"), "--prbs", "15", "--bit-format", "packed"}), 1);
}

TEST_F(BertTest, ReportKeysAndSeconds) {
    TBits bits = PrbsBits(9, 12000);
    // Two neighbouring bits are flipped and then every bit is inverted. The detector must report
    // inverted and still find exactly those 2 errors.
    bits[3000] ^= 1;
    bits[3001] ^= 1;
    for (auto& b : bits) b ^= 1;
    Make("bits", Encoded(bits, TBitFormat::Text));
    ASSERT_EQ(Bert({Path("bits"), "--prbs", "9", "--baud", "1200", "--json", Path("r.json"), "--log", Path("log.csv")}),
              0)
        << FErr;
    const std::string json = Bytes(Path("r.json"));
    for (const char* key : {"bits", "errors", "ber", "ber_low", "ber_high", "inverted", "sync_after", "sync_losses",
                            "slips", "polarity_changes", "out_of_sync_bits", "seconds", "es", "ses", "efs"})
        EXPECT_NE(json.find("\"" + std::string(key) + "\": "), std::string::npos) << key;
    EXPECT_EQ(Key(json, "errors"), 2);
    EXPECT_NE(json.find("\"inverted\": true"), std::string::npos);
    // 12000 bits at 1200 bit/s: seconds 0 to 9, the two errors in second 2.
    EXPECT_EQ(Key(json, "es"), 1);
    EXPECT_EQ(Key(json, "ses"), 1);
    EXPECT_EQ(Key(json, "efs"), 9);
    const std::string log = Bytes(Path("log.csv"));
    EXPECT_EQ(log.substr(0, log.find('\n')), "second,bits,errors,in_sync");
    // The log row for second 2 is expected to read 1200 bits, 2 errors, in sync.
    EXPECT_NE(log.find("\n2,1200,2,1\n"), std::string::npos) << log;
    // 2 errors in about 12,000 bits print as 1.7e-4.
    EXPECT_NE(FErr.find("BER 1.7e-4"), std::string::npos) << FErr;
}

TEST_F(BertTest, ReferenceFileRepeatsAtAnyPhase) {
    std::mt19937 rng(3);
    TBits ref(500);
    for (auto& b : ref) b = static_cast<uint8_t>(rng() & 1);
    TBits rx;
    // The received bits start at phase 123 of the 500-bit reference and repeat it 40 times, with
    // three bits flipped.
    for (size_t i = 0; i < 20000; ++i) rx.push_back(ref[(i + 123) % ref.size()]);
    rx[1000] ^= 1;
    rx[15000] ^= 1;
    rx[15007] ^= 1;
    Make("ref", Encoded(ref, TBitFormat::Unpacked));
    Make("rx", Encoded(rx, TBitFormat::Unpacked));
    ASSERT_EQ(Bert({Path("rx"), "--reference", Path("ref"), "--bit-format", "unpacked", "--json", Path("r.json")}), 0)
        << FErr;
    EXPECT_EQ(Key(Bytes(Path("r.json")), "errors"), 3);
    EXPECT_EQ(Key(Bytes(Path("r.json")), "sync_after"), 64);
}

TEST_F(BertTest, ExitStatusesAndNothingHalfWritten) {
    const TBits bits = PrbsBits(11, 5000);
    Make("good", Encoded(bits, TBitFormat::Text));
    TBits damaged = bits;
    for (size_t i = 100; i < damaged.size(); i += 100) damaged[i] ^= 1;  // BER 1e-2
    Make("damaged", Encoded(damaged, TBitFormat::Text));
    const std::string json = Path("r.json"), log = Path("log.csv");
    struct TCase {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The files made while this array is built, such as empty, exist before any case runs, and a
    // later case reads that one again. An empty says matches any message. The two cases with
    // --prbs 15 check two parts of one message.
    const TCase cases[] = {
        {{Path("good"), "--prbs", "11"}, 0, "0 errors"},
        {{Path("good"), "--prbs", "11", "--max-ber", "1e-2"}, 0, ""},
        {{Path("damaged"), "--prbs", "11", "--max-ber", "1e-2"}, 1, "above --max-ber"},
        {{Path("good"), "--prbs", "15"}, 1, "no PRBS15 in 5,000 bits"},
        {{Path("good"), "--prbs", "15"}, 1, "the bits are PRBS11 (give --prbs 11)"},
        {{Path("good")}, 2, "--prbs N or --reference FILE"},
        {{Path("good"), "--prbs", "11", "--reference", Path("good")}, 2, "not both"},
        {{Path("good"), "--prbs", "11", "--lsb-first"}, 2, "--lsb-first is for --bit-format packed"},
        {{Path("good"), "--prbs", "11", "--log", log}, 2, "give --baud"},
        {{Path("good"), "--prbs", "11", "--bit-format", "bytes"}, 2, "text, packed or unpacked"},
        {{Path("good"), "--prbs", "11", "--max-ber", "2"}, 2, "from 0 to 1"},
        {{Path("missing"), "--prbs", "11"}, 1, "missing: No such file"},
        {{Make("empty", ""), "--prbs", "11"}, 2, "the input is empty"},
        {{Make("letters", "0101x"), "--prbs", "11"}, 2, "byte 4 is 'x'"},
        {{Make("sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), "--prbs", "11"}, 2, "WAV file"},
        {{Path("good"), "--reference", Make("blank", "\n \n")}, 2, "the reference"},
        {{Path("good"), "--reference", Path("empty")}, 2, "holds no bits"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.args;
        // Each failing case also asks for a report and a log, adding --baud only when --log is not
        // already there, so that the missing --baud case keeps its error. This lets the checks
        // below see which runs write files.
        if (c.status != 0) {
            args.insert(args.end(), {"--json", json});
            if (std::find(args.begin(), args.end(), "--log") == args.end())
                args.insert(args.end(), {"--baud", "1200", "--log", log});
        }
        EXPECT_EQ(Bert(args), c.status) << args[0] << " " << FErr;
        EXPECT_NE(FErr.find(c.says), std::string::npos) << FErr;
        // A status other than 0 and 1 comes from a bad argument or bad input, and such a run must
        // leave neither the report nor the log behind.
        if (c.status != 0 && c.status != 1) {
            EXPECT_FALSE(std::filesystem::exists(json)) << FErr;
            EXPECT_FALSE(std::filesystem::exists(log)) << FErr;
        }
        // When no sequence is found the status is 1, yet no report may be written. A run that is
        // only above --max-ber also gives status 1, and it is not checked here.
        if (c.status == 1 && std::string(c.says).starts_with("no PRBS")) {
            EXPECT_FALSE(std::filesystem::exists(json));
        }
        // Both files are removed after each case so that the existence checks only see what the
        // next case writes.
        std::filesystem::remove(json);
        std::filesystem::remove(log);
    }
}
