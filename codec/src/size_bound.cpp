// CompressedSizeBound: the longest stream one CompressBuffer call can give for a source.
#include "compression_history.h"
#include "format.h"
#include "qor/codec.h"

using namespace qor;

extern "C" uint64_t CompressedSizeBound(uint32_t sourceCount) {
    // Every byte as a literal, then the end marker, rounded up to whole bytes. A literal is a
    // byte and one flag bit, so the bits are counted as n whole bytes plus the rest, and no step
    // needs more than 33 bits.
    static_assert(kLiteralBits > 8);
    const uint64_t n = sourceCount;
    const uint64_t longest = n + ((kLiteralBits - 8) * n + kEndMarkerBits + 7) / 8;
    return longest < kMinimumDestination ? kMinimumDestination : longest;
}
