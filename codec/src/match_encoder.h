// The match encoder: hash-chained greedy search and token emission over one input piece.
#ifndef QOR_CODEC_MATCH_ENCODER_H
#define QOR_CODEC_MATCH_ENCODER_H

#include <cstdint>

#include "compression_history.h"

namespace qor {

// Runs the encoder from history->encoderState over the piece [*sourceCursor, sourceEnd), writing
// whole words at addresses not above destinationLimit. Only the mode bits of flags are read;
// performanceLevel is taken modulo 256. Returns (and stores) the new encoderState: ES_SEARCH_DONE,
// ES_STOPPED, or the kind of code whose word is pending (ES_LITERAL_WORD, ES_CODE_WORD,
// ES_PAIR_WORD). Bytes before the piece are read only inside the window of valid positions.
uint8_t EncodeRun(uint8_t** destinationCursor, const uint8_t* destinationLimit,
                  const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                  CompressionHistory* history, uint32_t flags, uint32_t performanceLevel);

// Moves every stored position and the counters down by a multiple of the chain size so that
// `position` lands just above two windows; entries outside the window become 0, which stays out
// of reach until the next rebase. Returns the new value of `position`.
uint32_t RebasePositions(CompressionHistory* history, uint32_t position);

}  // namespace qor

#endif
