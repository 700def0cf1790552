#pragma once
// Sound from a recording source of the sound server (a microphone, a line
// input, or a sink's monitor: "vedron_null.monitor" records what is played
// into that sink, a loopback without hardware). 16-bit mono at the asked rate;
// the server converts whatever the source has.
//
// libpulse's record callback runs on its main loop's thread: it only copies
// the samples into a lock-free ring and wakes the reader (no lock, no
// allocation, no wait). When the ring is full the samples that do not fit are
// dropped and counted as an overrun, as the server counts its own (the
// reader was too slow); both are reported, never hidden.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TInputSource {
    std::string Name;         // the server's name ("alsa_input.usb-…", "vedron_null.monitor")
    std::string Description;  // the desktop's name ("Monitor of Sandbox")
    bool Monitor = false;     // records what a sink plays
    bool Default = false;     // the server's default source
};

// The server's recording sources, the default first. False and a message when
// no server answers within the connection's time limit (1.5 s).
bool ListInputSources(std::vector<TInputSource>& sources, std::string& error);

class TPulseRecorder {
public:
    TPulseRecorder();
    ~TPulseRecorder();
    TPulseRecorder(const TPulseRecorder&) = delete;
    TPulseRecorder& operator=(const TPulseRecorder&) = delete;

    // Connects (bounded: 1.5 s) and starts recording `source` (empty: the
    // server's default source) at `rate` samples per second. False and a
    // message in words when no server answers or the source does not exist.
    bool Open(const std::string& source, uint32_t rate, std::string& error);

    // Waits up to timeoutMs for samples and moves up to `max` of them to
    // `out`. Returns how many (0 on a timeout); -1 once the stream or the
    // connection has failed (Error() says why) and everything before has been read.
    long Read(int16_t* out, size_t max, int timeoutMs);

    // Times samples were lost: the server's overflow notices plus the
    // callbacks whose samples did not fit into the ring.
    uint64_t Overruns() const noexcept;
    // Samples dropped because the ring was full.
    uint64_t DroppedSamples() const noexcept;
    std::string Error() const;
    // Ends the stream and the connection (also done by the destructor).
    void Close();

    struct TState;  // libpulse's objects and the ring (PulseRecorder.cpp)

private:
    std::unique_ptr<TState> FState;
};
