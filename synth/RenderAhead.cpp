#include "RenderAhead.h"

#include <algorithm>

#ifdef __linux__
#include <sched.h>
#endif

namespace {
// Buffers per batch: 32 (8 s of sound, about 80 ms of shaping on one core)
// keep a wake-up of the workers rare beside their work, and little enough
// memory (two batches of 2 arrays of 8-byte samples, about 12 MB).
constexpr int32_t BatchBuffers = 32;
// A thread shapes half a buffer at a time: at the end of a batch, one thread
// waits at most that long for the others. Each part works out again the
// 254 filter inputs before it (under 0.5 % more work).
constexpr int32_t PartSamples = BufferSamples / 2;
constexpr int32_t PartsPerBuffer = BufferSamples / PartSamples;
}  // namespace

int32_t TRenderAhead::DefaultThreads() {
#ifdef __linux__
    // A render pinned to one processor (taskset, a container's CPU set) gets
    // one thread: more would only take turns on it.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(n);
}

TRenderAhead::TRenderAhead(TGenerator& generator, int32_t threads, int64_t totalBuffers)
    : FGenerator(generator), FThreads(std::max(1, threads)), FRemaining(totalBuffers), FBatchBuffers(BatchBuffers) {
    if (!FGenerator.Parameters().Keying) {
        // Nothing to share out: the plain carrier through the output stage.
        FThreads = 1;
        return;
    }
    FScratch.resize(static_cast<size_t>(TShapingPass::ScratchSamples));
    if (FThreads == 1 || totalBuffers <= 1) {
        FThreads = 1;
        FBatches[0].Pass.Reserve(BufferSamples);
        return;
    }
    for (TBatch& b : FBatches) b.Pass.Reserve(FBatchBuffers * BufferSamples);
    const int32_t workers = std::min(FThreads - 1, FBatchBuffers * PartsPerBuffer - 1);
    FWorkers.reserve(static_cast<size_t>(workers));
    for (int32_t t = 0; t < workers; ++t) FWorkers.emplace_back([this] { Work(); });
}

TRenderAhead::~TRenderAhead() {
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FQuit = true;
    }
    FWork.notify_all();
    for (std::thread& w : FWorkers) w.join();
}

void TRenderAhead::Work() {
    std::vector<double> scratch(static_cast<size_t>(TShapingPass::ScratchSamples));
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        ++FIdle;
        FWork.wait(lock, [this] { return FQuit || (FPosted != nullptr && FPosted->Taken < FPosted->Keyed); });
        --FIdle;
        if (FQuit) return;
        ShapeWhatIsLeft(lock, scratch);
    }
}

void TRenderAhead::ShapeWhatIsLeft(std::unique_lock<std::mutex>& lock, std::vector<double>& scratch) {
    // A render stopped early leaves the rest of its batch unshaped.
    while (!FQuit && FPosted != nullptr && FPosted->Taken < FPosted->Keyed) {
        TBatch& b = *FPosted;
        const int32_t k = b.Taken++;
        lock.unlock();
        b.Pass.Shape(k * PartSamples, (k + 1) * PartSamples, scratch.data());
        lock.lock();
        if (++b.Shaped == b.Buffers * PartsPerBuffer) {
            FPosted = nullptr;
            FDone.notify_all();
        }
    }
}

void TRenderAhead::StartBatch(TBatch& batch) {
    // In order: the histories of the batch before (its shaping is complete),
    // then the keying a buffer at a time, each buffer offered to the workers
    // as soon as it is keyed.
    batch.Buffers = static_cast<int32_t>(std::min<int64_t>(FRemaining, FBatchBuffers));
    FRemaining -= batch.Buffers;
    FGenerator.BeginShaping(batch.Pass, batch.Buffers * BufferSamples);
    {
        const std::lock_guard<std::mutex> guard(FLock);
        batch.Keyed = batch.Taken = batch.Shaped = 0;
        FPosted = &batch;
    }
    for (int32_t k = 0; k < batch.Buffers; ++k) {
        FGenerator.KeyingStage(batch.Pass.Keyed() + static_cast<size_t>(k) * BufferSamples, BufferSamples);
        bool wake;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            batch.Keyed += PartsPerBuffer;
            wake = FIdle > 0;
        }
        // A worker that is busy looks for the next part by itself: the
        // workers are woken about once per batch, when it starts.
        if (wake) FWork.notify_all();
    }
}

TFillResult TRenderAhead::Next(int16_t* buffer) {
    // Alone, the fill itself is all there is. So is a clock offset, whose
    // stage pulls the shaped samples block by block.
    if (FThreads == 1 || FGenerator.HasClockStage()) {
        if (FRemaining > 0) --FRemaining;
        // The clock stage pulls its shaped samples a block at a time, inside the fill.
        if (!FGenerator.Parameters().Keying || FGenerator.HasClockStage())
            return FGenerator.FillBuffer(buffer, 0, BufferSamples);
        // A whole buffer per stage, on this thread alone: the histories are
        // handed on once per buffer rather than once per block of FillBuffer.
        TShapingPass& pass = FBatches[0].Pass;
        FGenerator.BeginShaping(pass, BufferSamples);
        FGenerator.KeyingStage(pass.Keyed(), BufferSamples);
        pass.Shape(0, BufferSamples, FScratch.data());
        FGenerator.EndShaping(pass);
        return FGenerator.OutputStage(pass.Output(), buffer, BufferSamples);
    }
    if (FCurrent == nullptr || FHanded == FCurrent->Buffers) {
        TBatch& next = FCurrent == &FBatches[0] ? FBatches[1] : FBatches[0];
        if (FCurrent == nullptr) {
            StartBatch(next);  // the first batch
        } else if (!FNextStarted) {
            // More buffers than announced: the generator goes on by itself.
            return FGenerator.FillBuffer(buffer, 0, BufferSamples);
        }
        {
            // Help to shape it, then wait for the parts the workers took.
            std::unique_lock<std::mutex> lock(FLock);
            ShapeWhatIsLeft(lock, FScratch);
            FDone.wait(lock, [this] { return FPosted == nullptr; });
        }
        FGenerator.EndShaping(next.Pass);
        FCurrent = &next;
        FHanded = 0;
        // The workers shape the batch after it while this one is handed out.
        FNextStarted = FRemaining > 0;
        if (FNextStarted) StartBatch(FCurrent == &FBatches[0] ? FBatches[1] : FBatches[0]);
    }
    const double* w = FCurrent->Pass.Output() + static_cast<size_t>(FHanded) * BufferSamples;
    ++FHanded;
    return FGenerator.OutputStage(w, buffer, BufferSamples);
}
