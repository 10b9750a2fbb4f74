// The decompressor's caller-owned record and the token decoder's resume state.
#ifndef QOR_CODEC_DECOMPRESSION_HISTORY_H
#define QOR_CODEC_DECOMPRESSION_HISTORY_H

#include <cstddef>
#include <cstdint>

#include "format.h"

namespace qor {

constexpr uint16_t kDecompressionSignature = 0x1234;
// The record's window: the retained history, then room for staged output.
constexpr uint32_t kStagingWindowSize = 4112;
constexpr uint32_t kRetainedHistory = kLargestOffset;  // all that a match may reach back
constexpr uint32_t kCarrySize = 7;                     // at most 3 kept bytes plus 4 appended
constexpr uint32_t kSourceLookahead = 4;               // main mode reads whole 32-bit words
constexpr uint32_t kDestinationMargin = 16;            // room for one word's tokens without checks
// A nearly full window (under kDestinationMargin bytes left) of staged output holds a whole
// history, so that decoding may go on directly behind it in the caller's destination.
static_assert(kStagingWindowSize - kRetainedHistory - (kDestinationMargin - 1) >= kRetainedHistory);

// Why the decoder last stopped; DecodeTokens returns this value and resumes from it.
enum : uint8_t {
    DS_SOURCE_LOW = 1,   // between tokens: under 4 source bytes left, or one tail token done
    DS_IN_LENGTH = 2,    // inside a length code; matchOffset and matchCount hold the progress
    DS_NEED_INPUT = 4,   // added to the previous value: the source bits left hold no next step
    DS_DEST_LOW = 8,     // between tokens: under 16 bytes of destination room
    DS_CORRUPT = 0x10,   // the stream cannot be decoded; the record is dead until initialised
    DS_COPY_CUT = 0x20,  // inside a match copy: matchCount bytes at matchOffset remain
    DS_IDLE = 0x40,      // fresh record or stream, between tokens
    DS_END = 0x80        // end marker read; the source cursor is at the next byte boundary
};

// decodeMode bits of the decompress call.
enum : uint8_t {
    DM_FROM_CARRY = 4,       // the decoder is reading the carry area
    DM_STAGED = 0x10,        // output is decoded into the window and delivered from there
    DM_COPY_PENDING = 0x20,  // a cut match copy is not finished
    DM_TAIL_HELD = 0x40,     // the stream is open; the carry area holds its undecoded tail
    DM_END_SEEN = 0x80       // end marker read while staged output still waits for delivery
};

// Stop reasons are single bits: DS_NEED_INPUT is added to the reason before it, and the resume
// rules test several of them at once.
static_assert((DS_SOURCE_LOW | DS_IN_LENGTH | DS_NEED_INPUT | DS_DEST_LOW | DS_CORRUPT |
               DS_COPY_CUT | DS_IDLE | DS_END) == DS_SOURCE_LOW + DS_IN_LENGTH + DS_NEED_INPUT +
                                                      DS_DEST_LOW + DS_CORRUPT + DS_COPY_CUT +
                                                      DS_IDLE + DS_END);
// The decode mode's bits are set and cleared one by one in the same byte.
static_assert((DM_FROM_CARRY | DM_STAGED | DM_COPY_PENDING | DM_TAIL_HELD | DM_END_SEEN) ==
              DM_FROM_CARRY + DM_STAGED + DM_COPY_PENDING + DM_TAIL_HELD + DM_END_SEEN);

struct DecoderState {
    // While a copy is cut: bytes still to copy. While an extended length is read: 8 plus the
    // 4-bit groups added so far. 0 when a stop fell before the 4-bit length code.
    uint32_t matchCount;
    uint16_t bitOffset;    // bits of the byte at the source cursor already consumed, below 8
    uint16_t matchOffset;  // offset of the current match, 1..2047
    uint16_t signature;    // kDecompressionSignature once initialised
    uint8_t stopReason;    // a DS_ value
};

}  // namespace qor

// The public header declares this record as an opaque struct in the global namespace.
struct DecompressionHistory {
    // While not staging: end of the retained history. While staging: first staged byte not yet
    // delivered (everything before it in window is history).
    uint8_t* windowCursor;
    // Caller destination address where output begins that is not yet in the retained history.
    uint8_t* outputStart;
    uint16_t carryCount;    // bytes held in carry
    uint16_t pendingCount;  // staged bytes from windowCursor on, not yet delivered
    qor::DecoderState decoder;
    uint8_t decodeMode;  // DM_ bits; 0 means no stream in progress and no history
    uint32_t savedSourceCount;
    const uint8_t* savedSource;
    uint32_t savedDestinationCount;
    uint8_t* savedDestination;
    uint8_t savedMask;  // 1: source variables kept, 2: destination variables kept
    uint8_t carry[qor::kCarrySize];
    uint8_t window[qor::kStagingWindowSize];
};

static_assert(sizeof(void*) != 4 || sizeof(DecompressionHistory) == 4164,
              "32-bit layout of the decompression record");
static_assert(sizeof(void*) != 8 || sizeof(DecompressionHistory) == 4184,
              "64-bit layout of the decompression record");

#endif
