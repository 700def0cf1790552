#include "WaveStream.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <thread>

#include "mmErrMsg.h"

TWaveStream::TWaveStream(TWaveOutService& service, TBufferSource source, TWarning warning,
                         std::chrono::milliseconds openPause)
    : FService(service), FSource(std::move(source)), FWarning(std::move(warning)), FOpenPause(openPause) {
    // Not cleared: headers are initialised at every open, buffers filled
    // completely before every write.
    for (int i = 0; i < HeaderCount; ++i) {
        FHeaders[static_cast<size_t>(i)] = std::make_unique<TWaveHeader>();
        FBuffers[static_cast<size_t>(i)] = std::make_unique_for_overwrite<int16_t[]>(StreamBufferSamples);
    }
}

TWaveStream::~TWaveStream() {
    // The owner's close query normally leaves nothing open; if not, the
    // device must let go of the buffers before they are freed.
    if (FWaveOut != nullptr) {
        const HWAVEOUT h = FWaveOut;
        FWaveOut = nullptr;
        FService.Reset(h);
        FService.Close(h);
    }
}

void TWaveStream::Warn(const std::string& text) {
    if (FWarning) FWarning(text);
}

void TWaveStream::OpenOutput(int32_t device) {
    std::this_thread::sleep_for(FOpenPause);
    if (FDeviceLive) {
        // A Start soon after a Stop: the old device still holds headers. Stop
        // it now (its queued sound was to be cut anyway) and wait for its
        // close notification; user input waits meanwhile.
        FStopping = true;
        if (FWaveOut != nullptr) {
            const HWAVEOUT h = FWaveOut;
            FWaveOut = nullptr;
            FService.Reset(h);
            if (FService.Close(h) != MMSYSERR_NOERROR) DeviceGone();
        }
        WaitUntilGone(QEventLoop::ExcludeUserInputEvents);
        // Its close notification came after the press cleared the flag.
        FClosed = false;
    }
    FFormat = MakeStreamFormat();
    FStopping = false;
    FInDevice = 0;
    FFilled = 0;
    FUnderruns = 0;
    FUnderrunSeconds = 0;
    FPlayed = 0;
    FFault = {};
    HWAVEOUT handle = nullptr;
    FLastOpenResult = FService.Open(&handle, device, FFormat, this, &FContext);
    if (FLastOpenResult != MMSYSERR_NOERROR) {
        // No device, so no close notification will come: the open counts as
        // closed, and the close query and the next Start do not wait for one.
        FWaveOut = nullptr;
        FClosed = true;
        // A failure the service can name is said in words, not in codes.
        if (const TOutputProblem kind = FService.OpenProblem(); kind != TOutputProblem::None) {
            FFault = {kind, FService.OpenErrorDetail()};
            if (FOnFault)
                FOnFault(FFault);
            else
                Warn(OutputProblemText(FFault));
            return;
        }
        std::string text = std::string("OpenError\r\n") + MMErrorText(FLastOpenResult);
        if (const std::string detail = FService.OpenErrorDetail(); !detail.empty()) text += "\r\n" + detail;
        Warn(text);
        return;
    }
    FWaveOut = handle;
    FDeviceLive = true;
}

void TWaveStream::WomOpen() {
    // Only an open that OpenOutput itself closed again comes here without a device.
    if (FWaveOut == nullptr) return;
    for (int i = 0; i < HeaderCount; ++i) {
        TWaveHeader* h = FHeaders[static_cast<size_t>(i)].get();
        *h = TWaveHeader{};
        h->lpData = reinterpret_cast<char*>(FBuffers[static_cast<size_t>(i)].get());
        h->dwBufferLength = BufferBytes;
        if (const MMRESULT r = FService.PrepareHeader(FWaveOut, h); r != MMSYSERR_NOERROR) Warn(MMErrorText(r));
        // Queued whether or not prepared: the write then reports its own error.
        QueueBuffer(h);
        if (FWaveOut == nullptr) return;  // stopped while a warning was shown
    }
    CheckIdleStop();
}

