#include "PaWaveOut.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdlib>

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

struct TPaWaveOut::TOpen : TFeedWaveOut::TDevice {
    PaStream* Stream = nullptr;
    double OutputLatency = 0;  // seconds
    bool Running = false;      // the stream has been started (GUI thread only)
};

namespace {

int PlayCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags, void* user) {
    auto* open = static_cast<TPaWaveOut::TOpen*>(user);
    double dac = time != nullptr ? time->outputBufferDacTime : 0;
    // Some host APIs leave the converter time out; the latency stands in.
    if (dac <= 0 && time != nullptr) dac = time->currentTime + open->OutputLatency;
    bool gapEnded = false;
    const size_t finished = open->Feed.Render(static_cast<int16_t*>(output), frames, dac, open->SampleRate, &gapEnded);
    open->WakeAfterRender(finished, gapEnded);
    return paContinue;
}

}  // namespace

TPaWaveOut::TPaWaveOut() {
    QuietSoundLibraries();
    FInitError = Pa_Initialize();
}

TPaWaveOut::~TPaWaveOut() {
    CloseAll();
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
    if (!HasWake(*open)) return MMSYSERR_NOMEM;
    open->SampleRate = format.nSamplesPerSec;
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
    Adopt(std::move(open), receiver, context, handle);
    return MMSYSERR_NOERROR;
}

void TPaWaveOut::Deliver(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    const PaTime now = Pa_GetStreamTime(open->Stream);
    PostPlayed(open, now);
    WaitForHeard(open, now);
}

MMRESULT TPaWaveOut::StartIfStopped(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Running) return MMSYSERR_NOERROR;
    const PaError err = Pa_StartStream(open->Stream);
    if (err != paNoError) return ResultFromPaError(err);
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
    if (open->Running) {
        if (open->Feed.Held() == 0)
            Pa_StopStream(open->Stream);
        else
            Pa_AbortStream(open->Stream);
    }
    open->Running = false;
    return open->Feed.TakeAll();
}

void TPaWaveOut::CloseStream(TDevice* device) {
    auto* open = static_cast<TOpen*>(device);
    if (open->Running) Pa_AbortStream(open->Stream);
    Pa_CloseStream(open->Stream);
}

uint64_t TPaWaveOut::Underruns(HWAVEOUT handle) {
    const TDevice* open = Find(handle);
    return open != nullptr ? open->Feed.Underruns() : 0;
}

double TPaWaveOut::Latency(HWAVEOUT handle) {
    const auto* open = static_cast<const TOpen*>(Find(handle));
    return open != nullptr ? open->OutputLatency : 0;
}
