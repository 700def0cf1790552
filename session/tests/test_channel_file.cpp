// A recording through the channel: `vedron channel`'s work, file to file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ChannelFile.h"
#include "FolderTest.h"
#include "SilentSoundFile.h"
#include "Render.h"
#include "SoundFile.h"

namespace {

class ChannelFileTest : public FolderTest {
protected:
    std::string Write(const std::string& name, const std::vector<int16_t>& samples, TSoundFormat format,
                      int32_t rate) const {
        TSoundFileWriter writer;
        EXPECT_TRUE(writer.Open(Path(name), format, rate).Ok());
        EXPECT_TRUE(writer.Write(samples.data(), static_cast<int32_t>(samples.size())).Ok());
        EXPECT_TRUE(writer.Close().Ok());
        return Path(name);
    }
    static TSoundFileData Read(const std::string& path, TSoundFormat format, int32_t rate) {
        TSoundFileData data;
        const TResult r = ReadSoundFile(path, format, rate, data);
        EXPECT_TRUE(r.Ok()) << r.Message;
        return data;
    }
};

std::vector<int16_t> Tone(double hz, double amplitude, int32_t rate, int64_t count) {
    std::vector<int16_t> s(static_cast<size_t>(count));
    for (int64_t n = 0; n < count; ++n)
        s[static_cast<size_t>(n)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate)));
    return s;
}

// Every bit pattern, both bounds among them.
std::vector<int16_t> Spread(int32_t count) {
    std::vector<int16_t> s(static_cast<size_t>(count));
    uint32_t x = 777;
    for (auto& v : s) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 16);
    s[0] = -32768;
    s[1] = 32767;
    return s;
}

TEST_F(ChannelFileTest, ChannelOffHandsEverySampleOnAtItsRateInEveryFormat) {
    struct Case {
        TSoundFormat In, Out;
        int32_t Rate;
    } cases[] = {
        {TSoundFormat::Wav, TSoundFormat::Wav, 48000},
        {TSoundFormat::Flac, TSoundFormat::Raw, 8000},
        {TSoundFormat::Raw, TSoundFormat::Flac, 192000},
    };
    const auto samples = Spread(30001);
    for (const Case& c : cases) {
        TChannelJob job;
        job.Input = Write(std::string("in") + SoundFormatExtension(c.In), samples, c.In, c.Rate);
        job.RawInput = c.In == TSoundFormat::Raw;
        job.RawRate = c.Rate;
        job.Output = Path(std::string("out") + SoundFormatExtension(c.Out));
        job.Format = c.Out;
        TChannelSummary summary;
        const TResult r = RunChannelJob(job, summary, "vedron channel");
        ASSERT_TRUE(r.Ok()) << r.Message;
        const TSoundFileData out = Read(job.Output, c.Out, c.Rate);
        EXPECT_EQ(out.SampleRate, c.Rate);
        EXPECT_EQ(out.Samples, samples) << c.Rate;
        EXPECT_EQ(ChannelSummaryLine(summary),
                  "no noise, mean gain 0.0 dB, 0.0 % of the time faded deeper than 10 dB, 0 clipped samples");
    }
}

// Output m is the input at m (1 + ppm 1e-6): a tone of f comes out at f (1 +
// ppm 1e-6), in step with the input from the first sample, and the file is
// as long as the input takes at the receiver's clock.
TEST_F(ChannelFileTest, ClockOffsetRaisesAToneAndShortensTheFile) {
    struct Case {
        int32_t Rate;
        double Hz, Ppm;
    } cases[] = {{48000, 1000, 100}, {48000, 3000, -250}, {8000, 1000, 1000}, {192000, 5000, -1000}};
    for (const Case& c : cases) {
        const int64_t n = 2 * static_cast<int64_t>(c.Rate);
        TChannelJob job;
        job.Input = Write("tone.wav", Tone(c.Hz, 10000, c.Rate, n), TSoundFormat::Wav, c.Rate);
        job.Output = Path("moved.wav");
        job.Channel.ClockPpm = c.Ppm;
        TChannelSummary summary;
        ASSERT_TRUE(RunChannelJob(job, summary, "vedron channel").Ok());
        const TSoundFileData out = Read(job.Output, TSoundFormat::Wav, c.Rate);
        EXPECT_EQ(static_cast<int64_t>(out.Samples.size()),
                  static_cast<int64_t>(std::ceil(static_cast<double>(n) / (1 + c.Ppm * 1e-6))));
        // Away from the ends (where the resampler sees the silence outside
        // the file), within two steps of the exact moved tone.
        const double step = 1 + c.Ppm * 1e-6;
        int worst = 0;
        for (size_t m = 200; m + 200 < out.Samples.size(); ++m) {
            const double ideal = 10000 * std::sin(2 * std::numbers::pi * c.Hz * static_cast<double>(m) * step / c.Rate);
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(out.Samples[m] - ideal))));
        }
        EXPECT_LE(worst, 2) << c.Rate << " Hz, " << c.Ppm << " ppm";
    }
}

