#pragma once
// The bit-error ratio's confidence interval, and the BER limit a test gates on.
#include <cstdint>
#include <string>
#include <string_view>

struct TBerInterval {
    double Ber = 0;  // errors / bits (0 without bits)
    double Low = 0;  // the 95 % interval's bounds
    double High = 1;
};

// The Wilson score interval at 95 % (z = 1.959964) for errors in bits. It
// needs no table or iteration, keeps to [0, 1], and at 0 errors its upper
// bound is z^2/(bits + z^2), about 3.84/bits (the exact Clopper-Pearson one
// is 3.69/bits): slightly cautious where it matters most.
TBerInterval WilsonInterval(uint64_t errors, uint64_t bits);

// A BER limit: a decimal number from 0 to 1, with or without an exponent
// ("1e-4", "0.001"); false otherwise (and for nan and inf).
bool ParseBerLimit(std::string_view text, double& limit);

// A ratio in the report's notation: "1.2e-05" -> "1.2e-5", 0 -> "0".
std::string BerText(double ber);

// The interval as the report shows it after the BER: "(< 3.8e-6, 95 %)"
// with no error, else "(95 %: 1.1e-3 to 1.5e-3)"; to joins the bounds (the
// window's Russian text gives " до ").
std::string BerIntervalText(uint64_t errors, const TBerInterval& ber, std::string_view to = " to ");
