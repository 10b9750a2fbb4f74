// The compressor's caller-owned record and the constants of the match finder.
#ifndef QOR_CODEC_COMPRESSION_HISTORY_H
#define QOR_CODEC_COMPRESSION_HISTORY_H

#include <cstdint>

#include "format.h"
#include "qor/codec.h"

namespace qor {

constexpr uint32_t kHashModulus = 2003;         // buckets 0..2002
constexpr uint32_t kHashSlots = 2004;           // slot 2003 is only ever cleared
constexpr uint32_t kChainSize = 2048;           // chain slot of position p is p mod 2048
constexpr uint32_t kStreamGap = 2048;           // a new stream starts this far above the last one
constexpr uint32_t kCopyBufferSize = 4098;      // kept input for matches across calls
constexpr uint32_t kKeptTail = kLargestOffset;  // bytes of a source kept: all a match can reach
constexpr uint16_t kCompressionSignature = 0x4321;
constexpr uint32_t kMinimumDestination = 16;  // smallest fresh destination accepted
constexpr uint32_t kStopReserve = 16;         // word limit distance with CF_STOP_WHEN_FULL

// Stored positions are rebased once the counter reaches this value, long before it could wrap.
constexpr uint32_t kRebaseAt = 1u << 24;

// A position's chain slot is its low bits, and the window fits in the chain, so a slot is never
// taken by two positions inside the window. Positions of a new stream start far enough above the
// last one that nothing of the old stream, nor an empty slot (0), is inside the window.
static_assert((kChainSize & (kChainSize - 1)) == 0 && kChainSize > kLargestOffset);
static_assert(kStreamGap > kLargestOffset && kHashSlots > kHashModulus);
// The copy buffer holds the kept tail and at least as much new input behind it.
static_assert(kCopyBufferSize >= 2 * kKeptTail);
// The stop reserve holds the pending word and the closing bits of a stopped stream.
static_assert(kStopReserve >= 4 + 12 && kMinimumDestination >= kStopReserve);

// streamState bits.
enum : uint8_t {
    SS_NEW_STREAM = 2,
    SS_FROM_COPY = 4,
    SS_TAIL_SAVED = 8,
    SS_END_PENDING = 0x10,
    SS_WORD_PENDING = 0xE0,        // one of the encoder states below, copied when a word is pending
    SS_KEPT_BETWEEN_CALLS = 0x0F,  // what stays once pending bytes are written
};

// encoderState values: where EncodeRun resumes.
enum : uint8_t {
    ES_SEARCH_DONE = 1,
    ES_SEARCH = 4,
    ES_STOPPED = 8,
    ES_LITERAL_WORD = 0x20,
    ES_CODE_WORD = 0x40,
    ES_PAIR_WORD = 0x80,
};

// A pending word's encoder state goes into streamState unchanged, beside the other bits.
static_assert(SS_WORD_PENDING == (ES_LITERAL_WORD | ES_CODE_WORD | ES_PAIR_WORD));
static_assert((SS_WORD_PENDING & (SS_NEW_STREAM | SS_FROM_COPY | SS_TAIL_SAVED | SS_END_PENDING)) ==
              0);
static_assert(((SS_NEW_STREAM | SS_FROM_COPY | SS_TAIL_SAVED) & ~SS_KEPT_BETWEEN_CALLS) == 0 &&
              (SS_END_PENDING & SS_KEPT_BETWEEN_CALLS) == 0);

}  // namespace qor

// Field order follows the record's 32-bit layout; addresses are native pointers here.
struct CompressionHistory {
    uint32_t pendingCode;     // code being placed; while a word is pending, its low freeBits bits
    uint32_t bitAccumulator;  // output bits not yet written, filled from the top down
    const uint8_t* savedCursor;
    uint32_t chainTable[qor::kChainSize];
    uint32_t hashTable[qor::kHashSlots];
    const uint8_t* literalStart;  // first input byte not yet emitted
    uint32_t position;            // position counter of the byte at the encoder's cursor
    uint32_t pieceStartPosition;  // position at the start of the call's source
    uint32_t savedRemaining;
    uint32_t literalUnits;
    uint32_t matchLength;  // during a long length code: the value still to be coded (V)
    uint16_t copyFill;
    uint16_t savedStatus;
    uint16_t pendingBytes;
    uint16_t matchOffset;
    uint16_t codeBits;
    uint16_t freeBits;  // free low bits of bitAccumulator; while a word is pending: bits left
    uint16_t signature;
    uint8_t streamState;
    uint8_t encoderState;
    uint32_t savedSourceCount;
    const uint8_t* savedSource;
    uint32_t savedDestinationCount;
    uint8_t* savedDestination;
    uint16_t savedFlags;
    uint8_t savedMask;
    uint8_t copyBuffer[qor::kCopyBufferSize];
};

static_assert(sizeof(void*) != 4 || sizeof(CompressionHistory) == 20380,
              "32-bit layout of the compression record");
static_assert(sizeof(void*) != 8 || sizeof(CompressionHistory) == 20400,
              "64-bit layout of the compression record");

#endif
