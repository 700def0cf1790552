#include "ChannelFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "BackgroundSoundWriter.h"
#include "Channel.h"
#include "Headroom.h"
#include "ChannelStage.h"
#include "Noise.h"
#include "OutputStage.h"
#include "Render.h"
#include "Snr.h"

std::string ChannelSummaryLine(const TChannelSummary& s) {
    char text[256];
    char snr[96] = "no noise";
    if (s.Noise && s.HasEbN0)
        std::snprintf(snr, sizeof snr, "SNR %.1f dB in %.0f Hz (Eb/N0 %.1f dB)", s.SnrDb, s.BandwidthHz, s.EbN0Db);
    else if (s.Noise)
        std::snprintf(snr, sizeof snr, "SNR %.1f dB in %.0f Hz", s.SnrDb, s.BandwidthHz);
    std::snprintf(
        text, sizeof text, "%s, mean gain %.1f dB, %.1f %% of the time faded deeper than 10 dB, %lld clipped %s", snr,
        s.MeanGainDb, 100 * s.FadedShare, static_cast<long long>(s.Clipped), s.Clipped == 1 ? "sample" : "samples");
    return text;
}

namespace {
// The bandwidth an SNR is stated in: the channel's noise bandwidth, else the whole band.
double SnrBandwidth(double bandwidthHz, double rate) {
    const double half = rate / 2;
    return bandwidthHz > 0 && bandwidthHz < half ? bandwidthHz : half;
}
}  // namespace

bool ChannelSummaryOf(const TGenerator& generator, const TClipCount& counted, TChannelSummary& summary) {
    summary = {};
    const auto* stage = dynamic_cast<const TChannelStage*>(generator.AfterGainStage());
    if (stage == nullptr) return false;
    const double rate = stage->Rate();
    summary.BandwidthHz = SnrBandwidth(stage->Params().NoiseBandwidthHz, rate);
    // Measured on what was written, not on the set variance and the stage's
    // input: the silent first buffer passes the stage at the unsettled gain.
    summary.Noise = generator.NoiseSigma() > 0 && counted.SignalEnergy > 0 && counted.NoiseEnergy > 0;
    if (summary.Noise) {
        const double ratio = counted.SignalEnergy / counted.NoiseEnergy;
        summary.SnrDb = 10 * std::log10(ratio / (summary.BandwidthHz / (rate / 2)));
        if (const TBitKeying* bits = generator.BitKeying(); bits != nullptr) {
            summary.HasEbN0 = true;
            summary.EbN0Db = 10 * std::log10(ratio * bits->SamplesPerBit() / 2);
        }
    }
    const double gain = stage->Channel().MeanPowerGain();
    summary.MeanGainDb = gain > 0 ? 10 * std::log10(gain) : -INFINITY;
    summary.FadedShare = stage->Channel().FadedShare();
    summary.Clipped = counted.Clipped;
    return true;
}

namespace {
constexpr size_t BlockSamples = 4096;  // input samples per step
// Samples handed to the writing thread at a time (512 KiB): few handoffs.
constexpr int32_t WrittenBlockSamples = 1 << 18;

// A file by name that is, or will be, a regular file: not "-", a pipe or a device.
bool WrittenInBlocks(const std::string& path) {
    if (path == "-") return false;
    std::error_code ec;
    const std::filesystem::file_status s = std::filesystem::status(path, ec);
    return s.type() == std::filesystem::file_type::not_found || s.type() == std::filesystem::file_type::regular;
}

// The samples that come out of n input samples at the receiver: output k is
// the input at k (1 + ppm 1e-6), so those with k (1 + ppm 1e-6) < n.
int64_t OutputLength(int64_t n, double ppm) {
    if (ppm == 0) return n;
    return static_cast<int64_t>(std::ceil(static_cast<double>(n) / (1 + ppm * 1e-6)));
}

// A sum of squares for the printed SNR, sample k into sum k mod Lanes:
// independent chains of additions that the processor overlaps (one chain
// waits an addition's latency per sample), the same total for any block
// sizes.
class TSquareSum {
public:
    void Add(const double* x, size_t count) noexcept {
        size_t i = 0;
        for (; i < count && FNext != 0; ++i) AddOne(x[i]);
        for (; i + Lanes <= count; i += Lanes)
            for (size_t l = 0; l < Lanes; ++l) FSum[l] += x[i + l] * x[i + l];
        for (; i < count; ++i) AddOne(x[i]);
    }
    double Total() const noexcept {
        double t = 0;
        for (double v : FSum) t += v;
        return t;
    }

private:
    static constexpr size_t Lanes = 8;
    void AddOne(double v) noexcept {
        FSum[FNext] += v * v;
        FNext = (FNext + 1) % Lanes;
    }
    std::array<double, Lanes> FSum{};
    size_t FNext = 0;  // the sum the next sample goes to
};
}  // namespace

