/*
 * Builds a zero-filled ring of n values and formats the message that Get throws for an
 * out-of-range index.
 */
#include "CircularDomain.h"

#include <cstdio>

THCicleBuf::THCicleBuf(int32_t n) : FSize(n), FItems(static_cast<size_t>(n), 0.0) {}

void THCicleBuf::ThrowRange(int32_t i) const {
    char text[96];
    std::snprintf(text, sizeof text, "%d is not within the valid range of %d..%d", i, -FSize, FSize);
    throw ERangeError(text);
}
