#pragma once
// The wave-output service: open an output device with a stream format, hand
// it sample buffers through headers, and get three notifications back on the
// GUI thread (opened, one "done" per written header in the order written,
// closed). Result codes are the multimedia codes whose texts MMErrorText gives.
//
// Three services implement it: TPulseWaveOut (the desktop's sound server),
// TPaWaveOut (PortAudio, for machines without one) and TFakeWaveOut (a
// stand-in driven by a test clock).
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device number that stands for the service's default output device.
inline constexpr int32_t WAVE_MAPPER = -1;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The stream format record (as WAVEFORMATEX).
struct TWaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;  // bytes per second
    uint16_t nBlockAlign = 0;      // bytes per sample frame
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

// PCM, one channel, 48000 samples per second, 16 bits; the byte rate and the
// block size are computed from the other fields.
TWaveFormat MakeStreamFormat();

// Header flags, set by the service.
inline constexpr uint32_t WHDR_DONE = 0x01;      // played and handed back
inline constexpr uint32_t WHDR_PREPARED = 0x02;  // may be written
inline constexpr uint32_t WHDR_INQUEUE = 0x10;   // held by the device

// One buffer on its way to the device (as WAVEHDR). The device borrows the
// header and its buffer from the write until the matching done notification.
struct TWaveHeader {
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;  // bytes
    uint32_t dwFlags = 0;
};

// An open device; null when none is open. Only the service that made it
// may dereference it; after Close it is invalid.
struct TWaveOutDevice;
using HWAVEOUT = TWaveOutDevice*;

// Why there is no sound, in kinds that the command line and the window each
// put in their own words (OutputProblemText: the command line's).
enum class TOutputProblem {
    None,
    NoDevice,     // no output device at all (no sound server, no sound card)
    NoOutput,     // a sound server answers but has no output (no sink)
    NoAnswer,     // a sound server is there but does not answer (stopped)
    DeviceGone,   // the chosen output is not there (any more)
    ServerGone,   // the sound server went away
    StreamError,  // the server or the device ended the stream
    OpenFailed,   // the device refused to open (busy, format); Detail says more
};
struct TOutputFault {
    TOutputProblem Kind = TOutputProblem::None;
    std::string Detail;  // the service's own words (may be empty), English
};
// One sentence for the command line, such as "the sound server went away".
std::string OutputProblemText(const TOutputFault& fault);

// A stretch of silence that the listener heard in the middle of the sound:
// the sound server ran dry, or the buffers came back too late.
struct TUnderrun {
    double At = 0;      // seconds of stream time since the first sample when it began
    double Length = 0;  // seconds of silence
};

// What receives the notifications of an open device, on the thread of the
// context object given to Open.
class IWaveOutReceiver {
public:
    virtual ~IWaveOutReceiver() = default;
    virtual void WomOpen() = 0;
    virtual void WomDone(TWaveHeader* header) = 0;
    virtual void WomClose() = 0;
    // The device failed while open (the server went away, the output was
    // removed): queued before the done notifications of the headers it held,
    // which all come back; the owner then resets and closes it.
    virtual void WomFault(const TOutputFault&) {}
    // A gap in the sound, once it is over.
    virtual void WomUnderrun(const TUnderrun&) {}
};

// One usable output device: its number (what Open takes) and its name.
struct TWaveDevice {
    // A constructor with defaults, so that lists without keys stay short.
    TWaveDevice(int32_t number = 0, std::string name = {}, bool isDefault = false, std::string key = {})
        : Number(number), Name(std::move(name)), Default(isDefault), Key(std::move(key)) {}
    int32_t Number = 0;
    std::string Name;      // what the desktop shows (a sound server's sink description)
    bool Default = false;  // the system's default output (on a desktop: the sound server)
    std::string Key;       // the name that stays the same from run to run (a sink's name); may be empty
    bool operator==(const TWaveDevice&) const = default;
};

class TWaveOutService {
public:
    TWaveOutService();
    virtual ~TWaveOutService();
    TWaveOutService(const TWaveOutService&) = delete;
    TWaveOutService& operator=(const TWaveOutService&) = delete;

