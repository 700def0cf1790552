#pragma once
// The error detector on a receiver that listens: what `vedron bert --demod
// --device SOURCE` does, on a thread of its own, for the window's
// "Приёмник". The thread reads the source (the recorder's callback only fills
// its ring), receives (TBitReceiver through ReceiveBits, as the command line)
// and counts (TErrorDetector against a PRBS); after each block it publishes
// the figures, which the window takes a few times a second with Figures().
// Made when listening starts and destroyed when it ends: while none exists
// there is no stream, no thread and no work.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Demodulator.h"
#include "ErrorDetector.h"

struct TLiveBertConfig {
    // The recording source's name (`vedron devices --inputs`); empty: File.
    std::string Device;
    // A sound file (WAV, FLAC) read to its end, when no Device is given: a
    // recording played back through the same route (and the tests' source).
    std::string File;
    int PrbsOrder = 9;  // the sequence expected (TPrbs's orders)
    // The receiver; its SampleRate is the source's.
    double CarrierHz = 1800;
    double Baud = 1200;
    bool Differential = false;
    // The adaptive equaliser, for a channel of several paths (TDemodConfig).
    bool Equalise = false;
};

// A bit rate with up to two decimals as the detector's fraction (1200 -> 1200/1,
// 37.5 -> 75/2), for its seconds; other rates are rounded to two decimals.
TBitRate BitRateOf(double baud);

struct TLiveBertFigures {
    enum class TState {
        Opening,    // connecting to the source
        Listening,  // receiving
        Ended,      // the file ended (a live source ends only when stopped)
        Failed,     // Error says why
    };
    TState State = TState::Opening;
    std::string Error;
    TBertCounts Counts;  // since the start or the last reset
    bool InSync = false;
    double Seconds = 0;  // of sound received since the start or the last reset
    uint64_t Overruns = 0;
    uint64_t DroppedSamples = 0;
    // The last StripSeconds seconds counted, the oldest first; each second's
    // bits, errors and bits out of sync (TSecondCounts).
    std::vector<TSecondCounts> Strip;
};

class TLiveBert {
public:
    static constexpr size_t StripSeconds = 300;  // 5 minutes of errors per second

    // Starts the thread: it opens the source and receives until destroyed.
    explicit TLiveBert(const TLiveBertConfig& config);
    // Stops the thread and waits for it (a live read returns within 250 ms).
    ~TLiveBert();
    TLiveBert(const TLiveBert&) = delete;
    TLiveBert& operator=(const TLiveBert&) = delete;

    // Counting starts again from the next block: the detector searches
    // afresh, the counts, the seconds and the strip begin at zero.
    void Reset() noexcept { FResetAsked.store(true); }
    // A copy of the figures published last.
    TLiveBertFigures Figures() const;

private:
    class TStrip;
    void Run();

    TLiveBertConfig FConfig;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FResetAsked{false};
    mutable std::mutex FLock;
    TLiveBertFigures FFigures;  // under FLock
    std::thread FThread;
};
