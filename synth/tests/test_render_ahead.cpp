#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "RenderAhead.h"

namespace {
TGenParams Params(int32_t carrier, bool keying, bool sin, bool invert, bool bandPass, int32_t taps) {
    TGenParams p;
    p.Carrier = carrier;
    p.Bandwidth = 2500;
    p.Transition = 10;
    p.Taps = taps;
    p.TargetAmp = 30000;
    p.Keying = keying;
    p.SinBranch = sin;
    p.Invert = invert;
    p.BandPass = bandPass;
    return p;
}

void Prepare(TGenerator& g, const TGenParams& p) {
    g.SetParameters(p);
    g.RestartPattern("40 40 40 40 40 40 40 40 40 80");
    g.ResetForStart();
    g.DesignFilter();
}
}  // namespace

TEST(RenderAhead, SameSamplesWhateverTheThreadCount) {
    // Every thread count gives the samples of plain fills, including after
    // the batches (the histories carry on): 70 buffers made ahead (more than
    // two batches, the last one short), then 2 more by FillBuffer on the
    // same generator.
    const TGenParams cases[] = {
        Params(2400, true, true, true, true, 255),  Params(1000, true, false, false, true, 35),
        Params(3000, true, true, false, false, 20), Params(1000, false, false, false, false, 20),
        Params(800, true, true, false, true, 1),
    };
    constexpr int32_t Ahead = 70, After = 2;
    for (const TGenParams& p : cases) {
        std::vector<int16_t> reference(static_cast<size_t>(Ahead + After) * BufferSamples);
        {
            TGenerator g;
            Prepare(g, p);
            for (int32_t b = 0; b < Ahead + After; ++b)
                g.FillBuffer(reference.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
        }
        for (int32_t threads : {1, 2, 3, 4}) {
            TGenerator g;
            Prepare(g, p);
            TRenderAhead ahead(g, threads, Ahead);
            std::vector<int16_t> out(reference.size());
            for (int32_t b = 0; b < Ahead; ++b) {
                const TFillResult r = ahead.Next(out.data() + static_cast<size_t>(b) * BufferSamples);
                EXPECT_EQ(r.Settled, b >= 2);
            }
            for (int32_t b = Ahead; b < Ahead + After; ++b)
                g.FillBuffer(out.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
            EXPECT_EQ(out, reference) << p.Carrier << " Hz, " << p.Taps << " taps, " << threads << " threads";
        }
    }
}

namespace {
// Halves the signal and counts the samples it saw.
struct HalvingStage : TAfterGainStage {
    int64_t* samples;
    explicit HalvingStage(int64_t* s) : samples(s) {}
    void Reset() override {}
    void Process(double* x, int32_t count) noexcept override {
        *samples += count;
        for (int32_t i = 0; i < count; ++i) x[i] *= 0.5;
    }
};
}  // namespace

TEST(RenderAhead, AfterGainStageAndNoiseAsInPlainFills) {
    // The after-gain stage and the noise reach the buffers made ahead exactly
    // as they reach plain fills, every sample through the stage once.
    const TGenParams p = Params(2400, true, true, false, true, 255);
    constexpr int32_t Buffers = 14;
    std::vector<int16_t> reference(static_cast<size_t>(Buffers) * BufferSamples), out(reference.size());
    int64_t plainSamples = 0, aheadSamples = 0;
    {
        TGenerator g;
        g.SetAfterGainStage(std::make_unique<HalvingStage>(&plainSamples));
        g.SetNoise(100, 3);
        Prepare(g, p);
        for (int32_t b = 0; b < Buffers; ++b)
            g.FillBuffer(reference.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
    }
    TGenerator g;
    g.SetAfterGainStage(std::make_unique<HalvingStage>(&aheadSamples));
    g.SetNoise(100, 3);
    Prepare(g, p);
    TRenderAhead ahead(g, 3, Buffers);
    for (int32_t b = 0; b < Buffers; ++b) ahead.Next(out.data() + static_cast<size_t>(b) * BufferSamples);
    EXPECT_EQ(out, reference);
    EXPECT_EQ(plainSamples, static_cast<int64_t>(reference.size()));
    EXPECT_EQ(aheadSamples, plainSamples);
}

TEST(RenderAhead, MoreBuffersThanAnnouncedGoOnAsPlainFills) {
    const TGenParams p = Params(2400, true, true, true, true, 255);
    constexpr int32_t Announced = 35, Taken = 40;
    std::vector<int16_t> reference(static_cast<size_t>(Taken) * BufferSamples), out(reference.size());
    {
        TGenerator g;
        Prepare(g, p);
        for (int32_t b = 0; b < Taken; ++b)
            g.FillBuffer(reference.data() + static_cast<size_t>(b) * BufferSamples, 0, BufferSamples);
    }
    for (int32_t threads : {1, 2}) {
        TGenerator g;
        Prepare(g, p);
        TRenderAhead ahead(g, threads, Announced);
        for (int32_t b = 0; b < Taken; ++b) ahead.Next(out.data() + static_cast<size_t>(b) * BufferSamples);
        EXPECT_EQ(out, reference) << threads << " threads";
    }
}

TEST(RenderAhead, OneThreadPerProcessorItMayUse) {
    // At least one, and never more than the machine has.
    const int32_t n = TRenderAhead::DefaultThreads();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
#ifdef __linux__
    // Pinned to one processor (as taskset does), one thread.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(TRenderAhead::DefaultThreads(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
#endif
}

TEST(RenderAhead, StoppedEarlyEndsItsWorkers) {
    // A render stopped after a few buffers (Ctrl-C, the window's cancel)
    // leaves its batch half made; the renderer must still end at once.
    const TGenParams p = Params(2400, true, true, false, true, 255);
    for (int32_t taken : {1, 5, 33}) {
        TGenerator g;
        Prepare(g, p);
        std::vector<int16_t> out(BufferSamples);
        TRenderAhead ahead(g, 3, 1000);
        for (int32_t b = 0; b < taken; ++b) ahead.Next(out.data());
    }
    SUCCEED();
}
