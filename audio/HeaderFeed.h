#pragma once
// The hand-over between the GUI thread and the sound card's callback: written
// headers go to the callback, played-out headers come back with the time at
// which their last sample leaves the converter. Neither side ever waits,
// locks or allocates: two single-producer/single-consumer rings of header
// pointers with atomic indices.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "WaveOut.h"

// A fixed ring for one producer thread and one consumer thread. Holds up to
// N - 1 items; N is a power of two.
template <class T, size_t N>
class TSpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "N must be a power of two");

public:
    // Producer side. False when full.
    bool Push(const T& item) {
        const size_t tail = FTail.load(std::memory_order_relaxed);
        const size_t next = (tail + 1) & (N - 1);
        if (next == FHead.load(std::memory_order_acquire)) return false;
        FItems[tail] = item;
        FTail.store(next, std::memory_order_release);
        return true;
    }
    // Consumer side. False when empty.
    bool Peek(T& item) const {
        const size_t head = FHead.load(std::memory_order_relaxed);
        if (head == FTail.load(std::memory_order_acquire)) return false;
        item = FItems[head];
        return true;
    }
    bool Pop(T& item) {
        if (!Peek(item)) return false;
        FHead.store((FHead.load(std::memory_order_relaxed) + 1) & (N - 1), std::memory_order_release);
        return true;
    }
    static constexpr size_t Capacity() { return N - 1; }

private:
    std::array<T, N> FItems{};
    std::atomic<size_t> FHead{0};  // next to read; written by the consumer
    std::atomic<size_t> FTail{0};  // next to write; written by the producer
};

class THeaderFeed {
public:
    // Headers held at once (queued, playing or awaiting their notification).
    static constexpr size_t MaxHeaders = 15;

    struct TFinished {
        TWaveHeader* Header = nullptr;
        double DacTime = 0;  // seconds, stream time when its last sample has been played
    };
    // Silence rendered between two headers: the GUI thread was late.
    struct TGap {
        uint64_t Start = 0;   // samples rendered before its first silent sample
        uint64_t Length = 0;  // silent samples
    };

    // --- GUI thread ---
    // False when MaxHeaders are held already.
    bool Submit(TWaveHeader* header);

    // --- the callback ---
    // Writes `frames` samples: the queued headers back to back, then silence
    // when none is left. dacTime is when out[0] will be played (seconds).
    // Returns how many headers were finished by this call; gapEnded (when
    // given) becomes true when a gap ended in it (a header followed silence).
    size_t Render(int16_t* out, size_t frames, double dacTime, double sampleRate, bool* gapEnded = nullptr);
    // Writes at most `frames` samples of the queued headers, stopping where
    // they end instead of playing silence (for a stream that can take fewer
    // samples than it asked for). Returns the samples written; `finished`
    // becomes the headers finished by this call, gapEnded as in Render.
    size_t RenderHeld(int16_t* out, size_t frames, double dacTime, double sampleRate, size_t& finished,
                      bool* gapEnded = nullptr);

    // --- the GUI thread ---
    // The oldest header whose samples have all been handed to the device.
    bool PeekFinished(TFinished& finished) const { return FFinished.Peek(finished); }
    void PopFinished();
    // The oldest gap that has ended, if any. Silence after the last header
    // is no gap until a header follows it.
    bool PopGap(TGap& gap) { return FGaps.Pop(gap); }

    // --- only while the callback is stopped ---
    // Every header held, in the order written (finished ones first, then the
    // one playing, then those waiting); the feed is then empty.
    std::vector<TWaveHeader*> TakeAll();

    // Callbacks that had to play silence after sound had started: a gap.
    uint64_t Underruns() const { return FUnderruns.load(std::memory_order_relaxed); }
    // Headers held (for tests).
    size_t Held() const { return FHeld.load(); }

private:
    // The queued headers into out[0, frames): returns the samples written.
    size_t CopyHeld(int16_t* out, size_t frames, double dacTime, double sampleRate, size_t& finished, bool* gapEnded);

    TSpscRing<TWaveHeader*, 16> FQueued;  // GUI -> callback
    TSpscRing<TFinished, 16> FFinished;   // callback -> notifier
    TSpscRing<TGap, 16> FGaps;            // callback -> notifier; a gap is lost when 15 wait
    std::atomic<size_t> FHeld{0};
    std::atomic<uint64_t> FUnderruns{0};
    // Callback's own state.
    TWaveHeader* FCurrent = nullptr;
    size_t FOffset = 0;  // samples of FCurrent already played
    bool FSounding = false;
    uint64_t FRendered = 0;    // samples rendered since the last TakeAll
    uint64_t FSilentFrom = 0;  // where the silence after the last header began
    uint64_t FSilent = 0;      // samples of silence since then
};
