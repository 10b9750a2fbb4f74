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
// left at a word fetch; longer matches are cut exactly at destinationEnd.
//
// historyStart is the first byte a match may read: every byte from there to the destination
// cursor is output of this stream or retained history. A match reaching before it, a long-form
// offset of 0 or a length beyond 32 bits stops the decoder with DS_CORRUPT.
//
// Stores both cursors and the resume state in *decoder at every stop and returns the stop reason.
uint8_t DecodeTokens(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     uint8_t** destinationCursor, uint8_t* destinationEnd,
                     const uint8_t* historyStart, DecoderState* decoder);

// Writes count bytes at destination, each equal to the byte offset positions before it (an
// overlapping copy repeats the pattern), and returns destination + count. Reads only the offset
// bytes before destination and the bytes it writes; writes nothing past destination + count.
// Inline: the decoder calls it for every match.
inline uint8_t* CopyMatch(uint8_t* destination, uint16_t offset, uint32_t count) {
    const uint8_t* from = destination - offset;
    if (count <= 16) {  // most matches: a plain loop beats a library call
        for (uint32_t i = 0; i < count; ++i) destination[i] = from[i];
        return destination + count;
    }
    if (offset == 1) {
        std::memset(destination, *from, count);
        return destination + count;
    }
    // The output from `from` on repeats with period offset. Copying from `from` while the gap to
    // the destination is a multiple of the period gives the byte-by-byte result; each round
    // doubles the gap, so long overlapping matches take few rounds.
    uint8_t* to = destination;
    uint32_t left = count;
    size_t gap = offset;
    while (left > 0) {
        size_t n = left < gap ? left : gap;
        std::memcpy(to, from, n);
        to += n;
        left -= static_cast<uint32_t>(n);
        gap += n;
    }
    return to;
}

}  // namespace qor

#endif
