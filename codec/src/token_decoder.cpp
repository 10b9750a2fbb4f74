#include "token_decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "format.h"
#include "memory_access.h"

namespace qor {

namespace {

// The n bits of word starting at bit position, counted from the top; position + n <= 32.
inline uint32_t Bits(uint32_t word, uint32_t position, uint32_t n) {
    return (word << position) >> (32 - n);
}

// previous > limit ? replacement : previous, without a branch: the outcome follows the data and
// would often be mispredicted. Compilers turn the plain form into a branch inside loops.
inline size_t ReplaceIfAbove(size_t previous, size_t limit, size_t replacement) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    size_t result = previous;
    asm("cmpq %[limit], %[result]\n\tcmova %[replacement], %[result]"
        : [result] "+r"(result)
        : [limit] "r"(limit), [replacement] "r"(replacement)
        : "cc");
    return result;
#else
    const size_t mask = 0 - static_cast<size_t>(previous > limit);
    return previous ^ ((previous ^ replacement) & mask);
#endif
}

// The fast loop runs from word fetches that lie at least this far from both ends, with at least
// a full history (2047 bytes) behind the destination cursor, so that no offset reaches too far.
// There the checks of a fetch always pass. Source reads: a token starts at most 3 bytes past its
// word's first byte, a length code of up to ten groups ends at most 8 bytes after its token's
// first byte, and an 8-byte load is made from there: 3 + 8 + 8 bytes, plus a margin.
constexpr ptrdiff_t kFastSource = 24;
constexpr ptrdiff_t kFastRoom = kDestinationMargin;

// A match's length code by the 4 bits after its offset: the 2-bit codes 00, 01, 10 (followed by
// two bits of whatever comes next), then 1100, 1101, 1110, and 1111 (8 plus the groups that
// follow).
struct LengthCode {
    uint8_t count;  // bytes to copy
    // For copies of up to 8 bytes: the 2-byte units at min(2, count - 2), min(4, count - 2) and
    // count - 2 that follow the one at 0 (see CopyShortMatch).
    uint8_t second;
    uint8_t third;
    uint8_t last;
};

// The fast loop's tables, in one object so that one register addresses them all.
struct FastTables {
    // For a literal at each count of used bits of its word: the flag bits of a word start (used
    // below 8) that must all be 0 for the word to hold nothing but literals (the first, the
    // second and, from bits 0 to 5, the third token); never for a literal inside a word.
    uint64_t wordOfLiterals[24];
    LengthCode lengthCodes[16];
    // The most bits of the current word that may be used before a token for it to fit, by the
    // token's top two bits (0, 1: literal; 2: long-form match; 3: short-form match) plus 4 after
    // a match, as a literal after a match always starts a new word.
    uint8_t wordLimit[8];
};

constexpr FastTables MakeFastTables() {
    FastTables t{};
    constexpr uint64_t kFirst = uint64_t{1} << 63, kSecond = uint64_t{1} << 54,
                       kThird = uint64_t{1} << 45;
    for (uint32_t used = 0; used < 24; ++used)
        t.wordOfLiterals[used] = used < 6   ? kFirst | kSecond | kThird
                                 : used < 8 ? kFirst | kSecond
                                            : ~uint64_t{0};
    for (uint32_t code = 0; code < 16; ++code) {
        const uint32_t count = code < 12 ? (code >> 2) + 2 : code - 7;
        const uint32_t last = count - 2;
        t.lengthCodes[code] = {
            static_cast<uint8_t>(count), static_cast<uint8_t>(last < 2 ? last : 2),
            static_cast<uint8_t>(last < 4 ? last : 4), static_cast<uint8_t>(last)};
    }
    const uint8_t limits[8] = {32 - 9, 32 - 9, 32 - 15, 32 - 11, 0, 0, 32 - 15, 32 - 11};
    for (uint32_t i = 0; i < 8; ++i) t.wordLimit[i] = limits[i];
    return t;
}

constexpr FastTables kFast = MakeFastTables();

}  // namespace

