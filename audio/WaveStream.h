#pragma once
// The wave-output stream: four buffers of 12000 samples circulate between a
// buffer source (the owner's: the generator, behind a callable) and the
// output device. Each buffer that comes back played is
// refilled at once and written again; a stop request lets the next buffer
// that comes back reset and close the device. Everything here runs on the
// GUI thread, driven by the device's three notifications.
//
// The owner (the window, or the command line) drives it as the Start button
// does: SetClosed(false) on every press, SetStopping(true) on a stop press,
// OpenOutput on a start press, CloseQuery before it goes away.
#include <QEventLoop>
#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "WaveOut.h"

// Samples per stream buffer: 250 ms at 48000 Hz. The owner's source fills
// exactly this many (the application checks it against the generator's).
inline constexpr int32_t StreamBufferSamples = 12000;

class TWaveStream : public IWaveOutReceiver {
public:
    using TWarning = std::function<void(const std::string&)>;
    // Fills one buffer completely; called on the GUI thread once per buffer
    // written. Whatever the fill reports stays with the owner.
    using TBufferSource = std::function<void(std::span<int16_t, StreamBufferSamples>)>;
    static constexpr int HeaderCount = 4;
    static constexpr uint32_t BufferBytes = StreamBufferSamples * sizeof(int16_t);  // 24000

    // Allocates the four headers and buffers. warning shows a failure text
    // (the window: a modal "Warning" box; the command line: stderr).
    // openPause is the wait at the start of every open.
    TWaveStream(TWaveOutService& service, TBufferSource source, TWarning warning,
                std::chrono::milliseconds openPause = std::chrono::milliseconds(100));
    ~TWaveStream() override;
    TWaveStream(const TWaveStream&) = delete;
    TWaveStream& operator=(const TWaveStream&) = delete;

    // Opens device `device` (an entry's device number, or WAVE_MAPPER for the
    // service's default). A device still closing from the last stop is closed
    // first and its close notification awaited, so two devices never hold the
    // headers at once.
    void OpenOutput(int32_t device);

    // The device's notifications.
    void WomOpen() override;
    void WomDone(TWaveHeader* header) override;
    void WomClose() override;
    // The device failed: the fault handler hears of it (or, without one, the
    // warning shows its text), and the stream stops and closes the device as
    // after a stop, once the headers it held have come back.
    void WomFault(const TOutputFault& fault) override;
    // Counted, and passed to the underrun handler.
    void WomUnderrun(const TUnderrun& underrun) override;

    // Refills the header's buffer and writes it, unless a stop was asked.
    void QueueBuffer(TWaveHeader* header);

    // The close query: asks for a stop and handles events until the device
    // has closed (at least one pass). Returns CanClose, always true.
    bool CloseQuery();

    // The open device, or null.
    HWAVEOUT WaveOut() const { return FWaveOut; }
    // Stop requested: nothing is queued any more, and the next buffer that
    // comes back closes the device (at once when the device holds none).
    bool Stopping() const { return FStopping; }
    void SetStopping(bool stopping);
    // No device is open or coming.
    bool Closed() const { return FClosed; }
    void SetClosed(bool closed) { FClosed = closed; }

    // For the command line: fill at most `buffers` buffers (0: no limit);
    // once the last of them has come back the device is closed.
    void SetBufferLimit(uint64_t buffers) { FBufferLimit = buffers; }
    // Called once the device has closed.
    void SetClosedHandler(std::function<void()> handler) { FOnClosed = std::move(handler); }
    // Called, instead of the warning, when an open fails for a reason the
    // service names in kind (no device, the device gone) and when the device
    // fails while open; the owner puts it in its own words.
    void SetFaultHandler(std::function<void(const TOutputFault&)> handler) { FOnFault = std::move(handler); }
    // Called for every gap in the sound, once it is over.
    void SetUnderrunHandler(std::function<void(const TUnderrun&)> handler) { FOnUnderrun = std::move(handler); }
    // Since the last open: gaps, their seconds of silence, samples played
    // (buffers that came back), and the fault that ended it (None if none).
    uint64_t Underruns() const { return FUnderruns; }
    double UnderrunSeconds() const { return FUnderrunSeconds; }
    uint64_t SamplesPlayed() const { return FPlayed; }
    const TOutputFault& Fault() const { return FFault; }
    // The result of the last open.
    MMRESULT LastOpenResult() const { return FLastOpenResult; }
    // Buffers filled since the last open.
    uint64_t BuffersFilled() const { return FFilled; }
    // Headers written and not yet back.
    int InDevice() const { return FInDevice; }
    // A queued stop check is on its way.
    bool StopCheckPending() const { return FCheckPosted; }

    TWaveHeader* Header(int i) const { return FHeaders[static_cast<size_t>(i)].get(); }
    int16_t* Buffer(int i) const { return FBuffers[static_cast<size_t>(i)].get(); }
    const TWaveFormat& Format() const { return FFormat; }

private:
    bool LimitReached() const { return FBufferLimit != 0 && FFilled >= FBufferLimit; }
    // The stop: unprepare the header that came back (or, with none, every
    // prepared header), reset, close.
    void StopDevice(TWaveHeader* returned);
    // Stops a device that holds no buffer when a stop is due.
    void CheckIdleStop();
    // The device is gone: by its close notification, or a close that failed.
    void DeviceGone();
    // Runs a nested event loop (no polling) until the device has gone.
    void WaitUntilGone(QEventLoop::ProcessEventsFlags flags);
    void Warn(const std::string& text);

    TWaveOutService& FService;
    TBufferSource FSource;
    TWarning FWarning;
    std::chrono::milliseconds FOpenPause;

    HWAVEOUT FWaveOut = nullptr;
    TWaveFormat FFormat;
    std::array<std::unique_ptr<TWaveHeader>, HeaderCount> FHeaders;
    std::array<std::unique_ptr<int16_t[]>, HeaderCount> FBuffers;
    bool FStopping = false;
    bool FClosed = true;
    // From a successful open until the close notification (or a failed close).
    bool FDeviceLive = false;
    int FInDevice = 0;
    uint64_t FFilled = 0;
    uint64_t FBufferLimit = 0;
    MMRESULT FLastOpenResult = MMSYSERR_NOERROR;
    bool FCheckPosted = false;
    QEventLoop* FWaitLoop = nullptr;  // the wait for the device to go, while one runs
    std::function<void()> FOnClosed;
    std::function<void(const TOutputFault&)> FOnFault;
    std::function<void(const TUnderrun&)> FOnUnderrun;
    uint64_t FUnderruns = 0;
    double FUnderrunSeconds = 0;
    uint64_t FPlayed = 0;
    TOutputFault FFault;
    // Receives the notifications; declared last so that it goes first and
    // drops what is still queued before the headers are freed.
    QObject FContext;
};
