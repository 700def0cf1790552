#pragma once
// The tests' way into a generator's private state, to set up the situations
// (a gain, a peak, a stale pattern) that would otherwise take long runs.
#include "Generator.h"

struct TGeneratorTestAccess {
    static TGeneratorState& State(TGenerator& g) { return g.FState; }
    // The parameters as given, without limiting them.
    static TGenParams& Params(TGenerator& g) { return g.FParams; }
    static const TFIRFilter* Filter(const TGenerator& g) { return g.FFilter.get(); }
    static const TGaussianNoise* Noise(const TGenerator& g) { return g.FNoise.get(); }
};

inline TGeneratorState& St(TGenerator& g) { return TGeneratorTestAccess::State(g); }
inline TGenParams& Params(TGenerator& g) { return TGeneratorTestAccess::Params(g); }
