#include "PulseWaveOut.h"

#include <pulse/pulseaudio.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "PulseLoopLock.h"
#include "UnderrunMeter.h"

namespace {

constexpr uint32_t Rate = 48000;        // samples per second
constexpr uint32_t BytesPerSample = 2;  // 16-bit mono
constexpr const char* ClientName = "Vedron";

bool IsStreamFormat(const TWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 1 && f.wBitsPerSample == 16 && f.nSamplesPerSec == Rate;
}

uint32_t BytesFor(double seconds) { return static_cast<uint32_t>(std::lround(seconds * Rate)) * BytesPerSample; }

}  // namespace

// The connection: the context and what its callbacks tell the GUI thread.
struct TPulseWaveOut::TLink {
    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    TWakeSignal Wake;                  // the sinks changed or the connection failed
    std::atomic<bool> Lost{false};     // the connection failed after it was ready
    std::atomic<bool> Changed{false};  // a sink came, went or changed, or the default did
    bool TimedOut = false;             // a wait's time ran out (the lock held)
    // What the listing callbacks collect while the GUI thread waits (the lock held).
    std::vector<TSink> Sinks;
    std::string DefaultName;
};

struct TPulseWaveOut::TOpen : TFeedWaveOut::TDevice {
    TLink* Link = nullptr;
    pa_stream* Stream = nullptr;  // made at the first write after the open or a reset
    std::string Sink;             // empty: the server's default, which may move
    uint64_t Written = 0;         // samples written to the stream (under the main loop's lock)
    // Written has reached the prebuffer and all the server asked for is
    // written: set by the write callback, so that the GUI thread's writes
    // need not take the main loop's lock to see it.
    std::atomic<bool> Primed{false};
    // Set by the callbacks.
    std::atomic<bool> Failed{false};
    std::atomic<int> FailKind{0};   // a TOutputProblem
    std::atomic<int> FailError{0};  // libpulse's error code
    // The GUI thread's own.
    bool FaultPosted = false;
    // Fed by the stream's callbacks, looked at by the GUI thread, both under
    // the main loop's lock.
    TUnderrunMeter Underruns;
};

namespace {

using TOpen = TPulseWaveOut::TOpen;
using TLink = TPulseWaveOut::TLink;

// --- callbacks on the main loop's thread ---

void ContextState(pa_context* c, void* user) {
    auto* link = static_cast<TLink*>(user);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        link->Lost.store(true);
        link->Wake.Signal();
    }
    pa_threaded_mainloop_signal(link->Loop, 0);
}

void Subscribed(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
    auto* link = static_cast<TLink*>(user);
    link->Changed.store(true);
    link->Wake.Signal();
}

void TimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* link = static_cast<TLink*>(user);
    link->TimedOut = true;
    pa_threaded_mainloop_signal(link->Loop, 0);
}

// The listing callbacks answer a request that the GUI thread waits for (the
// lock held by it in pa_threaded_mainloop_wait), so they may copy the names.
void ServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* link = static_cast<TLink*>(user);
    if (info != nullptr && info->default_sink_name != nullptr) link->DefaultName = info->default_sink_name;
    pa_threaded_mainloop_signal(link->Loop, 0);
}

void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* link = static_cast<TLink*>(user);
    if (eol == 0 && info != nullptr && info->name != nullptr)
        link->Sinks.push_back({info->name, info->description != nullptr && info->description[0] != '\0'
                                               ? info->description
                                               : info->name});
    pa_threaded_mainloop_signal(link->Loop, 0);
}

