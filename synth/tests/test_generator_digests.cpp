// The stored reference digests, checked on the generator alone: the same
// long renders as the parameter files in session/tests/reference/ give, with
// the parameters and the active line each file yields after loading written
// out here, so that the signal core can prove them without Qt (on another
// instruction set, under an emulator). The digest covers the 16-bit samples
// in little-endian byte order; the digests are those of the session's test
// and may only change with them.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Generator.h"
#include "StrictDot.h"

namespace {

constexpr int32_t ReferenceBuffers = 2000;  // 500 s of sound per case

// Appends `buffers` fills of the generator to the hash.
void HashBuffers(TGenerator& generator, int32_t buffers, sha256_ctx& hash) {
    std::vector<int16_t> buffer(BufferSamples);
    std::vector<uint8_t> bytes(BufferSamples * 2);
    for (int32_t b = 0; b < buffers; ++b) {
        generator.FillBuffer(buffer.data(), 0, BufferSamples);
        for (int32_t i = 0; i < BufferSamples; ++i) {
            const auto u = static_cast<uint16_t>(buffer[static_cast<size_t>(i)]);
            bytes[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(u & 0xFF);
            bytes[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(u >> 8);
        }
        sha256_update(&hash, bytes.size(), bytes.data());
    }
}

std::string Hex(sha256_ctx& hash) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&hash, sizeof digest, digest);
    std::string hex;
    char pair[3];
    for (const uint8_t d : digest) {
        std::snprintf(pair, sizeof pair, "%02x", d);
        hex += pair;
    }
    return hex;
}

// A press of Start right after program start, as the session prepares it
// from a loaded file: run state reset, the active line compiled, the
// parameters taken, the band-pass filter designed.
void PrepareStart(TGenerator& generator, const TGenParams& params, const std::string& line) {
    generator.ResetForStart();
    generator.RestartPattern(line);
    generator.SetParameters(params);
    generator.DesignFilter();
}

struct TFileCase {
    const char* file;   // the parameter file in session/tests/reference/
    TGenParams params;  // what it yields after loading: limited to the controls' ranges
    const char* line;   // its active line as loaded (blanks at the ends dropped); none: ""
    const char* digest;
};

// Fields of TGenParams in order: Carrier, Bandwidth, Taps, Transition,
// TargetAmp, Keying, BandPass, SinBranch, Invert.
const TFileCase FileCases[] = {
    {"plain_carrier.gen",
     {1000, 2500, 20, 10, 100, false, false, false, false},
     "40 40 40 80",
     "04e11e2dd08ff33f6ff6a8c4cc36e2d456aa4272ddaf65e10c6635d673a826bc"},
    {"sync_cos.gen",
     {2400, 2500, 20, 10, 30000, true, false, false, false},
     "40 40 40 80",
     "2ab11e79c17292d4a3fe0483284172162a56f2aed56d54bbe4f429833ae02444"},
    {"immediate_sin_bp35.gen",
     {1000, 800, 35, 50, 20000, true, true, true, false},
     "100 100",
     "50094577198f0d9ea0b508d50bb5d21d2f72e34b391a9001cb5f24a769437436"},
    {"heaviest_invert.gen",
     {2400, 2500, 255, 10, 30000, true, true, true, true},
     "40 40 40 40 40 40 40 40 40 80",
     "88cb9e2ac2dc596615bb720c46ea63ed8bcf1548e09cc06d018e794ca28ca851"},
    {"bp1_cos.gen",
     {18000, 2500, 1, 100, 12000, true, true, false, false},
     "40 40 40 40 40 40 40 40 40 80",
     "4c444571b603dfb198152b8d167e39b6444d5bd4483058f62cd4882ec23ca117"},
    {"bp2_sin_invert.gen",
     {3000, 1200, 2, 164, 15000, true, true, true, true},
     "33 17 50",
     "2653065236676d0f828df11a4a554da1277d5cb1f90f3ab142c422c4838f826d"},
    {"clamped.gen",
     {1, 1, 255, 1000, 32767, true, true, true, false},
     "7000 3 0 12",
     "dbec206eb2c8fd74ea58ebdde01766e45c0e4334564fa0a5bc76edaaa056828b"},
    {"short_pattern.gen",
     {1200, 600, 35, 30, 25000, true, true, false, false},
     "1",
     "9c880098bf9b6cbc2a593fa0cbf2c8c19214b2782162a105bcd840abeb16fc71"},
    {"no_active_line.gen",
     {500, 2500, 20, 10, 32767, true, false, true, false},
     "",
     "a97482c33c597ce19acdbba2e99d637357473cf3f21eddb05b13f938a4def9ad"},
    {"nyquist_edge.gen",
     {23990, 2500, 20, 10, 30000, true, false, true, false},
     "5 5 5 7",
     "d7f5ff2c31b598ca17b40f426f84ce5f02551b0548e65d10a1ee0dd0b8dffe82"},
    {"wide_low_carrier.gen",
     {7, 22000, 255, 1000, 32767, true, true, false, true},
     "4999 5000 1",
     "5bdddcaecc5b161d01764fa1298631e170fa7b8719401b01b5ad57236f2cc20d"},
    {"blanks_line_two.gen",
     {800, 400, 63, 200, 9000, true, true, false, false},
     "30  0 70",
     "83170c26afbf6ab72ca6aa84ae8640e2e7419c28077345ae14dc637e06c7ad68"},
};

// gtest names a case by its file rather than by its bytes.
void PrintTo(const TFileCase& c, std::ostream* os) { *os << c.file; }

const TFileCase& Case(const std::string& file) {
    for (const TFileCase& c : FileCases)
        if (file == c.file) return c;
    throw std::invalid_argument(file);
}

// One test per file, so that a slow machine (an emulator) runs them side by side.
class GeneratorDigestsFile : public ::testing::TestWithParam<TFileCase> {};

TEST_P(GeneratorDigestsFile, SameAsTheSession) {
    // Which vector instructions gave these samples (the log of a cross run names them).
    RecordProperty("SimdTarget", SimdTargetName());
    std::printf("vector instructions: %s (available: %s)\n", SimdTargetName().c_str(), SimdTargetsAvailable().c_str());
    const TFileCase& c = GetParam();
    TGenerator generator;
    PrepareStart(generator, c.params, c.line);
    sha256_ctx hash;
    sha256_init(&hash);
    HashBuffers(generator, ReferenceBuffers, hash);
    EXPECT_EQ(Hex(hash), c.digest) << c.file;
}

std::string FileCaseName(const ::testing::TestParamInfo<TFileCase>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    return name;
}

INSTANTIATE_TEST_SUITE_P(GeneratorDigests, GeneratorDigestsFile, ::testing::ValuesIn(FileCases), FileCaseName);

// The window's sessions that a file cannot express: half the buffers, a
// change, the other half.
std::string SessionDigest(const std::string& file, const std::function<void(TGenerator&)>& between) {
    const TFileCase& c = Case(file);
    TGenerator generator;
    PrepareStart(generator, c.params, c.line);
    sha256_ctx hash;
    sha256_init(&hash);
    HashBuffers(generator, ReferenceBuffers / 2, hash);
    between(generator);
    HashBuffers(generator, ReferenceBuffers / 2, hash);
    return Hex(hash);
}

TEST(GeneratorDigests, LineThatDoesNotCompileWhilePlaying) {
    // The runs before the bad token and the old pattern length go on playing.
    const std::string digest = SessionDigest(
        "sync_cos.gen", [](TGenerator& g) { EXPECT_THROW(g.RestartPattern("25 60 x 80"), EConvertError); });
    EXPECT_EQ(digest, "9572b119b5c5e8d00b27ccbbc816cadc5dc336ff11a367d588053640c6a3a479");
}

TEST(GeneratorDigests, CarrierChangeWhilePlaying) {
    // A silent and a faded buffer, and a new band-pass filter around 1800 Hz.
    const std::string digest = SessionDigest("heaviest_invert.gen", [](TGenerator& g) {
        g.RestartGain();
        TGenParams p = g.Parameters();
        p.Carrier = 1800;
        g.SetParameters(p);
        g.DesignFilter();
    });
    EXPECT_EQ(digest, "7ed222e7caa3f1fccf2ee63695bf9c853340dd5a14db43ff55e7d87d2142edc2");
}

}  // namespace
