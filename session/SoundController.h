#pragma once
// What a press of Start sets going, without a widget: the generator (with
// its parameter value), the four-buffer stream and the steps of a start, a
// stop, a parameter change and a close. The window and `vedron play` both
// drive the sound through it; each fill's result goes to the owner's fill
// handler (the window: LED, scope caption and picture). Everything runs on
// the GUI thread, so every change falls between two buffer fills.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Clipping.h"
#include "Generator.h"
#include "RegistrySet.h"
#include "WaveStream.h"

class TSoundController {
public:
    using TFillHandler = std::function<void(const TFillResult&, std::span<const int16_t, StreamBufferSamples>)>;

    // warning shows a failure of the sound output; openPause is the wait at
    // the start of every open.
    TSoundController(TWaveOutService& service, TWaveStream::TWarning warning,
                     std::chrono::milliseconds openPause = std::chrono::milliseconds(100));
    TSoundController(const TSoundController&) = delete;
    TSoundController& operator=(const TSoundController&) = delete;

    // Called after every fill with what it did and the samples.
    void SetFillHandler(TFillHandler handler) { FOnFilled = std::move(handler); }
    // Called once the device has closed.
    void SetClosedHandler(std::function<void()> handler) { FStream.SetClosedHandler(std::move(handler)); }
    // Fill at most `buffers` buffers (0: no limit), then close.
    void SetBufferLimit(uint64_t buffers) { FStream.SetBufferLimit(buffers); }

    // --- a press of Start ---
    // Down: the start from these settings (PrepareGeneratorForStart: throws
    // EConvertError for an active line that does not compile, after the
    // generator's reset; the window checks the line first), then, with open,
    // the device. open is false before the window
    // has been activated: the generator is readied and nothing plays.
    // With a test signal, its keying and noise (throws ETestSignalError).
    void Start(const TSettings& settings, const TTestSignal& signal, int32_t device, bool open = true);
    // The same with a generator that PrepareGeneratorForStart has readied
    // already (the command line readies it before any sound library starts).
    void StartPrepared(TGenerator prepared, int32_t device);
    // Up: the generator back to its start state and the filter gone; with
    // stopDevice, the next buffer back closes the device.
    void Stop(bool stopDevice = true);
    // Stops and waits (in a nested event loop) until the device has closed.
    void Close();
    // The result of the last open (MMSYSERR_NOERROR when it opened).
    MMRESULT LastOpenResult() const { return FStream.LastOpenResult(); }
    // A device is open or coming.
    bool Playing() const { return !FStream.Closed(); }

    // --- parameter changes ---
    const TGenParams& Parameters() const { return FGen.Parameters(); }
    // Takes the value as it is (target amplitude, branch, invert): the next
    // fill uses it.
    void SetParameters(const TGenParams& params) { FGen.SetParameters(params); }
    // Carrier or band: the value, a silent and a faded buffer, and, while
    // sound plays, the new filter.
    void ChangeFilter(const TGenParams& params, bool playing);
    // Band-pass on or off: the value and a silent and a faded buffer.
    void ChangeBandPass(bool on);
    // A new active line (empty: none), restarted from its beginning. True
    // when its last run differs from its first (the window's light yellow).
    // Throws EConvertError for a line that does not compile.
    bool RestartPattern(const std::string& line) { return FGen.RestartPattern(line); }
    // A new keying source or noise while sound plays: set as at a start with
    // these settings, the keying restarted from the active line's beginning,
    // then a silent and a faded buffer. Throws ETestSignalError or
    // EConvertError, and then changes nothing.
    void ChangeTestSignal(const TSettings& settings, const TTestSignal& signal);
    // The noise's level measured again for these settings (after a change of
    // amplitude, carrier, filter or line), its stream going on; nothing
    // without noise. Throws as ChangeTestSignal does.
    void LevelNoise(const TSettings& settings, const TTestSignal& signal);

    // The samples filled since the last start and those of them held at the
    // 16-bit bounds (the status view and the window's warning show them).
    const TClipCount& Clips() const { return FClips; }

    // The gain of the last fill.
    double Gain() const { return FGen.State().FGain; }
    TGenerator& Generator() { return FGen; }
    TWaveStream& Stream() { return FStream; }

private:
    void OpenDevice(int32_t device, bool open);
    void Fill(std::span<int16_t, StreamBufferSamples> buffer);

    TGenerator FGen;
    TFillHandler FOnFilled;
    TClipCount FClips;
    TWaveStream FStream;
};
