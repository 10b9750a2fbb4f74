// The match encoder: hash-chained greedy search and token emission over one input piece. The run
// and its shared steps are in encoder_run.h, the strategies in level0_search.cpp and
// chain_search.cpp.
#ifndef QOR_CODEC_MATCH_ENCODER_H
#define QOR_CODEC_MATCH_ENCODER_H

#include <cstdint>

#include "compression_history.h"

namespace qor {

// What one compress call's runs share. Level 0, mode 0: the first 8 bytes at the head of each
// bucket, so that a candidate is compared without first reading its address; the bytes are the
// same in the copy buffer and in the caller's buffer. Every level and mode: where a run in the
// copy buffer may go on.
struct HeadBytes {
    uint64_t bytes[kHashModulus];
    // Bytes the call searches from the start of the next run; the heads pay for their filling
    // pass from 4 KiB on.
    uint32_t ahead;
    // Whether the next run is to leave its bytes here for a run in the caller's buffer that goes
    // on from it (a run keeps them in its own frame, where they cost no register).
    bool handOver;
    // Set by such a run when it kept the bytes in step with hashTable for every head in the
    // window but those of its last 7 positions.
    bool kept;
    // For a run in the copy buffer: the caller's buffer [next, next + nextCount), whose first
    // byte has the position pieceStartPosition. Once the run has searched its piece and the
    // window lies in that buffer, it goes on there (and sets `continued`) instead of stopping;
    // null: it stops.
    const uint8_t* next;
    uint32_t nextCount;
    bool continued;
};

// Runs the encoder from history->encoderState over the piece [*sourceCursor, sourceEnd), writing
// whole words at addresses not above destinationLimit. Only the mode bits of flags are read;
// performanceLevel is taken modulo 256. Returns (and stores) the new encoderState: ES_SEARCH_DONE,
// ES_STOPPED, or the kind of code whose word is pending (ES_LITERAL_WORD, ES_CODE_WORD,
// ES_PAIR_WORD). Bytes before the piece are read only inside the window of valid positions.
// A run given heads->next may go on in that buffer: then *sourceCursor points into it.
uint8_t EncodeRun(uint8_t** destinationCursor, const uint8_t* destinationLimit,
                  const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                  CompressionHistory* history, HeadBytes* heads, uint32_t flags,
                  uint32_t performanceLevel);

// Moves every stored position and the counters down by a multiple of the chain size so that
// `position` lands just above two windows; entries outside the window become 0, which stays out
// of reach until the next rebase. Returns the new value of `position`.
uint32_t RebasePositions(CompressionHistory* history, uint32_t position);

}  // namespace qor

#endif