bool ChannelJobHoldsBack(const TChannelJob& job) {
    return !job.SignalDbfs && (job.SnrDb || job.Channel.ImpulseRate > 0 || job.AutoGain);
}

TResult RunChannelJob(const TChannelJob& job, TChannelSummary& summary, std::string_view command) {
    summary = {};
    const std::string prefix = std::string(command) + ": ";
    const auto prefixed = [&](TResult r) {
        if (!r.Message.empty()) r.Message = prefix + r.Message;
        return r;
    };
    TSoundFileReader reader;
    if (TResult r = reader.Open(job.Input, job.RawInput, job.RawRate); !r.Ok()) return prefixed(r);
    const int32_t rate = reader.SampleRate();
    if (const std::string why = ValidateChannel(job.Channel, rate); !why.empty())
        return {ExitUsage, prefix + "the channel cannot be made at " + std::to_string(rate) + " Hz: " + why};

    // The reference power: stated, or the first ReferenceSeconds, held back
    // until known; nothing is read ahead when nothing needs it.
    std::vector<int16_t> head(ChannelJobHoldsBack(job) ? static_cast<size_t>(ReferenceSeconds * rate) : 0);
    size_t headCount = 0;
    bool ended = false;
    while (headCount < head.size()) {
        int32_t got = 0;
        const auto want = static_cast<int32_t>(std::min<size_t>(head.size() - headCount, 65536));
        if (TResult r = reader.Read(head.data() + headCount, want, got); !r.Ok()) return prefixed(r);
        if (got == 0) {
            ended = true;
            break;
        }
        headCount += static_cast<size_t>(got);
    }
    double energy = 0;
    int32_t headPeak = 0;
    for (size_t i = 0; i < headCount; ++i) {
        energy += static_cast<double>(head[i]) * head[i];
        headPeak = std::max(headPeak, std::abs(static_cast<int32_t>(head[i])));
    }
    constexpr double FullScaleSinePower = 32767.0 * 32767.0 / 2;
    const double inputPower = job.SignalDbfs  ? FullScaleSinePower * DecibelsToPowerRatio(*job.SignalDbfs)
                              : headCount > 0 ? energy / static_cast<double>(headCount)
                                              : 0;
    const double inputPeak = job.SignalDbfs ? std::sqrt(2 * inputPower) : headPeak;
    // The gain: given, or the largest that keeps the rule of Headroom.h for
    // the channel and the noise (both follow the gain).
    // The power ratio's square root (exactly rounded) rather than std::pow,
    // which may differ in the last bit between libraries; 0 dB is 1 exactly,
    // so without a gain every sample is as before.
    double gain = job.GainDb == 0 ? 1.0 : std::sqrt(DecibelsToPowerRatio(job.GainDb));
    if (job.AutoGain && inputPeak > 0) {
        THeadroomModel model = HeadroomModelOf(job.Channel);
        if (job.SnrDb)
            model.NoisePerPeak = NoiseSigmaInBandwidth(inputPower, *job.SnrDb, job.Channel.NoiseBandwidthHz, rate) /
                                 inputPeak;
        gain = PeakWithinFullScale(model, 32767) / inputPeak;
    }
    summary.GainDb = job.AutoGain ? 20 * std::log10(gain) : job.GainDb;
    const double power = inputPower * gain * gain;

    TChannel channel(job.Channel, rate, power);
    const bool off = job.Channel.IsOff();
    const double sigma = job.SnrDb ? NoiseSigmaInBandwidth(power, *job.SnrDb, job.Channel.NoiseBandwidthHz, rate) : 0;
    TGaussianNoise noise(job.NoiseSeed, sigma);
    const double ppm = job.Channel.ClockPpm;

    TSoundFileWriter writer;
    // The exact length, when the input's header gives it (a pipe's WAV header too).
    const int64_t known = reader.Length() >= 0 ? reader.Length() : reader.AnnouncedLength();
    const int64_t expected = known >= 0 ? OutputLength(known, ppm) : -1;
    if (TResult r = writer.Open(job.Output, job.Format, rate, expected); !r.Ok()) return prefixed(r);
    // A named file is written by a thread of its own, in blocks (destroyed
    // before the writer, which then discards a file left unfinished by a
    // stop or a failure); a pipe or a device gets each pass's samples at
    // once, so that a live pipe's samples flow as they are made.
    std::optional<TBackgroundSoundWriter> background;
    if (WrittenInBlocks(job.Output)) background.emplace(writer, WrittenBlockSamples);
    const auto write = [&](const int16_t* s, int32_t n) {
        return background ? background->Write(s, n) : writer.Write(s, n);
    };

    // The channel's lead-in: its delay (the resampler's outputs are at their
    // exact positions; its lag only holds them back until their input is in).
    int64_t skip = off ? 0 : channel.Delay();
    // The frequency offset and drift start at the first sample written, as in a render.
    channel.StartRotationAt(skip);
    int64_t inputs = 0, written = 0;
    int64_t target = -1;  // known once the input has ended
    TSquareSum signalEnergy, noiseEnergy;
    std::vector<double> in(BlockSamples), out(channel.MaxOutput(BlockSamples)), added(out.size());
    std::vector<int16_t> block(BlockSamples), samples(out.size());
    size_t headAt = 0;
    // A pass of zeros after the end brings the last samples out; more than
    // this many passes would be a fault of the channel, not a longer flush.
    const int64_t flushPasses = channel.FlushLength() / static_cast<int64_t>(BlockSamples) + 3;
    for (int64_t pass = 0;;) {
        if (RenderStopRequested()) return {ExitInterrupted, {}};
        size_t n = 0;
        if (headAt < headCount) {
            n = std::min(BlockSamples, headCount - headAt);
            std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(headAt), n, block.begin());
            headAt += n;
        } else if (!ended) {
            int32_t got = 0;
            if (TResult r = reader.Read(block.data(), static_cast<int32_t>(BlockSamples), got); !r.Ok())
                return prefixed(r);
            n = static_cast<size_t>(got);
            ended = got == 0;
        }
        if (n == 0 && ended && target < 0) {
            target = OutputLength(inputs, ppm);
            head = {};  // no longer needed
        }
        if (target >= 0) {
            if (written >= target || ++pass > flushPasses) break;
            n = BlockSamples;
            std::fill_n(in.begin(), n, 0.0);
        } else {
            for (size_t i = 0; i < n; ++i) in[i] = block[i] * gain;
            inputs += static_cast<int64_t>(n);
        }
        if (n == 0) continue;
        // A channel that is off hands the samples on as they are, without
        // its analytic signal's work.
        size_t m = n;
        if (off)
            std::copy_n(in.begin(), n, out.begin());
        else
            m = channel.Process(std::span<const double>(in.data(), n), out);
        size_t from = 0;
        if (skip > 0) {
            from = static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(m)));
            skip -= static_cast<int64_t>(from);
        }
        if (target >= 0) m = std::min(m, from + static_cast<size_t>(target - written));
        if (m <= from) continue;
        const size_t count = m - from;
        if (sigma > 0) noise.Fill(std::span<double>(added.data(), count));
        const double* y = out.data() + from;
        // The render's output stage: y + noise rounded (halves to even) and
        // held at the 16-bit bounds, in vector passes that give every sample
        // the scalar steps' value (y * 1.0 is y exactly).
        int32_t clipped = 0;
        OutputSettled(y, 1.0, sigma > 0 ? added.data() : nullptr, samples.data(), static_cast<int32_t>(count), 0,
                      &clipped, &summary.ClippedPeak);
        summary.Clipped += clipped;
        signalEnergy.Add(y, count);
        if (sigma > 0) noiseEnergy.Add(added.data(), count);
        if (TResult r = write(samples.data(), static_cast<int32_t>(count)); !r.Ok()) return prefixed(r);
        written += static_cast<int64_t>(count);
    }
    if (background)
        if (TResult r = background->Finish(); !r.Ok()) return prefixed(r);
    if (TResult r = writer.Close(); !r.Ok()) return prefixed(r);

    summary.Samples = written;
    summary.Noise = job.SnrDb.has_value() && written > 0 && noiseEnergy.Total() > 0;
    summary.SilentReference = job.SnrDb.has_value() && !(power > 0);
    summary.BandwidthHz = SnrBandwidth(job.Channel.NoiseBandwidthHz, rate);
    if (summary.Noise)
        summary.SnrDb = 10 *
                        std::log10(signalEnergy.Total() / (noiseEnergy.Total() * summary.BandwidthHz / (rate / 2.0)));
    const double meanGain = channel.MeanPowerGain();
    summary.MeanGainDb = meanGain > 0 ? 10 * std::log10(meanGain) : -INFINITY;
    summary.FadedShare = channel.FadedShare();
    return {};
}
