#pragma once
// A wake-up that a real-time thread may send and an event loop may watch: a
// file descriptor that becomes readable after Signal. Signal is one
// non-blocking write (no lock, no allocation, no wait), so the sound card's
// callback may call it. On Linux an eventfd (one descriptor, a counter); on
// other systems a non-blocking pipe.
class TWakeSignal {
public:
    TWakeSignal();
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal&) = delete;
    TWakeSignal& operator=(const TWakeSignal&) = delete;

    // False when the descriptor could not be made.
    bool Valid() const { return FRead >= 0; }
    // The descriptor to watch for reading.
    int Fd() const { return FRead; }
    // Any thread: makes Fd readable (a wake already pending is not repeated).
    void Signal() noexcept;
    // The watching thread: clears the pending wake.
    void Drain() noexcept;

private:
    int FRead = -1;
    int FWrite = -1;  // the same descriptor as FRead for an eventfd
};
