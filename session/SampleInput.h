#pragma once
// The samples a receiver takes: a sound file (WAV, FLAC or raw; "-" the
// standard input), or, live, a recording source of the sound server (a sink's
// monitor among them), which runs until Ctrl-C.
#include <cstdint>
#include <memory>
#include <string>

#include "Result.h"

class TSoundFileReader;
class TPulseRecorder;

class TSampleInput {
public:
    TSampleInput();
    ~TSampleInput();
    TSampleInput(const TSampleInput&) = delete;
    TSampleInput& operator=(const TSampleInput&) = delete;

    // A file; rawRate > 0: bare samples at that rate (Hz).
    TResult OpenFile(const std::string& name, int32_t rawRate);
    // A recording source by its name (`vedron devices --inputs`) at 48000 Hz;
    // command names the messages ("vedron demod").
    TResult OpenDevice(const std::string& source, const std::string& command);

    // Up to count samples; got = 0 and ended at the end of a file. A live
    // source waits up to a quarter of a second and may give 0 without ending.
    TResult Read(int16_t* samples, int32_t count, int32_t& got, bool& ended);

    int32_t SampleRate() const { return FRate; }
    bool Live() const { return FRecorder != nullptr; }
    // A live source's lost stretches (the server's overflows, a full ring) and samples.
    uint64_t Overruns() const;
    uint64_t DroppedSamples() const;

private:
    std::unique_ptr<TSoundFileReader> FFile;
    std::unique_ptr<TPulseRecorder> FRecorder;
    std::string FCommand;
    int32_t FRate = 48000;
};
