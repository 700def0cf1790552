#pragma once
// The wave-output service on PortAudio. Devices are PortAudio's device
// numbers; a device that answers and plays 48000 Hz 16-bit mono is usable.
//
// A written header is handed to PortAudio's callback through a lock-free
// ring; the callback plays headers back to back (silence when none is
// left), records in a second ring when each one's last sample reaches the
// converter and wakes the GUI thread through a TWakeSignal. The GUI thread
// (a QSocketNotifier on the wake) queues the done notification once that
// time has passed on the stream clock, waiting with a single-shot timer
// where it has not yet, so a header comes back when it has been played, not
// when it was copied. Nothing wakes on a fixed period.
#include <map>
#include <memory>
#include <string>

#include "WaveOut.h"

class TPaWaveOut : public TWaveOutService {
public:
    // Initialises PortAudio, keeping the sound libraries' start-up messages
    // off stderr (QuietSoundLibraries).
    TPaWaveOut();
    ~TPaWaveOut() override;

    uint32_t NumDevs() override;
    MMRESULT DevCaps(uint32_t device, std::string& name) override;
    MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) override;
    MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                  QObject* context) override;
    MMRESULT PrepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Write(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Reset(HWAVEOUT handle) override;
    MMRESULT Close(HWAVEOUT handle) override;
    std::string OpenErrorDetail() const override { return FOpenDetail; }
    TOutputProblem OpenProblem() const override { return FOpenProblem; }
    int32_t DefaultDevice() override;
    std::string Backend() const override { return "PortAudio"; }
    double Latency(HWAVEOUT handle) override;

    // Callbacks of an open device that played silence after sound had started.
    uint64_t Underruns(HWAVEOUT handle);

    // The multimedia result code for a PortAudio error code.
    static MMRESULT ResultFromPaError(int paError);

    // One open device (internal; public only for the sound card's callback).
    struct TOpen;

private:
    TOpen* Find(HWAVEOUT handle);
    // The GUI thread's side of a wake: posts the dones that are due and times
    // the next one.
    void DeliverPlayed(TOpen* open);
    MMRESULT StartIfStopped(TOpen* open);

    int FInitError = 0;  // PortAudio's error from its initialisation, 0 when ready
    std::string FOpenDetail;
    TOutputProblem FOpenProblem = TOutputProblem::None;
    std::map<HWAVEOUT, std::unique_ptr<TOpen>> FLive;
};

// Keeps ALSA's and JACK's messages about devices they probe and do not find
// off stderr: silent ALSA and JACK message handlers, and no start of a JACK
// server.
// Real failures still come back as result codes.
void QuietSoundLibraries();
