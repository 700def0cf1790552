#include "Spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

TSpectrum::TSpectrum() : FHistory(SpectrumSize, 0), FWindow(SpectrumSize), FLevelsDb(SpectrumBins, SpectrumFloorDb) {
    // Periodic Hann window: its DFT has exactly three non-zero bins, so a sine
    // on a bin spreads into its two neighbours and no further.
    for (int32_t n = 0; n < SpectrumSize; ++n) {
        FWindow[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / SpectrumSize);
        FWindowSum += FWindow[n];
    }
    for (auto& power : FPowers) power.assign(SpectrumBins, 0.0);
    FIn = fftw_alloc_real(SpectrumSize);
    FOut = reinterpret_cast<double*>(fftw_alloc_complex(SpectrumBins));
    if (FIn == nullptr || FOut == nullptr) {
        fftw_free(FIn);
        fftw_free(FOut);
        throw std::bad_alloc();
    }
    // Planning may write to the arrays; they hold nothing yet.
    FPlan = fftw_plan_dft_r2c_1d(SpectrumSize, FIn, reinterpret_cast<fftw_complex*>(FOut), FFTW_ESTIMATE);
    if (FPlan == nullptr) {
        fftw_free(FIn);
        fftw_free(FOut);
        throw std::bad_alloc();
    }
}

TSpectrum::~TSpectrum() {
    fftw_destroy_plan(FPlan);
    fftw_free(FIn);
    fftw_free(FOut);
}

int32_t TSpectrum::NearestBin(double hz) {
    if (!(hz > 0.0)) return 0;  // also NaN
    const double bin = std::nearbyint(hz / SpectrumBinHz);
    return bin >= SpectrumBins - 1 ? SpectrumBins - 1 : static_cast<int32_t>(bin);
}

void TSpectrum::Reset() {
    std::fill(FHistory.begin(), FHistory.end(), int16_t{0});
    FHistoryPos = 0;
    FHistoryFill = 0;
    for (auto& power : FPowers) std::fill(power.begin(), power.end(), 0.0);
    FNextPower = 0;
    FAveraged = 0;
    std::fill(FLevelsDb.begin(), FLevelsDb.end(), SpectrumFloorDb);
}

bool TSpectrum::Feed(const int16_t* samples, int32_t count) {
    if (samples == nullptr || count <= 0) return false;
    // Only the last SpectrumSize samples can matter.
    if (count > SpectrumSize) {
        samples += count - SpectrumSize;
        count = SpectrumSize;
    }
    while (count > 0) {
        const int32_t chunk = std::min(count, SpectrumSize - FHistoryPos);
        std::copy(samples, samples + chunk, FHistory.begin() + FHistoryPos);
        FHistoryPos = (FHistoryPos + chunk) % SpectrumSize;
        FHistoryFill = std::min(SpectrumSize, FHistoryFill + chunk);
        samples += chunk;
        count -= chunk;
    }
    if (FHistoryFill < SpectrumSize) return false;
    Analyse();
    return true;
}

void TSpectrum::Analyse() {
    // The oldest sample is at FHistoryPos (the ring is full).
    for (int32_t n = 0; n < SpectrumSize; ++n) FIn[n] = FWindow[n] * FHistory[(FHistoryPos + n) % SpectrumSize];
    fftw_execute(FPlan);

    std::vector<double>& power = FPowers[FNextPower];
    // |c_k X[k] / (window sum * full scale)|², c_k as in the header.
    const double scale = 1.0 / (FWindowSum * SpectrumFullScale);
    for (int32_t k = 0; k < SpectrumBins; ++k) {
        const double re = FOut[2 * k], im = FOut[2 * k + 1];
        const double c = (k == 0 || k == SpectrumBins - 1) ? scale : 2.0 * scale;
        power[k] = (re * re + im * im) * (c * c);
    }
    FNextPower = (FNextPower + 1) % SpectrumAverages;
    FAveraged = std::min(SpectrumAverages, FAveraged + 1);

    // The average of the held spectra; the others are still zero but are not counted.
    const double floorPower = std::pow(10.0, SpectrumFloorDb / 10.0);
    for (int32_t k = 0; k < SpectrumBins; ++k) {
        double sum = 0.0;
        for (const auto& p : FPowers) sum += p[k];
        const double mean = sum / FAveraged;
        FLevelsDb[k] = mean > floorPower ? 10.0 * std::log10(mean) : SpectrumFloorDb;
    }
}
