/*
 * Records 16-bit mono from a PulseAudio source through libpulse's threaded main loop, and lists
 * the server's sources. Connect starts the loop and waits, under the loop's lock, for the context
 * to be ready or for ConnectLimit to pass; Disconnect takes down the stream, then the context,
 * then the loop. On the loop's thread, StreamRead copies recorded samples into a one-writer,
 * one-reader ring in TState, and StreamState records a failure as a code plus a flag. Read drains
 * the ring on the caller's thread, waiting on the TWakeSignal's descriptor when it is empty. Open
 * must succeed before Read returns samples.
 */
#include "PulseRecorder.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "PulseLoopLock.h"
#include "WakeSignal.h"

namespace {

constexpr const char* ClientName = "Vedron";
constexpr pa_usec_t ConnectLimit = 1500 * PA_USEC_PER_MSEC;  // as the output's connection
constexpr size_t BytesPerSample = 2;                         // 16-bit mono

// Samples between the callback and the reader: 2^18, 5.5 s at 48 kHz, so a
// reader busy for a second or two loses nothing.
constexpr size_t RingSize = size_t{1} << 18;

}  // namespace

// One connection's state. Open makes a fresh one only after Close has stopped the old loop, so no
// callback of the old loop can write into a replaced state.
struct TPulseRecorder::TState {
    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    pa_stream* Stream = nullptr;
    // Set by TimeUp on the loop's thread and read by Connect's wait, both under the loop's lock.
    bool TimedOut = false;  // under the lock
    // What the listing callbacks collect while the caller waits (under the lock).
    std::vector<TInputSource> Sources;
    std::string DefaultName;
    bool ListDone = false;
    bool InfoDone = false;
    // The ring: written by the record callback only, read by Read only.
    std::array<int16_t, RingSize> Ring{};
    // Head and Tail count up without wrapping; the slot is the count masked with RingSize - 1,
    // which needs RingSize to be a power of two. Tail - Head is the fill even after size_t wraps,
    // e.g. Tail 262150, Head 10 gives 262140 held and room for 4.
    std::atomic<size_t> Head{0};  // samples read, ever
    std::atomic<size_t> Tail{0};  // samples written, ever
    std::atomic<uint64_t> Overruns{0};
    std::atomic<uint64_t> Dropped{0};
    std::atomic<bool> Failed{false};
    // Stored before Failed, so a reader that sees Failed also sees the code.
    std::atomic<int> FailCode{0};  // libpulse's error code, 0: the source went away; set before Failed
    TWakeSignal Wake;
};

namespace {

using TState = TPulseRecorder::TState;

// Only wakes Connect's wait; the state is read again there.
void ContextState(pa_context*, void* user) {
    auto* s = static_cast<TState*>(user);
    pa_threaded_mainloop_signal(s->Loop, 0);
}

void TimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* s = static_cast<TState*>(user);
    s->TimedOut = true;
    pa_threaded_mainloop_signal(s->Loop, 0);
}

void StreamState(pa_stream* stream, void* user) {
    auto* s = static_cast<TState*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Only the first end is reported.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !s->Failed.load()) {
        // A code, not a text: the callback allocates nothing.
        s->FailCode.store(state == PA_STREAM_FAILED ? pa_context_errno(pa_stream_get_context(stream)) : 0);
        s->Failed.store(true);
        s->Wake.Signal();
    }
    // Also wakes Open's wait for PA_STREAM_READY.
    pa_threaded_mainloop_signal(s->Loop, 0);
}

void Overflow(pa_stream*, void* user) {
    auto* s = static_cast<TState*>(user);
    s->Overruns.fetch_add(1, std::memory_order_relaxed);
}

// Copies what the server has recorded into the ring; what does not fit is dropped and counted.
void StreamRead(pa_stream* stream, size_t, void* user) {
    auto* s = static_cast<TState*>(user);
    bool lost = false;
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Each peek gives one fragment; the loop ends when none is left or peek fails.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        const size_t frames = bytes / BytesPerSample;
        // A null pointer with a nonzero size is a hole.
        if (data == nullptr) {
            // A hole: the server has no samples for this stretch.
            lost = true;
        } else {
            const size_t tail = s->Tail.load(std::memory_order_relaxed);
            const size_t head = s->Head.load(std::memory_order_acquire);
            // Room is what the reader has not yet freed; what does not fit is dropped, never
            // overwriting unread samples.
            const size_t room = RingSize - (tail - head);
            const size_t n = std::min(frames, room);
            const auto* in = static_cast<const int16_t*>(data);
            const size_t at = tail & (RingSize - 1);
            // The copy is split at the ring's end: with at = 262140 and n = 10, 4 samples go to
            // the end and 6 to the start. With no wrap, the second copy is of zero bytes.
            const size_t first = std::min(n, RingSize - at);
            std::memcpy(s->Ring.data() + at, in, first * BytesPerSample);
            std::memcpy(s->Ring.data(), in + first, (n - first) * BytesPerSample);
            s->Tail.store(tail + n, std::memory_order_release);
            if (n < frames) {
                s->Dropped.fetch_add(frames - n, std::memory_order_relaxed);
                lost = true;
            }
        }
        // Dropped for holes too; otherwise peek would return the same fragment again.
        pa_stream_drop(stream);
    }
    // Counted once per callback that lost anything, while Dropped counts the samples.
    if (lost) s->Overruns.fetch_add(1, std::memory_order_relaxed);
    // Signalled on every callback; Read drains the signal after each wait.
    s->Wake.Signal();
}

void ServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* s = static_cast<TState*>(user);
    if (info != nullptr && info->default_source_name != nullptr) s->DefaultName = info->default_source_name;
    s->InfoDone = true;
    pa_threaded_mainloop_signal(s->Loop, 0);
}

void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* s = static_cast<TState*>(user);
    // A nonzero eol ends the list, also when the listing failed, so the wait ends either way.
    if (eol != 0) {
        s->ListDone = true;
    } else if (info != nullptr && info->name != nullptr) {
        TInputSource source;
        source.Name = info->name;
        source.Description = info->description != nullptr && info->description[0] != '\0' ? info->description
                                                                                          : info->name;
        // A monitor source records what a sink plays.
        source.Monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        s->Sources.push_back(std::move(source));
    }
    pa_threaded_mainloop_signal(s->Loop, 0);
}

// Connects within ConnectLimit; false and a message otherwise. The lock is held.
bool Connect(TState& s, std::string& error) {
    s.Loop = pa_threaded_mainloop_new();
    if (s.Loop == nullptr || pa_threaded_mainloop_start(s.Loop) < 0) {
        error = "cannot start the sound server's client";
        return false;
    }
    TPulseLoopLock lock(s.Loop);
    s.Context = pa_context_new(pa_threaded_mainloop_get_api(s.Loop), ClientName);
    if (s.Context == nullptr) {
        error = "cannot start the sound server's client";
        return false;
    }
    pa_context_set_state_callback(s.Context, ContextState, &s);
    // PA_CONTEXT_NOAUTOSPAWN: no server is started if none runs.
    if (pa_context_connect(s.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = "no PulseAudio server answers";
        return false;
    }
    // The timer fires TimeUp on the loop's thread, which wakes the wait below so the limit is seen
    // even if the context never changes state.
    pa_time_event* limit = pa_context_rttime_new(s.Context, pa_rtclock_now() + ConnectLimit, TimeUp, &s);
    s.TimedOut = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(s.Context);
        if (state == PA_CONTEXT_READY) break;
        // FAILED and TERMINATED are not good states: the server refused or went away.
        if (!PA_CONTEXT_IS_GOOD(state) || s.TimedOut) {
            // Freed before returning so TimeUp cannot fire afterwards into a state being taken
            // down.
            if (limit != nullptr) pa_threaded_mainloop_get_api(s.Loop)->time_free(limit);
            error = "no PulseAudio server answers";
            return false;
        }
        pa_threaded_mainloop_wait(s.Loop);
    }
    if (limit != nullptr) pa_threaded_mainloop_get_api(s.Loop)->time_free(limit);
    return true;
}

