// Stored SHA-256 digests of long renders: the output of the generator must
// never change, whatever is done to make it faster. Each case is a
// parameter file in reference/ (or a short scripted session of the
// window), rendered as Start would play it; the digest covers the 16-bit
// samples in little-endian byte order. A digest may only be changed on
// purpose, when the output is meant to change.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Render.h"

namespace {

constexpr int32_t ReferenceBuffers = 2000;  // 500 s of sound per case

std::string ReferenceFile(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "reference" / name).string();
}

// Appends `buffers` fills of the generator to the hash.
void HashBuffers(TGenerator& generator, int32_t buffers, QCryptographicHash& hash) {
    std::vector<int16_t> buffer(BufferSamples);
    for (int32_t b = 0; b < buffers; ++b) {
        generator.FillBuffer(buffer.data(), 0, BufferSamples);
        QByteArray bytes;
        bytes.reserve(BufferSamples * 2);
        for (const int16_t s : buffer) {
            const auto u = static_cast<uint16_t>(s);
            bytes.append(static_cast<char>(u & 0xFF));
            bytes.append(static_cast<char>(u >> 8));
        }
        hash.addData(bytes);
    }
}

std::string Hex(const QCryptographicHash& hash) { return hash.result().toHex().toStdString(); }

std::string FileDigest(const std::string& name) {
    TGenerator generator;
    TSoundOptions options;
    options.SettingsFile = ReferenceFile(name);
    const TResult r = LoadAndPrepareSound(options, generator, "digest");
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Message;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    HashBuffers(generator, ReferenceBuffers, hash);
    return Hex(hash);
}

struct TFileCase {
    const char* file;
    const char* digest;
};

// What each file covers: switching at once (carriers 1000, 3000, 23990) or
// at the next zero crossing (500, 800, 1200, 2400, 18000), both branches,
// Invert, band-pass off and on at 1, 2, 35, 63 and 255 taps, values beyond
// their ranges (carrier -50, amplitude 99999, band 1 Hz), a one-sample pattern, no active line, runs of 0 and of more
// than 5000 samples, blanks in a line.
const TFileCase FileCases[] = {
    {"plain_carrier.gen", "04e11e2dd08ff33f6ff6a8c4cc36e2d456aa4272ddaf65e10c6635d673a826bc"},
    {"sync_cos.gen", "2ab11e79c17292d4a3fe0483284172162a56f2aed56d54bbe4f429833ae02444"},
    {"immediate_sin_bp35.gen", "50094577198f0d9ea0b508d50bb5d21d2f72e34b391a9001cb5f24a769437436"},
    {"heaviest_invert.gen", "88cb9e2ac2dc596615bb720c46ea63ed8bcf1548e09cc06d018e794ca28ca851"},
    {"bp1_cos.gen", "4c444571b603dfb198152b8d167e39b6444d5bd4483058f62cd4882ec23ca117"},
    {"bp2_sin_invert.gen", "2653065236676d0f828df11a4a554da1277d5cb1f90f3ab142c422c4838f826d"},
    {"clamped.gen", "dbec206eb2c8fd74ea58ebdde01766e45c0e4334564fa0a5bc76edaaa056828b"},
    {"short_pattern.gen", "9c880098bf9b6cbc2a593fa0cbf2c8c19214b2782162a105bcd840abeb16fc71"},
    {"no_active_line.gen", "a97482c33c597ce19acdbba2e99d637357473cf3f21eddb05b13f938a4def9ad"},
    {"nyquist_edge.gen", "d7f5ff2c31b598ca17b40f426f84ce5f02551b0548e65d10a1ee0dd0b8dffe82"},
    {"wide_low_carrier.gen", "5bdddcaecc5b161d01764fa1298631e170fa7b8719401b01b5ad57236f2cc20d"},
    {"blanks_line_two.gen", "83170c26afbf6ab72ca6aa84ae8640e2e7419c28077345ae14dc637e06c7ad68"},
};

TEST(ReferenceDigests, ParameterFiles) {
    for (const TFileCase& c : FileCases) EXPECT_EQ(FileDigest(c.file), c.digest) << c.file;
}

// Sessions of the window that a file cannot express: the generator state
// after a line that does not compile, and a carrier change while playing.
std::string SessionDigest(const std::string& file, const std::function<void(TGenerator&)>& between) {
    TGenerator generator;
    TSoundOptions options;
    options.SettingsFile = ReferenceFile(file);
    const TResult r = LoadAndPrepareSound(options, generator, "digest");
    EXPECT_TRUE(r.Ok()) << r.Message;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    HashBuffers(generator, ReferenceBuffers / 2, hash);
    between(generator);
    HashBuffers(generator, ReferenceBuffers / 2, hash);
    return Hex(hash);
}

TEST(ReferenceDigests, LineThatDoesNotCompileWhilePlaying) {
    // Selecting a line that fails half-way leaves the runs before the bad
    // token and the old pattern length; the sound goes on with them.
    const std::string digest = SessionDigest(
        "sync_cos.gen", [](TGenerator& g) { EXPECT_THROW(g.RestartPattern("25 60 x 80"), EConvertError); });
    EXPECT_EQ(digest, "9572b119b5c5e8d00b27ccbbc816cadc5dc336ff11a367d588053640c6a3a479");
}

TEST(ReferenceDigests, CarrierChangeWhilePlaying) {
    // A new carrier restarts the gain with a silent and a faded buffer and
    // designs a new band-pass filter around it.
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
