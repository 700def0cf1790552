/*
 * Vector bodies of the three keying passes, compiled once per instruction set by Highway including
 * this file again for each target. HWY_EXPORT and HWY_DYNAMIC_DISPATCH pick a build at run time in
 * the plain wrappers at the end. Each body works a whole vector at a time and finishes the last
 * samples, fewer than one vector, by the scalar step, so results do not depend on the lane count.
 */
#include "KeyingKernels.h"

#undef HWY_TARGET_INCLUDE
// Must name this file itself so foreach_target.h can include it again for each target.
#define HWY_TARGET_INCLUDE "KeyingKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vedron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void CarrierSamplesImpl(const int32_t* table, uint32_t phase, uint32_t inc, int32_t* e, int32_t count) {
    const hn::ScalableTag<uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    // Lane j starts at phase + j * inc; all lanes advance by N * inc. The sums
    // wrap modulo 2^32, and 2^30 divides it, so masking afterwards gives the
    // phase the oscillator's masked steps reach.
    HWY_ALIGN uint32_t start[HWY_MAX_BYTES / sizeof(uint32_t)];
    // start has room for the widest vector, but only the first N lanes are filled and loaded.
    for (int32_t j = 0; j < N; ++j) start[j] = phase + static_cast<uint32_t>(j) * inc;
    auto p = hn::Load(du, start);
    const auto stride = hn::Set(du, static_cast<uint32_t>(N) * inc);
    const auto mask = hn::Set(du, 0x3FFFFFFFu);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        // The 30-bit mask and a shift of 15 leave a 15-bit index, 0..32767. For example, phase
        // 0x40008000 masks to 0x8000 and reads entry 1.
        const auto index = hn::BitCast(di, hn::ShiftRight<15>(hn::And(p, mask)));
        hn::StoreU(hn::GatherIndex(di, table, index), di, e + i);
        p = hn::Add(p, stride);
    }
    // The tail restarts from the phase of sample i, wrapping as the lanes did.
    uint32_t q = phase + static_cast<uint32_t>(i) * inc;
    for (; i < count; ++i, q += inc) e[i] = table[(q & 0x3FFFFFFFu) >> 15];
}

int32_t KeyingEventsImpl(const int32_t* e, const char* symbols, bool crossings, int32_t* list, int32_t count) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    const auto* s = reinterpret_cast<const uint8_t*>(symbols);
    const auto zero = hn::Zero(d);
    int32_t found = 0;
    // Starts at 1 because each sample is compared with the one before it.
    int32_t i = 1;
    for (; i + N <= count; i += N) {
        auto event = hn::Ne(hn::PromoteTo(d, hn::LoadU(d8, s + i)), hn::PromoteTo(d, hn::LoadU(d8, s + i - 1)));
        if (crossings) {
            const auto a = hn::LoadU(d, e + i - 1), b = hn::LoadU(d, e + i);
            const auto up = hn::And(hn::Lt(a, zero), hn::Gt(b, zero));
            const auto down = hn::And(hn::Gt(a, zero), hn::Lt(b, zero));
            event = hn::Or(event, hn::Or(up, down));
        }
        // CompressStore packs the indices of event lanes, in order, at list + found. It may write
        // a full vector there, hence the slack the header asks for.
        found += static_cast<int32_t>(hn::CompressStore(hn::Iota(d, i), event, d, list + found));
    }
    for (; i < count; ++i) {
        const bool changed = s[i] != s[i - 1];
        // Zero counts as neither sign, so 3, 0, -2 gives no crossing at either step.
        const bool crossing = (e[i - 1] < 0 && e[i] > 0) || (e[i - 1] > 0 && e[i] < 0);
        if (changed || (crossings && crossing)) list[found++] = i;
    }
    return found;
}

void SignedSamplesImpl(const int32_t* e, const int32_t* m, double* out, int32_t count) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> d32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    int32_t i = 0;
    if (m == nullptr) {
        for (; i + N <= count; i += N) hn::StoreU(hn::PromoteTo(d, hn::LoadU(d32, e + i)), d, out + i);
        for (; i < count; ++i) out[i] = e[i];
        return;
    }
    for (; i + N <= count; i += N) {
        const auto sign = hn::LoadU(d32, m + i);
        // (x XOR s) - s gives ~x + 1 = -x when s is -1, and x when s is 0. For example, x = 5 and
        // s = -1 give -6 + 1 = -5.
        hn::StoreU(hn::PromoteTo(d, hn::Sub(hn::Xor(hn::LoadU(d32, e + i), sign), sign)), d, out + i);
    }
    for (; i < count; ++i) out[i] = (e[i] ^ m[i]) - m[i];
}

}  // namespace HWY_NAMESPACE
}  // namespace vedron
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vedron {
HWY_EXPORT(CarrierSamplesImpl);
HWY_EXPORT(KeyingEventsImpl);
HWY_EXPORT(SignedSamplesImpl);
}  // namespace vedron

void CarrierSamples(const int32_t* table, uint32_t phase, uint32_t inc, int32_t* e, int32_t count) {
    HWY_DYNAMIC_DISPATCH(vedron::CarrierSamplesImpl)(table, phase, inc, e, count);
}

int32_t KeyingEvents(const int32_t* e, const char* symbols, bool crossings, int32_t* list, int32_t count) {
    return HWY_DYNAMIC_DISPATCH(vedron::KeyingEventsImpl)(e, symbols, crossings, list, count);
}

void SignedSamples(const int32_t* e, const int32_t* m, double* out, int32_t count) {
    HWY_DYNAMIC_DISPATCH(vedron::SignedSamplesImpl)(e, m, out, count);
}
#endif  // HWY_ONCE
