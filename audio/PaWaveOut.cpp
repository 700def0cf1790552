#include "PaWaveOut.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "HeaderFeed.h"

namespace {

// How often the notifier looks for played headers, in milliseconds.
constexpr auto NotifierPeriod = std::chrono::milliseconds(4);
// Least output latency asked of the device, in seconds: room for the
// callback's thread to be late on a busy machine without a gap.
constexpr double MinOutputLatency = 0.1;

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
    double SampleRate = 48000;        // samples per second
    double OutputLatency = 0;         // seconds
    IWaveOutReceiver* Receiver = nullptr;
    QObject* Context = nullptr;
    bool Running = false;             // the stream has been started (GUI thread only)
    // Serialises the notifier with Reset and Close; the callback never takes it.
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Quit = false;
    std::thread Notifier;
};

namespace {

int PlayCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags, void* user) {
    auto* open = static_cast<TPaWaveOut::TOpen*>(user);
    double dac = time != nullptr ? time->outputBufferDacTime : 0;
    // Some host APIs leave the converter time out; the latency stands in.
    if (dac <= 0 && time != nullptr) dac = time->currentTime + open->OutputLatency;
    open->Feed.Render(static_cast<int16_t*>(output), frames, dac, open->SampleRate);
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
    if (FInitError != paNoError) {
        FOpenDetail = Pa_GetErrorText(FInitError);
        return ResultFromPaError(FInitError);
    }
    if (!IsStreamFormat(format)) return WAVERR_BADFORMAT;
    PaDeviceIndex index = device;
    if (device == WAVE_MAPPER) {
        index = Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) {
            FOpenDetail = "There is no default output device.";
            return MMSYSERR_NODRIVER;
        }
    }
    if (index < 0 || index >= Pa_GetDeviceCount()) return MMSYSERR_BADDEVICEID;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || info->maxOutputChannels < 1) return MMSYSERR_BADDEVICEID;

    auto open = std::make_unique<TOpen>();
    open->SampleRate = format.nSamplesPerSec;
    open->Receiver = receiver;
    open->Context = context;
    const PaStreamParameters p = OutputParameters(index, *info);
    PaError err = Pa_OpenStream(&open->Stream, nullptr, &p, open->SampleRate, paFramesPerBufferUnspecified,
                                paNoFlag, PlayCallback, open.get());
    if (err != paNoError) {
        FOpenDetail = PaErrorDetail(err);
        return ResultFromPaError(err);
    }
    if (const PaStreamInfo* si = Pa_GetStreamInfo(open->Stream); si != nullptr) open->OutputLatency = si->outputLatency;
    TOpen* raw = open.get();
    raw->Notifier = std::thread([this, raw] { NotifierLoop(raw); });
    // The record's address is the handle; only this service turns it back.
    const HWAVEOUT h = reinterpret_cast<HWAVEOUT>(raw);
    FLive[h] = std::move(open);
    *handle = h;
    PostOpen(receiver, context);
    return MMSYSERR_NOERROR;
}

void TPaWaveOut::NotifierLoop(TOpen* open) {
    std::unique_lock lock(open->Mutex);
    while (!open->Quit) {
        THeaderFeed::TFinished finished;
        if (open->Feed.PeekFinished(finished)) {
            const PaTime now = Pa_GetStreamTime(open->Stream);
            while (open->Feed.PeekFinished(finished) && finished.DacTime <= now) {
                open->Feed.PopFinished();
                PostDone(open->Receiver, open->Context, finished.Header);
            }
        }
        open->Wake.wait_for(lock, NotifierPeriod);
    }
}

MMRESULT TPaWaveOut::PrepareHeader(HWAVEOUT handle, TWaveHeader* header) {
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::StartIfStopped(TOpen* open) {
    if (open->Running) return MMSYSERR_NOERROR;
    std::lock_guard lock(open->Mutex);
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
        std::lock_guard lock(open->Mutex);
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
    std::lock_guard lock(open->Mutex);
    // Aborting returns only once the callback has stopped for good, so the
    // feed can be emptied from here. With no header left in the feed nothing
    // is cut by waiting for the sound already handed to the host to play out
    // (the last buffer of a counted play): its done came from the host's
    // timing, which does not count every buffer below it.
    if (open->Running) {
        if (open->Feed.Held() == 0) Pa_StopStream(open->Stream);
        else Pa_AbortStream(open->Stream);
    }
    open->Running = false;
    // Done notifications are queued under the lock, after any that the
    // notifier queued, so they stay in the order written.
    for (TWaveHeader* header : open->Feed.TakeAll()) PostDone(open->Receiver, open->Context, header);
    return MMSYSERR_NOERROR;
}

MMRESULT TPaWaveOut::Close(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    if (open == nullptr) return MMSYSERR_INVALHANDLE;
    if (open->Feed.Held() != 0) return WAVERR_STILLPLAYING;
    {
        std::lock_guard lock(open->Mutex);
        open->Quit = true;
    }
    open->Wake.notify_all();
    open->Notifier.join();
    if (open->Running) Pa_AbortStream(open->Stream);
    Pa_CloseStream(open->Stream);
    PostClose(open->Receiver, open->Context);
    FLive.erase(handle);
    return MMSYSERR_NOERROR;
}

uint64_t TPaWaveOut::Underruns(HWAVEOUT handle) {
    TOpen* open = Find(handle);
    return open != nullptr ? open->Feed.Underruns() : 0;
}
