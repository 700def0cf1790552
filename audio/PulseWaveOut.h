#pragma once
// The wave-output service on the desktop's sound server (PulseAudio, or
// PipeWire's PulseAudio server), through libpulse's asynchronous API and its
// threaded main loop. Devices are the server's sinks, the default sink first;
// their names are the descriptions the desktop shows, their keys the sink
// names.
//
// A start makes one playback stream of 48000 Hz 16-bit mono (the server
// converts for the sink; nothing is resampled here) with explicit buffer
// attributes: 0.3 s from write to ear, the server asking for 0.1 s at a time.
// The stream's write callback plays the written headers through the feed
// (TFeedWaveOut), exactly as PortAudio's callback does; a header comes back
// once the server's playback time has passed its last sample. The callbacks (write,
// state, underflow, started) only touch atomics, the feed and the wake: they
// never lock (beyond the main loop's own lock, which libpulse holds around
// them), allocate or wait. Only the GUI thread takes the main loop's lock.
//
// Faults (the server gone, the sink removed, a stream error) come back as a
// fault notification followed by the done notifications of every header the
// stream held, so that the owner stops and closes as after a stop.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FeedWaveOut.h"

struct pa_threaded_mainloop;
struct pa_context;
class QSocketNotifier;

class TPulseWaveOut : public TFeedWaveOut {
public:
    // Connects to the sound server, waiting at most connectTimeout for it to
    // answer, and reads its sinks. Connected() says whether it answered.
    explicit TPulseWaveOut(std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(1500));
    ~TPulseWaveOut() override;

    bool Connected() const;
    // The last attempt found a server that took the connection but did not
    // answer within the time (stopped, or hung), rather than none at all.
    bool ServerSilent() const { return FSilent; }

    uint32_t NumDevs() override;
    MMRESULT DevCaps(uint32_t device, std::string& name) override;
    MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) override;
    MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                  QObject* context) override;
    int32_t DefaultDevice() override;
    std::string DevKey(uint32_t device) override;
    std::string Backend() const override { return "PulseAudio"; }
    double Latency(HWAVEOUT handle) override;
    void SetDevicesChangedHandler(std::function<void()> handler) override;

    // The buffer attributes asked of the server, in seconds. Requests of a
    // whole buffer (0.25 s) wake the client thread a third as often as
    // requests of 0.1 s; they are safe only with this process's samples sent
    // over the socket (KeepSamplesOffSharedMemory): PulseAudio 16 aborts now
    // and then when it hands our shared-memory blocks on to a recorder of the
    // sink's monitor (scripts/measure_playback.sh, docs/performance.md).
    static constexpr double TargetLatency = 0.5;  // written to heard
    static constexpr double RequestSize = 0.25;   // the least the server asks for at a time
    // Held before playback starts (and again after running dry): all the
    // latency but one request, the most the server grants. Until the stream
    // has had this much, its writes take only what the headers hold, so that
    // a start never begins with silence.
    static constexpr auto PrebufferSamples = static_cast<uint64_t>((TargetLatency - RequestSize) * 48000 + 0.5);

    // What the server's clock and timing say, for HeardBy.
    struct TClockLook {
        double StreamTime = -1;     // seconds, the stream's clock; below zero: not known yet
        bool HaveTiming = false;    // the fields below are the server's last timing
        bool Playing = true;        // not run dry
        int64_t ReadBytes = 0;      // the server's read index
        uint64_t WrittenBytes = 0;  // all this process has written to the stream
        uint64_t SinkUsec = 0;      // the sink's own latency
        uint64_t AgeUsec = 0;       // how long ago that timing was taken
    };
    // The stream time (seconds) by which what was written has been heard. The
    // stream's clock stands still while the server has nothing to play, short
    // of the end of what was written by the sink's latency, so after the last
    // buffer of a counted play it would never reach that buffer's end. Once
    // the server has run dry with all we wrote read, and the sink has had its
    // latency to play out what it held, all of it has been heard.
    static double HeardBy(const TClockLook& look);

    // One open device and the connection's shared state (internal; public
    // only for libpulse's callbacks).
    struct TOpen;
    struct TLink;

private:
    struct TSink {
        std::string Name;         // the sink's name (its key)
        std::string Description;  // what the desktop shows
    };
    // (Re)connects when the connection is not ready; true when it is.
    bool EnsureConnected();
    void Disconnect();
    // Reads the default sink and the sink list into FSinks (the main loop's lock held).
    void ReadSinks();
    // The stream, for TFeedWaveOut. A wake brings a fault, the dones that
    // are due, the gaps and the server's underruns.
    void Deliver(TDevice* device) override;
    MMRESULT StartIfStopped(TDevice* device) override;
    std::vector<TWaveHeader*> StopAndTakeAll(TDevice* device) override;
    void CloseStream(TDevice* device) override;
    bool Refuses(const TDevice& device) const override;
    void Submitted(TDevice* device) override;
    // Disconnects the stream (the main loop's lock held).
    void StopStream(TOpen* open);
    // The GUI thread's side of the connection's wake: the sinks changed or
    // the server went away.
    void OnLinkWake();

    std::chrono::milliseconds FConnectTimeout;
    bool FSilent = false;
    // When the last attempt found a silent server: a start right after it
    // (a play's open after the service was made) does not wait again.
    std::chrono::steady_clock::time_point FSilentSince;
    pa_threaded_mainloop* FLoop = nullptr;
    std::unique_ptr<TLink> FLink;
    std::vector<TSink> FSinks;
    int32_t FDefault = WAVE_MAPPER;  // index of the default sink in FSinks
    std::function<void()> FDevicesChanged;
    std::unique_ptr<QSocketNotifier> FLinkWatch;
};
