#pragma once
// Buffers of a long render, made ahead in batches and handed out one at a
// time, each exactly what TGenerator::FillBuffer would have given in its
// turn: the generator's own stages in the same order. The keying stage
// (sequential, integer) and the output stage (each buffer's gain follows the
// last buffer's peak) run in order on the calling thread; the shaping stage
// depends only on its input, so the buffers of a batch are shaped on worker
// threads that live as long as the renderer. While the caller finishes and
// hands out one batch, the workers already shape the next; they are woken
// once per batch, never per buffer.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Generator.h"

class TRenderAhead {
public:
    // threads: 1 or more (1 works like FillBuffer alone, with no other
    // thread); totalBuffers: how many buffers will be taken (none is made
    // beyond them).
    TRenderAhead(TGenerator& generator, int32_t threads, int64_t totalBuffers);
    ~TRenderAhead();
    TRenderAhead(const TRenderAhead&) = delete;
    TRenderAhead& operator=(const TRenderAhead&) = delete;

    // Writes the next buffer of BufferSamples samples.
    TFillResult Next(int16_t* buffer);

    // The processors this process may run on (its affinity mask, else all
    // the machine's; at least 1): one thread each.
    static int32_t DefaultThreads();

private:
    // One batch of buffers: keyed by the caller a buffer at a time, and
    // shaped in parts, each by whichever thread takes it.
    struct TBatch {
        TShapingPass Pass;
        int32_t Buffers = 0;
        int32_t Keyed = 0;   // parts keyed so far (guarded by FLock)
        int32_t Taken = 0;   // parts a thread has started shaping (FLock)
        int32_t Shaped = 0;  // parts shaped (FLock)
    };
    void StartBatch(TBatch& batch);
    // Shapes buffers of the posted batch until none is left to take; the
    // caller holds lock.
    void ShapeWhatIsLeft(std::unique_lock<std::mutex>& lock, std::vector<double>& scratch);
    void Work();

    TGenerator& FGenerator;
    int32_t FThreads;
    int64_t FRemaining;  // buffers not yet begun
    int32_t FBatchBuffers;
    TBatch FBatches[2];
    TBatch* FCurrent = nullptr;  // the batch being handed out
    TBatch* FPosted = nullptr;   // the batch being shaped (FLock)
    int32_t FHanded = 0;         // of the current batch's buffers
    bool FNextStarted = false;   // the batch after the current one is under way
    bool FQuit = false;          // (FLock)
    int32_t FIdle = 0;           // workers waiting for work (FLock)
    std::mutex FLock;
    std::condition_variable FWork, FDone;
    std::vector<double> FScratch;  // the caller's work space
    std::vector<std::thread> FWorkers;
};
