#pragma once
// What the two wave-output services on real sound systems (TPaWaveOut,
// TPulseWaveOut) share, written once. An open device plays the written
// headers back to back through a THeaderFeed from its real-time callback,
// which wakes the GUI thread through a TWakeSignal when a header is finished
// (unless the GUI thread's timer already waits for an earlier one) or a gap
// has ended; the GUI thread (a QSocketNotifier on the wake) hands a header
// back once its last sample has been heard on the stream clock, waiting with
// a single-shot timer where it has not been yet. The header rules (prepare,
// write, unprepare, reset, close) live here; each service adds its own
// stream: how it starts and stops, what its clock says, and what a wake
// brings besides played headers (faults, the server's underruns).
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeaderFeed.h"
#include "WakeSignal.h"
#include "WaveOut.h"

class QSocketNotifier;
class QTimer;

class TFeedWaveOut : public TWaveOutService {
public:
    ~TFeedWaveOut() override;

    MMRESULT PrepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Write(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Reset(HWAVEOUT handle) override;
    MMRESULT Close(HWAVEOUT handle) override;
    std::string OpenErrorDetail() const override { return FOpenDetail; }
    TOutputProblem OpenProblem() const override { return FOpenProblem; }

    // What every open device keeps; each service's own record derives from it.
    struct TDevice {
        TDevice();
        virtual ~TDevice();
        THeaderFeed Feed;
        double SampleRate = 48000;  // samples per second
        IWaveOutReceiver* Receiver = nullptr;
        QObject* Context = nullptr;
        // The callback's wake-up for the GUI thread, watched there; the timer
        // waits for the stream time of the oldest header that is not yet heard.
        TWakeSignal Wake;
        std::unique_ptr<QSocketNotifier> WakeWatch;
        std::unique_ptr<QTimer> DueTimer;
        // Set by the GUI thread while DueTimer waits for a finished header.
        // A header the callback finishes meanwhile is heard after that one,
        // so the timer's look finds it: the callback need not wake the GUI
        // thread for it (with buffers of 0.25 s, half of its wake-ups).
        std::atomic<unsigned> Watching{0};  // 1: watching
        // The callback's, after the feed's Render or RenderHeld: a gap that
        // ended always wakes the GUI thread, finished headers only when the
        // timer is not watching.
        void WakeAfterRender(size_t finished, bool gapEnded);
    };

protected:
    TFeedWaveOut();

    // --- the service's own stream (GUI thread) ---
    // A wake from the callback, or the timer: posts what is due (PostPlayed)
    // and times the next look (WaitForHeard).
    virtual void Deliver(TDevice* open) = 0;
    // Starts playback; called by the first write after the open or a reset.
    virtual MMRESULT StartIfStopped(TDevice* open) = 0;
    // Stops playback so that the callback reads the feed no more, and empties
    // the feed: the headers it held, in the order written.
    virtual std::vector<TWaveHeader*> StopAndTakeAll(TDevice* open) = 0;
    // Ends the stream for good (the feed is empty); its wake-up goes after it.
    virtual void CloseStream(TDevice* open) = 0;
    // A header was written to a started stream (for a stream that takes
    // samples when it can rather than only when its callback asks).
    virtual void Submitted(TDevice*) {}
    // True when the device takes no more headers (its stream failed and the
    // fault is on its way).
    virtual bool Refuses(const TDevice&) const { return false; }

    // --- helpers for the services ---
    // The record behind a handle; null when it is not open here.
    TDevice* Find(HWAVEOUT handle) const;
    bool AnyOpen() const { return !FLive.empty(); }
    // False, with the open's detail said, when open's wake-up could not be made.
    bool HasWake(const TDevice& open);
    // Sends open's notifications to receiver on context's thread, watches
    // its wake-up and makes its timer (both live on this, the GUI thread,
    // with the context), keeps it under its handle and queues the open
    // notification.
    void Adopt(std::unique_ptr<TDevice> open, IWaveOutReceiver* receiver, QObject* context, HWAVEOUT* handle);
    // Queues the done of every finished header whose last sample has been
    // heard by `now` (seconds of stream time), then an underrun for every gap
    // that has ended.
    void PostPlayed(TDevice* open, double now);
    // When a finished header is still waiting to be heard, looks again when it
    // will have been. `now` below zero: the stream time is not known yet.
    void WaitForHeard(TDevice* open, double now);
    // Stops the timer; the callback wakes the GUI thread for the next
    // finished header again.
    static void StopWaiting(TDevice* open);
    // Resets and closes every device still open (for the services'
    // destructors, while their own part still stands).
    void CloseAll();

    std::string FOpenDetail;
    TOutputProblem FOpenProblem = TOutputProblem::None;

private:
    std::map<HWAVEOUT, std::unique_ptr<TDevice>> FLive;
};
