// The token decoder's fast loop: decodes while both ends of its ranges are far, where every check
// of the reading rules passes, so that none of them needs to be made.
#ifndef QOR_CODEC_TOKEN_FAST_LOOP_H
#define QOR_CODEC_TOKEN_FAST_LOOP_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompression_history.h"
#include "format.h"
#include "memory_access.h"
#include "token_decoder.h"

namespace qor {

// The loop is entered at a word fetch with at least this many source bytes and this much room
// left, and with a whole history behind the destination cursor, so that no offset reaches too
// far back. It hands back to the reading rules before a group of tokens could start nearer to
// an end.
constexpr ptrdiff_t kFastSource = 24;
constexpr ptrdiff_t kFastRoom = 64;

// The loop reads one 64-bit peek, which holds all 64 stream bits from its position on, for a
// group of up to three steps, each a token of at most 21 bits (a long-form match with the code
// 1111 and one group) or two literals (18 bits), 63 bits in all, or six literals (54 bits). A
// match that its step cannot copy in one unit (one longer than kFastMatchLongest or one reaching
// into its own output) goes to the careful copies; one with the code 1111 there ends its group
// and may take 40 bits of length groups more. A group so starts its tokens within 42 bits and 32
// bytes of output of its start, takes at most 13 source bytes and writes no more than 64 bytes
// past its start (a 32-byte copy 32 bytes in); a longer match makes the next group check the ends
// again. Its loads reach at most 15 bytes past the group start's byte (the bits ahead, below),
// and the next group's fresh peek, read before that group checks the ends, 8 bytes past its own.
// From a group start with kFastSource bytes and kFastRoom room left, every token of the group
// therefore starts with more than 4 source bytes and 16 bytes of room left, as the reading rules'
// checks want at a word fetch, and every load and store stays inside the ranges.
constexpr size_t kGroupTokenBits = 42;
constexpr size_t kGroupTokenOutput = 32;
constexpr size_t kGroupSourceBytes = 13;
constexpr size_t kGroupOutput = 64;
static_assert(kGroupTokenBits == 2 * (kLongOffsetBits + kLongLengthPrefixBits + kLengthGroupBits));
static_assert(kGroupSourceBytes == (7 + kGroupTokenBits + kLongOffsetBits + kLongLengthPrefixBits +
                                    kLengthGroupBits * 10) /
                                       8);
static_assert(kGroupOutput == kGroupTokenOutput + 32);
static_assert(kFastRoom >= ptrdiff_t{kGroupOutput} &&
              kFastRoom - ptrdiff_t{kGroupTokenOutput} >= ptrdiff_t{kDestinationMargin});
static_assert(kFastSource >= 16 && kFastSource >= ptrdiff_t{kGroupSourceBytes + 9} &&
              kFastSource >= ptrdiff_t{(7 + kGroupTokenBits) / 8 + kSourceLookahead});

// 64 bits of the stream from bit position pos on (counted from base), at the top; the low
// (pos mod 8) bits are zero.
inline uint64_t PeekBits(const uint8_t* base, size_t pos) {
    return LoadBigEndian64(base + (pos >> 3)) << (pos & 7);
}

// All 64 bits of the stream from bit position pos on: the low bits from the ninth byte.
inline uint64_t PeekWholeBits(const uint8_t* base, size_t pos) {
    const uint8_t next = base[(pos >> 3) + 8];
    return PeekBits(base, pos) | next >> (8 - (pos & 7));
}

// A match token at the top of bits with its form's flags dropped and the short form's 7-bit
// offset moved 4 bits down (shift is 4 for it, taken straight from its second bit), so that both
// forms have an 11-bit offset field at the top followed by the length code, and nothing depends
// on a branch. The shift and the fields below the offset are taken by rotations and masks, which
// leave their source as it is (one instruction with BMI2, where a shift of a value still needed
// takes a copy and the shift).
struct AlignedMatch {
    size_t shift;
    uint64_t bits;
    uint32_t Offset() const { return static_cast<uint32_t>(bits >> 53); }
};

inline AlignedMatch AlignMatch(uint64_t bits) {
    const size_t shift = static_cast<size_t>(std::rotr(bits, 60)) & 4;
    return {shift, (bits << 2) >> shift};
}

struct MatchToken {
    uint32_t offset;
    uint32_t code;  // the 4 bits after the offset: a 2-bit code and 2 bits after it, or 11xx
    size_t wide;    // 1 for a 4-bit code (11xx), which ends the word it is in
    size_t bits;    // the token's bits up to and including its length code (not the groups)
};

inline MatchToken ReadMatchToken(uint64_t bits) {
    const AlignedMatch a = AlignMatch(bits);
    MatchToken m;
    m.offset = a.Offset();
    m.code = static_cast<uint32_t>(a.bits >> 49) & 15;
    // The code is 11xx: bit k of pairs is set when bits k and k + 1 are.
    const uint64_t pairs = bits & (bits >> 1);
    m.wide = static_cast<size_t>(pairs >> (64 - kLongOffsetBits - kShortLengthBits + a.shift)) & 1;
    m.bits = kLongOffsetBits + kShortLengthBits + 2 * m.wide - a.shift;
    return m;
}

// A match token as the fast loop reads it: the length code with the 4 bits after it, which are
// the one group when the code is 1111, and the token's bits with that group, in two parts. The
// wide part comes from a constant instead of the pairs of ReadMatchToken: that takes fewer steps.
struct FastMatch {
    uint32_t offset;
    uint32_t codeAndGroup;
    size_t narrow;  // the offset's bits and a 2-bit length code
    size_t wide;    // the bits past those: 2 for 11xx, 6 for 1111 and its group, else 0
};

// The bits a length code takes past its first two, by the 4-bit code field, 4 bits each: 2 for
// 11xx, 6 for 1111 and its group.
constexpr uint64_t kWideCodeBits = uint64_t{0x6222} << 48;

inline FastMatch ReadFastMatch(uint64_t bits) {
    const AlignedMatch a = AlignMatch(bits);
    FastMatch m;
    m.offset = a.Offset();
    m.codeAndGroup = static_cast<uint32_t>(std::rotr(a.bits, 45)) & 255;
    // The shift is 0 or 4, so that clearing its bit subtracts it, in place, without the constant.
    static_assert(((kLongOffsetBits + kShortLengthBits) & 4) == 4);
    m.narrow = (kLongOffsetBits + kShortLengthBits) & ~a.shift;
    m.wide = static_cast<size_t>(kWideCodeBits >> (std::rotr(a.bits, 47) & 60)) & 15;
    return m;
}

// bits, as a value the compiler cannot tie to the fields already taken from it: the fast loop's
// rare path reads a match again from it instead of keeping the fast step's offset and shift in
// registers (or on the stack) through every match.
[[gnu::always_inline]] inline uint64_t ReadAgain(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(bits));
#endif
    return bits;
}