// The fast loop's speed depends on where its branches fall in the instruction cache lines:
// with the function on a 64-byte boundary that no longer changes with the link order of the
// program that uses the library.
[[gnu::aligned(64)]] uint8_t DecodeTokens(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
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
        dst - historyStart >= static_cast<ptrdiff_t>(kRetainedHistory))
        goto fast;
    w = LoadBigEndian32(src);
    if (destinationEnd - dst < static_cast<ptrdiff_t>(kDestinationMargin)) {
        if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
            p += 9;
            goto end_marker;
        }
        reason = DS_DEST_LOW;
        goto stop;
    }
    if (Bits(w, p, 1)) goto match;
    *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
    p += 9;
    if (Bits(w, p, 1)) goto match;
    *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
    p += 9;
    if (p > 23) goto fetch;
    if (!Bits(w, p, 1)) {
        *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
        p += 9;
        goto fetch;
    }
    if (p <= 21 && Bits(w, p, 2) == 3) goto match;
    goto fetch;

fast : {
    // Entered at a word fetch. Tokens are read from 8-byte loads at their own bit position, and
    // the 32-bit words of the reading rules above are only tracked: which tokens one word holds
    // decides where the next fetch falls, and only at a fetch may the loop hand back to the
    // checks above. A token starts a new word when it does not fit into the rest of the current
    // one (with its 2-bit length code), when it is a literal after a match, and after a match
    // with a longer length code.
    const uint8_t* const base = src;
    const size_t lastByte = static_cast<size_t>(sourceEnd - kFastSource - base);
    uint8_t* const lastDestination = destinationEnd - kFastRoom;
    size_t pos = p;         // bit position of the next token, counted from base
    size_t used = p;        // bits of the current word used; 64 or more forces a new word
    size_t afterMatch = 0;  // 4 after a match
    ptrdiff_t budget = -1;  // tokens (groups of them below) that may start before the next check
    // The loop below runs without following the words. The word state is needed only near the
    // ends and for very long length codes; there it is rebuilt from the last token known to
    // start a new word (a literal after a match, the token after a length code of 1111, or the
    // entry) and the loop after fast_rebuild takes over at the same token.
    size_t anchor = pos;
    for (;;) {
        // Checked once for a group of three tokens: they start within 34 bits and 14 bytes of
        // output of the group's start and take at most 51 bits and 21 bytes (a longer token
        // ends its group and the budget). A group that may come near an end leaves the budget
        // below 0, and its tokens are checked one by one.
        if (--budget < 0) [[unlikely]] {
            const size_t room = static_cast<size_t>(lastDestination - dst);
            if ((pos >> 3) + 7 <= lastByte && lastDestination >= dst && room >= 21) {
                const size_t bySource = (lastByte - 7 - (pos >> 3)) >> 3;
                const size_t byRoom = (room - 21) >> 5;
                budget = static_cast<ptrdiff_t>(bySource < byRoom ? bySource : byRoom);
            }
        }
        uint64_t bits = LoadBigEndian64(base + (pos >> 3)) << (pos & 7);
        for (int token = 0; token < 3; ++token) {
            // Near an end the loop hands over at the first token past it, never earlier: the
            // loop after fast_rebuild must not start before that token (its word-of-literals
            // test also passes inside a word when the next 64 bits are all 0).
            if (budget < 0 && ((pos >> 3) > lastByte || dst > lastDestination)) [[unlikely]]
                goto fast_rebuild;
            const size_t kind = static_cast<size_t>(bits >> 62);
            if (kind < 2) {
                *dst++ = static_cast<uint8_t>(bits >> 55);
                bits <<= 9;
                pos += 9;
                continue;
            }
            // The short form's 7-bit offset is moved 4 bits down (shift is 4 for it, taken
            // straight from its second bit), so that both forms have an 11-bit offset field
            // followed by the length code.
            const size_t shift = static_cast<size_t>(bits >> 60) & 4;
            const uint64_t aligned = (bits << 2) >> shift;
            const uint32_t matchOffset = static_cast<uint32_t>(aligned >> 53);
            const uint32_t code = static_cast<uint32_t>(aligned >> 49) & 15;
            const LengthCode& match = kFast.lengthCodes[code];
            const size_t wide = (code + 4) >> 4;
            const size_t length = 15 + 2 * wide - shift;
            if (matchOffset < 2 || code == 15) [[unlikely]] {
                if (matchOffset == 0) {
                    if (shift == 0) goto fast_corrupt;  // a long-form offset of 0
                    pos = (pos + 9 + 7) & ~size_t{7};
                    src = base + (pos >> 3);
                    p = 0;
                    goto end_marker;
                }
                if (code == 15) {
                    const uint64_t groups = (LoadBigEndian64(base + (pos >> 3)) << (pos & 7))
                                            << length;
                    const size_t full = static_cast<size_t>(std::countl_one(groups)) >> 2;
                    if (full > 9) goto fast_rebuild;
                    const size_t n =
                        8 + 15 * full + static_cast<size_t>((groups << (4 * full)) >> 60);
                    pos += length + 4 * (full + 1);
                    const size_t room = static_cast<size_t>(destinationEnd - dst);
                    if (n > room) {
                        dst = CopyMatch(dst, static_cast<uint16_t>(matchOffset),
                                        static_cast<uint32_t>(room));
                        offset = matchOffset;
                        count = static_cast<uint32_t>(n - room);
                        src = base + (pos >> 3);
                        p = pos & 7;
                        reason = DS_COPY_CUT;
                        goto stop;
                    }
                    if (n <= 32 && matchOffset >= 8) {
                        CopyInFourUnits<8>(dst, matchOffset, n);
                        dst += n;
                    } else {
                        dst = CopyMatch(dst, static_cast<uint16_t>(matchOffset),
                                        static_cast<uint32_t>(n));
                    }
                    anchor = pos;
                    budget = 0;
                    break;
                }
                std::memset(dst, dst[-1], match.count);
            } else {
                const uint8_t* from = dst - matchOffset;
                CopyUnit<2>(dst, from);
                CopyUnit<2>(dst + match.second, from + match.second);
                CopyUnit<2>(dst + match.third, from + match.third);
                CopyUnit<2>(dst + match.last, from + match.last);
            }
            dst += match.count;
            bits <<= length;
            pos += length;
            // A literal after a match starts a new word. (So does the token after a 4-bit
            // length code, but these are left out here: fewer anchors only mean a longer way
            // back for the rebuild, and the test costs more than it saves.)
            anchor = static_cast<int64_t>(bits) >= 0 ? pos : anchor;
        }
    }
fast_rebuild:
    // Follows the words from the anchor to pos, as the loop below does for every token.
    used = 64;
    afterMatch = 4;
    for (size_t at = anchor; at < pos;) {
        const uint64_t bits = LoadBigEndian64(base + (at >> 3)) << (at & 7);
        const size_t kind = static_cast<size_t>(bits >> 62);
        used = ReplaceIfAbove(used, kFast.wordLimit[afterMatch | kind], at & 7);
        if (kind < 2) {
            at += 9;
            used += 9;
            afterMatch = 0;
            continue;
        }
        const size_t shift = 4 * (kind & 1);
        const uint32_t code = static_cast<uint32_t>(((bits << 2) >> shift) >> 49) & 15;
        const size_t wide = (code + 4) >> 4;
        const size_t length = 15 + 2 * wide - shift;
        afterMatch = 4;
        if (code == 15) {
            // Only a length code of up to ten groups was taken in the loop above.
            const size_t full = static_cast<size_t>(std::countl_one(bits << length)) >> 2;
            at += length + 4 * (full + 1);
            used = 64;
            continue;
        }
        at += length;
        used += length + (wide << 6);
    }
    budget = -1;
    for (;;) {
    fast_group:
        // At least 57 bits from pos: enough for three tokens of up to 17 bits. Longer tokens
        // leave the group early.
        uint64_t bits = LoadBigEndian64(base + (pos >> 3)) << (pos & 7);
        for (int token = 0; token < 3; ++token) {
            const size_t bitInByte = pos & 7;
            const size_t kind = static_cast<size_t>(bits >> 62);
            const size_t limit = kFast.wordLimit[afterMatch | kind];
            used = ReplaceIfAbove(used, limit, bitInByte);  // a new word starts here
            if (--budget < 0) [[unlikely]] {
                // Each token takes at most 17 bits and writes at most 7 bytes (longer ones
                // reset the budget), so the ends are checked again well before they come near.
                const bool nearEnd = (pos >> 3) > lastByte || dst > lastDestination;
                if (nearEnd) {
                    // A new word started here exactly when used fell below 8: inside a word
                    // it is at least 9 (the entry, also below 8, is never near an end).
                    if (used < 8) {
                        src = base + (pos >> 3);
                        p = static_cast<uint32_t>(bitInByte);
                        goto fetch;
                    }
                    budget = 0;
                } else {
                    const size_t bySource = (lastByte - (pos >> 3)) >> 2;
                    const size_t byRoom = static_cast<size_t>(lastDestination - dst) >> 3;
                    budget = static_cast<ptrdiff_t>(bySource < byRoom ? bySource : byRoom);
                }
            }
            if (kind < 2) {
                // A new word that holds nothing but literals: see literal_words.
                if (!(bits & kFast.wordOfLiterals[used])) goto literal_words;
                *dst++ = static_cast<uint8_t>(bits >> 55);
                bits <<= 9;
                pos += 9;
                used += 9;
                afterMatch = 0;
                continue;
            }
            // A 7-bit offset is moved 4 bits down, so that both forms have an 11-bit offset
            // field followed by the length code.
            const size_t shortForm = kind & 1;
            const size_t shift = 4 * shortForm;
            const uint64_t aligned = (bits << 2) >> shift;  // a shift, not a branch
            const uint32_t matchOffset = static_cast<uint32_t>(aligned >> 53);
            const uint32_t code = static_cast<uint32_t>(aligned >> 49) & 15;
            const LengthCode& match = kFast.lengthCodes[code];
            // The token's length straight from its bits (not from the table), as the next
            // token waits for it: 9 or 13 bits, then a 2-bit code or, for 1100 and up
            // (code + 4 >> 4 is 1), a 4-bit one. Those end the word.
            const size_t wide = (code + 4) >> 4;
            const size_t length = 15 + 2 * wide - shift;
            afterMatch = 4;
            if (matchOffset < 2 || code == 15) [[unlikely]] {
                // The end marker, a long-form offset of 0, offset 1, or the length code 1111.
                if (matchOffset == 0) {
                    if (!shortForm) goto fast_corrupt;
                    pos = (pos + 9 + 7) & ~size_t{7};
                    src = base + (pos >> 3);
                    p = 0;
                    goto end_marker;
                }
                if (code == 15) {
                    // 8 plus 4-bit groups: 1111 adds 15 and goes on, anything else ends it. A
                    // fresh load holds at least 40 bits after the code, so up to 9 groups of
                    // 1111 and the last one. The source checks that the reading rules make
                    // inside such a code lie within the fast zone and pass.
                    const uint64_t groups = (LoadBigEndian64(base + (pos >> 3)) << (pos & 7))
                                            << length;
                    const size_t full = static_cast<size_t>(std::countl_one(groups)) >> 2;
                    if (full > 9) {
                        // Longer: the rest of the groups are read by the loop above, which
                        // checks the source at every word it fetches. Its words start where
                        // the reading rules would have started them for the code and the first
                        // group.
                        size_t word = pos - used;
                        size_t at = pos + length - 4;
                        if (at - word > 28) word = at & ~size_t{7};
                        at += 4;
                        if (at - word > 28) word = at & ~size_t{7};
                        src = base + (word >> 3);
                        p = static_cast<uint32_t>(at + 4 - word);
                        w = LoadBigEndian32(src);
                        offset = matchOffset;
                        count = 8 + 15;
                        goto length_group;
                    }
                    const size_t n =
                        8 + 15 * full + static_cast<size_t>((groups << (4 * full)) >> 60);
                    pos += length + 4 * (full + 1);
                    const size_t room = static_cast<size_t>(destinationEnd - dst);
                    if (n > room) {
                        dst = CopyMatch(dst, static_cast<uint16_t>(matchOffset),
                                        static_cast<uint32_t>(room));
                        offset = matchOffset;
                        count = static_cast<uint32_t>(n - room);
                        src = base + (pos >> 3);
                        p = pos & 7;
                        reason = DS_COPY_CUT;
                        goto stop;
                    }
                    dst = CopyMatch(dst, static_cast<uint16_t>(matchOffset),
                                    static_cast<uint32_t>(n));
                    used = 64;
                    budget = 0;
                    break;  // refill: this token took more than 17 bits
                }
                std::memset(dst, dst[-1], match.count);  // offset 1: a run of the byte before
            } else {
                // 2 to 7 bytes in four 2-byte units, each reading only finished bytes. The
                // word's fetch saw 16 bytes of room and its earlier tokens wrote at most 8.
                const uint8_t* from = dst - matchOffset;
                CopyUnit<2>(dst, from);
                CopyUnit<2>(dst + match.second, from + match.second);
                CopyUnit<2>(dst + match.third, from + match.third);
                CopyUnit<2>(dst + match.last, from + match.last);
            }
            dst += match.count;
            bits <<= length;
            pos += length;
            used += length + (wide << 6);
        }
    }
literal_words:
    // Runs of literals, a word at a time: from a word start at bit r of its first byte, a word
    // holds 3 literals when r is at most 5, else 2, and the token after them starts a new word.
    // Entered at a word start (the ends were checked there) that holds nothing but literals.
    for (;;) {
        const uint64_t run = LoadBigEndian64(base + (pos >> 3)) << used;
        dst[0] = static_cast<uint8_t>(run >> 55);
        dst[1] = static_cast<uint8_t>(run >> 46);
        if (used <= 5) {
            dst[2] = static_cast<uint8_t>(run >> 37);
            dst += 3;
            pos += 27;
        } else {
            dst += 2;
            pos += 18;
        }
        used = pos & 7;
        afterMatch = 0;
        budget -= 2;  // a word of literals takes less than two tokens of the budget
        if (budget < 0) {
            if ((pos >> 3) > lastByte || dst > lastDestination) {
                src = base + (pos >> 3);
                p = static_cast<uint32_t>(used);
                goto fetch;
            }
            const size_t bySource = (lastByte - (pos >> 3)) >> 2;
            const size_t byRoom = static_cast<size_t>(lastDestination - dst) >> 3;
            budget = static_cast<ptrdiff_t>(bySource < byRoom ? bySource : byRoom);
        }
        if (LoadBigEndian64(base + (pos >> 3)) << used & kFast.wordOfLiterals[used]) break;
    }
    goto fast_group;
fast_corrupt:
    src = base + (pos >> 3);
    p = pos & 7;
    goto corrupt;
}

