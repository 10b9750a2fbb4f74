#include "token_decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "format.h"
#include "memory_access.h"
#include "token_fast_loop.h"

// Where the compiler can build code for processor features that it then checks at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QOR_DECODE_WITH_BMI2 1
#else
#define QOR_DECODE_WITH_BMI2 0
#endif

namespace qor {

namespace {

// The 2-bit length code that goes on as a 4-bit one (1100 to 1111).
constexpr uint32_t kWideLengthCode = kMediumLengthPrefix >> kShortLengthBits;

// The n bits of word starting at bit position, counted from the top; position + n <= 32.
inline uint32_t Bits(uint32_t word, uint32_t position, uint32_t n) {
    return (word << position) >> (32 - n);
}

// The decoder, compiled once for every processor and once more, where that is known to run, for
// processors with the shift and bit count instructions that take any register (see
// DecodeTokens).
[[gnu::always_inline]] inline uint8_t Decode(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                                             uint8_t** destinationCursor, uint8_t* destinationEnd,
                                             const uint8_t* historyStart, DecoderState* decoder) {
    uint8_t reason = decoder->stopReason;
    if (reason & (DS_CORRUPT | DS_END)) return reason;

    const uint8_t* src = *sourceCursor + (decoder->bitOffset >> 3);
    uint32_t p = decoder->bitOffset & 7;  // bits of w consumed
    uint8_t* dst = *destinationCursor;
    uint32_t count = decoder->matchCount;
    uint32_t offset = decoder->matchOffset;
    uint32_t w = 0;
    // The fast loop is not entered again before this byte after it has handed over.
    const uint8_t* fastFrom = src;
    // In tail mode w holds the last 0..3 source bytes at its low end; lead counts the unused
    // bits above them, so that w still ends exactly at sourceEnd.
    uint32_t lead = 0;
    const bool tail = sourceEnd - src < static_cast<ptrdiff_t>(kSourceLookahead);
    // Inside a length code: a fresh word from the byte at p, or false when the source cannot
    // give one (tail mode, or fewer than 4 bytes left from there).
    const auto refillInLength = [&] {
        if (tail) return false;
        src += p >> 3;
        p &= 7;
        if (sourceEnd - src < static_cast<ptrdiff_t>(kSourceLookahead)) return false;
        w = LoadBigEndian32(src);
        return true;
    };

    const bool atToken = (reason & (DS_IDLE | DS_DEST_LOW | DS_SOURCE_LOW)) != 0;
    const bool inCopy = !atToken && (reason & DS_COPY_CUT) != 0;

    if (tail) {
        const uint32_t r = static_cast<uint32_t>(sourceEnd - src);
        for (uint32_t i = 0; i < r; ++i) w = w << 8 | src[i];
        lead = 32 - 8 * r;
        p += lead;
        // Under 9 unread bits hold no token and no next step; this test also comes first when
        // a cut copy is waiting.
        if (p > 23) {
            reason |= DS_NEED_INPUT;
            goto stop;
        }
        if (atToken) goto tail_token;
        if (inCopy) goto copy;
        if (count < 8) goto length_code;
        goto length_group;
    }
    if (atToken) goto fetch;
    if (inCopy) goto copy;
    w = LoadBigEndian32(src);
    if (count < 8) goto length_code;
    goto length_group;

fetch:  // between tokens
    if (tail) {
        reason = DS_SOURCE_LOW;
        goto stop;
    }
    src += p >> 3;
    p &= 7;
    if (sourceEnd - src < static_cast<ptrdiff_t>(kSourceLookahead)) {
        reason = DS_SOURCE_LOW;
        goto stop;
    }
    if (sourceEnd - src >= kFastSource && destinationEnd - dst >= kFastRoom &&
        dst - historyStart >= static_cast<ptrdiff_t>(kRetainedHistory) && src >= fastFrom)
        goto fast;
    w = LoadBigEndian32(src);
    if (destinationEnd - dst < static_cast<ptrdiff_t>(kDestinationMargin)) {
        if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
            p += kEndMarkerBits;
            goto end_marker;
        }
        reason = DS_DEST_LOW;
        goto stop;
    }
    if (Bits(w, p, 1)) goto match;
    *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
    p += kLiteralBits;
    if (Bits(w, p, 1)) goto match;
    *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
    p += kLiteralBits;
    if (p > 23) goto fetch;
    if (!Bits(w, p, 1)) {
        *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
        p += kLiteralBits;
        goto fetch;
    }
    if (p <= 21 && Bits(w, p, 2) == 3) goto match;
    goto fetch;

fast : {
    FastRun run{src, p, dst, count, offset, fastFrom};
    const FastExit exit = RunFast(run, sourceEnd, destinationEnd);
    src = run.src;
    p = run.p;
    dst = run.dst;
    switch (exit) {
        case FastExit::kWordStart:
            fastFrom = run.fastFrom;
            goto fetch;
        case FastExit::kEnd:
            goto end_marker;
        case FastExit::kCorrupt:
            goto corrupt;
        case FastExit::kCopyCut:
            count = run.count;
            offset = run.offset;
            reason = DS_COPY_CUT;
            goto stop;
    }
}

tail_token:  // between tokens, 9 or more unread bits
    if (destinationEnd - dst < static_cast<ptrdiff_t>(kDestinationMargin)) {
        if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
            p += kEndMarkerBits;
            goto end_marker;
        }
        reason = DS_DEST_LOW;
        goto stop;
    }
    if (!Bits(w, p, 1)) {
        *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
        p += kLiteralBits;
        reason = DS_SOURCE_LOW;
        goto stop;
    }
    if (p < 17) goto match;
    if (Bits(w, p + 1, 1) && p < 21) goto match;
    if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
        p += kEndMarkerBits;
        goto end_marker;
    }
    reason |= DS_NEED_INPUT;
    goto stop;