// The literal step's bits by the flag of the token after its first literal (bit 63 - kLiteralBits
// of bits): two literals when it is clear, else one; dst goes on by as many. The flag is tested
// once and moves both (a conditional move and a subtraction with borrow), one step from the bits
// where the compiler's own form of the choice (flag arithmetic) takes several, and in fewer
// instructions.
[[gnu::always_inline]] inline size_t TakeLiterals(uint64_t bits, uint8_t*& dst) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    size_t n = 2 * kLiteralBits;
    const size_t one = kLiteralBits;
    // dst - (-2) - the flag: dst + 2, or dst + 1 for a match after the first literal.
    asm("btq $%c[flag], %[x]\n\tcmovcq %[one], %[n]\n\tsbbq $-2, %[dst]"
        : [dst] "+r"(dst), [n] "+r"(n)
        : [one] "r"(one), [x] "r"(bits), [flag] "i"(63 - kLiteralBits)
        : "cc");
    return n;
#else
    const size_t two = static_cast<size_t>(~bits >> (63 - kLiteralBits)) & 1;
    dst += 1 + two;
    return kLiteralBits + kLiteralBits * two;
#endif
}

// The length of a code 1111 from its 4-bit groups at the top of groups: each group 1111 adds 15
// and goes on, the first smaller one adds its value and ends the code. fullGroups counts the
// groups of 1111; a 64-bit peek holds the whole code when it is at most 9 (with 40 bits to read).
struct LongLength {
    size_t fullGroups;
    size_t count;
    size_t bits;  // the groups' bits
};

