/*
 * Runs the demodulator over a block into soft values and turns each sign into one bit per byte. It
 * feeds those bits to an unpacked TBitReader and returns its completed words from buffers sized
 * once in the constructor.
 */
#include "BitReceiver.h"

TBitReceiver::TBitReceiver(const TDemodConfig& config)
    : FDemodulator(config),
      FReader(TBitFormat::Unpacked, false),
      FValues(static_cast<size_t>(TDemodulator::MaxSymbols(config, BlockSamples))),
      FBits(FValues.size()),
      FWords(TBitReader::MaxWords(FValues.size())) {}

std::span<const uint64_t> TBitReceiver::Run(std::span<const int16_t> samples) {
    const int32_t n = FDemodulator.Run(samples, FValues);
    // A negative soft value is the inverted carrier: a 1.
    for (int32_t i = 0; i < n; ++i) FBits[static_cast<size_t>(i)] = FValues[static_cast<size_t>(i)] < 0 ? 1 : 0;
    const size_t words = FReader.Feed({FBits.data(), static_cast<size_t>(n)}, std::span<uint64_t>(FWords));
    return {FWords.data(), words};
}
