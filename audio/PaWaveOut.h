#pragma once
// The wave-output service on PortAudio. Devices are PortAudio's device
// numbers; a device that answers and plays 48000 Hz 16-bit mono is usable.
//
// PortAudio's callback plays the written headers through the feed
// (TFeedWaveOut), stamping each finished one with the time at which its last
// sample reaches the converter; the header comes back once the stream clock
// has passed that time, so when it has been played, not when it was copied.
// Nothing wakes on a fixed period.
//
// A stream that ends by itself (the device failed: ALSA's pulse device whose
// server went away) comes back as a fault followed by the done notifications
// of the headers it held, as on the sound server's service. PortAudio's stops
// and closes, and its start, can wait without end inside ALSA's pulse device
// while the server does not answer: each is given a bounded time (OpenWait,
// StopWait) and then left behind, the device reported as not answering.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FeedWaveOut.h"

class TPaWaveOut : public TFeedWaveOut {
public:
    // Initialises PortAudio, keeping the sound libraries' start-up messages
    // off stderr (QuietSoundLibraries), waiting at most OpenWait for it.
    TPaWaveOut();
    ~TPaWaveOut() override;

    uint32_t NumDevs() override;
    MMRESULT DevCaps(uint32_t device, std::string& name) override;
    MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) override;
    MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                  QObject* context) override;
    int32_t DefaultDevice() override;
    std::string Backend() const override { return "PortAudio"; }
    double Latency(HWAVEOUT handle) override;

    // Callbacks of an open device that played silence after sound had started.
    uint64_t Underruns(HWAVEOUT handle);

    // The multimedia result code for a PortAudio error code.
    static MMRESULT ResultFromPaError(int paError);

    // How long a PortAudio call that may hang in the sound system is waited
    // for: its start and a stream's open and start probe devices, which takes
    // seconds on a loaded machine under a sanitizer; a stop or close only
    // ends what runs.
    static constexpr std::chrono::milliseconds OpenWait{5000};
    static constexpr std::chrono::milliseconds StopWait{2000};
    // A PortAudio call was left behind unfinished: PortAudio is not used again.
    bool Stuck() const { return FStuck; }

    // One open device (internal; public only for the sound card's callback).
    struct TOpen;

private:
    // The stream, for TFeedWaveOut.
    void Deliver(TDevice* device) override;
    MMRESULT StartIfStopped(TDevice* device) override;
    std::vector<TWaveHeader*> StopAndTakeAll(TDevice* device) override;
    void CloseStream(TDevice* device) override;
    bool Refuses(const TDevice& device) const override;
    // Queues the gaps that the callback measured (TDacGapMeter) and has not yet handed over.
    void PostDeviceGaps(TOpen* open);

    // Runs a PortAudio call on its own thread, waiting at most `wait`;
    // false (and Stuck from then on) when it did not finish.
    bool Bounded(std::function<void()> call, std::chrono::milliseconds wait);

    int FInitError = 0;     // PortAudio's error from its initialisation, 0 when ready
    bool FStuck = false;    // a call was left behind; PortAudio is not touched again
    bool FQuieted = false;  // PortAudio's own lines are kept off stderr (KeepPortAudioLinesOffStderr)
};

// Keeps ALSA's and JACK's messages about devices they probe and do not find
// off stderr: silent ALSA and JACK message handlers, and no start of a JACK
// server.
// Real failures still come back as result codes.
void QuietSoundLibraries();

// PortAudio's ALSA host writes a line such as "Expression '…' failed in
// 'src/hostapi/alsa/pa_linux_alsa.c', line: 1736" to stderr for each ALSA call
// that fails, also while probing devices; the failures that matter come back
// as result codes and faults, said in this program's words. While kept (a
// count: each TPaWaveOut keeps it from its construction to its end), stderr is
// a stream that passes every other line on to descriptor 2 unchanged and drops
// those. Returns the lines dropped so far.
void KeepPortAudioLinesOffStderr(bool keep);
uint64_t PortAudioLinesDropped();
// True for a line that PortAudio's own diagnostics write.
bool IsPortAudioDiagnostic(std::string_view line);
