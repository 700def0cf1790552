#pragma once
// The signal power that calibrated noise is measured against.
#include <cstdint>

#include "Generator.h"

// The mean power (sample units squared) of the noise-free output at the
// target amplitude: a generator prepared for a start, without noise, is run
// past its silent and faded buffers and `buffers` more are averaged
// (8 buffers: 2 s of sound, many periods of any pattern a line can hold).
// The generator is used up.
double SettledSignalPower(TGenerator& prepared, int32_t buffers = 8);
