#include "PaWaveOut.h"

#include "DacGapMeter.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Least output latency asked of the device, in seconds: three callbacks'
// worth, room for the callback's thread to be late on a busy machine without
// a gap. It comes out of the second of sound the four-buffer ring holds: a
// buffer heard at time T plays again from T + 0.75 s, and the callback reads
// at T + 0.3 s, so the GUI thread has about 0.45 s to refill it.
constexpr double MinOutputLatency = 0.3;
// Samples per callback: 100 ms at 48000 Hz. Left to the host, ALSA picks
// periods of a few milliseconds, and the callback thread and the sound
// server's client thread wake hundreds of times a second; at 25 ms (1200)
// playing cost about twice the CPU of 100 ms (scripts/measure_playback.sh).
constexpr unsigned long CallbackFrames = 4800;

// Why PortAudio is left: ALSA's pulse device waits for a server that has
// stopped answering.
constexpr const char* StuckDetail = "PortAudio waited for it and was left";

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
void SilentJackMessage(const char*) {}

bool IsStreamFormat(const TWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 1 && f.wBitsPerSample == 16 && f.nSamplesPerSec > 0;
}

PaStreamParameters OutputParameters(PaDeviceIndex device, const PaDeviceInfo& info) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = 1;
    p.sampleFormat = paInt16;
    p.suggestedLatency = std::max(info.defaultHighOutputLatency, MinOutputLatency);
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

std::string PaErrorDetail(PaError err) {
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') return host->errorText;
    }
    return Pa_GetErrorText(err);
}

// The filter behind KeepPortAudioLinesOffStderr. Its write runs under the
// stream's own lock (stdio's), so the line being gathered needs no other.
struct TStderrFilter {
    FILE* Original = nullptr;
    FILE* Filtered = nullptr;
    int Keepers = 0;  // GUI thread only
    char Line[512] = {};
    size_t Used = 0;
    std::atomic<uint64_t> Dropped{0};
};

TStderrFilter& StderrFilter() {
    static TStderrFilter filter;
    return filter;
}

void PassOn(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void EndLine(TStderrFilter& f) {
    if (IsPortAudioDiagnostic({f.Line, f.Used}))
        f.Dropped.fetch_add(1);
    else
        PassOn(f.Line, f.Used);
    f.Used = 0;
}

#ifdef __GLIBC__
ssize_t FilterWrite(void* cookie, const char* data, size_t size) {
    auto& f = *static_cast<TStderrFilter*>(cookie);
    // Whole lines are judged; a line longer than the buffer goes on in pieces
    // (PortAudio's are shorter).
    for (size_t i = 0; i < size; ++i) {
        f.Line[f.Used++] = data[i];
        if (data[i] == '\n' || f.Used == sizeof f.Line) EndLine(f);
    }
    return static_cast<ssize_t>(size);
}
#endif

}  // namespace

bool IsPortAudioDiagnostic(std::string_view line) {
    return line.starts_with("Expression '") && line.find("' failed in '") != std::string_view::npos;
}

void KeepPortAudioLinesOffStderr(bool keep) {
#ifdef __GLIBC__
    TStderrFilter& f = StderrFilter();
    if (keep) {
        if (f.Keepers++ > 0) return;
        cookie_io_functions_t io{};
        io.write = FilterWrite;
        FILE* filtered = fopencookie(&f, "w", io);
        if (filtered == nullptr) return;
        // Unbuffered: each write reaches the filter (and so descriptor 2) at once.
        setvbuf(filtered, nullptr, _IONBF, 0);
        std::fflush(stderr);
        f.Original = stderr;
        f.Filtered = filtered;
        stderr = filtered;
        return;
    }
    if (f.Keepers == 0 || --f.Keepers > 0 || f.Filtered == nullptr) return;
    stderr = f.Original;
    std::fclose(f.Filtered);
    f.Filtered = nullptr;
    if (f.Used > 0) EndLine(f);
#else
    (void)keep;
#endif
}

uint64_t PortAudioLinesDropped() { return StderrFilter().Dropped.load(); }

void QuietSoundLibraries() {
    setenv("JACK_NO_START_SERVER", "1", 1);
    snd_lib_error_set_handler(SilentAlsaError);
    // ALSA's jack device and PortAudio's JACK host both probe for a server.
    jack_set_error_function(SilentJackMessage);
    jack_set_info_function(SilentJackMessage);
}

// What PortAudio's callbacks are given: the open device, or null once a
// stop or close was left behind unfinished. Such a link is kept for good, as
// the thread left inside the sound system may yet call with it.
struct TCallbackLink {
    std::atomic<TPaWaveOut::TOpen*> Open{nullptr};
};

