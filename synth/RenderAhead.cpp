#include "RenderAhead.h"

#include <algorithm>
#include <cstring>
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
    const TGenParams& p = FGenerator.Parameters();
    // Alone, or with nothing to share out, the fill itself is all there is.
    if (FThreads == 1 || !p.Keying) {
        if (FRemaining > 0) --FRemaining;
        return FGenerator.FillBuffer(buffer, 0, BufferSamples);
    }
    if (FTaken == FMade) MakeBatch();
    const double* w = FFiltered.data() + static_cast<size_t>(FTaken) * BufferSamples;
    ++FTaken;
    return FGenerator.OutputPass(w, buffer, BufferSamples);
}

void TRenderAhead::MakeBatch() {
    const TGenParams& p = FGenerator.Parameters();
    FMade = static_cast<int32_t>(std::clamp<int64_t>(FRemaining, 1, FBatchBuffers));
    FRemaining -= std::min<int64_t>(FRemaining, FMade);
    FTaken = 0;
    const int32_t count = FMade * BufferSamples;
    const int32_t hilbertHistory = THilbert::HistorySamples;
    TFIRFilter* filter = p.BandPass ? FGenerator.FFilter.get() : nullptr;
    const int32_t filterHistory = filter ? filter->HistorySamples() : 0;
    FKeyed.resize(static_cast<size_t>(hilbertHistory + count));
    FShaped.resize(static_cast<size_t>(filterHistory + count));
    FFiltered.resize(static_cast<size_t>(count));

    // In order: the keying, after the Hilbert transformer's history.
    std::memcpy(FKeyed.data(), FGenerator.FHilbert.History(), static_cast<size_t>(hilbertHistory) * sizeof(double));
    FGenerator.KeyingPass(FKeyed.data() + hilbertHistory, count);
    if (filter) std::memcpy(FShaped.data(), filter->History(), static_cast<size_t>(filterHistory) * sizeof(double));

    // Shared out: the branch of the Hilbert transformer and Invert, then the band-pass filter.
    const double* keyed = FKeyed.data() + hilbertHistory;
    double* shaped = FShaped.data() + filterHistory;
    const bool quadrature = p.SinBranch, invert = p.Invert;
    Split(FThreads, count, [&](int32_t from, int32_t to) {
        THilbert::Branch(keyed + from, shaped + from, to - from, quadrature);
        if (invert)
            for (int32_t i = from; i < to; ++i) shaped[i] = -shaped[i];
    });
    if (filter)
        Split(FThreads, count,
              [&](int32_t from, int32_t to) { filter->Run(shaped + from, FFiltered.data() + from, to - from); });
    else
        std::memcpy(FFiltered.data(), shaped, static_cast<size_t>(count) * sizeof(double));

    // The histories carry on, as if the batch had been filled buffer by buffer.
    FGenerator.FHilbert.SetHistory(keyed + count - hilbertHistory);
    if (filter) filter->SetHistory(shaped + count - filterHistory);
}
