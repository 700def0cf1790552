#pragma once
// Shared by the receiver's tests: the window's PRBS9 signal at 1200 bit/s on
// 1800 Hz as the generator plays it, clean or with noise at an Eb/N0, and a
// WAV file of it (the header written by hand, so that a pipe can take it).
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Generator.h"
#include "Render.h"
#include "SweepPoint.h"

inline TTestSignal Prbs9Signal(double ebn0Db = 0, bool noise = false) {
    TTestSignal s;
    s.Source = TKeyingSource::Prbs;
    s.PrbsOrder = 9;
    s.SamplesPerBit = 40;  // 1200 bit/s
    if (noise) {
        s.Noise = TNoiseMode::EbN0;
        s.NoiseDb = ebn0Db;
        s.NoiseSeed = 7;
    }
    return s;
}

// `seconds` of what Start would play, from the end of its silent and its
// faded buffer on (as a sweep measures).
inline std::vector<int16_t> SignalSamples(const TTestSignal& signal, int seconds) {
    TGenerator generator;
    const TResult r = PrepareSound(SweepDefaults(), signal, generator);
    EXPECT_TRUE(r.Ok()) << r.Message;
    std::vector<int16_t> out(static_cast<size_t>(seconds) * 48000);
    for (int lead = 0; lead < 2; ++lead) generator.FillBuffer(out.data(), 0, BufferSamples);
    for (size_t at = 0; at < out.size(); at += BufferSamples) generator.FillBuffer(out.data() + at, 0, BufferSamples);
    return out;
}

// The 44-byte header of a 48000 Hz 16-bit mono PCM WAV of `samples` samples.
inline std::string WavHeader(uint64_t samples) {
    std::string h;
    const auto put = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto data = static_cast<uint32_t>(samples * 2);
    h += "RIFF";
    put(data + 36, 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(48000, 4);
    put(48000 * 2, 4);
    put(2, 2);
    put(16, 2);
    h += "data";
    put(data, 4);
    return h;
}

inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    out << WavHeader(samples.size());
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}
