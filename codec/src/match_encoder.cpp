// The match encoder's entry: picks the search strategy by the level and the variant by the mode.
#include "match_encoder.h"

#include "search_strategies.h"

namespace qor {

uint32_t RebasePositions(CompressionHistory* h, uint32_t position) {
    // A multiple of kChainSize leaves position % kChainSize unchanged, so chain links keep their
    // slots. With 2048 slots, position 10000 gives delta 4096 and becomes 5904. A position below 2
    // * kChainSize would wrap the subtraction.
    const uint32_t delta = (position - 2 * kChainSize) & ~(kChainSize - 1);
    auto move = [&](uint32_t& entry) {
        // A kept entry is at least position - 2047, so it stays above 0 after the shift and cannot
        // be mistaken for a dropped one.
        entry = position - entry <= kLargestOffset ? entry - delta : 0;
    };
    for (uint32_t& entry : h->hashTable) move(entry);
    for (uint32_t& entry : h->chainTable) move(entry);
    h->pieceStartPosition -= delta;
    return position - delta;
}

uint8_t EncodeRun(uint8_t** destinationCursor, const uint8_t* destinationLimit,
                  const uint8_t** sourceCursor, const uint8_t* sourceEnd, CompressionHistory* h,
                  HeadBytes* heads, uint32_t flags, uint32_t performanceLevel) {
    const uint32_t mode = (flags & CF_MODE_MASK) >> CF_MODE_SHIFT;
    // Only the low byte counts, so 256 selects level 0.
    const uint32_t level = performanceLevel & 0xFF;
    if (level == 0)
        return SearchLevel0(mode, destinationCursor, destinationLimit, sourceCursor, sourceEnd, h,
                            heads);
    return SearchChained(mode, level, destinationCursor, destinationLimit, sourceCursor, sourceEnd,
                         h, heads);
}

}  // namespace qor
