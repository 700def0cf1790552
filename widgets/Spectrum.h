#pragma once
// TSpectrum: the averaged magnitude spectrum of the most recent samples of a
// 48 kHz stream, for the spectrum window.
//
// Each analysis takes the last SpectrumSize samples, multiplies them by a
// periodic Hann window and runs one real FFT (FFTW). The level of bin k is
//   20 log10(c_k |X[k]| / (sum of the window) / 32767)  dB,  c_k = 2 but 1 at DC and Nyquist,
// so 0 dB is a full-scale sine (amplitude 32767) whose frequency falls on a
// bin: the window's coherent gain (its sum) is taken out. A sine between two
// bins reads up to 1.42 dB lower (the Hann window's scalloping loss); a
// constant value c reads 20 log10(|c| / 32767) at bin 0.
//
// The levels shown are the power average (mean of |X|², not of dB) of the
// last SpectrumAverages analyses, so that keying sidebands and noise settle
// without smearing a steady carrier. Levels never fall below SpectrumFloorDb
// (silence would be minus infinity).
//
// Feed is called with each new buffer; it runs at most one analysis, and only
// once SpectrumSize samples have come in since the start or the last Reset.
// The FFT is planned once, in the constructor, with FFTW_ESTIMATE: for a
// power-of-two size the estimated plan is within a few percent of a measured
// one (far below a millisecond per transform either way), it is made at once
// instead of holding up the window while FFTW_MEASURE times candidates, and the
// same plan (so the same bits) comes out on every run. Nothing is allocated
// after the constructor.
#include <array>
#include <cstdint>
#include <vector>

inline constexpr int32_t SpectrumSize = 16384;                              // samples per analysis
inline constexpr int32_t SpectrumBins = SpectrumSize / 2 + 1;               // 0 .. Nyquist
inline constexpr double SpectrumSampleRate = 48000.0;                       // Hz
inline constexpr double SpectrumBinHz = SpectrumSampleRate / SpectrumSize;  // 2.9296875 Hz
inline constexpr int32_t SpectrumAverages = 4;                              // analyses in the average
inline constexpr double SpectrumFullScale = 32767.0;                        // the amplitude that reads 0 dB
inline constexpr double SpectrumFloorDb = -200.0;                           // the level of silence

struct fftw_plan_s;  // FFTW's plan (fftw_plan is a pointer to it)

class TSpectrum {
public:
    TSpectrum();
    ~TSpectrum();
    TSpectrum(const TSpectrum&) = delete;
    TSpectrum& operator=(const TSpectrum&) = delete;

    // Appends count samples to the history (only the last SpectrumSize are
    // kept) and, once the history is full, analyses it and updates the
    // average. Returns whether an analysis ran. count <= 0 does nothing.
    bool Feed(const int16_t* samples, int32_t count);
    // Forgets the history and the average (levels back to the floor).
    void Reset();

    // The averaged levels in dB, SpectrumBins values, bin k at k * SpectrumBinHz.
    const std::vector<double>& LevelsDb() const { return FLevelsDb; }
    // Analyses in the current average (0 .. SpectrumAverages).
    int32_t Averaged() const { return FAveraged; }
    // The power spectrum of the latest analysis alone (SpectrumBins values, in
    // units of full scale squared, so 10 log10 of it is the level in dB; all
    // zero before the first analysis): the waterfall's row.
    const std::vector<double>& LatestPowers() const {
        return FPowers[(FNextPower + SpectrumAverages - 1) % SpectrumAverages];
    }
    // The centre frequency of bin k in Hz.
    static double BinHz(int32_t bin) { return bin * SpectrumBinHz; }
    // The bin nearest to hz, limited to 0 .. SpectrumBins - 1.
    static int32_t NearestBin(double hz);

private:
    void Analyse();

    std::vector<int16_t> FHistory;  // ring of the last SpectrumSize samples
    int32_t FHistoryPos = 0;        // where the next sample goes
    int32_t FHistoryFill = 0;       // samples held, up to SpectrumSize
    std::vector<double> FWindow;    // periodic Hann window
    double FWindowSum = 0.0;
    double* FIn = nullptr;   // FFTW input (SpectrumSize values, aligned)
    double* FOut = nullptr;  // FFTW output (SpectrumBins pairs re, im; aligned)
    fftw_plan_s* FPlan = nullptr;
    // The last SpectrumAverages power spectra (in units of full scale squared).
    std::array<std::vector<double>, SpectrumAverages> FPowers;
    int32_t FNextPower = 0;
    int32_t FAveraged = 0;
    std::vector<double> FLevelsDb;
};