constexpr size_t kMostPeekedFullGroups = 9;

inline LongLength ReadLongLength(uint64_t groups) {
    LongLength l;
    l.fullGroups = static_cast<size_t>(std::countl_one(groups)) / kLengthGroupBits;
    const size_t full = l.fullGroups < 15 ? l.fullGroups : 15;
    const size_t last = static_cast<size_t>((groups << (kLengthGroupBits * full)) >> 60);
    l.count = kShortestLongLength + kLengthGroupStep * full + last;
    l.bits = kLengthGroupBits * (full + 1);
    return l;
}

// Bytes to copy by the 4 bits after a match's offset: the 2-bit codes 00, 01, 10 (followed by
// two bits of whatever comes next) give 2 to 4, 1100, 1101 and 1110 give 5 to 7; 1111 is 8 plus
// the groups that follow.
struct LengthCounts {
    uint8_t count[16];
};

constexpr LengthCounts MakeLengthCounts() {
    LengthCounts t{};
    for (uint32_t code = 0; code < 16; ++code)
        t.count[code] = static_cast<uint8_t>(
            code < kMediumLengthPrefix ? (code >> kShortLengthBits) + kMinimumMatch
                                       : code - kMediumLengthPrefix + kShortestMediumLength);
    return t;
}

constexpr LengthCounts kLengthCounts = MakeLengthCounts();
static_assert(kLengthCounts.count[0b1011] == kLongestShortLength &&
              kLengthCounts.count[0b1110] == kLongestMediumLength);

// The fast loop's match lengths by FastMatch::codeAndGroup: the code's length, or for 1111 and a
// group below 15 its length, when that is at most kFastMatchLongest, the most one 16-byte unit
// copies. Longer ones and 1111 followed by a group of 1111 are kSlowMatch, above every offset,
// so that the one test offset < count sends them to the careful copies with the copies that
// would read their own output.
constexpr uint32_t kFastMatchLongest = 16;
constexpr uint16_t kSlowMatch = 0xFFFF;
static_assert(kSlowMatch > kLargestOffset);

struct FastLengths {
    uint16_t count[256];
};

constexpr FastLengths MakeFastLengths() {
    FastLengths t{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t code = i >> kLengthGroupBits;
        const uint32_t group = i & 15;
        if (code != kLongLengthPrefix)
            t.count[i] = kLengthCounts.count[code];
        else if (group != kLengthGroupGoesOn && kShortestLongLength + group <= kFastMatchLongest)
            t.count[i] = static_cast<uint16_t>(kShortestLongLength + group);
        else
            t.count[i] = kSlowMatch;
    }
    return t;
}

constexpr FastLengths kFastLengths = MakeFastLengths();
static_assert(kFastLengths.count[0xF8] == kFastMatchLongest &&
              kFastLengths.count[0xF9] == kSlowMatch && kFastLengths.count[0xE5] == 7);
static_assert(kGroupTokenOutput == 2 * kFastMatchLongest);

// The reading rules' words: a token goes into the current word when at most this many of its
// bits are used before it, by the token's top two bits (0, 1: literal; 2: long-form match; 3:
// short-form match), plus 4 after a match, as a literal after a match always starts a word.
// A token after a 4-bit length code always starts one too.
constexpr uint8_t kWordLimit[8] = {32 - 9, 32 - 9, 32 - 15, 32 - 11, 0, 0, 32 - 15, 32 - 11};

