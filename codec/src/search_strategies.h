// The match finder's two strategies, each a variant of the encoder run for the performance mode
// (0, 1, or 2 and 3 alike). EncodeRun picks one by the level.
#ifndef QOR_CODEC_SEARCH_STRATEGIES_H
#define QOR_CODEC_SEARCH_STRATEGIES_H

#include <cstdint>

#include "compression_history.h"
#include "match_encoder.h"

namespace qor {

// Level 0: only the most recent position of each bucket is a candidate.
uint8_t SearchLevel0(uint32_t mode, uint8_t** destinationCursor, const uint8_t* destinationLimit,
                     const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     CompressionHistory* history, HeadBytes* heads);

// Levels 1 to 255: the hash chain is followed for up to `level` older candidates.
uint8_t SearchChained(uint32_t mode, uint32_t level, uint8_t** destinationCursor,
                      const uint8_t* destinationLimit, const uint8_t** sourceCursor,
                      const uint8_t* sourceEnd, CompressionHistory* history, HeadBytes* heads);

}  // namespace qor

#endif
