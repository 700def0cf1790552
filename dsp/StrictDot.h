#pragma once
// The one inner loop of the band-pass filter and the Hilbert transformer:
// many outputs, each a sum of products added in one fixed order. It is
// vectorised across outputs (each lane is one output sample with its own
// running sum), never across the terms of one sum, so every output is
// bit-identical to the plain loop whatever instruction set runs it.
#include <cstdint>
#include <string>

// For n in [0, count):
//   out[n] = ((0.0 + x[n + offsets[0]] * coef[0]) + x[n + offsets[1]] * coef[1]) + ...
// with the terms added in the order of i = 0 .. taps - 1. x must hold
// x[n + offsets[i]] for every n and i; out must not overlap x.
void StrictDot(const double* x, const int32_t* offsets, const double* coef, int32_t taps, double* out, int32_t count);

// The same sums by the plain scalar loop: the reference the tests compare with.
void StrictDotScalar(const double* x, const int32_t* offsets, const double* coef, int32_t taps, double* out,
                     int32_t count);

// The instruction set chosen at run time for StrictDot ("AVX3" is AVX-512;
// "SCALAR" is the baseline that runs on every x86-64, one lane at a time).
std::string SimdTargetName();

// Keeps the dispatcher at or below an instruction set, named as
// SimdTargetName() names them (case-insensitive: "avx3", "avx2", "sse4",
// "ssse3", "scalar" on x86-64), for measuring and testing the narrower paths.
// False when the name is unknown or the machine cannot run it.
bool CapSimdTarget(const std::string& name);

// Lets the dispatcher choose freely again.
void UncapSimdTarget();

// The names of the instruction sets this build can dispatch to and this
// machine can run, widest first.
std::string SimdTargetsAvailable();
