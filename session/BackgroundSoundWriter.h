#pragma once
// A TSoundFileWriter driven by a thread of its own, so that the thread that
// makes the samples never waits for write() or for the disk. The maker fills
// blocks of many buffers in place and hands each over whole: the only lock
// it takes and the only wait it may meet are at a block's handoff (when all
// the blocks are still being written, the disk is slower than the making).
// The writer thread writes each block with one Write and has the writer wait
// for the disk as the file grows (TSoundFileWriter::WaitForDiskAsItGoes), so
// that the closing flush finds little left.
//
// A failure on the writer's side (a full disk, a reader that went away) is
// the writer's own TResult, returned at the next handoff or at Finish; the
// writer has discarded the unfinished file by then, as it does when used
// directly. Destroyed before Finish (a stop), the blocks not yet written are
// dropped and the writer is left open for its owner to discard.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "LargePageAllocator.h"
#include "Result.h"
#include "SoundFile.h"

class TBackgroundSoundWriter {
public:
    // writer: open; each block holds blockSamples samples, a whole number of
    // the counts filled at a time.
    TBackgroundSoundWriter(TSoundFileWriter& writer, int32_t blockSamples);
    ~TBackgroundSoundWriter();
    TBackgroundSoundWriter(const TBackgroundSoundWriter&) = delete;
    TBackgroundSoundWriter& operator=(const TBackgroundSoundWriter&) = delete;

    // Room for count samples in the block being filled (null when they do
    // not fit in what is left of it); they count once Filled is called.
    int16_t* Room(int32_t count);
    // The count samples of the last Room are in place; a full block is
    // handed over. A failure the writer met since the last call.
    TResult Filled(int32_t count);
    // Copies count samples (any number) into the blocks, handing each over
    // as it fills: for a maker whose counts do not divide a block. A failure
    // the writer met since the last call.
    TResult Write(const int16_t* samples, int32_t count);
    // Hands over what is filled, waits until all is written and returns the
    // first failure, if any (the file is still to be closed: the caller's).
    TResult Finish();

private:
    // Hands the block being filled over (the caller holds no lock); waits
    // while every other block is still being written.
    TResult HandOver();
    void Work();

    static constexpr int32_t Blocks = 4;  // in flight: the one filled and up to three written
    struct TBlock {
        int16_t* Samples = nullptr;  // in FMemory
        int32_t Count = 0;
    };
    TSoundFileWriter& FWriter;
    int32_t FBlockSamples;
    std::vector<int16_t, TLargePageAllocator<int16_t>> FMemory;  // the blocks one after the other
    TBlock FBlocks[Blocks];
    int32_t FFilling = 0;  // the block the maker fills (the maker's alone)
    // Under FLock:
    int32_t FFirstQueued = 0;  // the oldest block handed over and not yet written
    int32_t FQueued = 0;       // blocks handed over and not yet written
    bool FQuit = false;
    TResult FFailure;  // the writer's first failure
    std::mutex FLock;
    std::condition_variable FWork, FDone;
    std::thread FThread;
};
