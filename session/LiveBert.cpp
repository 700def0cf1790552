/*
 * Measures bit errors live on a worker thread that the constructor starts. Run opens a device or a
 * file, checks the demodulator settings, then pushes received bit words into a TErrorDetector that
 * compares them with a TPrbsReference, publishing figures under FLock after each demodulator
 * callback. Figures() copies them for other threads. Setting FResetAsked makes the worker rebuild
 * reference, strip and detector from the current sample count; the destructor sets FStop and
 * joins.
 */
#include "LiveBert.h"

#include <cmath>
#include <memory>
#include <numeric>

#include "BitReceiver.h"
#include "SampleInput.h"

TBitRate BitRateOf(double baud) {
    // The baud is rounded to hundredths and reduced: 1200 gives 120000/100, gcd 100, so {1200, 1};
    // 45.45 gives 4545/100, gcd 5, so {909, 20}. A rate that rounds to 0 gives the default.
    const auto hundredths = static_cast<uint64_t>(std::llround(baud * 100));
    if (hundredths == 0) return {};
    const uint64_t g = std::gcd(hundredths, uint64_t{100});
    return {hundredths / g, 100 / g};
}

// The last StripSeconds seconds, as the detector closes them.
class TLiveBert::TStrip final : public TSecondSink {
public:
    void Second(const TSecondCounts& second) override {
        // The oldest second is dropped first, so the strip never holds more than StripSeconds
        // entries.
        if (Seconds.size() == StripSeconds) Seconds.pop_front();
        Seconds.push_back(second);
    }
    std::deque<TSecondCounts> Seconds;
};

TLiveBert::TLiveBert(const TLiveBertConfig& config) : FConfig(config), FThread([this] { Run(); }) {}

TLiveBert::~TLiveBert() {
    // ReceiveBits polls FStop through its stop callback, so the join waits at most for the current
    // callback.
    FStop.store(true);
    FThread.join();
}

TLiveBertFigures TLiveBert::Figures() const {
    std::lock_guard lock(FLock);
    return FFigures;
}

void TLiveBert::Run() {
    using TState = TLiveBertFigures::TState;
    const auto fail = [this](const std::string& error) {
        std::lock_guard lock(FLock);
        FFigures.State = TState::Failed;
        FFigures.Error = error;
    };
    TSampleInput input;
    const TResult opened = FConfig.Device.empty() ? input.OpenFile(FConfig.File, 0)
                                                  : input.OpenDevice(FConfig.Device, "Приёмник");
    if (!opened.Ok()) return fail(opened.Message);
    TDemodConfig demod;
    demod.SampleRate = input.SampleRate();
    demod.CarrierHz = FConfig.CarrierHz;
    demod.Baud = FConfig.Baud;
    demod.Differential = FConfig.Differential;
    demod.Equalise = FConfig.Equalise;
    if (const std::string why = CheckDemodConfig(demod); !why.empty()) return fail(why);
    {
        std::lock_guard lock(FLock);
        FFigures.State = TState::Listening;
    }

    // What a reset makes afresh.
    std::unique_ptr<TPrbsReference> reference;
    std::unique_ptr<TStrip> strip;
    std::unique_ptr<TErrorDetector> detector;
    int64_t since = 0;  // the receiver's sample count at the start or the last reset
    const auto start = [&](int64_t samples) {
        // The detector goes first because it was built on the old reference and strip, which are
        // replaced next.
        detector.reset();
        reference = std::make_unique<TPrbsReference>(FConfig.PrbsOrder);
        strip = std::make_unique<TStrip>();
        detector = std::make_unique<TErrorDetector>(*reference, BitRateOf(FConfig.Baud), strip.get());
        since = samples;
    };
    start(0);
    const auto publish = [&](int64_t samples, TState state) {
        std::lock_guard lock(FLock);
        FFigures.State = state;
        FFigures.Counts = detector->Counts();
        FFigures.InSync = detector->InSync();
        // Measured from the last reset: 96000 samples with a reset at 48000 and a rate of 48000 Hz
        // gives 1.0 second.
        FFigures.Seconds = static_cast<double>(samples - since) / demod.SampleRate;
        FFigures.Overruns = input.Overruns();
        FFigures.DroppedSamples = input.DroppedSamples();
        FFigures.Strip.assign(strip->Seconds.begin(), strip->Seconds.end());
    };

    int64_t received = 0;
    uint64_t tail = 0;
    int tailBits = 0;
    const TResult r = ReceiveBits(
        input, demod, [this] { return FStop.load(); }, [&](std::span<const uint64_t> words) { detector->Push(words); },
        [&](const TDemodulator& demodulator) {
            received = demodulator.Samples();
            // exchange clears the request, so one ask gives exactly one reset.
            if (FResetAsked.exchange(false)) start(received);
            publish(received, TState::Listening);
        },
        tail, tailBits);
    // A stopped run publishes nothing more and keeps its last figures.
    if (FStop.load()) return;
    if (!r.Ok()) return fail(r.Message);
    // Bits left over from the last whole word are counted before the state becomes Ended.
    detector->Finish(tail, tailBits);
    publish(received, TState::Ended);
}