// Also called on the GUI thread (the lock held) after a write, while the
// stream has not yet had its first prebuffer of sound.
void StreamWrite(pa_stream* s, size_t nbytes, void* user) {
    auto* open = static_cast<TOpen*>(user);
    size_t finishedAll = 0;
    bool anyGapEnded = false;
    while (nbytes >= BytesPerSample) {
        void* data = nullptr;
        size_t n = nbytes;
        if (pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr) break;
        n = std::min(n, nbytes) / BytesPerSample * BytesPerSample;
        if (n == 0) {
            pa_stream_cancel_write(s);
            break;
        }
        size_t frames = n / BytesPerSample;
        bool gapEnded = false;
        const double at = static_cast<double>(open->Written) / Rate;
        auto* out = static_cast<int16_t*>(data);
        size_t finished = 0;
        bool more = true;
        if (!open->Primed.load()) {
            // The first request is for the whole latency, more than the
            // headers a start has written by then: silence here would be a
            // gap at the start. The rest of the request is owed; the next
            // header's write hands it over (TPulseWaveOut::Submitted), since
            // the server asks again only once it has played a request.
            const size_t asked = frames;
            frames = open->Feed.RenderHeld(out, frames, at, Rate, finished, &gapEnded);
            if (frames == 0) {
                pa_stream_cancel_write(s);
                break;
            }
            more = frames == asked;
        } else {
            finished = open->Feed.Render(out, frames, at, Rate, &gapEnded);
        }
        finishedAll += finished;
        anyGapEnded = anyGapEnded || gapEnded;
        n = frames * BytesPerSample;
        if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        open->Written += frames;
        nbytes -= n;
        if (!more) break;
    }
    // Primed: the server holds its prebuffer and nothing it asked for is owed.
    if (nbytes < BytesPerSample && open->Written >= TPulseWaveOut::PrebufferSamples) open->Primed.store(true);
    open->WakeAfterRender(finishedAll, anyGapEnded);
}

void StreamState(pa_stream* s, void* user) {
    auto* open = static_cast<TOpen*>(user);
    if (pa_stream_get_state(s) != PA_STREAM_FAILED) return;
    pa_context* c = pa_stream_get_context(s);
    const int error = pa_context_errno(c);
    TOutputProblem kind = TOutputProblem::StreamError;
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        kind = TOutputProblem::ServerGone;
    else if (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY)
        kind = TOutputProblem::DeviceGone;
    open->FailKind.store(static_cast<int>(kind));
    open->FailError.store(error);
    open->Failed.store(true);
    open->Wake.Signal();
}

void StreamUnderflow(pa_stream*, void* user) {
    auto* open = static_cast<TOpen*>(user);
    open->Underruns.Underflow();
    open->Wake.Signal();
}

void StreamStarted(pa_stream*, void* user) {
    auto* open = static_cast<TOpen*>(user);
    open->Underruns.Started();
    open->Wake.Signal();
}

void TimingUpdated(pa_stream*, int, void* user) {
    auto* open = static_cast<TOpen*>(user);
    open->Underruns.TimingUpdated();
    // The timer's looks take the periodic timing as it comes; only a
    // measurement that waits for fresh timing needs a look at once.
    if (open->Underruns.AwaitsTiming()) open->Wake.Signal();
}

// Waits (the lock held) until op is done, the connection fails or the time
// runs out; true when op completed.
bool WaitFor(TLink& link, pa_operation* op, std::chrono::milliseconds timeout) {
    if (op == nullptr) return false;
    link.TimedOut = false;
    pa_time_event* timer = pa_context_rttime_new(
        link.Context, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * 1000, TimeUp, &link);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !link.TimedOut &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(link.Context)))
        pa_threaded_mainloop_wait(link.Loop);
    if (timer != nullptr) pa_threaded_mainloop_get_api(link.Loop)->time_free(timer);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

}  // namespace

TPulseWaveOut::TPulseWaveOut(std::chrono::milliseconds connectTimeout)
    : FConnectTimeout(connectTimeout), FLoop(pa_threaded_mainloop_new()) {
    if (FLoop == nullptr) return;
    FLink = std::make_unique<TLink>();
    FLink->Loop = FLoop;
    if (pa_threaded_mainloop_start(FLoop) < 0) {
        pa_threaded_mainloop_free(FLoop);
        FLoop = nullptr;
        return;
    }
    EnsureConnected();
}

