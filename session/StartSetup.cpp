#include "StartSetup.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BitKeying.h"
#include "SignalPower.h"
#include "ChannelStage.h"
#include "Headroom.h"
#include "Snr.h"

TGenParams ParamsFromSettings(const TSettings& settings) {
    const TSettings s = ClampToControls(settings);
    TGenParams p;
    p.Carrier = s.Carrier;
    p.Bandwidth = s.Pol;
    p.Taps = s.Kas;
    p.Transition = s.PerPol;
    p.TargetAmp = s.Amp;
    p.Keying = s.Phase;
    p.BandPass = s.isBPF;
    p.SinBranch = SinChecked(s);
    p.Invert = s.Invert;
    return p.Limited();
}

namespace {

std::unique_ptr<TBitKeying> MakeBitKeying(const TTestSignal& signal) {
    const int32_t samplesPerBit = SamplesPerBitRange.Clamp(signal.SamplesPerBit);
    switch (signal.Source) {
        case TKeyingSource::Pattern:
            return nullptr;
        case TKeyingSource::Prbs: {
            if (!TPrbs::IsOrder(signal.PrbsOrder))
                throw ETestSignalError("PrbsOrder: " + std::to_string(signal.PrbsOrder) +
                                       " is not a sequence order (7, 9, 11, 15, 20, 23 or 31)");
            auto keying = std::make_unique<TBitKeying>(signal.PrbsOrder, samplesPerBit);
            keying->SetDifferential(signal.Differential);
            return keying;
        }
        case TKeyingSource::Bits: {
            std::string error;
            std::vector<uint8_t> bits = ParseBits(signal.Bits, error);
            if (bits.empty()) throw ETestSignalError("Bits: " + (signal.Bits.empty() ? "no bits are given" : error));
            auto keying = std::make_unique<TBitKeying>(std::move(bits), samplesPerBit);
            keying->SetDifferential(signal.Differential);
            return keying;
        }
    }
    return nullptr;
}

void CheckNoise(const TTestSignal& signal) {
    if (signal.Noise == TNoiseMode::EbN0 && signal.Source == TKeyingSource::Pattern)
        throw ETestSignalError("Noise: Eb/N0 needs a bit rate: keying from bits or a PRBS (KeyingSource)");
}

}  // namespace

void CheckTestSignal(const TTestSignal& signal) {
    MakeBitKeying(signal);
    CheckNoise(signal);
}

double NoiseSigmaFor(const TSettings& settings, const TTestSignal& signal) {
    if (signal.Noise == TNoiseMode::Off) return 0;
    CheckNoise(signal);
    // The power of exactly this start without noise, measured on a second generator.
    TTestSignal quiet = signal;
    quiet.Noise = TNoiseMode::Off;
    // The clean signal's power: the channel keeps it on average, and a
    // fade during the short measurement would move it.
    quiet.Channel = TChannelParams();
    TGenerator reference;
    PrepareGeneratorForStart(settings, reference, quiet);
    const double power = SettledSignalPower(reference);
    // An SNR in a stated bandwidth: white noise over the whole band, its
    // variance scaled by (rate/2)/bandwidth.
    if (signal.Noise == TNoiseMode::Snr && signal.Channel.NoiseBandwidthHz > 0)
        return NoiseSigmaInBandwidth(power, signal.NoiseDb, signal.Channel.NoiseBandwidthHz, SampleRate);
    return signal.Noise == TNoiseMode::Snr
               ? NoiseSigmaForSnr(power, signal.NoiseDb)
               : NoiseSigmaForEbN0(power, signal.NoiseDb, SamplesPerBitRange.Clamp(signal.SamplesPerBit));
}

int32_t AutoAmplitude(const TSettings& settings, const TTestSignal& signal) {
    THeadroomModel model = HeadroomModelOf(signal.Channel);
    const int32_t amp = ParamsFromSettings(settings).TargetAmp;
    model.NoisePerPeak = NoiseSigmaFor(settings, signal) / amp;
    const double peak = std::floor(PeakWithinFullScale(model, 32767));
    return static_cast<int32_t>(std::clamp(peak, 1.0, 32767.0));
}

void SetTestSignal(const TSettings& settings, TGenerator& g, const TTestSignal& signal) {
    // Both made before either is set, so that an error changes nothing.
    std::unique_ptr<TBitKeying> bits = MakeBitKeying(signal);
    const double sigma = NoiseSigmaFor(settings, signal);
    std::unique_ptr<TAfterGainStage> channel;
    std::unique_ptr<TClockStage> clock;
    if (!signal.Channel.IsOff()) {
        if (const std::string why = ValidateChannel(signal.Channel, SampleRate); !why.empty())
            throw ETestSignalError("Channel: " + why);
        // The clock offset is a stage of its own in front of the output (it
        // pulls more or fewer samples per buffer); the rest works in place.
        TChannelParams params = signal.Channel;
        params.ClockPpm = 0;
        if (!params.IsOff()) channel = std::make_unique<TChannelStage>(params, SampleRate, 0.0);
        if (signal.Channel.ClockPpm != 0) clock = std::make_unique<TClockStage>(signal.Channel.ClockPpm, BufferSamples);
    }
    g.SetBitKeying(std::move(bits));
    g.SetNoise(sigma, signal.NoiseSeed);
    g.SetAfterGainStage(std::move(channel));
    g.SetClockStage(std::move(clock));
}

void PrepareGeneratorForStart(const TSettings& settings, TGenerator& g, const TTestSignal& signal) {
    // Before the reset: the bits restart with the pattern, the noise with the start.
    SetTestSignal(settings, g, signal);
    g.ResetForStart();
    const int line = ActiveLine(settings);
    g.RestartPattern(line == 0 ? std::string() : settings.Set[static_cast<size_t>(line - 1)]);
    g.SetParameters(ParamsFromSettings(settings));
    g.DesignFilter();
}
