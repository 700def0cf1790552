// Arrays of 2 MiB and more are mapped on their own and trimmed to 2 MiB
// boundaries: each starts on one, and freeing one (or growing it) leaves
// the others' contents whole, for sizes on and off the boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LargePageAllocator.h"

namespace {
using TLargeVector = std::vector<uint32_t, TLargePageAllocator<uint32_t>>;
constexpr size_t PerLargePage = TLargePageAllocator<uint32_t>::LargePage / sizeof(uint32_t);

void Fill(TLargeVector& v, uint32_t seed) {
    for (size_t i = 0; i < v.size(); ++i) v[i] = seed * 2654435761u + static_cast<uint32_t>(i);
}
bool Holds(const TLargeVector& v, uint32_t seed) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != seed * 2654435761u + static_cast<uint32_t>(i)) return false;
    return true;
}
}  // namespace

TEST(LargePageAllocator, LargeArraysAreAlignedAndKeepTheirNeighboursWhole) {
    const size_t sizes[] = {PerLargePage, PerLargePage + 1, 2 * PerLargePage - 1, 5 * PerLargePage / 2, 1000};
    std::vector<TLargeVector> arrays;
    arrays.reserve(std::size(sizes));
    for (size_t k = 0; k < std::size(sizes); ++k) {
        arrays.emplace_back(sizes[k]);
        Fill(arrays.back(), static_cast<uint32_t>(k));
        if (sizes[k] >= PerLargePage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(arrays.back().data()) % TLargePageAllocator<uint32_t>::LargePage, 0u)
                << sizes[k];
        }
    }
    // Freed in the middle, one grown (a new mapping, the old one given back).
    arrays[1] = TLargeVector();
    arrays[3].resize(3 * PerLargePage + 7);
    for (size_t i = 5 * PerLargePage / 2; i < arrays[3].size(); ++i)
        arrays[3][i] = 3 * 2654435761u + static_cast<uint32_t>(i);
    for (const size_t k : {0, 2, 3, 4}) EXPECT_TRUE(Holds(arrays[k], static_cast<uint32_t>(k))) << k;
}