struct TPaWaveOut::TOpen : TFeedWaveOut::TDevice {
    PaStream* Stream = nullptr;
    TCallbackLink* Link = nullptr;
    double OutputLatency = 0;  // seconds
    bool Running = false;      // the stream has been started (GUI thread only)
    // Set by the GUI thread before it stops the stream: the stream's end is then no fault.
    std::atomic<bool> Stopping{false};
    // The stream ended by itself (set by its finished callback).
    std::atomic<bool> Failed{false};
    bool FaultPosted = false;  // the GUI thread's own
    // The callback's own, set back before each start.
    uint64_t Rendered = 0;  // samples
    TDacGapMeter Gaps;
    // The gaps the device inserted, from the callback to the GUI thread (one
    // writer, one reader; a gap that finds the ring full is dropped).
    std::array<TUnderrun, 8> GapRing{};
    std::atomic<uint32_t> GapsWritten{0};
    std::atomic<uint32_t> GapsRead{0};
};

namespace {

int PlayCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags, void* user) {
    auto* open = static_cast<TCallbackLink*>(user)->Open.load(std::memory_order_acquire);
    if (open == nullptr) {
        std::memset(output, 0, frames * sizeof(int16_t));
        return paAbort;
    }
    double dac = time != nullptr ? time->outputBufferDacTime : 0;
    // Some host APIs leave the converter time out; the latency stands in.
    if (dac <= 0 && time != nullptr) dac = time->currentTime + open->OutputLatency;
    bool gapEnded = false;
    const size_t finished = open->Feed.Render(static_cast<int16_t*>(output), frames, dac, open->SampleRate, &gapEnded);
    // Silence the device played (its server ran dry while this process was
    // held up): the feed's own gaps are silence rendered, counted there.
    if (TUnderrun gap; time != nullptr && open->Gaps.Look(dac, open->Rendered, open->SampleRate, gap)) {
        const uint32_t written = open->GapsWritten.load(std::memory_order_relaxed);
        if (written - open->GapsRead.load(std::memory_order_acquire) < open->GapRing.size()) {
            open->GapRing[written % open->GapRing.size()] = gap;
            open->GapsWritten.store(written + 1, std::memory_order_release);
        }
        gapEnded = true;
    }
    open->Rendered += frames;
    open->WakeAfterRender(finished, gapEnded);
    return paContinue;
}

// Called on the callback's thread as it ends: after a stop, or when the
// device failed (ALSA's pulse device whose server went away).
void StreamFinished(void* user) {
    auto* open = static_cast<TCallbackLink*>(user)->Open.load(std::memory_order_acquire);
    if (open == nullptr || open->Stopping.load()) return;
    open->Failed.store(true);
    open->Wake.Signal();
}

}  // namespace

TPaWaveOut::TPaWaveOut() {
    QuietSoundLibraries();
    KeepPortAudioLinesOffStderr(true);
    FQuieted = true;
    // ALSA's pulse device waits without end for a server that has stopped
    // answering (SIGSTOP) while PortAudio probes it.
    // Results go through shared memory: a call left behind outlives this frame.
    auto error = std::make_shared<std::atomic<int>>(paNotInitialized);
    if (!Bounded([error] { error->store(Pa_Initialize()); }, OpenWait)) {
        FInitError = paTimedOut;
        return;
    }
    FInitError = error->load();
}

TPaWaveOut::~TPaWaveOut() {
    CloseAll();
    if (FInitError == paNoError && !FStuck) Bounded([] { Pa_Terminate(); }, StopWait);
    // A thread left behind may still write to stderr through the filter.
    if (FQuieted && !FStuck) KeepPortAudioLinesOffStderr(false);
}

