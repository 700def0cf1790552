#pragma once
// 35-tap FIR Hilbert transformer: the in-phase branch is the input delayed by
// 17 samples, the quadrature branch its Hilbert transform with the same delay.
#include <array>
#include <cstdint>

#include "CircularDomain.h"

// HilbertCoef[k] weights the input of age k (samples).
extern const std::array<double, 35> HilbertCoef;

class THilbert {
public:
    THilbert() : FLine(35) {}

    // Takes x into the delay line; writes both branches on every call.
    void Process(double x, double& inPhase, double& quadrature) {
        FLine.Push(x);
        inPhase = FLine.Get(-(FCount / 2));
        double q = 0.0;
        for (int32_t k = 0; k < FCount; ++k) {
            const double p = FLine.Get(-k) * HilbertCoef[static_cast<size_t>(k)];
            q = p + q;
        }
        quadrature = q;
    }

private:
    int32_t FCount = 35;
    THCicleBuf FLine;
};
