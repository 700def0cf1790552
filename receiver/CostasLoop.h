#pragma once
// Carrier recovery at the symbol rate: a decision-directed Costas loop
// (second order, so that it follows a frequency offset without a standing
// phase error) helped by a frequency-locked loop while it is out of lock.
//
// Why a Costas loop rather than a data-aided estimate: the signal carries no
// preamble or pilot to aid it, a Costas loop follows the drift `--drift`
// makes as it comes (a block estimate would have to be repeated and joined),
// and it is what a practical receiver uses, so its losses are the ones the
// users' own receivers meet. Its weakness is pull-in: a second-order loop
// narrow enough for a low SNR pulls in only a few hertz, so a frequency
// detector on the squared symbols (which takes the modulation off) drives the
// frequency while the lock detector says the loop is out of lock, and the
// phase loop is wider then:
//   phase detector      e = Im(z) sign(Re(z))          (sin of the error, 0 at 0 and pi)
//   frequency detector  f = Im(z[k]^2 conj(z[k-1]^2))  (sin of twice the turn per symbol)
//   lock metric         mean of Re(z)^2 - Im(z)^2      (cos 2 x the error, times the SNR share)
// The frequency detector is unambiguous for turns below pi/2 per symbol; the
// loop's frequency is held within +-pi/4 (MaxFrequency), so the pull-in
// range is +-baud/8 (the requirement is baud/20).
//
// Input: symbols of unit mean power (the timing recovery's output); output:
// the same turned by the loop's phase, the data on the real axis. BPSK leaves
// a 180-degree ambiguity: the loop locks at 0 or pi.
#include <complex>
#include <cstdint>
#include <span>

struct TCostasConfig {
    // Bn*T of the phase loop, in symbols: wide while out of lock (with the
    // frequency loop), narrow in lock, so that its jitter costs little.
    double AcquisitionBandwidth = 0.02;  // 24 Hz at 1200 baud
    double LoopBandwidth = 0.005;        // 6 Hz at 1200 baud
    double Damping = 0.707;
    double FrequencyGain = 0.004;  // the frequency loop's gain per symbol while out of lock
    double InitialFrequency = 0;   // radians per symbol the loop starts from
};

class TCostasLoop {
public:
    // Lock metric levels (unit-power symbols: 1 clean, 0.5 at Es/N0 0 dB, 0 without lock).
    static constexpr double LockOn = 0.2, LockOff = 0.1;
    // The largest frequency the loop takes, radians per symbol: pi/4, an
    // offset of baud/8. The frequency detector's range is +-pi/2 (baud/4)
    // around the truth, so from anywhere within +-MaxFrequency it pulls in
    // every offset up to baud/8 and never reaches the false lock at baud/2.
    static constexpr double MaxFrequency = 0.7853981633974483;

    // Throws std::invalid_argument for a bandwidth not in (0, 0.1] or a negative frequency gain.
    explicit TCostasLoop(const TCostasConfig& config);

    std::complex<double> Step(std::complex<double> symbol) noexcept;
    // Step over in into out (out.size() >= in.size()).
    void Run(std::span<const std::complex<double>> in, std::span<std::complex<double>> out) noexcept;

    static double PhaseDetector(std::complex<double> z) noexcept { return z.real() >= 0 ? z.imag() : -z.imag(); }
    static double FrequencyDetector(std::complex<double> previous, std::complex<double> current) noexcept {
        return std::imag(current * current * std::conj(previous * previous));
    }

    double Frequency() const noexcept { return FFrequency; }  // radians per symbol
    double Phase() const noexcept { return FPhase; }          // radians, -pi..pi
    double LockMetric() const noexcept { return FLockMetric; }
    bool Locked() const noexcept { return FLocked; }
    int64_t Symbols() const noexcept { return FSymbols; }
    // The symbol at which lock was first declared (-1: never), and how often
    // a lock held for at least HeldLock symbols was lost since.
    static constexpr int64_t HeldLock = 500;
    int64_t FirstLock() const noexcept { return FFirstLock; }
    int64_t LockLosses() const noexcept { return FLosses; }

private:
    double FKp, FKi, FKf;
    double FWideKp, FWideKi, FNarrowKp, FNarrowKi;
    double FPhase = 0, FFrequency;
    std::complex<double> FPrevious{0, 0};
    double FLockMetric = 0;
    bool FLocked = false;
    int64_t FSymbols = 0, FFirstLock = -1, FLosses = 0, FLockedSince = 0;
};