bool TPaWaveOut::Bounded(std::function<void()> call, std::chrono::milliseconds wait) {
    if (FStuck) return false;
    struct TShared {
        std::mutex Lock;
        std::condition_variable Finished;
        // Atomic although written under the lock: libstdc++ waits on the
        // steady clock with pthread_cond_clockwait, which ThreadSanitizer
        // (GCC 12) does not follow, and would report the look as a race.
        std::atomic<bool> Done{false};
    };
    auto shared = std::make_shared<TShared>();
    std::thread worker([shared, call = std::move(call)] {
        call();
        {
            const std::lock_guard lock(shared->Lock);
            shared->Done.store(true);
        }
        shared->Finished.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(shared->Lock);
        done = shared->Finished.wait_for(lock, wait, [&] { return shared->Done.load(); });
    }
    if (done) {
        worker.join();
    } else {
        worker.detach();
        FStuck = true;
    }
    return done;
}

MMRESULT TPaWaveOut::ResultFromPaError(int err) {
    switch (err) {
        case paNoError:
            return MMSYSERR_NOERROR;
        case paDeviceUnavailable:
            return MMSYSERR_ALLOCATED;
        case paInvalidDevice:
        case paBadIODeviceCombination:
            return MMSYSERR_BADDEVICEID;
        case paInvalidChannelCount:
        case paInvalidSampleRate:
        case paSampleFormatNotSupported:
            return WAVERR_BADFORMAT;
        case paInsufficientMemory:
            return MMSYSERR_NOMEM;
        case paBadStreamPtr:
            return MMSYSERR_INVALHANDLE;
        default:
            return MMSYSERR_ERROR;
    }
}

uint32_t TPaWaveOut::NumDevs() {
    if (FInitError != paNoError || FStuck) return 0;
    const PaDeviceIndex n = Pa_GetDeviceCount();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

int32_t TPaWaveOut::DefaultDevice() {
    if (FInitError != paNoError || FStuck) return WAVE_MAPPER;
    const PaDeviceIndex d = Pa_GetDefaultOutputDevice();
    return d == paNoDevice ? WAVE_MAPPER : d;
}

MMRESULT TPaWaveOut::DevCaps(uint32_t device, std::string& name) {
    if (device >= NumDevs()) return MMSYSERR_BADDEVICEID;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device));
    // Input-only devices are no output devices.
    if (info == nullptr || info->maxOutputChannels < 1) return MMSYSERR_BADDEVICEID;
    name = info->name != nullptr ? info->name : "";
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::QueryFormat(uint32_t device, const TWaveFormat& format) {
    if (device >= NumDevs()) return MMSYSERR_BADDEVICEID;
    if (!IsStreamFormat(format)) return WAVERR_BADFORMAT;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device));
    if (info == nullptr || info->maxOutputChannels < 1) return MMSYSERR_BADDEVICEID;
    const PaStreamParameters p = OutputParameters(static_cast<PaDeviceIndex>(device), *info);
    const PaError err = Pa_IsFormatSupported(nullptr, &p, format.nSamplesPerSec);
    return err == paFormatIsSupported ? MMSYSERR_NOERROR : ResultFromPaError(err);
}

MMRESULT TPaWaveOut::Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                          QObject* context) {
    FOpenDetail.clear();
    FOpenProblem = TOutputProblem::None;
    if (FStuck) {
        FOpenProblem = TOutputProblem::NoAnswer;
        FOpenDetail = StuckDetail;
        return MMSYSERR_NODRIVER;
    }
    if (FInitError != paNoError) {
        FOpenProblem = TOutputProblem::NoDevice;
        if (FInitError == paTimedOut) {
            FOpenProblem = TOutputProblem::NoAnswer;
            FOpenDetail = StuckDetail;
        }
        return ResultFromPaError(FInitError);
    }
    if (!IsStreamFormat(format)) return WAVERR_BADFORMAT;
    PaDeviceIndex index = device;
    if (device == WAVE_MAPPER) {
        index = Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) {
            FOpenProblem = TOutputProblem::NoDevice;
            return MMSYSERR_NODRIVER;
        }
    }
    // PortAudio's own texts for these ("Invalid device", "Illegal combination
    // of I/O devices") say nothing to an operator: the kind says it in words.
    if (index < 0 || index >= Pa_GetDeviceCount()) {
        FOpenProblem = NumDevs() == 0 ? TOutputProblem::NoDevice : TOutputProblem::DeviceGone;
        return MMSYSERR_BADDEVICEID;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || info->maxOutputChannels < 1) {
        FOpenProblem = TOutputProblem::DeviceGone;
        return MMSYSERR_BADDEVICEID;
    }

    auto open = std::make_unique<TOpen>();
    if (!HasWake(*open)) return MMSYSERR_NOMEM;
    open->SampleRate = format.nSamplesPerSec;
    const PaStreamParameters p = OutputParameters(index, *info);
    auto link = std::make_unique<TCallbackLink>();
    link->Open.store(open.get());
    struct TOpened {
        PaError Error = paInternalError;
        PaStream* Stream = nullptr;
    };
    auto opened = std::make_shared<TOpened>();
    if (!Bounded(
            [opened, p, rate = open->SampleRate, user = link.get()] {
                opened->Error = Pa_OpenStream(&opened->Stream, nullptr, &p, rate, CallbackFrames, paNoFlag,
                                              PlayCallback, user);
            },
            OpenWait)) {
        link->Open.store(nullptr);
        (void)link.release();  // the thread left behind holds it
        FOpenProblem = TOutputProblem::NoAnswer;
        FOpenDetail = StuckDetail;
        return MMSYSERR_NODRIVER;
    }
    open->Stream = opened->Stream;
    PaError err = opened->Error;
    if (err == paNoError) err = Pa_SetStreamFinishedCallback(open->Stream, StreamFinished);
    if (err != paNoError) {
        if (open->Stream != nullptr) Pa_CloseStream(open->Stream);
        FOpenProblem = err == paInvalidDevice || err == paBadIODeviceCombination ? TOutputProblem::NoDevice
                                                                                 : TOutputProblem::OpenFailed;
        if (FOpenProblem == TOutputProblem::OpenFailed) FOpenDetail = PaErrorDetail(err);
        return ResultFromPaError(err);
    }
    if (const PaStreamInfo* si = Pa_GetStreamInfo(open->Stream); si != nullptr) open->OutputLatency = si->outputLatency;
    open->Link = link.release();
    Adopt(std::move(open), receiver, context, handle);
    return MMSYSERR_NOERROR;
}

