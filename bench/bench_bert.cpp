// The error detector's speed on one core: bits read from bytes in each form
// and compared, as `vedron bert` does with each block it reads, beside the
// detector alone on words already in memory and a plain popcount over the
// same words (the least any comparison can cost), for a ratio from one run.
// The stream is PRBS15 with an error in a thousand bits.
#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "BitFormat.h"
#include "BitReference.h"
#include "ErrorDetector.h"

namespace {

constexpr size_t StreamBits = size_t{1} << 23;  // 8 Mbit: 8 MiB of text
constexpr size_t BlockBytes = size_t{1} << 16;  // as the command reads

std::vector<uint64_t> StreamWords() {
    TPrbs prbs(15);
    std::vector<uint64_t> words(StreamBits / 64);
    std::mt19937 rng(1);
    for (uint64_t& w : words) {
        w = prbs.Next32();
        w |= uint64_t{prbs.Next32()} << 32;
        // About 1e-3: one error in 1024 bits.
        if (rng() % 16 == 0) w ^= uint64_t{1} << (rng() % 64);
    }
    return words;
}

std::string Encoded(const std::vector<uint64_t>& words, TBitFormat format) {
    TBitWriter writer(format);
    std::string out;
    for (uint64_t w : words) writer.Put(w, 64, out);
    writer.Finish(out);
    return out;
}

void Rate(benchmark::State& state, double bitsPerIteration) {
    state.counters["bits_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * bitsPerIteration,
                                                      benchmark::Counter::kIsRate);
}

void BM_Bert(benchmark::State& state, TBitFormat format) {
    const std::string bytes = Encoded(StreamWords(), format);
    std::vector<uint64_t> words(TBitReader::MaxWords(BlockBytes));
    uint64_t errors = 0;
    for (auto _ : state) {
        TPrbsReference ref(15);
        TErrorDetector detector(ref, TBitRate{1200, 1});
        TBitReader reader(format);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size(); at += BlockBytes) {
            const size_t n = std::min(BlockBytes, bytes.size() - at);
            const size_t got = reader.Feed({p + at, n}, std::span<uint64_t>(words));
            detector.Push(std::span<const uint64_t>(words.data(), got));
        }
        uint64_t tail = 0;
        const int tailBits = reader.Finish(tail);
        detector.Finish(tail, tailBits);
        errors = detector.Counts().Errors;
        benchmark::DoNotOptimize(errors);
    }
    state.counters["errors"] = static_cast<double>(errors);
    Rate(state, StreamBits);
}
BENCHMARK_CAPTURE(BM_Bert, text, TBitFormat::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bert, packed, TBitFormat::Packed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bert, unpacked, TBitFormat::Unpacked)->Unit(benchmark::kMillisecond);

void BM_DetectorAlone(benchmark::State& state) {
    const std::vector<uint64_t> words = StreamWords();
    for (auto _ : state) {
        TPrbsReference ref(15);
        TErrorDetector detector(ref, TBitRate{1200, 1});
        detector.Push(words);
        detector.Finish(0, 0);
        benchmark::DoNotOptimize(detector.Counts().Errors);
    }
    Rate(state, StreamBits);
}
BENCHMARK(BM_DetectorAlone)->Unit(benchmark::kMillisecond);

// The floor: one XOR and popcount per word against words in memory.
void BM_PopcountFloor(benchmark::State& state) {
    const std::vector<uint64_t> words = StreamWords();
    for (auto _ : state) {
        uint64_t n = 0;
        for (size_t i = 1; i < words.size(); ++i) n += static_cast<uint64_t>(std::popcount(words[i] ^ words[i - 1]));
        benchmark::DoNotOptimize(n);
    }
    Rate(state, StreamBits);
}
BENCHMARK(BM_PopcountFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
