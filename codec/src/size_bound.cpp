// CompressedSizeBound: the longest stream one CompressBuffer call can give for a source.
#include "qor/codec.h"

namespace {

// A destination given afresh to CompressBuffer must hold at least this many bytes.
constexpr uint64_t kSmallestDestination = 16;

}  // namespace

extern "C" uint64_t CompressedSizeBound(uint32_t sourceCount) {
    // Every byte as a 9-bit literal, then the 9-bit end marker, rounded up to whole bytes:
    // (9n + 9 + 7) / 8, written as n + (n + 16) / 8 so that no step needs more than 33 bits.
    const uint64_t n = sourceCount;
    const uint64_t longest = n + (n + 16) / 8;
    return longest < kSmallestDestination ? kSmallestDestination : longest;
}
