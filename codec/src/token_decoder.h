// The token decoder: turns the compressed bit stream of one source range into the bytes it
// stands for in one destination range, stopping and resuming anywhere.
#ifndef QOR_CODEC_TOKEN_DECODER_H
#define QOR_CODEC_TOKEN_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompression_history.h"

namespace qor {

// Decodes from *sourceCursor (plus decoder->bitOffset bits) up to sourceEnd into
// *destinationCursor up to destinationEnd. Reads whole big-endian 32-bit words while at least 4
// source bytes are left and decodes the last 3 bytes in a tail mode that never reads past
// sourceEnd. Writes literals and short matches without a room check while 16 bytes of room are
// left at a word fetch; longer matches are cut exactly at destinationEnd. Bytes between the
// output's end and destinationEnd may be written too (whole copy units and literals stored
// before they are known to be literals); none at or past destinationEnd ever is.
//
// historyStart is the first byte a match may read: every byte from there to the destination
// cursor is output of this stream or retained history. A match reaching before it, a long-form
// offset of 0 or a length beyond 32 bits stops the decoder with DS_CORRUPT.
//
// Stores both cursors and the resume state in *decoder at every stop and returns the stop reason.
uint8_t DecodeTokens(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     uint8_t** destinationCursor, uint8_t* destinationEnd,
                     const uint8_t* historyStart, DecoderState* decoder);

// Copies of n bytes through a register: the whole unit is read before any of it is written.
template <size_t n>
inline void CopyUnit(uint8_t* to, const uint8_t* from) {
    uint8_t unit[n];
    std::memcpy(unit, from, n);
    std::memcpy(to, unit, n);
}

// A match of Unit to 4 * Unit bytes at an offset of Unit or more, in four Unit-byte units at 0,
// min(Unit, n - Unit), min(2 * Unit, n - Unit) and n - Unit. Each unit reads bytes that lie
// before it (or were written by an earlier unit), so the result is that of a byte-by-byte copy,
// and nothing past destination + n is written.
template <size_t Unit>
inline void CopyInFourUnits(uint8_t* destination, size_t offset, size_t n) {
    const uint8_t* from = destination - offset;
    const size_t last = n - Unit;
    const size_t second = last < Unit ? last : Unit;
    const size_t third = last < 2 * Unit ? last : 2 * Unit;
    CopyUnit<Unit>(destination, from);
    CopyUnit<Unit>(destination + second, from + second);
    CopyUnit<Unit>(destination + third, from + third);
    CopyUnit<Unit>(destination + last, from + last);
}

// A match of up to 8 * Units bytes at an offset of 8 or more, in 8-byte units from its start:
// each unit reads bytes before it or written by an earlier unit, so the match's bytes are those
// of a byte-by-byte copy. All 8 * Units bytes are written, also those past the match's end; the
// caller must have that room.
template <size_t Units>
inline void CopyWideUnits(uint8_t* destination, size_t offset) {
    for (size_t i = 0; i < Units; ++i)
        CopyUnit<8>(destination + 8 * i, destination + 8 * i - offset);
}

// A match of 2 to 8 bytes at an offset of 2 or more.
inline void CopyShortMatch(uint8_t* destination, size_t offset, size_t n) {
    CopyInFourUnits<2>(destination, offset, n);
}

// Writes count bytes at destination, each equal to the byte offset positions before it (an
// overlapping copy repeats the pattern), and returns destination + count. Reads only the offset
// bytes before destination and the bytes it writes; writes nothing past destination + count.
// Inline: the decoder calls it for every match.
inline uint8_t* CopyMatch(uint8_t* destination, uint16_t offset, uint32_t count) {
    const uint8_t* from = destination - offset;
    if (count <= 8) {
        if (count >= 2 && offset >= 2) {
            CopyShortMatch(destination, offset, count);
        } else {
            for (uint32_t i = 0; i < count; ++i) destination[i] = from[i];
        }
        return destination + count;
    }
    // Units no wider than the offset read only finished bytes; the last unit ends exactly at
    // count and may overlap the one before it, rewriting the same values.
    if (offset >= 16 && count >= 16) {
        for (uint32_t i = 0; i + 16 < count; i += 16) CopyUnit<16>(destination + i, from + i);
        CopyUnit<16>(destination + count - 16, from + count - 16);
        return destination + count;
    }
    if (offset >= 8) {
        for (uint32_t i = 0; i + 8 < count; i += 8) CopyUnit<8>(destination + i, from + i);
        CopyUnit<8>(destination + count - 8, from + count - 8);
        return destination + count;
    }
    if (offset == 1) {
        std::memset(destination, *from, count);
        return destination + count;
    }
    // Offsets 2 to 7: the output from `from` on repeats with period offset. After the first 8
    // bytes, 8-byte units are read from the smallest multiple of the period that is 8 or more
    // back, which lies inside that repeating run.
    for (uint32_t i = 0; i < 8; ++i) destination[i] = from[i];
    const uint32_t back = offset * ((8u + offset - 1) / offset);
    uint32_t i = 8;
    for (; i + 8 <= count; i += 8) CopyUnit<8>(destination + i, destination + i - back);
    for (; i < count; ++i) destination[i] = destination[i - offset];
    return destination + count;
}

}  // namespace qor

#endif
