#pragma once
// The one route from the operator's settings to the generator: the window,
// `vedron render` and `vedron play` all build the generator's parameter
// value here, and a press of Start right after program start is prepared
// here for the renderer and the player, so that all three produce exactly
// what the window would play.
#include "Generator.h"
#include "RegistrySet.h"

// The generator's parameters as the controls would hold them after a load
// of these settings (limited to their ranges).
TGenParams ParamsFromSettings(const TSettings& settings);

// Start on a generator fresh from program start: resets the run state,
// compiles the active line (throws EConvertError), takes the parameters and
// designs the band-pass filter. The generator is then ready for FillBuffer.
void PrepareGeneratorForStart(const TSettings& settings, TGenerator& generator);
