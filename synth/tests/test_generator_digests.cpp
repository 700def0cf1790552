// The stored reference digests, checked on the generator alone: the same
// long renders as the parameter files in session/tests/reference/ give, from
// the parameters and the active line each file yields after loading (the
// cases in ReferenceCases.h, which the session's test checks too), so that
// the signal core can prove them without Qt (on another instruction set,
// under an emulator). The digest covers the 16-bit samples in little-endian
// byte order.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Generator.h"
#include "ReferenceCases.h"
#include "RenderAhead.h"
#include "StrictDot.h"

namespace {

// VEDRON_SIMD=NAME (one of SimdTargetsAvailable(), e.g. sse4) runs every
// digest on that instruction set instead of the widest.
class TSimdCap : public ::testing::Environment {
public:
    void SetUp() override {
        const char* cap = std::getenv("VEDRON_SIMD");
        if (cap != nullptr && *cap != '\0') {
            ASSERT_TRUE(CapSimdTarget(cap)) << "VEDRON_SIMD=" << cap << ": not one of " << SimdTargetsAvailable();
        }
    }
};
[[maybe_unused]] ::testing::Environment* const SimdCap = ::testing::AddGlobalTestEnvironment(new TSimdCap);

// Appends `buffers` fills of the generator to the hash; with ahead, the
// buffers come from it (a render's route) instead of FillBuffer.
void HashBuffers(TGenerator& generator, int32_t buffers, sha256_ctx& hash, TRenderAhead* ahead = nullptr) {
    std::vector<int16_t> buffer(BufferSamples);
    std::vector<uint8_t> bytes(BufferSamples * 2);
    for (int32_t b = 0; b < buffers; ++b) {
        if (ahead != nullptr)
            ahead->Next(buffer.data());
        else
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

// A render's route, buffers made ahead on one thread and on three, gives the
// same digests: the heaviest file (keyed, filtered; files without keying
// take FillBuffer's route there too). One file, as an emulator takes many
// minutes for each.
class RenderAheadDigestsFile : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderAheadDigestsFile, SameOnOneThreadAndOnThree) {
    std::printf("vector instructions: %s\n", SimdTargetName().c_str());
    const TFileCase& c = Case(GetParam());
    for (int32_t threads : {1, 3}) {
        TGenerator generator;
        PrepareStart(generator, c.params, c.line);
        TRenderAhead ahead(generator, threads, ReferenceBuffers);
        sha256_ctx hash;
        sha256_init(&hash);
        HashBuffers(generator, ReferenceBuffers, hash, &ahead);
        EXPECT_EQ(Hex(hash), c.digest) << c.file << ", " << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(RenderAheadDigests, RenderAheadDigestsFile, ::testing::Values("heaviest_invert.gen"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// The window's sessions that a file cannot express, started from the
// parameters and the active line of their file.
void ExpectSessionDigest(const TSessionCase& session) {
    const TFileCase& c = Case(session.file);
    TGenerator generator;
    PrepareStart(generator, c.params, c.line);
    sha256_ctx hash;
    sha256_init(&hash);
    PlaySession(session, generator, [&](int32_t buffers) { HashBuffers(generator, buffers, hash); });
    EXPECT_EQ(Hex(hash), session.digest) << session.file;
}

TEST(GeneratorDigests, LineThatDoesNotCompileWhilePlaying) { ExpectSessionDigest(LineThatDoesNotCompileCase); }

TEST(GeneratorDigests, CarrierChangeWhilePlaying) { ExpectSessionDigest(CarrierChangeCase); }

}  // namespace
