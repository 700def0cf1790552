// The matched filter: the symbol's amplitude at its centre, and the timing
// output's detector slope against the one measured on it.
#include <gtest/gtest.h>

#include "GardnerTiming.h"
#include "MatchedFilter.h"
#include "ReceiverSignals.h"

TEST(MatchedFilter, GivesTheSymbolAtItsCentre) {
    // 1800 Hz at 1200 baud: the image at -3600 Hz falls on a null of the sum.
    TBpskSignal s;
    s.Start = 0;
    s.Amplitude = 1;
    const std::vector<uint8_t> bits = RandomBits(600, 2);
    const std::vector<float> x = Bpsk(s, bits, 0.4);
    TMatchedFilter filter({s.Rate, s.Carrier, s.Baud});
    std::vector<TFilteredSample> y(x.size());
    filter.Run(x, y);
    const size_t centre = 39 + static_cast<size_t>(filter.Delay());
    for (size_t k = 0; k < 400; ++k) {
        const std::complex<double> expected = (bits[k] != 0 ? -1.0 : 1.0) * std::polar(1.0, s.Phase);
        // float input: 1e-6 of rounding.
        EXPECT_NEAR(std::abs(y[k * 40 + centre].Data - expected), 0, 1e-5) << k;
    }
}

TEST(MatchedFilter, TimingSlopeIsTheDetectorsMeanSlope) {
    // Measured on the timing output over random data at +-1 sample; the
    // image left at 1800 Hz moves it a little (the filter's figure is for
    // the pulse alone), a wrong pulse or scale by far more.
    for (const double carrier : {1800.0, 3000.0}) {
        TBpskSignal s;
        s.Start = 0;
        s.Amplitude = 1;
        s.Carrier = carrier;
        const std::vector<uint8_t> bits = RandomBits(20000, 4);
        const std::vector<float> x = Bpsk(s, bits, 15);
        TMatchedFilter filter({s.Rate, s.Carrier, s.Baud});
        std::vector<TFilteredSample> y(x.size());
        filter.Run(x, y);
        const size_t centre = 39 + static_cast<size_t>(filter.Delay());
        const auto mean = [&](int off) {
            double sum = 0;
            int n = 0;
            for (size_t k = 4; k + 4 < 17000; ++k, ++n) {
                const size_t i = k * 40 + centre + static_cast<size_t>(off + 40) - 40;
                sum += TGardnerTiming::Detector(y[i - 40].Timing, y[i - 20].Timing, y[i].Timing);
            }
            return sum / n;
        };
        const double slope = (mean(1) - mean(-1)) / 2;
        EXPECT_NEAR(slope / filter.TimingDetectorSlope(), 1.0, 0.2) << carrier;
    }
}