// In a run of literals, a word that starts at bit position a (a mod 8 bits of its first byte
// used) takes three literals when a mod 8 is at most 5, else two. From a mod 8 of 0, 3 or 6 (or
// 1, 4 or 7) the words come back to the same phase every 72 bits, eight literals; from 2 or 5
// they reach the first of those cycles within 54 or 27 bits.
constexpr size_t kLiteralWordCycle = 8 * kLiteralBits;
static_assert(3 * kLiteralBits + 3 * kLiteralBits + 2 * kLiteralBits == kLiteralWordCycle);

// A later word start in a run of literals from the word start a, at most one cycle on.
inline size_t NextLiteralWordCycle(size_t a) {
    // The bits to the next word start on a cycle by a mod 8, a byte each.
    constexpr uint64_t kJumps = uint64_t{72} | uint64_t{72} << 8 | uint64_t{54} << 16 |
                                uint64_t{72} << 24 | uint64_t{72} << 32 | uint64_t{27} << 40 |
                                uint64_t{72} << 48 | uint64_t{72} << 56;
    return a + ((kJumps >> (8 * (a & 7))) & 0xff);
}

// From a word start at bit position from (counted from base) to the token at bit position to:
// the last token at or before to that starts a word, as the reading rules place them, and the
// output of the tokens from it up to to. Only tokens the fast loop has decoded are read.
struct WordStart {
    size_t pos;
    size_t output;
};

inline WordStart LastWordStart(const uint8_t* base, size_t from, size_t to) {
    WordStart start{from, 0};
    size_t used = from & 7;  // bits of the current word used; 64 or more forces a new word
    size_t afterMatch = 0;   // 4 after a match
    for (size_t at = from;;) {
        const uint64_t bits = PeekBits(base, at);
        const size_t kind = static_cast<size_t>(bits >> 62);
        if (used > kWordLimit[afterMatch | kind]) {
            start = {at, 0};
            used = at & 7;
        }
        if (at >= to) return start;
        if (kind < 2) {
            at += kLiteralBits;
            used += kLiteralBits;
            start.output += 1;
            afterMatch = 0;
            continue;
        }
        const MatchToken m = ReadMatchToken(bits);
        afterMatch = 4;
        if (m.code == kLongLengthPrefix) {
            const LongLength l = ReadLongLength(bits << m.bits);
            at += m.bits + l.bits;
            start.output += l.count;
            used = 64;
            continue;
        }
        at += m.bits;
        start.output += kLengthCounts.count[m.code];
        used += m.bits + (m.wide << 6);
    }
}

enum class FastExit : uint8_t {
    kWordStart,  // at a word fetch; the loop may be entered again from fastFrom on
    kEnd,        // the end marker; src is past its padding
    kCorrupt,    // a long-form offset of 0
    kCopyCut     // a long match was cut at the destination's end; count bytes at offset remain
};

struct FastRun {
    const uint8_t* src;
    uint32_t p;  // bits of *src used, below 8
    uint8_t* dst;
    uint32_t count;
    uint32_t offset;
    const uint8_t* fastFrom;
};

