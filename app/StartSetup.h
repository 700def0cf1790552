#pragma once
// What a press of Start right after program start does to the generator,
// given loaded settings; shared by the renderer and the player so that both
// produce exactly what the window would play.
#include "Generator.h"
#include "RegistrySet.h"

// Copies the settings, as the controls would hold them after a load, into
// the generator's snapshot.
void ApplySettingsToSnapshot(const TSettings& settings, TGenerator& generator);

// Start on a generator fresh from program start: resets the run state,
// compiles the active line (throws EConvertError), reads the snapshot,
// designs the band-pass filter and builds the sine table, as the device-open
// handler would. The generator is then ready for FillBuffer.
void PrepareGeneratorForStart(const TSettings& settings, TGenerator& generator);
