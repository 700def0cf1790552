#include "RenderAhead.h"

#include <algorithm>
#include <thread>

namespace {
// Buffers per thread in one batch: enough work per thread (1 s of sound, a
// few milliseconds of filtering) to make starting the threads cheap, little
// enough memory (3 arrays of 8-byte samples, about 1.2 MB per thread).
constexpr int32_t BuffersPerThread = 4;

// Runs job(from, to) over [0, count) split into `threads` stretches.
template <class Job>
void Split(int32_t threads, int32_t count, const Job& job) {
    if (threads <= 1) {
        job(0, count);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    const int32_t stretch = (count + threads - 1) / threads;
    for (int32_t t = 1; t < threads; ++t) {
        const int32_t from = std::min(count, t * stretch), to = std::min(count, from + stretch);
        if (from < to) workers.emplace_back([&job, from, to] { job(from, to); });
    }
    job(0, std::min(count, stretch));
    for (std::thread& w : workers) w.join();
}
}  // namespace

int32_t TRenderAhead::DefaultThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(n);
}

TRenderAhead::TRenderAhead(TGenerator& generator, int32_t threads, int64_t totalBuffers)
    : FGenerator(generator),
      FThreads(std::max(1, threads)),
      FRemaining(totalBuffers),
      FBatchBuffers(FThreads * BuffersPerThread) {}

TFillResult TRenderAhead::Next(int16_t* buffer) {
    // Alone, or with nothing to share out, the fill itself is all there is.
    // So is a clock offset, whose stage pulls the shaped samples block by block.
    if (FThreads == 1 || !FGenerator.Parameters().Keying || FGenerator.HasClockStage()) {
        if (FRemaining > 0) --FRemaining;
        return FGenerator.FillBuffer(buffer, 0, BufferSamples);
    }
    if (FTaken == FMade) MakeBatch();
    const double* w = FPass.Output() + static_cast<size_t>(FTaken) * BufferSamples;
    ++FTaken;
    return FGenerator.OutputStage(w, buffer, BufferSamples);
}

void TRenderAhead::MakeBatch() {
    FMade = static_cast<int32_t>(std::clamp<int64_t>(FRemaining, 1, FBatchBuffers));
    FRemaining -= std::min<int64_t>(FRemaining, FMade);
    FTaken = 0;
    const int32_t count = FMade * BufferSamples;
    // In order: the keying; then the shaping shared out; the histories carry
    // on, as if the batch had been filled buffer by buffer.
    FGenerator.BeginShaping(FPass, count);
    FGenerator.KeyingStage(FPass.Keyed(), count);
    for (int32_t pass = 0; pass < TShapingPass::Passes; ++pass)
        Split(FThreads, count, [this, pass](int32_t from, int32_t to) { FPass.Shape(pass, from, to); });
    FGenerator.EndShaping(FPass);
}
