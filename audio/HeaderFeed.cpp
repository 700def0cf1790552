/*
 * Implements the hand-over: the GUI thread queues headers with Submit; the callback's Render or
 * RenderHeld copies them out back to back through CopyHeld, pushing each emptied header with its
 * converter time to FFinished and each silence ended by a new header to FGaps. FHeld counts a
 * header from Submit until PopFinished, capping the headers in flight at MaxHeaders. TakeAll
 * empties everything while the callback is stopped.
 */
#include "HeaderFeed.h"

#include <algorithm>
#include <cstring>

// With at most 15 held, neither FQueued nor FFinished can be full, which is why CopyHeld ignores
// the result of its finished push.
static_assert(THeaderFeed::MaxHeaders <= TSpscRing<TWaveHeader*, 16>::Capacity(),
              "both rings hold every header at once");

bool THeaderFeed::Submit(TWaveHeader* header) {
    if (FHeld.load() >= MaxHeaders) return false;
    FHeld.fetch_add(1);
    return FQueued.Push(header);
}

size_t THeaderFeed::Render(int16_t* out, size_t frames, double dacTime, double sampleRate, bool* gapEnded) {
    size_t finished = 0;
    const size_t i = CopyHeld(out, frames, dacTime, sampleRate, finished, gapEnded);
    // Silence counts toward a gap only once a header has sounded: with 480 frames asked and 200
    // copied, the gap starts at FRendered + 200 (if none is open) and grows by 280.
    if (i < frames) {
        std::memset(out + i, 0, (frames - i) * sizeof(int16_t));
        if (FSounding) {
            FUnderruns.fetch_add(1, std::memory_order_relaxed);
            if (FSilent == 0) FSilentFrom = FRendered + i;
            FSilent += frames - i;
        }
    }
    FRendered += frames;
    return finished;
}

size_t THeaderFeed::RenderHeld(int16_t* out, size_t frames, double dacTime, double sampleRate, size_t& finished,
                               bool* gapEnded) {
    finished = 0;
    const size_t i = CopyHeld(out, frames, dacTime, sampleRate, finished, gapEnded);
    // Only the samples written advance the position, and no silence is recorded.
    FRendered += i;
    return i;
}

size_t THeaderFeed::CopyHeld(int16_t* out, size_t frames, double dacTime, double sampleRate, size_t& finished,
                             bool* gapEnded) {
    size_t i = 0;
    while (i < frames) {
        if (FCurrent == nullptr) {
            if (!FQueued.Pop(FCurrent)) break;
            FOffset = 0;
            if (FSilent > 0) {
                // If FGaps is full the gap is dropped and gapEnded stays unset, but the silence
                // count is still cleared.
                if (FGaps.Push({FSilentFrom, FSilent}) && gapEnded != nullptr) *gapEnded = true;
                FSilent = 0;
            }
            FSounding = true;
        }
        const size_t total = FCurrent->dwBufferLength / sizeof(int16_t);
        const size_t n = std::min(total - FOffset, frames - i);
        std::memcpy(out + i, reinterpret_cast<const int16_t*>(FCurrent->lpData) + FOffset, n * sizeof(int16_t));
        FOffset += n;
        i += n;
        if (FOffset == total) {
            // Its last sample is out[i - 1], played just before out[i].
            FFinished.Push({FCurrent, dacTime + static_cast<double>(i) / sampleRate});
            FCurrent = nullptr;
            ++finished;
        }
    }
    return i;
}

void THeaderFeed::PopFinished() {
    TFinished f;
    // The slot frees only when the GUI thread takes a finished header, not when the callback
    // finishes it.
    if (FFinished.Pop(f)) FHeld.fetch_sub(1);
}

std::vector<TWaveHeader*> THeaderFeed::TakeAll() {
    std::vector<TWaveHeader*> all;
    TFinished f;
    while (FFinished.Pop(f)) all.push_back(f.Header);
    if (FCurrent != nullptr) all.push_back(FCurrent);
    TWaveHeader* h = nullptr;
    while (FQueued.Pop(h)) all.push_back(h);
    FCurrent = nullptr;
    FOffset = 0;
    FSounding = false;
    // Positions restart at zero for the next stream; the underrun count is kept.
    FRendered = FSilentFrom = FSilent = 0;
    TGap g;
    while (FGaps.Pop(g)) {
    }
    FHeld.store(0);
    return all;
}