void TWaveStream::QueueBuffer(TWaveHeader* header) {
    if (FStopping || FWaveOut == nullptr || LimitReached()) return;
    auto* samples = reinterpret_cast<int16_t*>(header->lpData);
    FSource(std::span<int16_t, StreamBufferSamples>(samples, StreamBufferSamples));
    ++FFilled;
    if (const MMRESULT r = FService.Write(FWaveOut, header); r != MMSYSERR_NOERROR) {
        Warn(MMErrorText(r));
        return;
    }
    ++FInDevice;
}

void TWaveStream::WomDone(TWaveHeader* header) {
    if (FInDevice > 0) --FInDevice;
    if (!FStopping && FFault.Kind == TOutputProblem::None) FPlayed += header->dwBufferLength / sizeof(int16_t);
    if (!FStopping) {
        QueueBuffer(header);
        // The command line's last buffer has come back.
        if (FWaveOut != nullptr && FInDevice == 0 && LimitReached()) {
            FStopping = true;
            StopDevice(header);
        }
        return;
    }
    if (FWaveOut != nullptr) StopDevice(header);
    // With no device left (the headers of the reset), nothing to do.
}

void TWaveStream::StopDevice(TWaveHeader* returned) {
    // Cleared first: a done that arrives while a warning box is shown must
    // not run the stop a second time.
    const HWAVEOUT h = FWaveOut;
    FWaveOut = nullptr;
    if (returned != nullptr) {
        if (const MMRESULT r = FService.UnprepareHeader(h, returned); r != MMSYSERR_NOERROR) Warn(MMErrorText(r));
    } else {
        for (const auto& header : FHeaders)
            if ((header->dwFlags & WHDR_PREPARED) != 0 && (header->dwFlags & WHDR_INQUEUE) == 0)
                if (const MMRESULT r = FService.UnprepareHeader(h, header.get()); r != MMSYSERR_NOERROR)
                    Warn(MMErrorText(r));
    }
    FService.Reset(h);
    // A close that fails sends no notification: count the device as gone.
    if (FService.Close(h) != MMSYSERR_NOERROR) DeviceGone();
}

void TWaveStream::CheckIdleStop() {
    if (FWaveOut != nullptr && FInDevice == 0 && (FStopping || LimitReached())) {
        FStopping = true;
        StopDevice(nullptr);
    }
}

void TWaveStream::SetStopping(bool stopping) {
    FStopping = stopping;
    // With no buffer in the device none will come back to close it: a
    // queued check does, after the notifications already on their way.
    if (stopping && FWaveOut != nullptr && !FCheckPosted) {
        FCheckPosted = true;
        QMetaObject::invokeMethod(
            &FContext,
            [this] {
                FCheckPosted = false;
                CheckIdleStop();
            },
            Qt::QueuedConnection);
    }
}

void TWaveStream::WomFault(const TOutputFault& fault) {
    if (FWaveOut == nullptr || FFault.Kind != TOutputProblem::None) return;
    FFault = fault;
    // Stopping before the owner hears of it: the headers that come back next
    // close the device instead of being written again.
    SetStopping(true);
    if (FOnFault)
        FOnFault(fault);
    else
        Warn(OutputProblemText(fault));
}

void TWaveStream::WomUnderrun(const TUnderrun& underrun) {
    ++FUnderruns;
    FUnderrunSeconds += underrun.Length;
    if (FOnUnderrun) FOnUnderrun(underrun);
}

void TWaveStream::WomClose() {
    FWaveOut = nullptr;
    DeviceGone();
}

void TWaveStream::DeviceGone() {
    FClosed = true;
    FDeviceLive = false;
    if (FWaitLoop != nullptr) FWaitLoop->quit();
    if (FOnClosed) FOnClosed();
}

void TWaveStream::WaitUntilGone(QEventLoop::ProcessEventsFlags flags) {
    if (!FDeviceLive) return;
    // A nested loop sleeps in the event dispatcher until DeviceGone quits it.
    QEventLoop loop;
    FWaitLoop = &loop;
    loop.exec(flags);
    FWaitLoop = nullptr;
}

bool TWaveStream::CloseQuery() {
    SetStopping(true);
    // One pass for what is already queued; then, with a device still live,
    // wait for its close. Also ends when no device exists at all: a press
    // that cleared FClosed without opening one (a Stop after a failed open)
    // must not hang it.
    QCoreApplication::processEvents();
    if (!FClosed) WaitUntilGone(QEventLoop::AllEvents);
    return true;
}
