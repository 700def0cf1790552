#include "FeedWaveOut.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>

TFeedWaveOut::TDevice::TDevice() = default;
TFeedWaveOut::TDevice::~TDevice() = default;

void TFeedWaveOut::TDevice::WakeAfterRender(size_t finished, bool gapEnded) {
    if (gapEnded) {
        Wake.Signal();
        return;
    }
    if (finished == 0) return;
    // A read-modify-write that changes nothing, against the timer's exchange
    // (Adopt): the two are ordered on the flag, so either the timer's look
    // comes after this and sees the header finished before it (release and
    // acquire on the flag), or this sees the timer stopped and wakes the GUI
    // thread. No header waits unseen.
    if (Watching.fetch_or(0, std::memory_order_acq_rel) == 0) Wake.Signal();
}

TFeedWaveOut::TFeedWaveOut() = default;
TFeedWaveOut::~TFeedWaveOut() = default;

TFeedWaveOut::TDevice* TFeedWaveOut::Find(HWAVEOUT handle) const {
    const auto it = FLive.find(handle);
    return it == FLive.end() ? nullptr : it->second.get();
}

bool TFeedWaveOut::HasWake(const TDevice& open) {
    if (open.Wake.Valid()) return true;
    FOpenDetail = "no wake-up descriptor for the sound callback";
    return false;
}

void TFeedWaveOut::Adopt(std::unique_ptr<TDevice> open, IWaveOutReceiver* receiver, QObject* context,
                         HWAVEOUT* handle) {
    TDevice* raw = open.get();
    raw->Receiver = receiver;
    raw->Context = context;
    raw->WakeWatch = std::make_unique<QSocketNotifier>(raw->Wake.Fd(), QSocketNotifier::Read);
    QObject::connect(raw->WakeWatch.get(), &QSocketNotifier::activated, raw->WakeWatch.get(), [this, raw] {
        raw->Wake.Drain();
        Deliver(raw);
    });
    raw->DueTimer = std::make_unique<QTimer>();
    raw->DueTimer->setSingleShot(true);
    raw->DueTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(raw->DueTimer.get(), &QTimer::timeout, raw->DueTimer.get(), [this, raw] {
        raw->Watching.exchange(0, std::memory_order_acq_rel);  // see WakeAfterRender
        Deliver(raw);
    });
    // The record's address is the handle; only this service turns it back.
    const HWAVEOUT h = reinterpret_cast<HWAVEOUT>(raw);
    FLive[h] = std::move(open);
    *handle = h;
    PostOpen(receiver, context);
}

void TFeedWaveOut::PostPlayed(TDevice* open, double now) {
    // Heard: the stream time has passed the header's last sample. (A stream
    // time below zero, not known yet, has passed none.)
    THeaderFeed::TFinished finished;
    while (open->Feed.PeekFinished(finished) && finished.DacTime <= now) {
        open->Feed.PopFinished();
        PostDone(open->Receiver, open->Context, finished.Header);
    }
    // Gaps of our own making: the buffers came back too late.
    THeaderFeed::TGap gap;
    while (open->Feed.PopGap(gap))
        PostUnderrun(
            open->Receiver, open->Context,
            {static_cast<double>(gap.Start) / open->SampleRate, static_cast<double>(gap.Length) / open->SampleRate});
}

void TFeedWaveOut::WaitForHeard(TDevice* open, double now) {
    THeaderFeed::TFinished finished;
    if (!open->Feed.PeekFinished(finished)) return;
    // Whole milliseconds, at least one, so that a clock that has not moved
    // does not turn this into a busy loop; before the first stream time, in 10 ms.
    const double waitMs = now < 0 ? 10.0 : std::ceil((finished.DacTime - now) * 1000.0);
    open->DueTimer->start(static_cast<int>(std::clamp(waitMs, 1.0, 10000.0)));
    open->Watching.store(1, std::memory_order_release);
}

void TFeedWaveOut::StopWaiting(TDevice* open) {
    open->DueTimer->stop();
    open->Watching.store(0, std::memory_order_relaxed);
}

MMRESULT TFeedWaveOut::PrepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TFeedWaveOut::Write(HWAVEOUT handle, TWaveHeader* header) {
    TDevice* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    if (Refuses(*open)) return MMSYSERR_ERROR;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (!open->Feed.Submit(header)) {
        header->dwFlags &= ~WHDR_INQUEUE;
        return MMSYSERR_NOMEM;
    }
    // Playback starts with the first write after the open or a reset.
    if (const MMRESULT r = StartIfStopped(open); r != MMSYSERR_NOERROR) {
        open->Feed.TakeAll();
        header->dwFlags &= ~WHDR_INQUEUE;
        return r;
    }
    Submitted(open);
    return MMSYSERR_NOERROR;
}

MMRESULT TFeedWaveOut::UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TFeedWaveOut::Reset(HWAVEOUT handle) {
    TDevice* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    StopWaiting(open);
    // Queued after any done that Deliver queued (the same thread): in the order written.
    for (TWaveHeader* header : StopAndTakeAll(open)) PostDone(open->Receiver, open->Context, header);
    return MMSYSERR_NOERROR;
}

MMRESULT TFeedWaveOut::Close(HWAVEOUT handle) {
    TDevice* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    if (open->Feed.Held() != 0) return WAVERR_STILLPLAYING;
    CloseStream(open);
    // The callback has stopped for good: its wake-up can go.
    open->WakeWatch.reset();
    open->DueTimer.reset();
    PostClose(open->Receiver, open->Context);
    FLive.erase(handle);
    return MMSYSERR_NOERROR;
}

void TFeedWaveOut::CloseAll() {
    while (!FLive.empty()) {
        const HWAVEOUT h = FLive.begin()->first;
        Reset(h);
        Close(h);
    }
}