// The noise's level refers to the mean power of the first ten seconds: here
// 12 s of a tone whose last 2 s are twice as loud. What is added is the
// noise alone, at the asked SNR in the bandwidth, and the summary measures it.
TEST_F(ChannelFileTest, NoiseMeetsTheSnrInItsBandwidthAgainstTheFirstTenSeconds) {
    constexpr int32_t rate = 8000;
    std::vector<int16_t> in = Tone(440, 4000, rate, 12 * rate);
    for (size_t i = 10 * rate; i < in.size(); ++i) in[i] = static_cast<int16_t>(2 * in[i]);
    double power = 0;
    for (size_t i = 0; i < 10 * rate; ++i) power += static_cast<double>(in[i]) * in[i];
    power /= 10 * rate;
    struct Case {
        double SnrDb, BandwidthHz;
    } cases[] = {{10, 0}, {10, 1000}, {-3, 3000}};
    for (const Case& c : cases) {
        TChannelJob job;
        job.Input = Write("in.wav", in, TSoundFormat::Wav, rate);
        job.Output = Path("noisy.wav");
        job.SnrDb = c.SnrDb;
        job.NoiseSeed = 5;
        job.Channel.NoiseBandwidthHz = c.BandwidthHz;
        TChannelSummary summary;
        ASSERT_TRUE(RunChannelJob(job, summary, "vedron channel").Ok());
        const TSoundFileData out = Read(job.Output, TSoundFormat::Wav, rate);
        ASSERT_EQ(out.Samples.size(), in.size());
        double noise = 0;
        for (size_t i = 0; i < in.size(); ++i) noise += std::pow(out.Samples[i] - in[i], 2.0);
        noise /= static_cast<double>(in.size());
        const double band = c.BandwidthHz > 0 ? c.BandwidthHz : rate / 2.0;
        const double asked = power / std::pow(10, c.SnrDb / 10) * (rate / 2.0) / band;
        EXPECT_NEAR(noise / asked, 1, 0.02) << c.SnrDb << " dB in " << band << " Hz";
        EXPECT_TRUE(summary.Noise);
        EXPECT_EQ(summary.BandwidthHz, band);
        // The summary measures the whole file, whose signal is louder at the end: (10 + 2 x 4) / 12.
        EXPECT_NEAR(summary.SnrDb, c.SnrDb + 10 * std::log10(18.0 / 12), 0.1);
    }
}

// Silence in the reference seconds leaves nothing to state the noise
// against: the samples pass as they are, and the summary says why.
TEST_F(ChannelFileTest, SilentStartAddsNoNoiseAndSaysSo) {
    std::vector<int16_t> in(12 * 8000, 0);
    for (size_t i = 10 * 8000; i < in.size(); ++i) in[i] = static_cast<int16_t>(i % 100);
    TChannelJob job;
    job.Input = Write("late.wav", in, TSoundFormat::Wav, 8000);
    job.Output = Path("out.wav");
    job.SnrDb = 10;
    TChannelSummary summary;
    ASSERT_TRUE(RunChannelJob(job, summary, "vedron channel").Ok());
    EXPECT_TRUE(summary.SilentReference);
    EXPECT_FALSE(summary.Noise);
    EXPECT_EQ(Read(job.Output, TSoundFormat::Wav, 8000).Samples, in);
}

