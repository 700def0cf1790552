/*
 * THCicleBuf of size N takes indices -N..N: 0 and both ends name the newest value, -k counts back
 * from it and k counts forward from the oldest; any other index raises ERangeError, whose message
 * names the index and the range, and leaves the contents alone.
 */
#include <gtest/gtest.h>

#include "CircularDomain.h"

TEST(THCicleBuf, NewRingReadsZeroEverywhere) {
    THCicleBuf ring(5);
    for (int i = -5; i <= 5; ++i) EXPECT_EQ(ring.Get(i), 0.0) << i;
}

TEST(THCicleBuf, RelativeIndicesAfterWrapping) {
    THCicleBuf ring(5);
    // Six pushes into five slots drop the 1 and leave 2..6 with 2 the oldest; k and k - 5 reach
    // the same slot, so Get(1) and Get(-4) both give 2.
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) ring.Push(x);
    struct Case {
        int index;
        double value;
    } cases[] = {
        {0, 6}, {-1, 5}, {-2, 4}, {-3, 3}, {-4, 2},  // back from the newest
        {1, 2}, {2, 3},  {3, 4},  {4, 5},            // forward from the oldest
        {5, 6}, {-5, 6},                             // both ends mean the newest
    };
    for (const Case& c : cases) EXPECT_EQ(ring.Get(c.index), c.value) << c.index;
}

// With one slot, -1, 0 and 1 all land on it, so only the last push is read.
TEST(THCicleBuf, RingOfOneHoldsTheLastValue) {
    THCicleBuf ring(1);
    ring.Push(3.5);
    ring.Push(7.25);
    for (int i : {-1, 0, 1}) EXPECT_EQ(ring.Get(i), 7.25) << i;
}

TEST(THCicleBuf, OutOfRangeIndexRaisesWithMessage) {
    struct Case {
        int size, index;
        const char* message;
    } cases[] = {
        {5, 6, "6 is not within the valid range of -5..5"},
        {5, -6, "-6 is not within the valid range of -5..5"},
        {35, 36, "36 is not within the valid range of -35..35"},
    };
    for (const Case& c : cases) {
        THCicleBuf ring(c.size);
        ring.Push(1.0);
        try {
            ring.Get(c.index);
            ADD_FAILURE() << "no error for " << c.index;
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(ring.Get(0), 1.0);  // left unchanged
    }
}
