/*
 * Runs a ring of Blocks blocks between the thread that makes samples and a writer thread. The
 * maker fills FBlocks[FFilling] through Room and Filled or through Write, and HandOver moves
 * FFilling on and counts the block in FQueued. Work takes blocks in order from FFirstQueued,
 * writes each, lowers FQueued and signals FDone. FFilling belongs to the maker alone, while
 * FFirstQueued, FQueued, FFailure and FQuit are shared under FLock. After the first failure the
 * worker writes nothing more and only waits for FQuit.
 */
#include "BackgroundSoundWriter.h"

#include <algorithm>

// A block holds at least one sample: with zero, Write's copy would move nothing and its loop would
// never end.
TBackgroundSoundWriter::TBackgroundSoundWriter(TSoundFileWriter& writer, int32_t blockSamples)
    : FWriter(writer), FBlockSamples(std::max(1, blockSamples)) {
    // Every block's memory is touched here, once: no page fault later.
    FMemory.assign(static_cast<size_t>(FBlockSamples) * Blocks, 0);
    for (int32_t i = 0; i < Blocks; ++i) FBlocks[i].Samples = FMemory.data() + static_cast<size_t>(i) * FBlockSamples;
    FWriter.WaitForDiskAsItGoes(true);
    // The thread starts last, once the blocks it reads are in place.
    FThread = std::thread([this] { Work(); });
}

TBackgroundSoundWriter::~TBackgroundSoundWriter() {
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // With FQuit set, Work returns even with blocks still queued, so those are dropped.
        FQuit = true;
    }
    FWork.notify_one();
    FThread.join();
    // The worker has been joined, so no Write can still be using the wait.
    FWriter.WaitForDiskAsItGoes(false);
}

int16_t* TBackgroundSoundWriter::Room(int32_t count) {
    TBlock& b = FBlocks[FFilling];
    // For example, with 8-sample blocks, Count 6 and count 3, the samples do not fit and the
    // result is null.
    return b.Count + count <= FBlockSamples ? b.Samples + b.Count : nullptr;
}

TResult TBackgroundSoundWriter::Filled(int32_t count) {
    TBlock& b = FBlocks[FFilling];
    b.Count += count;
    if (b.Count == FBlockSamples) return HandOver();
    return {};
}

TResult TBackgroundSoundWriter::Write(const int16_t* samples, int32_t count) {
    while (count > 0) {
        TBlock& b = FBlocks[FFilling];
        // For example, with 10-sample blocks, Count 7 and count 5, three samples fill the block
        // and it is handed over, and the next pass puts two into the next block.
        const int32_t n = std::min(count, FBlockSamples - b.Count);
        std::copy_n(samples, n, b.Samples + b.Count);
        samples += n;
        count -= n;
        if (TResult r = Filled(n); !r.Ok()) return r;
    }
    return {};
}

TResult TBackgroundSoundWriter::HandOver() {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FFailure.Ok()) return FFailure;
    // An empty block is not queued, so a Finish right after a full handoff adds no zero-length
    // write.
    if (FBlocks[FFilling].Count == 0) return {};
    ++FQueued;
    FFilling = (FFilling + 1) % Blocks;
    FWork.notify_one();
    // The next block to fill is free once the writer is done with it.
    FDone.wait(lock, [this] { return FQueued < Blocks || !FFailure.Ok(); });
    return FFailure;
}

TResult TBackgroundSoundWriter::Finish() {
    if (TResult r = HandOver(); !r.Ok()) return r;
    std::unique_lock<std::mutex> lock(FLock);
    FDone.wait(lock, [this] { return FQueued == 0 || !FFailure.Ok(); });
    return FFailure;
}

void TBackgroundSoundWriter::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWork.wait(lock, [this] { return FQuit || FQueued > 0; });
        if (FQuit) return;
        TBlock& b = FBlocks[FFirstQueued];
        // Written without the lock, so the maker can hand over meanwhile; a queued block is never
        // the one being filled.
        lock.unlock();
        TResult r = FWriter.Write(b.Samples, b.Count);
        // Emptied before it is released below, so the maker finds the block empty when it comes
        // round again.
        b.Count = 0;
        lock.lock();
        FFirstQueued = (FFirstQueued + 1) % Blocks;
        --FQueued;
        if (!r.Ok() && FFailure.Ok()) {
            // The writer has discarded the file; nothing more is written.
            FFailure = std::move(r);
            // Clearing FQueued releases both HandOver's wait and Finish's wait.
            FQueued = 0;
        }
        FDone.notify_one();
        if (!FFailure.Ok()) {
            // The thread stays alive until the destructor sets FQuit and joins it.
            FWork.wait(lock, [this] { return FQuit; });
            return;
        }
    }
}
