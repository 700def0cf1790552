#include "SignalPower.h"

#include <vector>

double SettledSignalPower(TGenerator& g, int32_t buffers) {
    g.SetNoise(0, 0);
    std::vector<int16_t> buffer(BufferSamples);
    for (int32_t b = 0; b < 2; ++b) g.FillBuffer(buffer.data(), 0, BufferSamples);
    double sum = 0;
    for (int32_t b = 0; b < buffers; ++b) {
        g.FillBuffer(buffer.data(), 0, BufferSamples);
        for (const int16_t s : buffer) sum += static_cast<double>(s) * s;
    }
    return buffers > 0 ? sum / (static_cast<double>(buffers) * BufferSamples) : 0.0;
}
