#include "Fading.h"

#include <algorithm>
#include <cmath>

#include "ChannelMath.h"

namespace {
constexpr double Sqrt2 = 1.41421356237309514547e+00;
constexpr double Oversampling = 32;  // fl / spread, at least
constexpr double TapSpan = 4.5;      // filter standard deviations either side
}  // namespace

TFadingProcess::TFadingProcess(double spreadHz, double shiftHz, double rate, uint64_t seed)
    : FStatic(!(spreadHz > 0)), FNoise(seed, std::sqrt(0.5)) {
    if (shiftHz != 0) {
        FRotate = true;
        FStep = static_cast<uint64_t>(ChannelMath::TurnsToStep(shiftHz / rate));
    }
    if (FStatic) return;
    FDecimation = std::max<int64_t>(1, static_cast<int64_t>(std::floor(rate / (Oversampling * spreadHz))));
    const double lowRate = rate / static_cast<double>(FDecimation);
    // Spectrum S(f) = exp(-f^2 / (2 sf^2)), sf = spread / 2; the filter's
    // amplitude response exp(-f^2 / (4 sf^2)) is the Gaussian
    // exp(-t^2 / (2 s^2)) in time with s = 1 / (2 sqrt(2) pi sf) seconds.
    const double s = lowRate / (Sqrt2 * ChannelMath::Pi * spreadHz);  // low-rate samples
    const int32_t half = static_cast<int32_t>(std::ceil(TapSpan * s));
    double energy = 0;
    for (int32_t k = -half; k <= half; ++k) {
        const double v = ChannelMath::Exp(-(static_cast<double>(k) * k) / (2 * s * s));
        FTaps.push_back(v);
        energy += v * v;
    }
    const double norm = std::sqrt(energy);
    for (double& v : FTaps) v /= norm;
    FWhiteRe.assign(FTaps.size(), 0.0);
    FWhiteIm.assign(FTaps.size(), 0.0);
    // Fill the filter and the four interpolation points: the process is
    // stationary from the first sample.
    for (size_t i = 0; i < FTaps.size(); ++i) {
        double w[2];
        FNoise.Fill(w);
        FWhiteRe[i] = w[0];
        FWhiteIm[i] = w[1];
    }
    for (int i = 0; i < 4; ++i) Step();
}

void TFadingProcess::Step() noexcept {
    double w[2];
    FNoise.Fill(w);
    const size_t n = FTaps.size();
    std::copy(FWhiteRe.begin() + 1, FWhiteRe.end(), FWhiteRe.begin());
    std::copy(FWhiteIm.begin() + 1, FWhiteIm.end(), FWhiteIm.begin());
    FWhiteRe[n - 1] = w[0];
    FWhiteIm[n - 1] = w[1];
    double gr = 0, gi = 0;
    for (size_t k = 0; k < n; ++k) {
        gr += FTaps[k] * FWhiteRe[n - 1 - k];
        gi += FTaps[k] * FWhiteIm[n - 1 - k];
    }
    FGRe = {FGRe[1], FGRe[2], FGRe[3], gr};
    FGIm = {FGIm[1], FGIm[2], FGIm[3], gi};
}

void TFadingProcess::Next(double* re, double* im, size_t count) noexcept {
    if (FStatic) {
        std::fill(re, re + count, 1.0);
        std::fill(im, im + count, 0.0);
    } else {
        // Runs within one low-rate step, the loop free of the step so that it vectorises.
        // mu = index x (1/K): a product, not a quotient, for speed; fixed all the same.
        const double invK = 1.0 / static_cast<double>(FDecimation);
        constexpr double Sixth = 1.0 / 6;
        for (size_t i = 0; i < count;) {
            const size_t run = std::min(count - i, static_cast<size_t>(FDecimation - FIndex));
            const double r0 = FGRe[0], r1 = FGRe[1], r2 = FGRe[2], r3 = FGRe[3];
            const double q0 = FGIm[0], q1 = FGIm[1], q2 = FGIm[2], q3 = FGIm[3];
            const int32_t first = static_cast<int32_t>(FIndex);
            double* outRe = re + i;
            double* outIm = im + i;
            for (int32_t j = 0; j < static_cast<int32_t>(run); ++j) {
                // Lagrange weights for the points -1, 0, 1, 2 at mu in [0, 1).
                const double mu = static_cast<double>(first + j) * invK;
                const double a = mu + 1, b = mu, c = mu - 1, d = mu - 2;
                const double w0 = -(b * c * d) * Sixth;
                const double w1 = (a * c * d) * 0.5;
                const double w2 = -(a * b * d) * 0.5;
                const double w3 = (a * b * c) * Sixth;
                outRe[j] = ((w0 * r0 + w1 * r1) + w2 * r2) + w3 * r3;
                outIm[j] = ((w0 * q0 + w1 * q1) + w2 * q2) + w3 * q3;
            }
            i += run;
            FIndex += static_cast<int64_t>(run);
            if (FIndex == FDecimation) {
                FIndex = 0;
                Step();
            }
        }
    }
    if (FRotate) {
        for (size_t i = 0; i < count; ++i) {
            double s, c;
            ChannelMath::SinCos(FPhase, s, c);
            const double r = re[i], q = im[i];
            re[i] = r * c - q * s;
            im[i] = r * s + q * c;
            FPhase += FStep;
        }
    }
}
