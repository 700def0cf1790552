#include "Prbs.h"

#include <stdexcept>

#include "IntConv.h"

namespace {

struct TOrderTable {
    int order;
    int tap;
    bool inverted;
};

constexpr TOrderTable Orders[] = {
    {7, 6, false}, {9, 5, false}, {11, 9, false}, {15, 14, true}, {20, 3, false}, {23, 18, true}, {31, 28, true},
};

const TOrderTable* FindOrder(int order) noexcept {
    for (const TOrderTable& s : Orders)
        if (s.order == order) return &s;
    return nullptr;
}

}  // namespace

bool TPrbs::IsOrder(int order) noexcept { return FindOrder(order) != nullptr; }

int TPrbs::ParseOrder(std::string_view text, std::string& error) {
    int32_t order = 0;
    if (TryStrToInt(text, order) && IsOrder(order)) return order;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(...).
    error.assign(1, '\'').append(text).append("' is not a sequence order; use 7, 9, 11, 15, 20, 23 or 31");
    return 0;
}

TPrbs::TPrbs(int order) {
    const TOrderTable* row = FindOrder(order);
    if (!row) throw std::invalid_argument("no pseudo-random sequence of order " + std::to_string(order));
    FOrder = row->order;
    FTap = row->tap;
    FInvert = row->inverted ? 0xFFFFFFFFu : 0u;
    FSeed = static_cast<uint32_t>((uint64_t{1} << FOrder) - 1);
    FWindow = FSeed;

    // The 32 + n bits that follow a window holding only bit i, one bit at a
    // time from the recurrence; by linearity a table entry is the XOR of the
    // columns of its set bits.
    const int n = FOrder;
    const int m = FTap;
    std::array<uint64_t, 32> column{};
    for (int i = 0; i < n; ++i) {
        uint64_t a = uint64_t{1} << i;  // a[k] in bit k
        for (int k = n; k < 32 + n; ++k) a |= (((a >> (k - n)) ^ (a >> (k - m))) & 1u) << k;
        column[static_cast<size_t>(i)] = a;
    }
    for (int byte = 0; byte < 4; ++byte) {
        for (int v = 0; v < 256; ++v) {
            uint64_t e = 0;
            for (int b = 0; b < 8; ++b) {
                const int i = byte * 8 + b;
                if (i < n && ((v >> b) & 1)) e ^= column[static_cast<size_t>(i)];
            }
            FTable[static_cast<size_t>(byte)][static_cast<size_t>(v)] = e;
        }
    }
}
