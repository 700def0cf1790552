// The transmitter's clock offset as a stage pulled by the generator's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ClockResampler.h"
#include "ClockStage.h"
#include "Generator.h"
#include "RenderAhead.h"

namespace {
// The frequency of a tone over y[from .. to): for a sinusoid y[i-1] + y[i+1]
// = 2 cos(w) y[i], so the least-squares cos(w) gives w.
double Frequency(const std::vector<int16_t>& y, size_t from, size_t to) {
    double num = 0, den = 0;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        num += double(y[i]) * (double(y[i - 1]) + double(y[i + 1]));
        den += 2.0 * double(y[i]) * double(y[i]);
    }
    return std::acos(num / den) / (2 * std::numbers::pi) * SampleRate;
}

// A plain 1000 Hz carrier (keying off) through the clock stage, `buffers` whole buffers.
std::vector<int16_t> Carrier(double ppm, int32_t buffers, int32_t threads = 1) {
    TGenParams p;
    p.Carrier = 1000;
    p.TargetAmp = 30000;
    p.Keying = false;
    TGenerator g;
    g.SetParameters(p);
    if (ppm != 0) g.SetClockStage(std::make_unique<TClockStage>(ppm, BufferSamples));
    g.ResetForStart();
    g.RestartPattern("40 40");
    g.DesignFilter();
    std::vector<int16_t> out(static_cast<size_t>(buffers) * BufferSamples);
    TRenderAhead ahead(g, threads, buffers);
    for (int32_t b = 0; b < buffers; ++b) ahead.Next(out.data() + static_cast<size_t>(b) * BufferSamples);
    return out;
}
}  // namespace

// Pulled in blocks of any length, the outputs are the streaming resampler's,
// bit for bit, and the inputs taken follow the clock.
TEST(ClockStage, PulledBlocksGiveTheStreamingOutput) {
    for (const double ppm : {100.0, -100.0, 1000.0, -1000.0, 0.5}) {
        std::vector<double> x(60000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i * i % 10007));
        TClockResampler push(ppm, x.size());
        std::vector<double> reference(push.MaxOutput(x.size()));
        reference.resize(push.Process(x.data(), x.size(), reference.data()));

        TClockStage stage(ppm, 4096);
        std::vector<double> pulled;
        size_t taken = 0;
        const int32_t blocks[] = {2048, 1, 7, 4096, 333, 2048, 12, 4000};
        for (size_t b = 0; taken + 4200 < x.size(); ++b) {
            const int32_t m = blocks[b % std::size(blocks)];
            const int32_t n = stage.InputsFor(m);
            ASSERT_LE(n, TClockStage::MaxInputs(m));
            std::vector<double> out(static_cast<size_t>(m));
            stage.Process(x.data() + taken, n, out.data(), m);
            taken += static_cast<size_t>(n);
            pulled.insert(pulled.end(), out.begin(), out.end());
        }
        ASSERT_LE(pulled.size(), reference.size());
        reference.resize(pulled.size());
        EXPECT_EQ(pulled, reference) << ppm;
        // The inputs taken are those the outputs reach, and the filter's half length.
        const double expected = static_cast<double>(pulled.size()) * (1 + ppm * 1e-6) + TClockResampler::Lag();
        EXPECT_NEAR(static_cast<double>(taken), expected, 3.0) << ppm;
    }
}

// A 1000 Hz carrier comes out at 1000 (1 + ppm 1e-6) Hz in buffers that keep
// their length; any thread count gives the same samples; Start starts it again.
TEST(ClockStage, CarrierMovesByTheClockAndBuffersKeepTheirLength) {
    struct Case {
        double ppm, hz;
    } cases[] = {{0, 1000.0}, {100, 1000.1}, {-100, 999.9}, {1000, 1001.0}};
    for (const Case& c : cases) {
        const std::vector<int16_t> s = Carrier(c.ppm, 40);
        ASSERT_EQ(s.size(), 40u * BufferSamples);
        // Past the silent and the faded buffer.
        EXPECT_NEAR(Frequency(s, 2 * BufferSamples, s.size()), c.hz, 0.01) << c.ppm;
    }
    EXPECT_EQ(Carrier(100, 6, 4), Carrier(100, 6, 1));
}

// Each Start begins the clock again: the same outputs from the same inputs.
TEST(ClockStage, ResetBeginsTheClockAgain) {
    std::vector<double> x(20000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05 * static_cast<double>(i));
    TClockStage stage(-250, 2048);
    const auto run = [&] {
        std::vector<double> out(3 * 2048);
        size_t taken = 0;
        for (int32_t b = 0; b < 3; ++b) {
            const int32_t n = stage.InputsFor(2048);
            stage.Process(x.data() + taken, n, out.data() + b * 2048, 2048);
            taken += static_cast<size_t>(n);
        }
        return out;
    };
    const std::vector<double> first = run();
    stage.Reset();
    EXPECT_EQ(run(), first);
}
