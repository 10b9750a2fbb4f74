// The compressor's 32-bit output accumulator: codes are placed from the most significant bit
// down and whole words are stored most significant byte first.
#ifndef QOR_CODEC_BIT_WRITER_H
#define QOR_CODEC_BIT_WRITER_H

#include <cstdint>

#include "memory_access.h"

namespace qor {

struct BitWriter {
    uint32_t accumulator;
    unsigned freeBits;  // 1..32; 32 = empty
    uint8_t* cursor;

    // Places the n-bit code (1 <= n <= 32). When it fills the word and the cursor is above the
    // limit, the full word stays in the accumulator, freeBits becomes the number of code bits
    // still to place, and false is returned.
    bool Put(uint32_t code, unsigned n, const uint8_t* limit) {
        if (freeBits > n) {
            freeBits -= n;
            accumulator |= code << freeBits;
            return true;
        }
        const unsigned rest = n - freeBits;
        accumulator |= code >> rest;
        if (cursor > limit) {
            freeBits = rest;
            return false;
        }
        StoreBigEndian32(cursor, accumulator);
        cursor += 4;
        freeBits = 32 - rest;
        accumulator = rest ? code << freeBits : 0;
        return true;
    }

    // Places a code where room is known to exist (closing a stream, or a stretch of codes
    // whose words all fit below the limit).
    void PutUnchecked(uint32_t code, unsigned n) {
        if (freeBits > n) {
            freeBits -= n;
            accumulator |= code << freeBits;
            return;
        }
        const unsigned rest = n - freeBits;
        accumulator |= code >> rest;
        StoreBigEndian32(cursor, accumulator);
        cursor += 4;
        freeBits = 32 - rest;
        accumulator = static_cast<uint32_t>(uint64_t{code} << freeBits);  // 0 when rest is 0
    }

    // Starts an empty accumulator with the last `rest` bits of a code whose word was pending.
    void PlaceRest(uint32_t code, unsigned rest) {
        freeBits = 32 - rest;
        accumulator = rest ? code << freeBits : 0;
    }
};

// The encoder's form of the same accumulator: the bits not yet written are the low `used` bits
// of a 64-bit value (bits above them are stale), so a code is placed with one shift and a full
// word is taken off without asking first. At rest fewer than 32 bits are held; while a full
// word is pending (a checked Put found no room) 32 or more, the word being the oldest 32.
struct WideBitWriter {
    uint64_t bits;
    unsigned used;
    uint8_t* cursor;

    static WideBitWriter From(uint32_t accumulator, unsigned freeBits, uint8_t* cursor) {
        return {uint64_t{accumulator} >> freeBits, 32 - freeBits, cursor};
    }
    // The record's accumulator: the word being filled, from its most significant bit.
    uint32_t Word() const {
        return static_cast<uint32_t>(used < 32 ? bits << (32 - used) : bits >> (used - 32));
    }
    // The record's freeBits: free bits of the word at rest, code bits still to place while a
    // word is pending.
    unsigned FreeBits() const { return used < 32 ? 32 - used : used - 32; }

    // Places the n-bit code (n <= 32); when it fills the word and the cursor is above the
    // limit, the word stays pending and false is returned.
    bool Put(uint32_t code, unsigned n, const uint8_t* limit) {
        bits = (bits << n) | code;
        used += n;
        if (used < 32) return true;
        if (cursor > limit) return false;
        StoreBigEndian32(cursor, static_cast<uint32_t>(bits >> (used - 32)));
        cursor += 4;
        used -= 32;
        return true;
    }

    // Places a code where room for its word is known to exist, without a branch: the oldest 32
    // bits are always stored, into `spare` while they are not a full word yet, and the cursor
    // moves only when they were.
    void PutFast(uint32_t code, unsigned n, uint8_t* spare) {
        bits = (bits << n) | code;
        used += n;
        const unsigned full = used >> 5;  // used < 64
        StoreBigEndian32(full ? cursor : spare, static_cast<uint32_t>(bits >> (used & 31)));
        cursor += 4 * full;
        used &= 31;
    }

    // Starts an empty accumulator with the last `rest` bits (0..31) of a code whose word was
    // pending.
    void PlaceRest(uint32_t code, unsigned rest) {
        bits = code;
        used = rest;
    }
};

}  // namespace qor

#endif
