// The scope's rows from RGB565 to the screen's RGB32, compiled for each
// instruction set and chosen at run time.
//
// Why not the compiler's own vectorised loop: Qt's fill of the back buffer
// (QImage::fill, with which each picture starts) leaves the upper halves of
// the vector registers in use, and on such a processor every SSE instruction
// of the baseline build then runs several times slower until something
// clears them. The view's conversion, 798 x 180 pixels four times a second,
// took about 0.25 ms so; compiled for AVX2 or AVX-512 it takes 0.03-0.04 ms
// (see docs/performance.md), and each of those functions clears the upper
// halves when it returns.
#include "Scope.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ScopeRows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vedron_widgets {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ScopeRowTo32Impl(const uint16_t* from, uint32_t* to, int64_t count) {
    const hn::ScalableTag<uint32_t> d;
    const hn::Rebind<uint16_t, decltype(d)> d16;
    const auto L = static_cast<int64_t>(hn::Lanes(d));
    const auto five = hn::Set(d, 0x1fu), six = hn::Set(d, 0x3fu), alpha = hn::Set(d, 0xff000000u);
    int64_t i = 0;
    for (; i + L <= count; i += L) {
        const auto p = hn::PromoteTo(d, hn::LoadU(d16, from + i));
        const auto r = hn::And(hn::ShiftRight<11>(p), five);
        const auto g = hn::And(hn::ShiftRight<5>(p), six);
        const auto b = hn::And(p, five);
        // Each field's top bits repeated below it, as ScopeRgb565To32 does.
        const auto r8 = hn::Or(hn::ShiftLeft<3>(r), hn::ShiftRight<2>(r));
        const auto g8 = hn::Or(hn::ShiftLeft<2>(g), hn::ShiftRight<4>(g));
        const auto b8 = hn::Or(hn::ShiftLeft<3>(b), hn::ShiftRight<2>(b));
        hn::StoreU(hn::Or(hn::Or(alpha, hn::ShiftLeft<16>(r8)), hn::Or(hn::ShiftLeft<8>(g8), b8)), d, to + i);
    }
    for (; i < count; ++i) to[i] = ScopeRgb565To32(from[i]);
}

}  // namespace HWY_NAMESPACE
}  // namespace vedron_widgets
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vedron_widgets {
HWY_EXPORT(ScopeRowTo32Impl);
}  // namespace vedron_widgets

void ScopeRowTo32(const uint16_t* from, uint32_t* to, int64_t count) {
    HWY_DYNAMIC_DISPATCH(vedron_widgets::ScopeRowTo32Impl)(from, to, count);
}
#endif  // HWY_ONCE
