// The compressor's 32-bit output accumulator: codes are placed from the most significant bit
// down and whole words are stored most significant byte first.
#ifndef QOR_CODEC_BIT_WRITER_H
#define QOR_CODEC_BIT_WRITER_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace qor {

inline void StoreWord(uint8_t* destination, uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(destination, &word, 4);
}

// Writes bytes [from, to) of the word, most significant first; returns the new cursor.
inline uint8_t* StoreWordBytes(uint8_t* destination, uint32_t word, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i)
        *destination++ = static_cast<uint8_t>(word >> (24 - 8 * i));
    return destination;
}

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
        StoreWord(cursor, accumulator);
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
        StoreWord(cursor, accumulator);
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

}  // namespace qor

#endif
