#include "SoundSystem.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "PaWaveOut.h"
#include "PulseWaveOut.h"

namespace {
constexpr std::array<std::pair<TBackendChoice, const char*>, 3> Names{
    {{TBackendChoice::Auto, "auto"}, {TBackendChoice::Pulse, "pulse"}, {TBackendChoice::PortAudio, "portaudio"}}};
// The choice left to the program: the sound server when one answers, else
// PortAudio, chosen again before each start while PortAudio plays (a server
// started since is then used). A server that takes the connection and does
// not answer (stopped) is kept: PortAudio would reach it through ALSA's pulse
// device and wait there without end. Every call goes to the service chosen;
// the choice changes only while no device is open.
class TAutoWaveOut : public TWaveOutService {
public:
    TAutoWaveOut() : FPulse(std::make_unique<TPulseWaveOut>()) {
        if (!FPulse->Connected() && !FPulse->ServerSilent()) FPortAudio = std::make_unique<TPaWaveOut>();
    }
    ~TAutoWaveOut() override {
        // PortAudio first: ALSA's pulse device is a client of the server too.
        FPortAudio.reset();
        FPulse.reset();
    }

    bool LookAgain() override {
        if (FPortAudio == nullptr || FOpen > 0) return false;
        // No server: the attempt fails at once. One that is there but silent
        // is waited for as long as the sound server's own service waits.
        if (FPulse->NumDevs() == 0 && !FPulse->Connected() && !FPulse->ServerSilent()) return false;
        FPortAudio.reset();
        return true;
    }

    uint32_t NumDevs() override { return Chosen().NumDevs(); }
    MMRESULT DevCaps(uint32_t device, std::string& name) override { return Chosen().DevCaps(device, name); }
    MMRESULT QueryFormat(uint32_t device, const TWaveFormat& format) override {
        return Chosen().QueryFormat(device, format);
    }
    MMRESULT Open(HWAVEOUT* handle, int32_t device, const TWaveFormat& format, IWaveOutReceiver* receiver,
                  QObject* context) override {
        const MMRESULT r = Chosen().Open(handle, device, format, receiver, context);
        if (r == MMSYSERR_NOERROR) ++FOpen;
        return r;
    }
    MMRESULT PrepareHeader(HWAVEOUT handle, TWaveHeader* header) override {
        return Chosen().PrepareHeader(handle, header);
    }
    MMRESULT Write(HWAVEOUT handle, TWaveHeader* header) override { return Chosen().Write(handle, header); }
    MMRESULT UnprepareHeader(HWAVEOUT handle, TWaveHeader* header) override {
        return Chosen().UnprepareHeader(handle, header);
    }
    MMRESULT Reset(HWAVEOUT handle) override { return Chosen().Reset(handle); }
    MMRESULT Close(HWAVEOUT handle) override {
        const MMRESULT r = Chosen().Close(handle);
        if (r == MMSYSERR_NOERROR && FOpen > 0) --FOpen;
        return r;
    }
    int32_t DefaultDevice() override { return Chosen().DefaultDevice(); }
    std::string OpenErrorDetail() const override { return Chosen().OpenErrorDetail(); }
    TOutputProblem OpenProblem() const override { return Chosen().OpenProblem(); }
    std::string DevKey(uint32_t device) override { return Chosen().DevKey(device); }
    std::string Backend() const override { return Chosen().Backend(); }
    double Latency(HWAVEOUT handle) override { return Chosen().Latency(handle); }
    // Only the sound server tells of changes; while PortAudio plays, none come.
    void SetDevicesChangedHandler(std::function<void()> handler) override {
        FPulse->SetDevicesChangedHandler([this, handler = std::move(handler)] {
            if (FPortAudio == nullptr && handler) handler();
        });
    }

private:
    TWaveOutService& Chosen() const {
        return FPortAudio != nullptr ? static_cast<TWaveOutService&>(*FPortAudio) : *FPulse;
    }

    std::unique_ptr<TPulseWaveOut> FPulse;
    std::unique_ptr<TPaWaveOut> FPortAudio;  // while no server answers
    int FOpen = 0;                           // devices open through the chosen service
};

}  // namespace

bool ParseBackend(std::string_view text, TBackendChoice& choice) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [value, name] : Names)
        if (lower == name) {
            choice = value;
            return true;
        }
    return false;
}

const char* BackendText(TBackendChoice choice) {
    for (const auto& [value, name] : Names)
        if (value == choice) return name;
    return "auto";
}

std::unique_ptr<TWaveOutService> MakeWaveOutService(TBackendChoice choice) {
    if (choice == TBackendChoice::PortAudio) return std::make_unique<TPaWaveOut>();
    if (choice == TBackendChoice::Pulse) return std::make_unique<TPulseWaveOut>();
    return std::make_unique<TAutoWaveOut>();
}

void KeepSamplesOffSharedMemory() {
#if defined(__unix__) || defined(__APPLE__)
    setenv("PULSE_MEMPOOL_DISABLE", "1", 0);  // 0: a value the user set stays
#endif
}