    // Output devices are numbered 0 .. NumDevs()-1.
    virtual uint32_t NumDevs() = 0;
    // 0 when device d answers; name receives its name.
    virtual MMRESULT DevCaps(uint32_t device, std::string& name) = 0;
    // 0 when device d accepts the format (nothing is opened).
    virtual MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) = 0;

    // Opens device `device` (WAVE_MAPPER: the default output). On 0 the
    // handle is stored and the open notification is queued before Open
    // returns; notifications go to receiver as queued calls on context's
    // thread and are dropped once context is destroyed.
    virtual MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                          QObject* context) = 0;
    virtual MMRESULT PrepareHeader(HWAVEOUT handle, TWaveHeader* header) = 0;
    // Queues the header; its done notification comes once it has been played.
    virtual MMRESULT Write(HWAVEOUT handle, TWaveHeader* header) = 0;
    virtual MMRESULT UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) = 0;
    // Stops playback; every header still queued comes back, each with its
    // own done notification, in the order written.
    virtual MMRESULT Reset(HWAVEOUT handle) = 0;
    // Closes the device (none may be queued: WAVERR_STILLPLAYING); the close
    // notification follows every done notification already queued.
    virtual MMRESULT Close(HWAVEOUT handle) = 0;
    // The number of the system's default output device, or WAVE_MAPPER when
    // the service knows of none.
    virtual int32_t DefaultDevice() { return WAVE_MAPPER; }
    // The service's own words for the last failed Open (may be empty).
    virtual std::string OpenErrorDetail() const { return {}; }
    // What kind of failure the last failed Open was (None: only its result code says).
    virtual TOutputProblem OpenProblem() const { return TOutputProblem::None; }
    // The stable name of device d (a sound server's sink name), empty when
    // the service has none.
    virtual std::string DevKey(uint32_t) { return {}; }
    // Which sound system this is ("PulseAudio", "PortAudio").
    virtual std::string Backend() const { return {}; }
    // Called before a start while no device is open: a service that chose
    // its sound system when it was made looks again (for a sound server
    // started since). True when it now plays through another one: the list
    // of devices must then be read anew.
    virtual bool LookAgain() { return false; }
    // Seconds from a sample's write to the listener's ear for an open device
    // (0 while not known).
    virtual double Latency(HWAVEOUT) { return 0; }
    // Called on the GUI thread when the list of devices has changed (an
    // output came or went); the service reads the list anew first.
    virtual void SetDevicesChangedHandler(std::function<void()>) {}

    // Notifications queued and not yet delivered or dropped.
    int PendingNotifications() const { return FPending->load(); }

protected:
    // Queue a notification; callable from any thread. Each call is one
    // queued call, so calls made in one order (from one thread, or under
    // one lock) are delivered in that order.
    void PostOpen(IWaveOutReceiver* receiver, QObject* context);
    // Sets WHDR_DONE and clears WHDR_INQUEUE on delivery, then tells the receiver.
    void PostDone(IWaveOutReceiver* receiver, QObject* context, TWaveHeader* header);
    void PostClose(IWaveOutReceiver* receiver, QObject* context);
    void PostFault(IWaveOutReceiver* receiver, QObject* context, const TOutputFault& fault);
    void PostUnderrun(IWaveOutReceiver* receiver, QObject* context, const TUnderrun& underrun);

private:
    void Post(QObject* context, std::function<void()> call);
    // Shared with the queued calls, which may outlive the service.
    std::shared_ptr<std::atomic<int>> FPending;
};

// The usable devices: those that answer and accept the format, the default
// output first (marked), then the others in ascending device number. Each
// entry keeps its own device number.
std::vector<TWaveDevice> ListWaveDevices(TWaveOutService& service, const TWaveFormat& format);

// The entry that text names: its number (all digits), else its key (a sink
// name), else its name (a description), each matched exactly; null when none.
const TWaveDevice* FindWaveDevice(const std::vector<TWaveDevice>& devices, const std::string& text);
