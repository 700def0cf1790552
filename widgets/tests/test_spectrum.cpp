// The averaged spectrum: where a carrier's peak lands and how high it reads,
// the floor of silence, the history across buffers and the power average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Spectrum.h"

namespace {

constexpr int32_t Buffer = 12000;  // one buffer of the generator (250 ms)

// count samples of amplitude * sin(2 pi hz t), starting at sample `start`.
std::vector<int16_t> Sine(double hz, double amplitude, int32_t count, int64_t start = 0) {
    std::vector<int16_t> s(count);
    for (int32_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(
            std::nearbyint(amplitude * std::sin(2.0 * std::numbers::pi * hz * (start + i) / SpectrumSampleRate)));
    return s;
}

// Feeds `buffers` consecutive buffers of the sine.
void FeedSine(TSpectrum& spectrum, double hz, double amplitude, int buffers) {
    for (int b = 0; b < buffers; ++b) {
        const auto s = Sine(hz, amplitude, Buffer, int64_t{b} * Buffer);
        spectrum.Feed(s.data(), Buffer);
    }
}

int32_t PeakBin(const TSpectrum& spectrum) {
    const auto& levels = spectrum.LevelsDb();
    return static_cast<int32_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

TEST(Spectrum, BinsAndNearestBin) {
    EXPECT_EQ(SpectrumBins, 8193);
    EXPECT_EQ(TSpectrum::BinHz(1), 48000.0 / 16384);
    EXPECT_EQ(TSpectrum::BinHz(SpectrumBins - 1), 24000.0);
    EXPECT_EQ(TSpectrum::NearestBin(0.0), 0);
    EXPECT_EQ(TSpectrum::NearestBin(-5.0), 0);
    EXPECT_EQ(TSpectrum::NearestBin(std::nan("")), 0);
    EXPECT_EQ(TSpectrum::NearestBin(1.4), 0);
    EXPECT_EQ(TSpectrum::NearestBin(1.5), 1);
    EXPECT_EQ(TSpectrum::NearestBin(1000.0), 341);  // 1000 / 2.9296875 = 341.33
    EXPECT_EQ(TSpectrum::NearestBin(24000.0), 8192);
    EXPECT_EQ(TSpectrum::NearestBin(1e9), 8192);
}

struct TCarrierCase {
    double Hz;
    double MinDb, MaxDb;  // expected peak level: on a bin 0 dB, between bins down to -1.42 dB
};

class CarrierPeak : public ::testing::TestWithParam<TCarrierCase> {};

TEST_P(CarrierPeak, LandsOnItsFrequencyAtFullScale) {
    const TCarrierCase c = GetParam();
    TSpectrum spectrum;
    FeedSine(spectrum, c.Hz, 32767.0, 6);
    EXPECT_EQ(spectrum.Averaged(), SpectrumAverages);
    const int32_t peak = PeakBin(spectrum);
    EXPECT_LE(std::abs(TSpectrum::BinHz(peak) - c.Hz), SpectrumBinHz) << "peak at " << TSpectrum::BinHz(peak);
    const double level = spectrum.LevelsDb()[peak];
    EXPECT_GE(level, c.MinDb);
    EXPECT_LE(level, c.MaxDb);
    // Away from the main lobe the window's leakage and the 16-bit rounding are far down.
    const int32_t far = peak > SpectrumBins / 2 ? peak - 400 : peak + 400;
    EXPECT_LT(spectrum.LevelsDb()[far], -100.0);
}

INSTANTIATE_TEST_SUITE_P(Carriers, CarrierPeak,
                         ::testing::Values(TCarrierCase{1000.0, -1.45, 0.01}, TCarrierCase{2400.0, -1.45, 0.01},
                                           TCarrierCase{18000.0, -0.01, 0.01},  // bin 6144 exactly
                                           TCarrierCase{3000.0, -0.01, 0.01},   // bin 1024 exactly
                                           TCarrierCase{11.71875, -0.01, 0.01}  // bin 4, near DC
                                           ));

TEST(Spectrum, HalfAmplitudeReadsSixDecibelsDown) {
    TSpectrum spectrum;
    FeedSine(spectrum, 3000.0, 32767.0 / 2, 4);
    EXPECT_NEAR(spectrum.LevelsDb()[1024], -6.0206, 0.01);
}

TEST(Spectrum, ConstantReadsAtDcWithoutTheSineFactor) {
    TSpectrum spectrum;
    const std::vector<int16_t> s(Buffer, int16_t{-3277});  // a tenth of full scale
    spectrum.Feed(s.data(), Buffer);
    spectrum.Feed(s.data(), Buffer);
    EXPECT_NEAR(spectrum.LevelsDb()[0], 20.0 * std::log10(3277.0 / 32767.0), 1e-9);
    EXPECT_EQ(PeakBin(spectrum), 0);
}

TEST(Spectrum, SilenceReadsTheFloor) {
    TSpectrum spectrum;
    const std::vector<int16_t> zeros(Buffer, 0);
    for (int b = 0; b < 3; ++b) spectrum.Feed(zeros.data(), Buffer);
    for (double level : spectrum.LevelsDb()) ASSERT_EQ(level, SpectrumFloorDb);
}

TEST(Spectrum, FirstAnalysisWaitsForAFullHistory) {
    TSpectrum spectrum;
    const auto s = Sine(3000.0, 32767.0, 2 * Buffer);
    EXPECT_FALSE(spectrum.Feed(s.data(), Buffer));  // 12000 < 16384 samples
    EXPECT_EQ(spectrum.Averaged(), 0);
    EXPECT_EQ(spectrum.LevelsDb()[1024], SpectrumFloorDb);
    EXPECT_TRUE(spectrum.Feed(s.data() + Buffer, Buffer));
    EXPECT_EQ(spectrum.Averaged(), 1);
    EXPECT_NEAR(spectrum.LevelsDb()[1024], 0.0, 0.01);
    EXPECT_FALSE(spectrum.Feed(s.data(), 0));
    EXPECT_FALSE(spectrum.Feed(nullptr, Buffer));
    EXPECT_EQ(spectrum.Averaged(), 1);
}

// The history is a ring: a sine fed in uneven pieces that wrap it gives
// exactly the levels of one long piece ending with the same samples.
TEST(Spectrum, PiecesAcrossTheRingMatchOnePiece) {
    const auto s = Sine(2400.0, 20000.0, 4 * SpectrumSize + 777);
    TSpectrum whole;
    whole.Feed(s.data(), static_cast<int32_t>(s.size()));  // only the last 16384 count
    TSpectrum pieces;
    size_t at = 0;
    for (int32_t piece : {5000, 16384, 1, 9999, 12000}) {
        pieces.Feed(s.data() + at, piece);
        at += piece;
    }
    pieces.Reset();  // only what comes after the reset counts
    pieces.Feed(s.data() + at, static_cast<int32_t>(s.size() - at));
    ASSERT_GE(s.size() - at, static_cast<size_t>(SpectrumSize));
    EXPECT_EQ(pieces.Averaged(), 1);
    EXPECT_EQ(whole.LevelsDb(), pieces.LevelsDb());

    TSpectrum wrapped;
    at = s.size() - SpectrumSize - 3000;
    wrapped.Feed(s.data() + at, 10000);  // not yet full
    wrapped.Feed(s.data() + at + 10000, SpectrumSize + 3000 - 10000);
    EXPECT_EQ(wrapped.Averaged(), 1);
    EXPECT_EQ(wrapped.LevelsDb(), whole.LevelsDb());
}

// The average is of power over the last four analyses: a carrier present in
// one of four reads 10 log10(1/4) = -6.02 dB; it leaves the average after
// four more analyses without it; silence before it is not counted.
TEST(Spectrum, PowerAverageOfTheLastFour) {
    TSpectrum spectrum;
    const auto tone = Sine(3000.0, 32767.0, SpectrumSize);
    const std::vector<int16_t> zeros(SpectrumSize, 0);
    spectrum.Feed(tone.data(), SpectrumSize);
    EXPECT_NEAR(spectrum.LevelsDb()[1024], 0.0, 0.01);
    spectrum.Feed(zeros.data(), SpectrumSize);
    EXPECT_NEAR(spectrum.LevelsDb()[1024], 10.0 * std::log10(1.0 / 2), 0.01);
    spectrum.Feed(zeros.data(), SpectrumSize);
    spectrum.Feed(zeros.data(), SpectrumSize);
    EXPECT_EQ(spectrum.Averaged(), 4);
    EXPECT_NEAR(spectrum.LevelsDb()[1024], 10.0 * std::log10(1.0 / 4), 0.01);
    spectrum.Feed(zeros.data(), SpectrumSize);
    EXPECT_EQ(spectrum.Averaged(), 4);
    EXPECT_EQ(spectrum.LevelsDb()[1024], SpectrumFloorDb);

    // Two carriers of different amplitude alternating: the mean of the powers,
    // not of the decibels.
    const auto loud = Sine(3000.0, 32767.0, SpectrumSize);
    const auto quiet = Sine(3000.0, 32767.0 / 10, SpectrumSize);
    for (int i = 0; i < 2; ++i) {
        spectrum.Feed(loud.data(), SpectrumSize);
        spectrum.Feed(quiet.data(), SpectrumSize);
    }
    EXPECT_NEAR(spectrum.LevelsDb()[1024], 10.0 * std::log10((1.0 + 0.01) / 2), 0.01);
}

}  // namespace
