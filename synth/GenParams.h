#pragma once
// The generator's parameters as one value: the window, `vedron render` and
// `vedron play` all build it from the settings and hand it over whole. The
// ranges below are the only place the parameter limits are written; the
// window's spin boxes and the settings loader take theirs from here.
#include <cstdint>

struct TRange {
    int32_t Min;
    int32_t Max;
    constexpr int32_t Clamp(int32_t v) const noexcept { return v < Min ? Min : v > Max ? Max : v; }
};

struct TGenParams {
    static constexpr TRange CarrierRange{1, 24000};    // Hz
    static constexpr TRange BandwidthRange{1, 22000};  // Hz, band-pass width
    static constexpr TRange TapsRange{1, 255};         // band-pass taps
    static constexpr TRange TransitionRange{1, 1000};  // percent of the band width
    static constexpr TRange TargetAmpRange{1, 32767};  // target peak of the output

    int32_t Carrier = 1;    // Hz
    int32_t Bandwidth = 1;  // Hz
    int32_t Taps = 1;
    int32_t Transition = 1;  // percent
    int32_t TargetAmp = 1;
    bool Keying = false;     // the pattern keys the carrier (Hilbert, branch, invert, band-pass)
    bool BandPass = false;   // the band-pass filter is on (with keying only)
    bool SinBranch = false;  // quadrature (Sin) branch of the Hilbert transformer, else in-phase (Cos)
    bool Invert = false;     // the output inverted before the band-pass filter

    // Each value brought into its range.
    constexpr TGenParams Limited() const noexcept {
        TGenParams p = *this;
        p.Carrier = CarrierRange.Clamp(Carrier);
        p.Bandwidth = BandwidthRange.Clamp(Bandwidth);
        p.Taps = TapsRange.Clamp(Taps);
        p.Transition = TransitionRange.Clamp(Transition);
        p.TargetAmp = TargetAmpRange.Clamp(TargetAmp);
        return p;
    }

    bool operator==(const TGenParams&) const = default;
};