tail_token:  // between tokens, 9 or more unread bits
    if (destinationEnd - dst < static_cast<ptrdiff_t>(kDestinationMargin)) {
        if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
            p += 9;
            goto end_marker;
        }
        reason = DS_DEST_LOW;
        goto stop;
    }
    if (!Bits(w, p, 1)) {
        *dst++ = static_cast<uint8_t>(Bits(w, p + 1, 8));
        p += 9;
        reason = DS_SOURCE_LOW;
        goto stop;
    }
    if (p < 17) goto match;
    if (Bits(w, p + 1, 1) && p < 21) goto match;
    if (Bits(w, p, kEndMarkerBits) == kEndMarker) {
        p += 9;
        goto end_marker;
    }
    reason |= DS_NEED_INPUT;
    goto stop;

match:  // the top bit at p is 1 and w holds the offset and a 2-bit length code
    if (Bits(w, p + 1, 1)) {
        offset = Bits(w, p + 2, 7);
        p += 9;
        if (offset == 0) goto end_marker;
    } else {
        offset = Bits(w, p + 2, 11);
        p += 13;
        if (offset == 0) goto corrupt;
    }
    if (Bits(w, p, 2) != 3) {
        if (offset > static_cast<size_t>(dst - historyStart)) goto corrupt;
        dst = CopyMatch(dst, static_cast<uint16_t>(offset), Bits(w, p, 2) + 2);
        p += 2;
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
        const uint32_t code = Bits(w, p, 4);
        if (code < 12) goto corrupt;  // only a changed source can show anything but 11xx here
        p += 4;
        if (code != 15) {
            count = code - 7;  // 1100, 1101, 1110: 5, 6, 7
            goto copy;
        }
    }
    count = 8;

length_group:  // 4-bit groups after 1111; count is 8 plus the groups so far
    for (;;) {
        if (p > 28 && !refillInLength()) {
            reason = DS_IN_LENGTH;
            goto stop;
        }
        const uint32_t group = Bits(w, p, 4);
        p += 4;
        if (count > UINT32_MAX - 15) goto corrupt;
        count += group;
        if (group != 15) break;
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

}  // namespace qor