// Works after a Connect that failed part way, as each pointer is checked; Open and
// ListInputSources call it on every failure of Connect.
void Disconnect(TState& s) {
    if (s.Loop == nullptr) return;
    {
        TPulseLoopLock lock(s.Loop);
        if (s.Stream != nullptr) {
            // Callbacks are cleared before the disconnect, so the end it causes is not recorded as
            // a failure and no callback touches the state afterwards.
            pa_stream_set_state_callback(s.Stream, nullptr, nullptr);
            pa_stream_set_read_callback(s.Stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(s.Stream, nullptr, nullptr);
            pa_stream_disconnect(s.Stream);
            pa_stream_unref(s.Stream);
            s.Stream = nullptr;
        }
        if (s.Context != nullptr) {
            pa_context_set_state_callback(s.Context, nullptr, nullptr);
            pa_context_disconnect(s.Context);
            pa_context_unref(s.Context);
            s.Context = nullptr;
        }
    }
    // The lock was released at the end of the block above; once stop returns the loop's thread has
    // ended, so the state can be freed or reused.
    pa_threaded_mainloop_stop(s.Loop);
    pa_threaded_mainloop_free(s.Loop);
    s.Loop = nullptr;
}

// Waits (the lock held) until done() or the operation ends.
template <class F>
void WaitFor(TState& s, pa_operation* op, F done) {
    // A null operation means the request failed and nothing will answer.
    if (op == nullptr) return;
    while (!done() && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(s.Loop);
    pa_operation_unref(op);
}

}  // namespace

bool ListInputSources(std::vector<TInputSource>& sources, std::string& error) {
    const auto state = std::make_unique<TState>();  // the ring is 512 KiB: not on the stack
    TState& s = *state;
    sources.clear();
    bool ok = Connect(s, error);
    if (ok) {
        TPulseLoopLock lock(s.Loop);
        WaitFor(s, pa_context_get_server_info(s.Context, ServerInfo, &s), [&s] { return s.InfoDone; });
        WaitFor(s, pa_context_get_source_info_list(s.Context, SourceInfo, &s), [&s] { return s.ListDone; });
        // The default is matched by name from the server info.
        for (TInputSource& source : s.Sources) source.Default = source.Name == s.DefaultName;
        // The default first, then the server's order.
        std::stable_partition(s.Sources.begin(), s.Sources.end(), [](const TInputSource& x) { return x.Default; });
        sources = std::move(s.Sources);
    }
    Disconnect(s);
    return ok;
}

TPulseRecorder::TPulseRecorder() : FState(std::make_unique<TState>()) {}

TPulseRecorder::~TPulseRecorder() { Close(); }

bool TPulseRecorder::Open(const std::string& source, uint32_t rate, std::string& error) {
    // Stops any earlier connection before its state is replaced.
    Close();
    FState = std::make_unique<TState>();
    TState& s = *FState;
    if (!s.Wake.Valid()) {
        error = "cannot make the recorder's wake-up";
        return false;
    }
    if (!Connect(s, error)) {
        Disconnect(s);
        return false;
    }
    TPulseLoopLock lock(s.Loop);
    // Little-endian 16-bit samples are copied into the int16_t ring as they come.
    const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    s.Stream = pa_stream_new(s.Context, "Vedron input", &format, nullptr);
    if (s.Stream == nullptr) {
        error = pa_strerror(pa_context_errno(s.Context));
        return false;
    }
    pa_stream_set_state_callback(s.Stream, StreamState, &s);
    pa_stream_set_read_callback(s.Stream, StreamRead, &s);
    pa_stream_set_overflow_callback(s.Stream, Overflow, &s);
    // Fragments of 50 ms: a live reader sees its samples soon, and the
    // callback runs 20 times a second, not at every period of the source.
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);  // (uint32_t)-1: the server's choice
    // At 48000 Hz: 48000 / 20 = 2400 samples, 4800 bytes. PA_STREAM_ADJUST_LATENCY lets the server
    // fit the source's latency to it.
    attr.fragsize = static_cast<uint32_t>(rate / 20 * BytesPerSample);
    if (pa_stream_connect_record(s.Stream, source.empty() ? nullptr : source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) <
        0) {
        error = pa_strerror(pa_context_errno(s.Context));
        return false;
    }
    // StreamState signals the loop on each change, waking this wait.
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(s.Stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int code = pa_context_errno(s.Context);
            // PA_ERR_NOENTITY: no source by that name.
            error = code == PA_ERR_NOENTITY ? "no recording source '" + source + "'" : pa_strerror(code);
            return false;
        }
        pa_threaded_mainloop_wait(s.Loop);
    }
    return true;
}

// Samples already in the ring are returned before a failure is reported. When the ring is empty,
// one wait of at most timeoutMs follows and then one more look; 0 means nothing came in time, -1 a
// failed or closed stream.
long TPulseRecorder::Read(int16_t* out, size_t max, int timeoutMs) {
    TState& s = *FState;
    for (int round = 0; round < 2; ++round) {
        const size_t head = s.Head.load(std::memory_order_relaxed);
        const size_t tail = s.Tail.load(std::memory_order_acquire);
        const size_t n = std::min(max, tail - head);
        if (n > 0) {
            const size_t at = head & (RingSize - 1);
            const size_t first = std::min(n, RingSize - at);
            std::memcpy(out, s.Ring.data() + at, first * BytesPerSample);
            std::memcpy(out + first, s.Ring.data(), (n - first) * BytesPerSample);
            s.Head.store(head + n, std::memory_order_release);
            return static_cast<long>(n);
        }
        if (s.Failed.load() || s.Stream == nullptr) return -1;
        if (round == 1) break;
        // A signal given between the look above and the poll leaves the descriptor readable, so it
        // is not missed.
        pollfd p{s.Wake.Fd(), POLLIN, 0};
        (void)poll(&p, 1, timeoutMs);
        s.Wake.Drain();
    }
    return 0;
}

uint64_t TPulseRecorder::Overruns() const noexcept { return FState->Overruns.load(std::memory_order_relaxed); }

uint64_t TPulseRecorder::DroppedSamples() const noexcept { return FState->Dropped.load(std::memory_order_relaxed); }

// Empty while the stream is open and has not failed.
std::string TPulseRecorder::Error() const {
    if (FState->Failed.load()) {
        const int code = FState->FailCode.load();
        return code == 0 ? "the recording source went away" : pa_strerror(code);
    }
    return FState->Stream == nullptr ? "the recording is not open" : "";
}

void TPulseRecorder::Close() {
    // FState is kept, so Read, Error and the counters still answer after Close; Read then returns
    // what is left in the ring, then -1.
    if (FState) Disconnect(*FState);
}
