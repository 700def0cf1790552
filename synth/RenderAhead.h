#pragma once
// Buffers of a long render, made ahead in batches on several threads and
// handed out one at a time, each exactly what TGenerator::FillBuffer would
// have given in its turn. The keying (sequential, integer) and the gain (each
// buffer's gain follows the last buffer's peak) run in order on the calling
// thread; the Hilbert and band-pass passes depend only on their input, so
// separate stretches of a batch are done on separate threads.
#include <cstdint>
#include <vector>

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
    // The current batch: keyed inputs (with the Hilbert history ahead), the
    // Hilbert outputs (with the band-pass history ahead), the shaped signal.
    std::vector<double> FKeyed, FShaped, FFiltered;
    int32_t FMade = 0;   // buffers in the batch
    int32_t FTaken = 0;  // of them handed out
};
