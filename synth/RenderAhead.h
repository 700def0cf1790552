#pragma once
// Buffers of a long render, made ahead in batches on several threads and
// handed out one at a time, each exactly what TGenerator::FillBuffer would
// have given in its turn: the generator's own stages in the same order. The
// keying stage (sequential, integer) and the output stage (each buffer's gain
// follows the last buffer's peak) run in order on the calling thread; the
// shaping stage depends only on its input, so separate stretches of a batch
// are shaped on separate threads.
#include <cstdint>

#include "Generator.h"

class TRenderAhead {
public:
    // threads: 1 or more (1 works like FillBuffer alone); totalBuffers: how
    // many buffers will be taken (none is made beyond them).
    TRenderAhead(TGenerator& generator, int32_t threads, int64_t totalBuffers);

    // Writes the next buffer of BufferSamples samples.
    TFillResult Next(int16_t* buffer);

    // All the machine's cores (at least 1).
    static int32_t DefaultThreads();

private:
    void MakeBatch();

    TGenerator& FGenerator;
    int32_t FThreads;
    int64_t FRemaining;  // buffers not yet made
    int32_t FBatchBuffers;
    TShapingPass FPass;  // the current batch
    int32_t FMade = 0;   // buffers in the batch
    int32_t FTaken = 0;  // of them handed out
};
