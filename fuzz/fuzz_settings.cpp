// A parameter file's bytes as the command line reads them: the settings, the
// warnings about them, a start and three buffer fills (silent, fading in, full).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RegistrySet.h"
#include "Render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TLoadReport report;
    const TSettings settings = LoadFromBytes(bytes, FileDefaults(), &report);
    (void)SettingsWarnings("fuzz.gen", report, settings);
    TGenerator generator;
    if (!PrepareSound(settings, generator).Ok()) return 0;
    std::vector<int16_t> buffer(BufferSamples);
    for (int b = 0; b < 3; ++b) generator.FillBuffer(buffer.data(), 0, BufferSamples);
    return 0;
}
