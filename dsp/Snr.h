#pragma once
// Noise level for a requested signal-to-noise ratio.
//
// Definitions (fs = 48000 samples per second):
//  - P, the signal power: the mean of the squared samples of the noise-free
//    output at the target amplitude (sample units squared; a sine of peak A
//    has P = A^2 / 2). The caller measures or computes it.
//  - The noise is white and Gaussian with variance sigma^2 per sample, so its
//    power sigma^2 is spread evenly over the whole band 0 .. fs/2 = 24 kHz.
//  - SNR = P / sigma^2, in dB 10 * log10(P / sigma^2).
//  - Eb/N0: the energy per bit Eb = P / Rb (Rb bits per second) and the
//    one-sided noise density N0 = sigma^2 / (fs/2), so
//        Eb/N0 = (P / Rb) / (sigma^2 / (fs/2)) = SNR * (fs/2) / Rb
//              = SNR * samplesPerBit / 2          (samplesPerBit = fs / Rb).
//    At 40 samples per bit (1200 bit/s) Eb/N0 is SNR + 13.01 dB.
// Both levels are computed from dB with a fixed order of operations and no
// libm call except sqrt, so a level, like the noise, is the same everywhere.
#include <cstdint>

// 10^(db/10): exact for whole multiples of 10 dB up to 220 dB (10^22), and
// for the rest within 1e-15 of the true value (relative).
double DecibelsToPowerRatio(double db) noexcept;

// sigma such that P / sigma^2 = 10^(snrDb/10); 0 when signalPower <= 0.
double NoiseSigmaForSnr(double signalPower, double snrDb) noexcept;

// sigma such that (P / sigma^2) * samplesPerBit / 2 = 10^(ebn0Db/10); 0 when
// signalPower <= 0. samplesPerBit >= 1.
double NoiseSigmaForEbN0(double signalPower, double ebn0Db, int32_t samplesPerBit) noexcept;