void TPaWaveOut::Deliver(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Failed.load()) {
        if (open->FaultPosted) return;
        open->FaultPosted = true;
        StopWaiting(open);
        // The callback's thread has ended: the feed is this thread's alone.
        const std::vector<TWaveHeader*> held = open->Feed.TakeAll();
        PostFault(open->Receiver, open->Context, {TOutputProblem::DeviceGone, "its PortAudio stream stopped"});
        for (TWaveHeader* header : held) PostDone(open->Receiver, open->Context, header);
        return;
    }
    const PaTime now = Pa_GetStreamTime(open->Stream);
    PostPlayed(open, now);
    PostDeviceGaps(open);
    WaitForHeard(open, now);
}

void TPaWaveOut::PostDeviceGaps(TOpen* open) {
    for (uint32_t read = open->GapsRead.load(std::memory_order_relaxed);
         read != open->GapsWritten.load(std::memory_order_acquire); ++read) {
        PostUnderrun(open->Receiver, open->Context, open->GapRing[read % open->GapRing.size()]);
        open->GapsRead.store(read + 1, std::memory_order_release);
    }
}

MMRESULT TPaWaveOut::StartIfStopped(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Running) return MMSYSERR_NOERROR;
    if (FStuck) return MMSYSERR_NODRIVER;
    open->Stopping.store(false);
    open->Failed.store(false);
    open->FaultPosted = false;
    // The callback is not running: its own state can be set back.
    open->Rendered = 0;
    open->Gaps = {};
    auto err = std::make_shared<std::atomic<int>>(paInternalError);
    if (!Bounded([err, stream = open->Stream] { err->store(Pa_StartStream(stream)); }, OpenWait)) {
        open->Link->Open.store(nullptr);
        return MMSYSERR_NODRIVER;
    }
    if (err->load() != paNoError) return ResultFromPaError(err->load());
    open->Running = true;
    return MMSYSERR_NOERROR;
}

std::vector<TWaveHeader*> TPaWaveOut::StopAndTakeAll(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    // Aborting returns only once the callback has stopped for good, so the
    // feed can be emptied from here. With no header left in the feed nothing
    // is cut by waiting for the sound already handed to the host to play out
    // (the last buffer of a counted play): its done came from the host's
    // timing, which does not count every buffer below it.
    // A stream that failed is not drained: ALSA's pulse device would wait
    // for a server that is gone.
    open->Stopping.store(true);
    if (open->Running) {
        const bool drain = open->Feed.Held() == 0 && !open->Failed.load();
        if (!Bounded([drain, stream = open->Stream] { drain ? Pa_StopStream(stream) : Pa_AbortStream(stream); },
                     StopWait)) {
            open->Link->Open.store(nullptr);
        } else {
            // The callback has stopped: the gaps it measured, and one still
            // settling (a stop soon after the sound came back), are said.
            PostDeviceGaps(open);
            if (TUnderrun gap; open->Gaps.Flush(gap)) PostUnderrun(open->Receiver, open->Context, gap);
        }
    }
    open->Running = false;
    return open->Feed.TakeAll();
}

void TPaWaveOut::CloseStream(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    open->Stopping.store(true);
    PaStream* stream = open->Stream;
    const bool running = open->Running;
    if (!Bounded(
            [running, stream] {
                if (running) Pa_AbortStream(stream);
                Pa_CloseStream(stream);
            },
            StopWait)) {
        // The thread left behind may yet call back: its link stays, leading nowhere.
        open->Link->Open.store(nullptr);
        return;
    }
    delete open->Link;
    open->Link = nullptr;
}

uint64_t TPaWaveOut::Underruns(HWAVEOUT handle) {
    const TDevice* open = Find(handle);
    return open != nullptr ? open->Feed.Underruns() : 0;
}

double TPaWaveOut::Latency(HWAVEOUT handle) {
    const auto* open = static_cast<const TOpen*>(Find(handle));
    return open != nullptr ? open->OutputLatency : 0;
}

bool TPaWaveOut::Refuses(const TDevice& device) const {
    // A stream that ended by itself takes nothing more; its fault is on its way.
    return static_cast<const TOpen&>(device).Failed.load();
}
