// The headroom rule of --amp auto and --gain auto against its closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "Headroom.h"

TEST(Headroom, ModelOfTheChannel) {
    TChannelParams none;
    EXPECT_EQ(HeadroomModelOf(none).StaticAmplitude, 1);
    EXPECT_EQ(HeadroomModelOf(none).FadingPower, 0);
    TChannelParams poor;
    ASSERT_EQ(ApplyChannelPreset("poor", poor), "");
    EXPECT_EQ(HeadroomModelOf(poor).StaticAmplitude, 0);
    EXPECT_NEAR(HeadroomModelOf(poor).FadingPower, 1, 1e-12);
    // A static path of 3/4 of the power beside a fading one of 1/4.
    TChannelParams mixed;
    ASSERT_EQ(ParsePath("0,0,0", mixed.Paths[0]), "");
    ASSERT_EQ(ParsePath("1,-4.771212547,1", mixed.Paths[1]), "");
    mixed.PathCount = 2;
    EXPECT_NEAR(HeadroomModelOf(mixed).StaticAmplitude, std::sqrt(0.75), 1e-9);
    EXPECT_NEAR(HeadroomModelOf(mixed).FadingPower, 0.25, 1e-9);
}

TEST(Headroom, PeakByTheClosedForms) {
    struct Case {
        THeadroomModel model;
        double bound;  // in peaks, met with probability BoundRate
    } cases[] = {
        {{1, 0, 0}, 1},                                   // nothing random: the peak itself
        {{0, 1, 0}, std::sqrt(std::log(1 / BoundRate))},  // Rayleigh: exp(-t^2) = 1e-7
        {{1, 0, 0.5}, 1 + 0.5 * 5.326723886},             // two-sided Gaussian tail 1e-7 at 5.3267 sigma
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PeakWithinFullScale(c.model, 32767), 32767 / c.bound, 32767 / c.bound * 1e-5) << c.bound;
    // Noise on a fading channel needs more room than either alone.
    const double both = PeakWithinFullScale({0, 1, 0.5}, 32767);
    EXPECT_LT(both, PeakWithinFullScale({0, 1, 0}, 32767));
    EXPECT_LT(both, PeakWithinFullScale({0, 0, 0.5}, 32767));
}