match:  // the top bit at p is 1 and w holds the offset and a 2-bit length code
    if (Bits(w, p + 1, 1)) {
        offset = Bits(w, p + 2, kShortOffsetFieldBits);
        p += kShortOffsetBits;
        if (offset == 0) goto end_marker;
    } else {
        offset = Bits(w, p + 2, kLongOffsetFieldBits);
        p += kLongOffsetBits;
        if (offset == 0) goto corrupt;
    }
    if (Bits(w, p, kShortLengthBits) != kWideLengthCode) {
        if (offset > static_cast<size_t>(dst - historyStart)) goto corrupt;
        dst = CopyMatch(dst, static_cast<uint16_t>(offset),
                        Bits(w, p, kShortLengthBits) + kMinimumMatch);
        p += kShortLengthBits;
        // Chain a following match while this word still holds it whole.
        if (p <= 21 && Bits(w, p, 1) && (Bits(w, p + 1, 1) || p <= 17)) goto match;
        goto fetch;
    }
    count = 0;

length_code:  // the 4-bit code 11xx at p
    if (p > 28) {
        count = 0;
        if (!refillInLength()) {
            reason = DS_IN_LENGTH;
            goto stop;
        }
    }
    {
        const uint32_t code = Bits(w, p, kMediumLengthBits);
        // Only a changed source can show anything but 11xx here.
        if (code < kMediumLengthPrefix) goto corrupt;
        p += kMediumLengthBits;
        if (code != kLongLengthPrefix) {
            count = code - kMediumLengthPrefix + kShortestMediumLength;  // 5, 6, 7
            goto copy;
        }
    }
    count = kShortestLongLength;

length_group:  // 4-bit groups after 1111; count is 8 plus the groups so far
    for (;;) {
        if (p > 28 && !refillInLength()) {
            reason = DS_IN_LENGTH;
            goto stop;
        }
        const uint32_t group = Bits(w, p, kLengthGroupBits);
        p += kLengthGroupBits;
        if (count > UINT32_MAX - kLengthGroupStep) goto corrupt;
        count += group;
        if (group != kLengthGroupGoesOn) break;
    }

copy:  // count bytes at offset, cut exactly at destinationEnd
    if (offset == 0 || offset > static_cast<size_t>(dst - historyStart)) goto corrupt;
    {
        const size_t room = static_cast<size_t>(destinationEnd - dst);
        if (count > room) {
            dst = CopyMatch(dst, static_cast<uint16_t>(offset), static_cast<uint32_t>(room));
            count -= static_cast<uint32_t>(room);
            reason = DS_COPY_CUT;
            goto stop;
        }
        dst = CopyMatch(dst, static_cast<uint16_t>(offset), count);
    }
    goto fetch;

end_marker:  // p is just past the marker; the padding up to the byte boundary is skipped
    p = (p + 7) & ~7u;
    reason = DS_END;
    goto stop;

corrupt:
    reason = DS_CORRUPT;

stop : {
    const uint32_t consumed = p - lead;
    src += consumed >> 3;
    decoder->bitOffset = static_cast<uint16_t>(consumed & 7);
    decoder->matchCount = count;
    decoder->matchOffset = static_cast<uint16_t>(offset);
    decoder->stopReason = reason;
    *sourceCursor = src;
    *destinationCursor = dst;
    return reason;
}
}

// The fast loop's speed depends on where its branches fall in the instruction cache lines:
// with each function on a 64-byte boundary that no longer changes with the link order of the
// program that uses the library.
[[gnu::aligned(64)]] uint8_t DecodeAnywhere(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                                            uint8_t** destinationCursor, uint8_t* destinationEnd,
                                            const uint8_t* historyStart, DecoderState* decoder) {
    return Decode(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                  decoder);
}

#if QOR_DECODE_WITH_BMI2
[[gnu::aligned(64), gnu::target("bmi,bmi2")]] uint8_t DecodeWithBmi2(
    const uint8_t** sourceCursor, const uint8_t* sourceEnd, uint8_t** destinationCursor,
    uint8_t* destinationEnd, const uint8_t* historyStart, DecoderState* decoder) {
    return Decode(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                  decoder);
}
#endif

}  // namespace

// Every token needs a few shifts by a count from the stream; the generic x86-64 forms of those
// take the count in one fixed register and cost more than one step each, and the decoder is
// held up by them. Processors that have the three-operand forms (nearly all in use) get a build
// of the same code with them.
uint8_t DecodeTokens(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     uint8_t** destinationCursor, uint8_t* destinationEnd,
                     const uint8_t* historyStart, DecoderState* decoder) {
#if QOR_DECODE_WITH_BMI2
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return DecodeWithBmi2(sourceCursor, sourceEnd, destinationCursor, destinationEnd,
                              historyStart, decoder);
#endif
    return DecodeAnywhere(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                          decoder);
}

}  // namespace qor
