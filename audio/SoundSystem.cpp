#include "SoundSystem.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "PaWaveOut.h"
#include "PulseWaveOut.h"

namespace {
constexpr std::array<std::pair<TBackendChoice, const char*>, 3> Names{
    {{TBackendChoice::Auto, "auto"}, {TBackendChoice::Pulse, "pulse"}, {TBackendChoice::PortAudio, "portaudio"}}};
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
    auto pulse = std::make_unique<TPulseWaveOut>();
    if (choice == TBackendChoice::Pulse || pulse->Connected()) return pulse;
    pulse.reset();
    return std::make_unique<TPaWaveOut>();
}

void KeepSamplesOffSharedMemory() {
#if defined(__unix__) || defined(__APPLE__)
    setenv("PULSE_MEMPOOL_DISABLE", "1", 0);  // 0: a value the user set stays
#endif
}
