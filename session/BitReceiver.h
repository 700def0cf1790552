#pragma once
// From samples to the error detector's words: the reference receiver
// (TDemodulator) and its hard decisions packed 64 to a word, the earliest in
// bit 0, as TBitReader hands out a file of bits (the decisions go through an
// unpacked reader, so that the words are those a file of them would give).
// `vedron bert --demod` and the window's "Приёмник" both receive through
// ReceiveBits below.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BitFormat.h"
#include "Demodulator.h"
#include "Result.h"
#include "SampleInput.h"

class TBitReceiver {
public:
    // Samples taken by one Run at most.
    static constexpr int32_t BlockSamples = 1 << 14;

    // Throws std::invalid_argument for a configuration CheckDemodConfig refuses.
    explicit TBitReceiver(const TDemodConfig& config);

    // Up to BlockSamples samples in; the whole words of bits they complete
    // out (valid until the next call). Allocates nothing.
    std::span<const uint64_t> Run(std::span<const int16_t> samples);
    // The last, incomplete word (bits from bit 0) and the number of its bits;
    // throws EBitInput when the receiver gave no bit at all.
    int Finish(uint64_t& tail) { return FReader.Finish(tail); }

    const TDemodulator& Demodulator() const noexcept { return FDemodulator; }

private:
    TDemodulator FDemodulator;
    TBitReader FReader;
    std::vector<float> FValues;
    std::vector<uint8_t> FBits;
    std::vector<uint64_t> FWords;
};

// Reads input to its end, or until stop() says so, through a receiver made
// from config: each block's words go to take(span of words), then block()
// is called (the window publishes its figures there, the command line its
// progress line). At the end of the input the last bits are in tail and
// tailBits. A stop on a file returns ExitInterrupted; on a live source it
// ends the reading as its end would (the summary follows). A receiver that
// gave no bit at all fails with a message that says so, after title and ": "
// when title is not empty.
template <typename TStop, typename TTake, typename TBlock>
TResult ReceiveBits(TSampleInput& input, const TDemodConfig& config, TStop&& stop, TTake&& take, TBlock&& block,
                    uint64_t& tail, int& tailBits, const std::string& title = {}) {
    TBitReceiver receiver(config);
    std::vector<int16_t> samples(TBitReceiver::BlockSamples);
    try {
        for (;;) {
            if (stop()) {
                if (!input.Live()) return {ExitInterrupted, ""};
                break;
            }
            int32_t got = 0;
            bool ended = false;
            if (TResult r = input.Read(samples.data(), TBitReceiver::BlockSamples, got, ended); !r.Ok()) return r;
            if (ended) break;
            take(receiver.Run(std::span<const int16_t>(samples.data(), static_cast<size_t>(got))));
            block(receiver.Demodulator());
        }
        tailBits = receiver.Finish(tail);
    } catch (const EBitInput&) {
        return {ExitFailure, (title.empty() ? std::string() : title + ": ") +
                                 "the receiver gave no bits: the recording holds no signal it could lock to"};
    }
    return {};
}
