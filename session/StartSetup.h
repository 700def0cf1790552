#pragma once
// The one route from the operator's settings to the generator: the window,
// `vedron render` and `vedron play` all build the generator's parameter
// value here, and a press of Start right after program start is prepared
// here for the renderer and the player, so that all three produce exactly
// what the window would play.
#include <stdexcept>
#include <string>

#include "Generator.h"
#include "RegistrySet.h"

// The generator's parameters as the controls would hold them after a load
// of these settings (limited to their ranges).
TGenParams ParamsFromSettings(const TSettings& settings);

// A test signal that cannot be made: keying from an empty or unreadable list
// of bits, Eb/N0 without a bit rate. what() names the key ("Bits: ...").
class ETestSignalError : public std::invalid_argument {
public:
    explicit ETestSignalError(const std::string& message) : std::invalid_argument(message) {}
};

// Start on a generator fresh from program start: resets the run state,
// compiles the active line (throws EConvertError), takes the parameters and
// designs the band-pass filter. The generator is then ready for FillBuffer.
// With a test signal, the keying comes from its bits and its noise is added;
// the noise level is set against the power of the same start without noise
// (SettledSignalPower of a second generator prepared here). Throws
// ETestSignalError. The default test signal leaves every sample as it was.
void PrepareGeneratorForStart(const TSettings& settings, TGenerator& generator,
                              const TTestSignal& signal = TTestSignal());

// Throws the ETestSignalError that a start with this test signal would throw
// (no bits, an order that is not a sequence, Eb/N0 without bits).
void CheckTestSignal(const TTestSignal& signal);

// The keying source and the noise of the test signal, set on the generator
// (the noise level measured as for a start with these settings); the bits
// begin with the next RestartPattern, the noise from its seed. Throws
// ETestSignalError, and then changes nothing.
void SetTestSignal(const TSettings& settings, TGenerator& generator, const TTestSignal& signal);

// The noise's standard deviation (sample units) for the settings' signal at
// the test signal's level; 0 when the noise is off.
double NoiseSigmaFor(const TSettings& settings, const TTestSignal& signal);

// `--amp auto`: the target amplitude (clean peak) at which the signal,
// through the test signal's channel and with its noise, clips fewer than
// one sample in a million by the rule of channel/Headroom.h (the noise's
// sigma follows the amplitude, so its share of the peak is measured at the
// settings' own). From 1 to 32767.
int32_t AutoAmplitude(const TSettings& settings, const TTestSignal& signal);
