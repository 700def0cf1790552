#pragma once
// The keying stage's vector passes: the carrier's table entries, the samples
// where the keying may act, and the keyed samples from their signs. Google
// Highway compiles them for every instruction set and picks the widest the
// processor has, as for the filters; each lane is one sample, and every
// result is the integer the sample-by-sample steps give.
#include <cstdint>

// e[i] = table[((phase + i * inc) mod 2^30) >> 15] for i in [0, count): the
// oscillator's samples from a 30-bit phase that advances by inc.
void CarrierSamples(const int32_t* table, uint32_t phase, uint32_t inc, int32_t* e, int32_t count);

// Writes to list, in order, every i in [1, count) where symbols[i] differs
// from symbols[i - 1] or, with crossings, where e changes sign strictly from
// e[i - 1] to e[i] (one negative and the other positive); returns how many.
// list must have room for count + KeyingEventSlack entries.
int32_t KeyingEvents(const int32_t* e, const char* symbols, bool crossings, int32_t* list, int32_t count);
inline constexpr int32_t KeyingEventSlack = 64;

// out[i] = (e[i] XOR m[i]) - m[i] as a double: e[i] when m[i] is 0, -e[i]
// when m[i] is -1 (an integer negation, so a 0 stays +0.0). m null: e[i].
void SignedSamples(const int32_t* e, const int32_t* m, double* out, int32_t count);