// Runs from a word fetch at src (p bits used) that is kFastSource bytes from sourceEnd, with
// kFastRoom room and a whole history behind dst. The tokens are read at their own bit
// positions, ignoring the reading rules' words; near an end the loop finds the last word start
// it has passed and hands over there, so that the reading rules decode the rest (again, for
// the tokens between that word start and the loop's position, which gives the same bytes).
// Destination bytes past the output may be written (whole literal groups and copy units), but
// none past destinationEnd.
[[gnu::always_inline]] inline FastExit RunFast(FastRun& run, const uint8_t* sourceEnd,
                                               uint8_t* destinationEnd) {
    const uint8_t* const base = run.src;
    const size_t lastByte = static_cast<size_t>(sourceEnd - kFastSource - base);
    uint8_t* const lastDestination = destinationEnd - kFastRoom;
    uint8_t* dst = run.dst;
    size_t pos = run.p;  // bit position of the next token, counted from base
    // A token known to start a word: the entry, a literal after a match, a token after a length
    // code of 1111. The hand-over follows the words from the last one.
    size_t anchor = pos;
    ptrdiff_t budget = -1;  // groups that may start before the ends are checked again
    // The flags of six literals in a row.
    constexpr uint64_t kSixLiterals = uint64_t{1} << 63 | uint64_t{1} << 54 | uint64_t{1} << 45 |
                                      uint64_t{1} << 36 | uint64_t{1} << 27 | uint64_t{1} << 18;
    uint64_t bits;
    // The bits before the end-of-group fill below: the next token's flag is already at their top
    // (a group takes at most 63 bits), so that the branch on the first token's kind, often
    // mispredicted, is decided without waiting for the fill.
    uint64_t unfilled;
fresh_peek:
    bits = PeekWholeBits(base, pos);
    unfilled = bits;
    for (;;) {
    next_group:
        if (--budget < 0) [[unlikely]] {
            if ((pos >> 3) > lastByte || dst > lastDestination) goto hand_over;
            const size_t bySource = (lastByte - (pos >> 3)) / kGroupSourceBytes;
            const size_t byRoom = static_cast<size_t>(lastDestination - dst) / kGroupOutput;
            budget = static_cast<ptrdiff_t>(bySource < byRoom ? bySource : byRoom);
        }
        // The 8 bytes after the peek's, loaded while the group's tokens are decoded: the next
        // group's peek is the rest of this one with them behind it, so that it does not wait
        // for a load at a position the tokens have only just given. They begin at stream bit
        // aheadBit, 57 to 64 bits past the group start, so that with the peek they hold all 64
        // bits from the next group's start when the group ends at aheadBit or before.
        // (Adding first takes one instruction less than masking first: no copy of pos.)
        const size_t aheadBit = (pos + 64) & ~size_t{7};
        const uint64_t ahead = LoadBigEndian64(base + (pos >> 3) + 8);
        if (!(bits & kSixLiterals)) {
            // Stored data and other runs of literals.
            for (int i = 0; i < 6; ++i) dst[i] = static_cast<uint8_t>(bits >> (55 - 9 * i));
            dst += 6;
            pos += 6 * kLiteralBits;
            bits = bits << (6 * kLiteralBits);
            unfilled = bits;
            bits |= ahead >> (aheadBit - pos);
            // Only literals lie between the anchor and here (a literal after a match becomes the
            // anchor), so the anchor follows them a cycle of words at a time: the hand-over
            // after a long run of stored data then walks a few words, not the whole run.
            if (pos - anchor >= 2 * kLiteralWordCycle) anchor = NextLiteralWordCycle(anchor);
            continue;
        }
        for (int step = 0; step < 3; ++step) {
            // Matches, the more common tokens, go straight on; the hint keeps that layout.
            if (!((step == 0 ? unfilled : bits) >> 63)) [[unlikely]] {
                // A literal and the byte after it are written at once, and the step goes on by
                // one or two literals: a second one is taken without a branch of its own, which
                // in text mixed of literals and matches is often mispredicted. (A rotation leaves
                // the same byte at the bottom as a shift, and with BMI2 it is one instruction
                // that keeps bits, where a shift needs a copy of them first.)
                dst[0] = static_cast<uint8_t>(std::rotr(bits, 55));
                dst[1] = static_cast<uint8_t>(std::rotr(bits, 46));
                const size_t n = TakeLiterals(bits, dst);
                pos += n;
                bits <<= n;
                continue;
            }
            const FastMatch f = ReadFastMatch(bits);
            const size_t count = kFastLengths.count[f.codeAndGroup];
            if (f.offset < count) [[unlikely]] {
                const MatchToken m = ReadMatchToken(ReadAgain(bits));
                if (m.offset == 0) {
                    run.src = base + (pos >> 3);
                    run.p = static_cast<uint32_t>(pos & 7);
                    run.dst = dst;
                    if (!(bits & uint64_t{1} << 62)) return FastExit::kCorrupt;
                    pos = (pos + kEndMarkerBits + 7) & ~size_t{7};
                    run.src = base + (pos >> 3);
                    run.p = 0;
                    return FastExit::kEnd;
                }
                if (m.code == kLongLengthPrefix) {
                    // The token starts 15 to 64 bits before aheadBit, so that the peek and the
                    // bits ahead hold all 64 bits from it, at least 40 bits of groups after the
                    // code. (The bits ahead go in two shifts, as the one shift may be by 64.)
                    static_assert(kGroupTokenBits < 64 - 7 &&
                                  kLongOffsetBits + kMediumLengthBits +
                                          kLengthGroupBits * (kMostPeekedFullGroups + 1) <
                                      64);
                    const uint64_t full = bits | (ahead >> 1) >> (aheadBit - pos - 1);
                    const LongLength l = ReadLongLength(full << m.bits);
                    if (l.fullGroups > kMostPeekedFullGroups) goto hand_over;
                    const size_t n = l.count;
                    const size_t tokenBits = m.bits + l.bits;
                    if (n > 32 || m.offset < 8) {
                        const size_t room = static_cast<size_t>(destinationEnd - dst);
                        if (n > room) {
                            run.dst = CopyMatch(dst, static_cast<uint16_t>(m.offset),
                                                static_cast<uint32_t>(room));
                            pos += tokenBits;
                            run.src = base + (pos >> 3);
                            run.p = static_cast<uint32_t>(pos & 7);
                            run.count = static_cast<uint32_t>(n - room);
                            run.offset = m.offset;
                            return FastExit::kCopyCut;
                        }
                        dst = CopyMatch(dst, static_cast<uint16_t>(m.offset),
                                        static_cast<uint32_t>(n));
                        budget = 0;  // more than a group's output
                    } else {
                        CopyWideUnits<4>(dst, m.offset);
                        dst += n;
                    }
                    pos += tokenBits;
                    anchor = pos;
                    if (pos <= aheadBit) {
                        // The next group's peek is what follows the token in full with the bits
                        // ahead behind it, without waiting for a load at the new position.
                        bits = full << tokenBits | ahead >> (aheadBit - pos);
                        unfilled = bits;
                        goto next_group;
                    }
                    goto fresh_peek;  // past the bits ahead
                }
                if (m.offset == 1)
                    std::memset(dst, dst[-1], 8);  // a run of the byte before; the rest is room
                else
                    CopyShortMatch(dst, m.offset, count);
            } else {
                // 2 to 16 bytes from at least as far back, so that the unit, read whole before
                // it is written, holds only bytes from before the match; the rest is room.
                CopyUnit<16>(dst, dst - f.offset);
            }
            dst += count;
            pos += f.narrow + f.wide;  // the same as m.bits but for 1111
            // In two shifts: the first waits only for the token's form, so that the chain from
            // these bits to the next token's is a step shorter than through the sum.
            bits = bits << f.narrow << f.wide;
            // A literal after a match starts a word. (So does the token after a 4-bit length
            // code or 1111 and its group, but that test costs more than the shorter way back that
            // it gives a hand-over.)
            anchor = static_cast<int64_t>(bits) >= 0 ? pos : anchor;
        }
        // Three long tokens may end past aheadBit, from where the bits ahead reach less than 64
        // bits on; a fresh peek is read then.
        if (pos > aheadBit) [[unlikely]]
            goto fresh_peek;
        // The peek's bits past the tokens hold the same stream bits as ahead, or zeros.
        unfilled = bits;
        bits |= ahead >> (aheadBit - pos);
    }
hand_over : {
    const WordStart start = LastWordStart(base, anchor, pos);
    run.src = base + (start.pos >> 3);
    run.p = static_cast<uint32_t>(start.pos & 7);
    run.dst = dst - start.output;
    run.fastFrom = base + (pos >> 3) + 1;
    return FastExit::kWordStart;
}
}

}  // namespace qor

#endif
