#pragma once
// A stand-in wave-output service for tests. It plays written headers back to
// back on a clock that only the test moves (Advance, in samples at 48000 Hz),
// so it is exactly known which header comes back when. Results of Open,
// PrepareHeader, Write, UnprepareHeader and Close can be scripted, and every
// call is counted.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WaveOut.h"

class TFakeWaveOut : public TWaveOutService {
public:
    struct TDevice {
        TDevice(std::string name = {}, MMRESULT caps = MMSYSERR_NOERROR, MMRESULT format = MMSYSERR_NOERROR,
                std::string key = {})
            : Name(std::move(name)), CapsResult(caps), FormatResult(format), Key(std::move(key)) {}
        std::string Name;
        MMRESULT CapsResult = MMSYSERR_NOERROR;
        MMRESULT FormatResult = MMSYSERR_NOERROR;
        std::string Key;  // what DevKey reports
    };
    TFakeWaveOut();
    ~TFakeWaveOut() override;

    // The devices that NumDevs, DevCaps and QueryFormat report.
    std::vector<TDevice> Devices;
    // What DefaultDevice reports.
    int32_t DefaultNumber = WAVE_MAPPER;
    // The devices that the next LookAgain finds (a sound server started since).
    std::optional<std::vector<TDevice>> FoundOnLook;
    int Looks = 0;  // LookAgain calls

    // Scripted results: each call takes the front entry (0 once empty). A
    // failing call changes nothing.
    std::deque<MMRESULT> OpenResults, PrepareResults, WriteResults, UnprepareResults, CloseResults;
    std::string OpenDetail;                          // what OpenErrorDetail reports after a failed open
    TOutputProblem OpenKind = TOutputProblem::None;  // what OpenProblem reports after a failed open

    // Calls made, failed ones included.
    int Opens = 0, Prepares = 0, Writes = 0, Unprepares = 0, Resets = 0, Closes = 0;
    std::vector<int32_t> OpenedDevices;  // device numbers passed to Open
    std::vector<TWaveHeader*> Written;   // headers accepted by Write, in order
    std::vector<int16_t> Played;         // samples of the headers played out, in order
    int MaxLiveDevices = 0;              // most devices open at once
    int LiveDevices() const { return static_cast<int>(FLive.size()); }

    // Moves the clock on; every header whose last sample has been played by
    // then comes back (its done notification is queued).
    void Advance(uint64_t samples);
    uint64_t Now() const { return FNow; }
    // Headers held by the open devices.
    size_t Queued() const;
    // Every open device fails: the fault notification, then a done for each
    // header it held, as a real device that lost its server.
    void Fail(const TOutputFault& fault);
    // A gap in the sound of every open device.
    void Gap(const TUnderrun& underrun);
    // Tells the owner that Devices has changed.
    void ChangeDevices(std::vector<TDevice> devices);

    uint32_t NumDevs() override;
    MMRESULT DevCaps(uint32_t device, std::string& name) override;
    MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) override;
    MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                  QObject* context) override;
    MMRESULT PrepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Write(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) override;
    MMRESULT Reset(HWAVEOUT handle) override;
    MMRESULT Close(HWAVEOUT handle) override;
    int32_t DefaultDevice() override { return DefaultNumber; }
    std::string OpenErrorDetail() const override { return FLastOpenFailed ? OpenDetail : std::string(); }
    TOutputProblem OpenProblem() const override { return FLastOpenFailed ? OpenKind : TOutputProblem::None; }
    std::string DevKey(uint32_t device) override {
        return device < Devices.size() ? Devices[device].Key : std::string();
    }
    void SetDevicesChangedHandler(std::function<void()> handler) override { FDevicesChanged = std::move(handler); }
    bool LookAgain() override {
        ++Looks;
        if (!FoundOnLook) return false;
        Devices = std::move(*FoundOnLook);
        FoundOnLook.reset();
        return true;
    }

private:
    struct TQueued {
        TWaveHeader* Header;
        uint64_t End;  // clock time at which its last sample has been played
    };
    struct TOpen {
        IWaveOutReceiver* Receiver = nullptr;
        QObject* Context = nullptr;
        std::deque<TQueued> Queue;
    };
    TOpen* Find(HWAVEOUT handle);
    static MMRESULT Take(std::deque<MMRESULT>& results);

    std::map<HWAVEOUT, std::unique_ptr<TOpen>> FLive;
    uint64_t FNow = 0;
    bool FLastOpenFailed = false;
    std::function<void()> FDevicesChanged;
};
