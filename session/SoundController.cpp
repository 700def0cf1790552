/*
 * Binds a TGenerator to a TWaveStream. The stream calls Fill for each buffer; the generator fills
 * it whole, its clipped samples are counted, and the result goes to the owner's handler. Both
 * start paths ready the generator and reset the clip count before the device opens. Stop returns
 * the generator to its start state and drops its filter. The change methods adjust the generator
 * between fills, and each but SetParameters, RestartPattern and LevelNoise ends with RestartGain.
 */
#include "SoundController.h"

#include "StartSetup.h"

// Fill asks the generator for StreamBufferSamples samples into the stream's buffer, so the two
// sizes must agree.
static_assert(StreamBufferSamples == BufferSamples, "the stream's buffers are the generator's");

TSoundController::TSoundController(TWaveOutService& service, TWaveStream::TWarning warning,
                                   std::chrono::milliseconds openPause)
    : FStream(
          service, [this](std::span<int16_t, StreamBufferSamples> buffer) { Fill(buffer); }, std::move(warning),
          openPause) {}

void TSoundController::Fill(std::span<int16_t, StreamBufferSamples> buffer) {
    const TFillResult result = FGen.FillBuffer(buffer.data(), 0, StreamBufferSamples);
    FClips.Add(result, StreamBufferSamples);
    if (FOnFilled) FOnFilled(result, buffer);
}

void TSoundController::Start(const TSettings& settings, const TTestSignal& signal, int32_t device, bool open) {
    PrepareGeneratorForStart(settings, FGen, signal);
    OpenDevice(device, open);
}

void TSoundController::StartPrepared(TGenerator prepared, int32_t device) {
    FGen = std::move(prepared);
    OpenDevice(device, true);
}

void TSoundController::OpenDevice(int32_t device, bool open) {
    FClips = TClipCount();  // counted from each start
    // The stream is marked open even when open is false, so Playing reports true before any device
    // has opened.
    FStream.SetClosed(false);
    if (open) FStream.OpenOutput(device);
}

void TSoundController::Stop(bool stopDevice) {
    // Phase, peak ratio, gain, buffer count, switching state, run level.
    FGen.ResetForStart();
    FStream.SetClosed(false);
    if (stopDevice) FStream.SetStopping(true);
    FGen.DestroyFilter();
}

void TSoundController::Close() { FStream.CloseQuery(); }

void TSoundController::ChangeFilter(const TGenParams& params, bool playing) {
    FGen.RestartGain();
    FGen.SetParameters(params);
    if (playing) FGen.DesignFilter();  // the old filter is destroyed first
}

void TSoundController::ChangeBandPass(bool on) {
    TGenParams p = FGen.Parameters();
    p.BandPass = on;
    FGen.SetParameters(p);
    FGen.RestartGain();
}

void TSoundController::ChangeTestSignal(const TSettings& settings, const TTestSignal& signal) {
    const int line = ActiveLine(settings);
    const std::string text = line == 0 ? std::string() : settings.Set[static_cast<size_t>(line - 1)];
    // Checked before the generator is touched, so a line that does not compile throws with nothing
    // changed yet.
    TGenerator::CheckPatternLine(text);
    SetTestSignal(settings, FGen, signal);
    FGen.RestartPattern(text);
    FGen.RestartGain();
}

void TSoundController::LevelNoise(const TSettings& settings, const TTestSignal& signal) {
    if (FGen.HasNoise()) FGen.SetNoiseSigma(NoiseSigmaFor(settings, signal));
}
