/*
 * Computes the Wilson score interval for a bit-error ratio, parses a BER limit given as text, and
 * formats ratios and intervals for the report. BerIntervalText builds on BerText for each bound.
 */
#include "BerInterval.h"

#include <charconv>
#include <cmath>
#include <cstdio>

TBerInterval WilsonInterval(uint64_t errors, uint64_t bits) {
    TBerInterval r;
    if (bits == 0) return r;
    constexpr double z = 1.959963984540054;  // the 97.5 % point of the normal distribution
    const double n = static_cast<double>(bits);
    const double p = static_cast<double>(errors) / n;
    const double z2 = z * z;
    // For 0 errors in 1000 bits: p = 0 and z² ≈ 3.84, so centre and half are both about 0.00191,
    // High ≈ 0.00383 and Low is 0.
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    r.Ber = p;
    // The ends are set exactly, so rounding cannot leave a tiny nonzero low for 0 errors or a high
    // just under 1 when every bit is wrong.
    r.Low = errors == 0 ? 0.0 : std::max(0.0, centre - half);
    r.High = errors == bits ? 1.0 : std::min(1.0, centre + half);
    return r;
}

bool ParseBerLimit(std::string_view text, double& limit) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts no leading blanks or '+', and the whole text must be consumed, so "1e-4x"
    // is refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
        value > 1)
        return false;
    limit = value;
    return true;
}

std::string BerText(double ber) {
    if (ber == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", ber);
    // "1.2e-05" -> "1.2e-5"
    std::string s = text;
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        // Skips the 'e' and the sign, then drops the exponent's leading zeros but keeps its last
        // digit: "1.0e+00" becomes "1.0e+0".
        size_t digits = e + 2;
        while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    }
    return s;
}

std::string BerIntervalText(uint64_t errors, const TBerInterval& ber, std::string_view to) {
    if (errors == 0) return "(< " + BerText(ber.High) + ", 95 %)";
    return "(95 %: " + BerText(ber.Low) + std::string(to) + BerText(ber.High) + ")";
}
