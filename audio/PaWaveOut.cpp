#include "PaWaveOut.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "HeaderFeed.h"
#include "WakeSignal.h"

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

}  // namespace

void QuietSoundLibraries() {
    setenv("JACK_NO_START_SERVER", "1", 1);
    snd_lib_error_set_handler(SilentAlsaError);
    // ALSA's jack device and PortAudio's JACK host both probe for a server.
    jack_set_error_function(SilentJackMessage);
    jack_set_info_function(SilentJackMessage);
}

struct TPaWaveOut::TOpen {
    PaStream* Stream = nullptr;
    THeaderFeed Feed;
    double SampleRate = 48000;  // samples per second
    double OutputLatency = 0;   // seconds
    IWaveOutReceiver* Receiver = nullptr;
    QObject* Context = nullptr;
    bool Running = false;  // the stream has been started (GUI thread only)
    // The callback's wake-up for the GUI thread, watched there; the timer
    // waits for the converter time of the oldest header that is not yet heard.
    TWakeSignal Wake;
    std::unique_ptr<QSocketNotifier> WakeWatch;
    std::unique_ptr<QTimer> DueTimer;
};

namespace {

int PlayCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags, void* user) {
    auto* open = static_cast<TPaWaveOut::TOpen*>(user);
    double dac = time != nullptr ? time->outputBufferDacTime : 0;
    // Some host APIs leave the converter time out; the latency stands in.
    if (dac <= 0 && time != nullptr) dac = time->currentTime + open->OutputLatency;
    bool gapEnded = false;
    if (open->Feed.Render(static_cast<int16_t*>(output), frames, dac, open->SampleRate, &gapEnded) > 0 || gapEnded)
        open->Wake.Signal();
    return paContinue;
}

}  // namespace

TPaWaveOut::TPaWaveOut() {
    QuietSoundLibraries();
    FInitError = Pa_Initialize();
}

TPaWaveOut::~TPaWaveOut() {
    while (!FLive.empty()) {
        const HWAVEOUT h = FLive.begin()->first;
        Reset(h);
        Close(h);
    }
    if (FInitError == paNoError) Pa_Terminate();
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

TPaWaveOut::TOpen* TPaWaveOut::Find(HWAVEOUT handle) {
    const auto it = FLive.find(handle);
    return it == FLive.end() ? nullptr : it->second.get();
}

uint32_t TPaWaveOut::NumDevs() {
    if (FInitError != paNoError) return 0;
    const PaDeviceIndex n = Pa_GetDeviceCount();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

int32_t TPaWaveOut::DefaultDevice() {
    if (FInitError != paNoError) return WAVE_MAPPER;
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
    if (FInitError != paNoError) {
        FOpenProblem = TOutputProblem::NoDevice;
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
    if (!open->Wake.Valid()) {
        FOpenDetail = "no wake-up descriptor for the sound callback";
        return MMSYSERR_NOMEM;
    }
    open->SampleRate = format.nSamplesPerSec;
    open->Receiver = receiver;
    open->Context = context;
    const PaStreamParameters p = OutputParameters(index, *info);
    PaError err = Pa_OpenStream(&open->Stream, nullptr, &p, open->SampleRate, CallbackFrames, paNoFlag, PlayCallback,
                                open.get());
    if (err != paNoError) {
        FOpenProblem = err == paInvalidDevice || err == paBadIODeviceCombination ? TOutputProblem::NoDevice
                                                                                 : TOutputProblem::OpenFailed;
        if (FOpenProblem == TOutputProblem::OpenFailed) FOpenDetail = PaErrorDetail(err);
        return ResultFromPaError(err);
    }
    if (const PaStreamInfo* si = Pa_GetStreamInfo(open->Stream); si != nullptr) open->OutputLatency = si->outputLatency;
    TOpen* raw = open.get();
    // Both live on this (the GUI) thread, with the context that receives the notifications.
    raw->WakeWatch = std::make_unique<QSocketNotifier>(raw->Wake.Fd(), QSocketNotifier::Read);
    QObject::connect(raw->WakeWatch.get(), &QSocketNotifier::activated, raw->WakeWatch.get(), [this, raw] {
        raw->Wake.Drain();
        DeliverPlayed(raw);
    });
    raw->DueTimer = std::make_unique<QTimer>();
    raw->DueTimer->setSingleShot(true);
    raw->DueTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(raw->DueTimer.get(), &QTimer::timeout, raw->DueTimer.get(), [this, raw] { DeliverPlayed(raw); });
    // The record's address is the handle; only this service turns it back.
    const HWAVEOUT h = reinterpret_cast<HWAVEOUT>(raw);
    FLive[h] = std::move(open);
    *handle = h;
    PostOpen(receiver, context);
    return MMSYSERR_NOERROR;
}

void TPaWaveOut::DeliverPlayed(TOpen* open) {
    THeaderFeed::TFinished finished;
    const PaTime now = Pa_GetStreamTime(open->Stream);
    while (open->Feed.PeekFinished(finished) && finished.DacTime <= now) {
        open->Feed.PopFinished();
        PostDone(open->Receiver, open->Context, finished.Header);
    }
    THeaderFeed::TGap gap;
    while (open->Feed.PopGap(gap))
        PostUnderrun(
            open->Receiver, open->Context,
            {static_cast<double>(gap.Start) / open->SampleRate, static_cast<double>(gap.Length) / open->SampleRate});
    if (!open->Feed.PeekFinished(finished)) return;
    // Not heard yet: look again when it has been, rounded up to whole
    // milliseconds (at least one, so that a clock that has not moved does not
    // turn this into a busy loop).
    const double waitMs = std::ceil((finished.DacTime - now) * 1000.0);
    open->DueTimer->start(static_cast<int>(std::clamp(waitMs, 1.0, 10000.0)));
}

MMRESULT TPaWaveOut::PrepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::StartIfStopped(TOpen* open) {
    if (open->Running) return MMSYSERR_NOERROR;
    const PaError err = Pa_StartStream(open->Stream);
    if (err != paNoError) return ResultFromPaError(err);
    open->Running = true;
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::Write(HWAVEOUT handle, TWaveHeader* header) {
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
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
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::Reset(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    // Aborting returns only once the callback has stopped for good, so the
    // feed can be emptied from here. With no header left in the feed nothing
    // is cut by waiting for the sound already handed to the host to play out
    // (the last buffer of a counted play): its done came from the host's
    // timing, which does not count every buffer below it.
    if (open->Running) {
        if (open->Feed.Held() == 0)
            Pa_StopStream(open->Stream);
        else
            Pa_AbortStream(open->Stream);
    }
    open->Running = false;
    open->DueTimer->stop();
    // Done notifications are queued after any that DeliverPlayed queued (the
    // same thread), so they stay in the order written.
    for (TWaveHeader* header : open->Feed.TakeAll()) PostDone(open->Receiver, open->Context, header);
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::Close(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    if (open->Feed.Held() != 0) return WAVERR_STILLPLAYING;
    if (open->Running) Pa_AbortStream(open->Stream);
    // The callback has stopped for good: its wake-up can go.
    Pa_CloseStream(open->Stream);
    open->WakeWatch.reset();
    open->DueTimer.reset();
    PostClose(open->Receiver, open->Context);
    FLive.erase(handle);
    return MMSYSERR_NOERROR;
}

uint64_t TPaWaveOut::Underruns(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    return open != nullptr ? open->Feed.Underruns() : 0;
}

double TPaWaveOut::Latency(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    return open != nullptr ? open->OutputLatency : 0;
}
