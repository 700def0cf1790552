/*
 * Builds the fixed stream format, queues each service's notifications to its receiver on the
 * context's thread, words output faults for the command line, and lists and finds devices. Every
 * Post helper makes one queued invocation and counts it in FPending until that invocation is
 * destroyed, so PendingNotifications tells how many are still in flight. ListWaveDevices asks the
 * service about each device number in turn; FindWaveDevice searches the list it returns.
 */
#include "WaveOut.h"

#include <algorithm>

TWaveFormat MakeStreamFormat() {
    TWaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = 16;
    // With these fields: 1 channel × 48000 × 16 / 8 = 96000 bytes per second, and a block of 1 ×
    // 16 / 8 = 2 bytes per frame.
    f.nAvgBytesPerSec = f.nChannels * f.nSamplesPerSec * f.wBitsPerSample / 8;
    f.nBlockAlign = static_cast<uint16_t>(f.nChannels * f.wBitsPerSample / 8);
    f.cbSize = 0;
    return f;
}

TWaveOutService::TWaveOutService() : FPending(std::make_shared<std::atomic<int>>(0)) {}
TWaveOutService::~TWaveOutService() = default;

void TWaveOutService::Post(QObject* context, std::function<void()> call) {
    // The count drops when the queued call is gone, whether delivered or
    // dropped with its context.
    FPending->fetch_add(1);
    // A shared_ptr holding null still runs its deleter when its last copy goes, so the count drops
    // once the lambda and every copy of it are destroyed.
    std::shared_ptr<void> guard(nullptr, [counter = FPending](void*) { counter->fetch_sub(1); });
    QMetaObject::invokeMethod(
        context, [call = std::move(call), guard]() { call(); }, Qt::QueuedConnection);
}

void TWaveOutService::PostOpen(IWaveOutReceiver* receiver, QObject* context) {
    Post(context, [receiver] { receiver->WomOpen(); });
}

void TWaveOutService::PostDone(IWaveOutReceiver* receiver, QObject* context, TWaveHeader* header) {
    Post(context, [receiver, header] {
        // The flags change on the receiving thread just before WomDone, so until then the header
        // still reads as queued.
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        receiver->WomDone(header);
    });
}

void TWaveOutService::PostClose(IWaveOutReceiver* receiver, QObject* context) {
    Post(context, [receiver] { receiver->WomClose(); });
}

void TWaveOutService::PostFault(IWaveOutReceiver* receiver, QObject* context, const TOutputFault& fault) {
    Post(context, [receiver, fault] { receiver->WomFault(fault); });
}

void TWaveOutService::PostUnderrun(IWaveOutReceiver* receiver, QObject* context, const TUnderrun& underrun) {
    Post(context, [receiver, underrun] { receiver->WomUnderrun(underrun); });
}

std::string OutputProblemText(const TOutputFault& fault) {
    std::string text;
    switch (fault.Kind) {
        case TOutputProblem::None:
            break;
        case TOutputProblem::NoDevice:
            text = "no sound output device found; is a sound server running?";
            break;
        case TOutputProblem::NoOutput:
            text = "the sound server has no sound output";
            break;
        case TOutputProblem::NoAnswer:
            text = "the sound server does not answer";
            break;
        case TOutputProblem::DeviceGone:
            text = "the sound output is gone";
            break;
        case TOutputProblem::ServerGone:
            text = "the sound server went away";
            break;
        case TOutputProblem::StreamError:
            text = "the sound server ended the stream";
            break;
        case TOutputProblem::OpenFailed:
            text = "the sound output could not be opened";
            break;
    }
    // The detail follows the sentence in parentheses, or stands alone for None: OpenFailed with
    // "busy" gives "the sound output could not be opened (busy)".
    if (!fault.Detail.empty()) text += text.empty() ? fault.Detail : " (" + fault.Detail + ")";
    return text;
}

std::vector<TWaveDevice> ListWaveDevices(TWaveOutService& service, const TWaveFormat& format) {
    std::vector<TWaveDevice> list;
    const uint32_t n = service.NumDevs();
    for (uint32_t d = 0; d < n; ++d) {
        std::string name;
        if (service.DevCaps(d, name) != MMSYSERR_NOERROR) continue;
        if (service.QueryFormat(d, format) != MMSYSERR_NOERROR) continue;
        // Devices that fail DevCaps or QueryFormat are skipped, so an entry's Number can differ
        // from its index in the list.
        list.push_back({static_cast<int32_t>(d), name, false, service.DevKey(d)});
    }
    // The default first: on a desktop the raw hardware devices that PortAudio
    // lists before it are held by the sound server.
    const int32_t fallback = service.DefaultDevice();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [fallback](const TWaveDevice& d) { return d.Number == fallback; });
    if (it != list.end()) {
        it->Default = true;
        // Only the default moves to the front; the rest keep their order, e.g. numbers 0, 1, 2
        // with default 2 become 2, 0, 1. When DefaultDevice names no listed entry, none is marked.
        std::rotate(list.begin(), it, it + 1);
    }
    return list;
}

const TWaveDevice* FindWaveDevice(const std::vector<TWaveDevice>& devices, const std::string& text) {
    // Fewer than ten digits keeps stoi within int32_t (999999999 fits); "0042" is taken as 42.
    const bool byNumber = !text.empty() && text.size() < 10 &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (byNumber) {
        const int32_t number = std::stoi(text);
        for (const TWaveDevice& d : devices)
            if (d.Number == number) return &d;
        return nullptr;
    }
    // Keys are tried before names, and an empty key never matches.
    for (const TWaveDevice& d : devices)
        if (!d.Key.empty() && d.Key == text) return &d;
    for (const TWaveDevice& d : devices)
        if (d.Name == text) return &d;
    return nullptr;
}