TEST_F(ChannelFileTest, RefusalsNameTheReasonAndLeaveTheOutputAsItWas) {
    const auto make = [&](const std::string& name, int channels, int rate, int format) {
        return WriteSilentSoundFile(Path(name), channels, rate, format);
    };
    TChannelParams wide;
    wide.NoiseBandwidthHz = 5000;  // more than the band of an 8000 Hz file holds
    struct Case {
        std::string Input;
        bool Raw;
        int32_t RawRate;
        TChannelParams Channel;
        int Status;
        std::string Message;
    } cases[] = {
        {make("stereo.wav", 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
         false,
         0,
         {},
         ExitFailure,
         "cannot read '" + Path("stereo.wav") + "': it has 2 channels; only mono sound is read"},
        {make("slow.wav", 1, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
         false,
         0,
         {},
         ExitFailure,
         "cannot read '" + Path("slow.wav") + "': its sample rate is 4000 Hz; the rate must be from 8000 to 192000 Hz"},
        {Make("odd.raw", "abc"),
         true,
         48000,
         {},
         ExitFailure,
         "cannot read '" + Path("odd.raw") + "': it ends in half a sample (an odd number of bytes)"},
        {Make("ok.raw", "abcd"),
         true,
         200000,
         {},
         ExitFailure,
         "cannot read '" + Path("ok.raw") + "': the sample rate must be from 8000 to 192000 Hz, not 200000"},
        {Path("none.wav"),
         false,
         0,
         {},
         ExitFailure,
         "cannot read '" + Path("none.wav") + "': No such file or directory"},
        {make("eight.wav", 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16), false, 0, wide, ExitUsage,
         "the channel cannot be made at 8000 Hz: " + ValidateChannel(wide, 8000)},
    };
    ASSERT_FALSE(ValidateChannel(wide, 8000).empty());
    for (const Case& c : cases) {
        const std::string output = Make("out.wav", "kept");
        TChannelJob job;
        job.Input = c.Input;
        job.RawInput = c.Raw;
        job.RawRate = c.RawRate;
        job.Output = output;
        job.Channel = c.Channel;
        TChannelSummary summary;
        const TResult r = RunChannelJob(job, summary, "vedron channel");
        EXPECT_EQ(r.Status, c.Status) << c.Message;
        EXPECT_EQ(r.Message, "vedron channel: " + c.Message);
        EXPECT_EQ(Bytes(output), "kept");
    }
}

TEST_F(ChannelFileTest, StopRequestEndsItAndKeepsTheOldOutput) {
    TChannelJob job;
    job.Input = Write("in.wav", Spread(20000), TSoundFormat::Wav, 48000);
    job.Output = Make("out.wav", "kept");
    ApplyChannelPreset("poor", job.Channel);
    RequestRenderStop();
    TChannelSummary summary;
    const TResult r = RunChannelJob(job, summary, "vedron channel");
    ClearRenderStop();
    EXPECT_EQ(r.Status, ExitInterrupted);
    EXPECT_EQ(r.Message, "");
    EXPECT_EQ(Bytes(job.Output), "kept");
    EXPECT_EQ(Entries().size(), 2u);  // no temporary file left
}

TEST(ChannelSummary, LineSaysWhatTheChannelDid) {
    TChannelSummary s;
    s.Noise = true;
    s.SnrDb = 9.96;
    s.BandwidthHz = 3000;
    s.MeanGainDb = -0.44;
    s.FadedShare = 0.0971;
    s.Clipped = 1;
    EXPECT_EQ(ChannelSummaryLine(s),
              "SNR 10.0 dB in 3000 Hz, mean gain -0.4 dB, 9.7 % of the time faded deeper than 10 dB, 1 clipped sample");
}

}  // namespace

namespace {
// The mean frequency of a tone over [from, to) samples: whole cycles between
// the first and the last upward zero crossing in it, each crossing placed
// by linear interpolation.
double MeanFrequency(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + double(-s[i - 1]) / (double(s[i]) - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++cycles;
        }
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}
}  // namespace

// The drift begins at the first output sample, as in a render: over the
// first second a 5 Hz/s drift moves a 1000 Hz tone by 2.5 Hz on average
// (begun the channel's delay earlier, it would be 3.2 Hz); an offset alone
// is the offset from the start.
TEST_F(ChannelFileTest, DriftStartsAtTheFirstOutputSample) {
    struct Case {
        double OffsetHz, DriftHzPerS, FirstSecondHz, SecondSecondHz;
    } cases[] = {
        {0, 5, 1002.5, 1007.5},
        {3, 0, 1003, 1003},
        {-2, -4, 996, 992},
    };
    const int32_t rate = 48000;
    const std::string in = Write("tone.wav", Tone(1000, 16000, rate, 2 * rate), TSoundFormat::Wav, rate);
    for (const Case& c : cases) {
        TChannelJob job;
        job.Input = in;
        job.Output = Path("out.wav");
        job.Channel.FreqOffsetHz = c.OffsetHz;
        job.Channel.DriftHzPerS = c.DriftHzPerS;
        TChannelSummary summary;
        ASSERT_TRUE(RunChannelJob(job, summary, "vedron channel").Ok());
        const TSoundFileData out = Read(job.Output, TSoundFormat::Wav, rate);
        ASSERT_EQ(out.Samples.size(), size_t(2 * rate));
        EXPECT_NEAR(MeanFrequency(out.Samples, 0, rate, rate), c.FirstSecondHz, 0.05) << c.DriftHzPerS;
        EXPECT_NEAR(MeanFrequency(out.Samples, rate, 2 * rate - 200, rate), c.SecondSecondHz, 0.05) << c.DriftHzPerS;
    }
}

// A frequency offset beyond half the rate would fold the spectrum over: refused at that rate.
TEST_F(ChannelFileTest, OffsetBeyondHalfTheRateIsRefused) {
    const std::string in = Write("t.raw", Tone(1000, 8000, 8000, 8000), TSoundFormat::Raw, 8000);
    for (const double offset : {5000.0, -4001.0}) {
        TChannelJob job;
        job.Input = in;
        job.RawInput = true;
        job.RawRate = 8000;
        job.Output = Path("o.raw");
        job.Format = TSoundFormat::Raw;
        job.Channel.FreqOffsetHz = offset;
        TChannelSummary summary;
        const TResult r = RunChannelJob(job, summary, "vedron channel");
        EXPECT_EQ(r.Status, ExitUsage);
        EXPECT_NE(r.Message.find("frequency offset"), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find("outside -4000 .. 4000 Hz (half the rate: beyond it the spectrum folds over)"),
                  std::string::npos)
            << r.Message;
    }
}