TPulseWaveOut::~TPulseWaveOut() {
    CloseAll();
    FLinkWatch.reset();
    if (FLoop == nullptr) return;
    {
        TPulseLoopLock lock(FLoop);
        Disconnect();
    }
    pa_threaded_mainloop_stop(FLoop);
    pa_threaded_mainloop_free(FLoop);
}

bool TPulseWaveOut::Connected() const {
    if (FLoop == nullptr || FLink->Context == nullptr) return false;
    TPulseLoopLock lock(FLoop);
    return pa_context_get_state(FLink->Context) == PA_CONTEXT_READY;
}

void TPulseWaveOut::Disconnect() {
    if (FLink->Context == nullptr) return;
    pa_context_set_state_callback(FLink->Context, nullptr, nullptr);
    pa_context_set_subscribe_callback(FLink->Context, nullptr, nullptr);
    pa_context_disconnect(FLink->Context);
    pa_context_unref(FLink->Context);
    FLink->Context = nullptr;
}

bool TPulseWaveOut::EnsureConnected() {
    if (FLoop == nullptr) return false;
    TPulseLoopLock lock(FLoop);
    TLink& link = *FLink;
    if (link.Context != nullptr && pa_context_get_state(link.Context) == PA_CONTEXT_READY && !link.Lost.load())
        return true;
    if (FSilent && std::chrono::steady_clock::now() - FSilentSince < std::chrono::seconds(1)) return false;
    FSilent = false;
    Disconnect();
    link.Lost.store(false);
    FSinks.clear();
    FDefault = WAVE_MAPPER;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, ClientName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vedron");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "vedron");
    link.Context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(FLoop), ClientName, props);
    pa_proplist_free(props);
    if (link.Context == nullptr) return false;
    pa_context_set_state_callback(link.Context, ContextState, &link);
    // No server is started for us: without one, PortAudio plays.
    if (pa_context_connect(link.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Disconnect();
        return false;
    }
    link.TimedOut = false;
    pa_time_event* timer = pa_context_rttime_new(
        link.Context, pa_rtclock_now() + static_cast<pa_usec_t>(FConnectTimeout.count()) * 1000, TimeUp, &link);
    pa_context_state_t state;
    while ((state = pa_context_get_state(link.Context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) &&
           !link.TimedOut)
        pa_threaded_mainloop_wait(FLoop);
    if (timer != nullptr) pa_threaded_mainloop_get_api(FLoop)->time_free(timer);
    if (state != PA_CONTEXT_READY) {
        // Still on its way when the time ran out: a server took the connection
        // and has not answered.
        FSilent = link.TimedOut && PA_CONTEXT_IS_GOOD(state);
        FSilentSince = std::chrono::steady_clock::now();
        Disconnect();
        link.Lost.store(false);
        return false;
    }
    link.Lost.store(false);
    pa_context_set_subscribe_callback(link.Context, Subscribed, &link);
    if (pa_operation* op = pa_context_subscribe(
            link.Context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(op);
    ReadSinks();
    return true;
}

void TPulseWaveOut::ReadSinks() {
    TLink& link = *FLink;
    link.Changed.store(false);
    link.Sinks.clear();
    link.DefaultName.clear();
    constexpr std::chrono::milliseconds Timeout(1000);
    if (!WaitFor(link, pa_context_get_server_info(link.Context, ServerInfo, &link), Timeout) ||
        !WaitFor(link, pa_context_get_sink_info_list(link.Context, SinkInfo, &link), Timeout)) {
        link.Sinks.clear();
    }
    FSinks = std::move(link.Sinks);
    link.Sinks.clear();
    // The default first, the others in the server's order.
    FDefault = WAVE_MAPPER;
    const auto it = std::find_if(FSinks.begin(), FSinks.end(),
                                 [&](const TSink& s) { return s.Name == link.DefaultName; });
    if (it != FSinks.end()) {
        std::rotate(FSinks.begin(), it, it + 1);
        FDefault = 0;
    }
}

void TPulseWaveOut::SetDevicesChangedHandler(std::function<void()> handler) {
    FDevicesChanged = std::move(handler);
    if (FLink == nullptr || FLinkWatch != nullptr) return;
    FLinkWatch = std::make_unique<QSocketNotifier>(FLink->Wake.Fd(), QSocketNotifier::Read);
    QObject::connect(FLinkWatch.get(), &QSocketNotifier::activated, FLinkWatch.get(), [this] {
        FLink->Wake.Drain();
        OnLinkWake();
    });
}

void TPulseWaveOut::OnLinkWake() {
    if (FLink->Lost.load()) {
        // The server went away: no outputs until it answers again (at the
        // next start, or the next look at the list).
        FLink->Lost.store(false);
        {
            TPulseLoopLock lock(FLoop);
            FSinks.clear();
            FDefault = WAVE_MAPPER;
        }
        if (FDevicesChanged) FDevicesChanged();
        return;
    }
    if (!FLink->Changed.load()) return;
    std::vector<std::string> before;
    for (const TSink& s : FSinks) before.push_back(s.Name + '\n' + s.Description);
    const int32_t defaultBefore = FDefault;
    {
        TPulseLoopLock lock(FLoop);
        if (FLink->Context == nullptr || pa_context_get_state(FLink->Context) != PA_CONTEXT_READY) return;
        ReadSinks();
    }
    std::vector<std::string> after;
    for (const TSink& s : FSinks) after.push_back(s.Name + '\n' + s.Description);
    // Volume changes also come as sink events: only a changed list counts.
    if ((after != before || FDefault != defaultBefore) && FDevicesChanged) FDevicesChanged();
}

uint32_t TPulseWaveOut::NumDevs() {
    // A server that came back since it went away answers again here.
    if (FSinks.empty() && !AnyOpen()) EnsureConnected();
    return static_cast<uint32_t>(FSinks.size());
}

int32_t TPulseWaveOut::DefaultDevice() { return FDefault; }

MMRESULT TPulseWaveOut::DevCaps(uint32_t device, std::string& name) {
    if (device >= FSinks.size()) return MMSYSERR_BADDEVICEID;
    name = FSinks[device].Description;
    return MMSYSERR_NOERROR;
}

std::string TPulseWaveOut::DevKey(uint32_t device) {
    return device < FSinks.size() ? FSinks[device].Name : std::string();
}

MMRESULT TPulseWaveOut::QueryFormat(uint32_t device, const TWaveFormat& format) {
    if (device >= FSinks.size()) return MMSYSERR_BADDEVICEID;
    // The server converts to whatever the sink plays.
    return IsStreamFormat(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT TPulseWaveOut::Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                             QObject* context) {
    FOpenDetail.clear();
    FOpenProblem = TOutputProblem::None;
    if (!IsStreamFormat(format)) return WAVERR_BADFORMAT;
    if (!EnsureConnected()) {
        if (FSilent) {
            FOpenProblem = TOutputProblem::NoAnswer;
            FOpenDetail = "PulseAudio took the connection and said nothing for " +
                          std::to_string(FConnectTimeout.count()) + " ms";
        } else {
            FOpenProblem = TOutputProblem::NoDevice;
            FOpenDetail = "no PulseAudio server answers";
        }
        return MMSYSERR_NODRIVER;
    }
    std::string sink;
    if (device != WAVE_MAPPER) {
        if (device < 0 || static_cast<size_t>(device) >= FSinks.size()) {
            FOpenProblem = TOutputProblem::DeviceGone;
            return MMSYSERR_BADDEVICEID;
        }
        sink = FSinks[static_cast<size_t>(device)].Name;
    } else if (FSinks.empty()) {
        FOpenProblem = TOutputProblem::NoOutput;
        FOpenDetail = "PulseAudio has no sink";
        return MMSYSERR_NODRIVER;
    }
    auto open = std::make_unique<TOpen>();
    if (!HasWake(*open)) return MMSYSERR_NOMEM;
    open->Link = FLink.get();
    open->Sink = sink;
    open->SampleRate = Rate;
    Adopt(std::move(open), receiver, context, handle);
    return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveOut::StartIfStopped(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Stream != nullptr) return MMSYSERR_NOERROR;
    TPulseLoopLock lock(FLoop);
    TLink& link = *FLink;
    if (link.Context == nullptr || pa_context_get_state(link.Context) != PA_CONTEXT_READY) return MMSYSERR_NODRIVER;
    const pa_sample_spec format{PA_SAMPLE_S16LE, Rate, 1};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_stream* s = pa_stream_new_with_proplist(link.Context, "Vedron signal", &format, nullptr, props);
    pa_proplist_free(props);
    if (s == nullptr) return MMSYSERR_NOMEM;
    open->Written = 0;
    open->Primed.store(false);
    open->Failed.store(false);
    open->FaultPosted = false;
    open->Underruns = {};
    pa_stream_set_write_callback(s, StreamWrite, open);
    pa_stream_set_state_callback(s, StreamState, open);
    pa_stream_set_underflow_callback(s, StreamUnderflow, open);
    pa_stream_set_started_callback(s, StreamStarted, open);
    // The server holds TargetLatency of sound from write to ear and asks for
    // RequestSize at a time; it starts playing once it holds the prebuffer,
    // and after running dry waits for as much again (the read index stands
    // still, so no sample is lost).
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = BytesFor(TargetLatency);
    attr.prebuf = PrebufferSamples * BytesPerSample;
    attr.minreq = BytesFor(RequestSize);
    attr.fragsize = static_cast<uint32_t>(-1);
    // An output chosen by name stays there: when it goes, the stream fails
    // (and the owner learns it) instead of playing on another output.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
    if (!open->Sink.empty()) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(s, open->Sink.empty() ? nullptr : open->Sink.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
        return MMSYSERR_ERROR;
    }
    open->Stream = s;
    return MMSYSERR_NOERROR;
}

void TPulseWaveOut::Submitted(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    // Once primed, the server asks again as it plays: no lock to take.
    if (open->Stream == nullptr || open->Primed.load()) return;
    TPulseLoopLock lock(FLoop);
    // Primed since the look above (only StreamWrite primes, under the lock).
    if (open->Primed.load()) return;
    if (pa_stream_get_state(open->Stream) != PA_STREAM_READY) return;  // its first request will come
    const size_t writable = pa_stream_writable_size(open->Stream);
    if (writable != static_cast<size_t>(-1) && writable >= BytesPerSample) StreamWrite(open->Stream, writable, open);
}

void TPulseWaveOut::StopStream(TOpen* open) {
    if (open->Stream == nullptr) return;
    pa_stream* s = open->Stream;
    open->Stream = nullptr;
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    pa_stream_set_started_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_READY || pa_stream_get_state(s) == PA_STREAM_CREATING)
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

void TPulseWaveOut::Deliver(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Stream == nullptr) return;
    if (open->Failed.load()) {
        if (open->FaultPosted) return;
        open->FaultPosted = true;
        StopWaiting(open);
        std::vector<TWaveHeader*> held;
        {
            // The failed stream calls back no more; the lock keeps the feed's
            // callback side in order all the same.
            TPulseLoopLock lock(FLoop);
            held = open->Feed.TakeAll();
        }
        TOutputFault fault{static_cast<TOutputProblem>(open->FailKind.load()), pa_strerror(open->FailError.load())};
        PostFault(open->Receiver, open->Context, fault);
        for (TWaveHeader* header : held) PostDone(open->Receiver, open->Context, header);
        return;
    }
    double now = -1;
    TUnderrunMeter::TStep step;
    {
        TPulseLoopLock lock(FLoop);
        TClockLook clock;
        pa_usec_t t = 0;
        if (pa_stream_get_time(open->Stream, &t) == 0) clock.StreamTime = static_cast<double>(t) / 1e6;
        TUnderrunMeter::TLook look;
        if (const pa_timing_info* ti = pa_stream_get_timing_info(open->Stream); ti != nullptr) {
            // The sample heard at the time stamp is the sink's latency short of
            // the read index: the sink reads ahead in blocks, most at a restart.
            look.Drift = static_cast<int64_t>(pa_timeval_load(&ti->timestamp)) -
                         ti->read_index * 1000000 / (Rate * BytesPerSample) + static_cast<int64_t>(ti->sink_usec);
            look.HaveTiming = true;
            clock.HaveTiming = true;
            clock.Playing = ti->playing != 0;
            clock.ReadBytes = ti->read_index;
            clock.WrittenBytes = open->Written * BytesPerSample;
            clock.SinkUsec = ti->sink_usec;
            clock.AgeUsec = pa_timeval_age(&ti->timestamp);
        }
        now = HeardBy(clock);
        const int64_t index = pa_stream_get_underflow_index(open->Stream);
        look.UnderflowAt = index >= 0 ? static_cast<double>(index) / (Rate * BytesPerSample) : std::max(now, 0.0);
        step = open->Underruns.Look(look);
        if (step.AskTiming)
            if (pa_operation* op = pa_stream_update_timing_info(open->Stream, TimingUpdated, open))
                pa_operation_unref(op);
    }
    // Played: the server's playback time has passed the header's last sample.
    PostPlayed(open, now);
    // The server's: it ran dry (this process could not write in time).
    if (step.Heard) PostUnderrun(open->Receiver, open->Context, *step.Heard);
    WaitForHeard(open, now);
}

double TPulseWaveOut::HeardBy(const TClockLook& look) {
    const bool allRead = look.HaveTiming && !look.Playing && look.WrittenBytes > 0 && look.ReadBytes >= 0 &&
                         static_cast<uint64_t>(look.ReadBytes) >= look.WrittenBytes;
    if (!allRead || look.AgeUsec < look.SinkUsec) return look.StreamTime;
    return std::max(look.StreamTime, static_cast<double>(look.WrittenBytes) / (Rate * BytesPerSample));
}

bool TPulseWaveOut::Refuses(const TDevice& device) const {
    // A failed stream takes nothing more; its fault is on its way.
    return static_cast<const TOpen&>(device).Failed.load();
}

std::vector<TWaveHeader*> TPulseWaveOut::StopAndTakeAll(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    std::vector<TWaveHeader*> held;
    {
        // With its callbacks gone and the stream disconnected under the lock,
        // nothing reads the feed any more: it can be emptied. The sound the
        // server still holds is cut; the last header of a counted play has
        // come back only once heard, so nothing of it is lost.
        TPulseLoopLock lock(FLoop);
        StopStream(open);
        held = open->Feed.TakeAll();
    }
    open->Failed.store(false);
    open->FaultPosted = false;
    return held;
}

void TPulseWaveOut::CloseStream(TDevice* device) {
    TPulseLoopLock lock(FLoop);
    StopStream(static_cast<TOpen*>(device));
}

double TPulseWaveOut::Latency(HWAVEOUT handle) {
    const auto* open = static_cast<const TOpen*>(Find(handle));
    if (open == nullptr || open->Stream == nullptr) return 0;
    TPulseLoopLock lock(FLoop);
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(open->Stream, &latency, &negative) != 0 || negative != 0) return 0;
    return static_cast<double>(latency) / 1e6;
}
