#include "match_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "bit_writer.h"

namespace qor {

namespace {

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// (256 * p[0] + p[1]) mod 2003, from one 16-bit load.
inline uint32_t HashOf(const uint8_t* p) {
    uint32_t pair = Load16(p);
    if constexpr (std::endian::native == std::endian::little) pair = __builtin_bswap16(pair);
    return pair % kHashModulus;
}
// The hash of each position [p, p + n), for a run of positions at once; reads p[0..n].
// Written plainly so that the compiler can do it in vector lanes.
constexpr size_t kBucketRun = 1024;
inline void BucketsOf(const uint8_t* p, size_t n, uint16_t* buckets) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t pair = static_cast<uint16_t>(p[i] << 8 | p[i + 1]);
        buckets[i] = static_cast<uint16_t>(pair % kHashModulus);
    }
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The number of equal leading bytes of two 8-byte loads whose XOR is x, for x != 0.
inline uint32_t EqualLeadingBytes(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<uint32_t>(std::countr_zero(x) >> 3);
    else
        return static_cast<uint32_t>(std::countl_zero(x) >> 3);
}

// The bits of the first two bytes of a Load64 value.
constexpr uint64_t kFirstTwoBytes =
    std::endian::native == std::endian::little ? 0xFFFFull : 0xFFFFull << 48;

// Calls that search at least this much keep the heads' bytes: filling them costs a pass over the
// buckets, which a short search does not earn back.
constexpr uint32_t kHeadsFrom = 4096;

// Sets the heads' bytes of bucket b from hashTable, for the cursor r at position P. The loop
// never reads an entry outside the window (its distance fails the test), so those take the
// bytes at r: one load for every bucket, with no branch on the distance, which is a coin toss.
inline void KeepHead(uint64_t* headBytes, const uint32_t* hashTable, uint32_t b, uint32_t P,
                     const uint8_t* r) {
    const uint32_t d = P - hashTable[b];
    const uint32_t inWindow = 0u - static_cast<uint32_t>(d <= kWindowSize);
    headBytes[b] = Load64(r - (d & inWindow));
}

// Number of equal leading bytes of two Load64 values, 0 to 6, or 7 for seven or eight. The
// marker bit in the last byte spares the count its zero test.
inline uint32_t LeadingEqualBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kLastByteBit =
        std::endian::native == std::endian::little ? uint64_t{1} << 63 : 1;
    return EqualLeadingBytes((a ^ b) | kLastByteBit);
}

// The bits of the first three bytes of a Load32 value.
constexpr uint32_t kFirstThreeBytes =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

// Number of equal leading bytes of a and b, at most max; eight bytes at a time.
inline size_t EqualBytes(const uint8_t* a, const uint8_t* b, size_t max) {
    size_t n = 0;
    for (; n + 8 <= max; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;
            if constexpr (std::endian::native == std::endian::little)
                return n + (std::countr_zero(diff) >> 3);
            else
                return n + (std::countl_zero(diff) >> 3);
        }
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// Three literal codes in a row, 27 bits.
inline uint32_t LiteralTriple(const uint8_t* p) {
    return (uint32_t{p[0]} << 18) | (uint32_t{p[1]} << 9) | p[2];
}

// Lengths whose code is one piece after the offset code: (bit count << 8) | bits.
constexpr uint32_t kLongestShortCode = 22;
constexpr uint32_t kLongestMatchCode = 13 + 8;
constexpr auto kLengthCodes = [] {
    std::array<uint16_t, kLongestShortCode + 1> codes{};
    for (uint32_t length = 2; length <= kLongestShortCode; ++length) {
        if (length <= 4)
            codes[length] = static_cast<uint16_t>(2 << 8 | (length - 2));
        else if (length <= 7)
            codes[length] = static_cast<uint16_t>(4 << 8 | 0xC | (length - 5));
        else
            codes[length] = static_cast<uint16_t>(8 << 8 | 0xF0 | (length - 8));
    }
    return codes;
}();

// The code of a match of 2 to 22 bytes by the offset's form (short, long) and the length: the
// offset shifted left by `shift` plus `base` (the form's prefix and the length code), `bits`
// long. One look-up in place of working out the two parts.
struct MatchCode {
    uint32_t base;
    uint8_t shift;
    uint8_t bits;
};
constexpr auto kMatchCodes = [] {
    std::array<std::array<MatchCode, kLongestShortCode + 1>, 2> codes{};
    for (uint32_t wide = 0; wide < 2; ++wide) {
        for (uint32_t length = 2; length <= kLongestShortCode; ++length) {
            const uint32_t lengthCode = kLengthCodes[length];
            const uint8_t shift = static_cast<uint8_t>(lengthCode >> 8);
            const uint32_t prefix = wide ? 0x1000 : 0x180;
            codes[wide][length] = {(prefix << shift) | (lengthCode & 0xFF), shift,
                                   static_cast<uint8_t>((wide ? 13 : 9) + shift)};
        }
    }
    return codes;
}();

// Places the literal codes of [literal, r), three to a code, where room for their words is
// known. The last code may read up to two bytes past r: they belong to the match there.
[[gnu::always_inline]] inline void PutLiterals(WideBitWriter& out, const uint8_t* literal,
                                               const uint8_t* r, uint8_t* spare) {
    while (literal + 3 < r) [[unlikely]] {
            out.PutFast(LiteralTriple(literal), 27, spare);
            literal += 3;
        }
    const unsigned literalBits = 9 * static_cast<unsigned>(r - literal);
    out.PutFast(LiteralTriple(literal) >> (27 - literalBits), literalBits, spare);
}

// Places the literals [literal, r) and then a match of 2 to 15 bytes, where room for their words
// is known. About four matches in five follow another match: with no literal waiting, the literal
// code is skipped rather than placed with no bits.
[[gnu::always_inline]] inline void PutLiteralsAndMatch(WideBitWriter& out, const uint8_t* literal,
                                                       const uint8_t* r, uint32_t distance,
                                                       uint32_t length, uint8_t* spare) {
    if (literal != r) PutLiterals(out, literal, r, spare);
    const MatchCode& match = kMatchCodes[distance >= 128][length];
    out.PutFast((distance << match.shift) + match.base, match.bits, spare);
}

// Places the literals [literal, r) and then a match of 16 bytes or more, when the destination
// has room for all their words; otherwise places nothing and returns false.
inline bool PutLiteralsAndLongMatch(WideBitWriter& out, const uint8_t* destinationLimit,
                                    const uint8_t* literal, const uint8_t* r, uint32_t distance,
                                    uint32_t length, uint8_t* spare) {
    // The length code: 1111, then `groups` groups of 1111 and the last group below 15.
    const uint32_t groups = (length - 8) / 15;
    const unsigned offsetBits = distance < 128 ? 9 : 13;
    const size_t bits = 9 * static_cast<size_t>(r - literal) + offsetBits + 8 + 4 * size_t{groups};
    const intptr_t room =
        reinterpret_cast<intptr_t>(destinationLimit) - reinterpret_cast<intptr_t>(out.cursor);
    if (room < static_cast<intptr_t>(4 * ((bits + 31) / 32)) - 4) return false;
    if (literal != r) PutLiterals(out, literal, r, spare);
    const uint32_t offsetCode = distance + (distance < 128 ? 0x180 : 0x1000);
    out.PutFast((offsetCode << 4) | 0xF, offsetBits + 4, spare);
    uint32_t left = groups;
    for (; left >= 7; left -= 7) out.PutFast(0x0FFFFFFF, 28, spare);
    const uint32_t last = (length - 8) - 15 * groups;
    out.PutFast((((1u << (4 * left)) - 1) << 4) | last, 4 * left + 4, spare);
    return true;
}

// In mode 2 a run inserts the positions of a stretch into the tables before searching it, in one
// pass; the search then reads each position's first candidate from its link. Links of the
// stretch would overwrite those of positions 2048 below, which the window still needs, so a run
// keeps them in a table of twice the chain size and copies the window's links from and back to
// the record's table.
constexpr uint32_t kLinkSlots = 2 * kChainSize;

// Calls copy(a, b, n) for each run of the positions [from, from + count) whose slots follow one
// another in both tables: from slot a of a run's table and slot b of the record's.
template <class Copy>
inline void ForLinkRuns(uint32_t from, uint32_t count, Copy copy) {
    while (count) {
        const uint32_t a = from % kLinkSlots, b = from % kChainSize;
        const uint32_t n = std::min({count, kLinkSlots - a, kChainSize - b});
        copy(a, b, 4 * size_t{n});
        from += n;
        count -= n;
    }
}

// Copies the links of positions [from, from + count) from the record's table to a run's table.
inline void LoadLinks(uint32_t* links, const uint32_t* chainTable, uint32_t from, uint32_t count) {
    ForLinkRuns(from, count, [&](uint32_t a, uint32_t b, size_t bytes) {
        std::memcpy(links + a, chainTable + b, bytes);
    });
}

// Copies the links of positions [from, from + count) from a run's table back to the record's.
inline void StoreLinks(uint32_t* chainTable, const uint32_t* links, uint32_t from, uint32_t count) {
    ForLinkRuns(from, count, [&](uint32_t a, uint32_t b, size_t bytes) {
        std::memcpy(chainTable + b, links + a, bytes);
    });
}

}  // namespace

uint32_t RebasePositions(CompressionHistory* h, uint32_t position) {
    const uint32_t delta = (position - 2 * kChainSize) & ~(kChainSize - 1);
    auto move = [&](uint32_t& entry) {
        entry = position - entry <= kWindowSize ? entry - delta : 0;
    };
    for (uint32_t& entry : h->hashTable) move(entry);
    for (uint32_t& entry : h->chainTable) move(entry);
    h->pieceStartPosition -= delta;
    return position - delta;
}

namespace {

// The encoder, built once per mode (3 acts as 2) and once for level 0, which never follows a
// chain, so that each variant keeps its hot values in registers.
template <bool kFollowsChains, uint32_t kMode>
uint8_t Encode(uint8_t** destinationCursor, const uint8_t* destinationLimit,
               const uint8_t** sourceCursor, const uint8_t* sourceEnd, CompressionHistory* h,
               HeadBytes* heads, uint32_t performanceLevel) {
    const uint8_t* r = *sourceCursor;
    const uint8_t* limit = sourceEnd - r >= 4 ? sourceEnd - 4 : r;
    const uint8_t* literal = h->literalStart;
    uint32_t P = h->position;
    uint32_t length = h->matchLength;  // V while a long length code is open
    uint32_t offset = h->matchOffset;
    const uint32_t level = kFollowsChains ? performanceLevel & 0xFF : 0;
    constexpr uint32_t mode = kMode;
    const bool stopBeforeFlush = (h->streamState & SS_TAIL_SAVED) != 0;
    uint32_t* const hashTable = h->hashTable;
    uint32_t* const chainTable = h->chainTable;
    WideBitWriter out = WideBitWriter::From(h->bitAccumulator, h->freeBits, *destinationCursor);
    uint8_t spare[4];  // PutFast's store target while a word is not full
    // The search runs up to stretchEnd without looking at the rebase point. Searched bytes and
    // matches advance r and P together, so the stretch stays valid from one match to the next;
    // a rebase or a prepared code (which moves r alone) sets it to r to have it worked out anew.
    const uint8_t* stretchEnd = r;
    // The highest cursor from which the destination has room for every word of `bits` more
    // bits, after the bits in the accumulator.
    auto roomyFor = [&](size_t bits) {
        return reinterpret_cast<intptr_t>(destinationLimit) + 4 -
               static_cast<intptr_t>(4 * ((31 + bits) / 32));
    };
    // Whether the destination has room for every word of n literals and a match code.
    auto roomForMatchAfter = [&](size_t n) {
        return reinterpret_cast<intptr_t>(out.cursor) <= roomyFor(9 * n + kLongestMatchCode);
    };
    // While the cursor is not above stretchRoomy, the destination has room for every word of a
    // match of at most kLongestShortCode bytes that starts in the stretch, and of the literals
    // before it: no byte from literal on costs more than 9 bits, as a literal or in such a match.
    intptr_t stretchRoomy = std::numeric_limits<intptr_t>::min();
    auto setStretchRoomy = [&] {
        stretchRoomy =
            roomyFor(9 * (static_cast<size_t>(stretchEnd - literal) + kLongestShortCode - 1));
    };

    uint8_t state;
    uint32_t code = 0;
    unsigned codeBits = 0;
    uint32_t word = 0;  // code word of a long length code
    unsigned wordBits = 0;
    uint32_t candidate = 0;  // the position under test and its distance from P
    uint32_t distance = 0;
    // The bucket of every position of the stretch, worked out ahead in one pass. With chains
    // they run on to bucketsEnd, which also serves the insertions of covered positions.
    uint16_t buckets[kBucketRun];
    const uint8_t* bucketsFrom = r;
    const uint8_t* bucketsEnd = r;
    // Mode 2: the positions [P, aheadEnd) are in the tables ahead of the search, and the links
    // of every position live in `links`. The bucket run starts at position aheadFrom.
    constexpr bool kAhead = kMode >= 2;
    uint32_t links[kAhead ? kLinkSlots : 1];
    uint32_t aheadFrom = P;
    uint32_t aheadEnd = P;
    auto linkOf = [&](uint32_t c) -> uint32_t& {
        if constexpr (kAhead)
            return links[c % kLinkSlots];
        else
            return chainTable[c % kChainSize];
    };
    // Takes the positions from `to` on that were inserted ahead out of the hash table again,
    // newest first, so that the tables hold exactly the positions below `to`.
    auto settleAhead = [&](uint32_t to) {
        for (; aheadEnd > to; --aheadEnd)
            hashTable[buckets[aheadEnd - 1 - aheadFrom]] = links[(aheadEnd - 1) % kLinkSlots];
    };
    // The links a run may read or write, the first new position being `from`: those the piece
    // can add and, when chains are followed, the window below.
    constexpr uint32_t kLinksBelow = kFollowsChains ? kChainSize : 0;
    uint32_t linksFrom = P;  // the links below it were not loaded and are not stored back
    auto loadLinks = [&](uint32_t from) {
        // Every slot that a position of the piece can take is loaded, so that the slots stored
        // back are all set even where a position never entered the tables.
        const size_t more =
            std::min<size_t>(kLinkSlots - kLinksBelow, static_cast<size_t>(sourceEnd - r));
        linksFrom = from;
        LoadLinks(links, chainTable, from - kLinksBelow, kLinksBelow + static_cast<uint32_t>(more));
    };
    auto storeLinks = [&](uint32_t end) {
        const uint32_t count = kFollowsChains ? kChainSize : std::min(end - linksFrom, kChainSize);
        StoreLinks(chainTable, links, end - count, count);
    };
    if constexpr (kAhead) loadLinks(P);
    // Moves the stored positions and P down (RebasePositions). With the insertion ahead, the
    // tables first hold exactly the positions below `below` (P, or P + 1 once P is in them), and
    // the links go through the record's table. Out of line: it runs once in 16 M positions.
    auto rebase = [&](uint32_t below) __attribute__((noinline)) {
        if constexpr (kAhead) {
            settleAhead(below);
            storeLinks(below);
        }
        const uint32_t moved = P - RebasePositions(h, P);
        P -= moved;
        if constexpr (kAhead) {
            loadLinks(below - moved);
            aheadFrom = aheadEnd = below - moved;
        }
    };
    // Inserts the positions of the stretch [r, stretchEnd) into the tables.
    auto insertAhead = [&]() {
        // Every position of the stretch lies below the search limit, so each one enters the
        // tables, as a searched position or one covered by a match. Only the inner positions
        // of a match at offset 1 do not: chosen takes them out again.
        const uint32_t count = static_cast<uint32_t>(stretchEnd - r);
        for (uint32_t done = 0; done < count;) {
            // Up to the end of the links table at a time, so that its slots follow i.
            const uint32_t from = P + done;
            const uint32_t n = std::min(count - done, kLinkSlots - from % kLinkSlots);
            uint32_t* const link = links + from % kLinkSlots;
            const uint16_t* const bucketOf = buckets + done;
#pragma GCC unroll 4
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t bucket = bucketOf[i];
                link[i] = hashTable[bucket];
                hashTable[bucket] = from + i;
            }
            done += n;
        }
        aheadFrom = P;
        aheadEnd = P + count;
    };
    // The first candidate of the position P at r. Positions that were not inserted ahead enter
    // the tables here.
    auto enter = [&]() -> uint32_t {
        if constexpr (kAhead) {
            return links[P % kLinkSlots];
        } else {
            const uint32_t bucket = buckets[r - bucketsFrom];
            const uint32_t first = hashTable[bucket];
            hashTable[bucket] = P;
            chainTable[P % kChainSize] = first;
            return first;
        }
    };
    // Level 0, mode 0, long searches: the heads' bytes, kept in step with hashTable.
    uint64_t headBytes[kFollowsChains || kMode != 0 ? 1 : kHashModulus];
    bool headsKept = false;
    const bool headsTaken = heads->kept;
    const bool headsWanted = heads->ahead >= kHeadsFrom;
    heads->kept = false;
    const uint8_t* headsEnd = r;  // positions below it may read 8 bytes

    switch (h->encoderState) {
        case ES_SEARCH_DONE:
            goto emit_literals;
        case ES_LITERAL_WORD:
            out.PlaceRest(h->pendingCode, h->freeBits);
            literal += 1;
            goto emit_pairs;
        case ES_PAIR_WORD:
            out.PlaceRest(h->pendingCode, h->freeBits);
            literal += 2;
            goto emit_pairs;
        case ES_CODE_WORD:
            out.PlaceRest(h->pendingCode, h->freeBits);
            goto code_placed;
        default:
            goto search;
    }

search:
    if (r >= limit) {
        const uint32_t consumed = P - h->pieceStartPosition;
        if (heads->next && consumed >= kKeptTail) {
            // The piece in the copy buffer is done and the window lies in the caller's buffer
            // from here on: the run goes on there, at the same position.
            const size_t unemitted = static_cast<size_t>(r - literal);
            r = heads->next + consumed;
            literal = r - unemitted;
            sourceEnd = heads->next + heads->nextCount;
            limit = sourceEnd - r >= 4 ? sourceEnd - 4 : r;
            heads->next = nullptr;
            heads->continued = true;
            stretchEnd = r;
            if constexpr (kAhead) {
                storeLinks(P);
                loadLinks(P);
            }
            if constexpr (!kFollowsChains && mode == 0) {
                // As for heads taken over: those of the last positions before the copy
                // buffer's end were left out.
                if (headsKept && sourceEnd - r >= 8) {
                    for (const uint8_t* p = r - 7; p < r; ++p)
                        KeepHead(headBytes, hashTable, HashOf(p), P, r);
                    headsEnd = sourceEnd - 7;
                } else {
                    headsKept = false;
                }
            }
            goto search;
        }
        state = ES_SEARCH_DONE;
        goto stop;
    }
    if (P >= kRebaseAt) rebase(P);
    stretchEnd = limit;
    if (static_cast<size_t>(limit - r) > kRebaseAt - P) stretchEnd = r + (kRebaseAt - P);
    if constexpr (kFollowsChains) {
        // Every position below sourceEnd - 1 has its pair in the piece.
        const size_t n = std::min<size_t>(kBucketRun, static_cast<size_t>(sourceEnd - 1 - r));
        if (stretchEnd - r > static_cast<ptrdiff_t>(n)) stretchEnd = r + n;
        setStretchRoomy();
        BucketsOf(r, n, buckets);
        bucketsFrom = r;
        bucketsEnd = r + n;
        if constexpr (kAhead) insertAhead();
    }
    if constexpr (!kFollowsChains) {
        if (stretchEnd - r > static_cast<ptrdiff_t>(kBucketRun)) stretchEnd = r + kBucketRun;
        setStretchRoomy();
        BucketsOf(r, static_cast<size_t>(stretchEnd - r), buckets);
        bucketsFrom = r;
        bucketsEnd = stretchEnd;
        if constexpr (kAhead) insertAhead();
        if constexpr (mode == 0) {
            // Every head in the window lies below r, so its 8 bytes lie in the piece.
            if (!headsKept && (headsTaken || headsWanted) && sourceEnd - r >= 8) {
                if (headsTaken) {
                    // The run before left out the heads of its last positions, which lie in
                    // this buffer just below r.
                    std::memcpy(headBytes, heads->bytes, sizeof headBytes);
                    for (const uint8_t* p = r - 7; p < r; ++p)
                        KeepHead(headBytes, hashTable, HashOf(p), P, r);
                } else {
                    for (uint32_t b = 0; b < kHashModulus; ++b)
                        KeepHead(headBytes, hashTable, b, P, r);
                }
                headsKept = true;
                headsEnd = sourceEnd - 7;
            }
        }
    }
scan:
    if constexpr (!kFollowsChains && mode == 0) {
        // Once the heads' bytes are kept, every position of the piece that may read 8 bytes
        // goes through here, so that headBytes stays in step with hashTable; the last few are
        // the last searched in this run.
        if (headsKept && r < headsEnd) {
            const uint8_t* const end = stretchEnd < headsEnd ? stretchEnd : headsEnd;
            // A match of this loop moves P by at most 15 from below end: if that may reach the
            // rebase point, every match goes through chosen, which rebases.
            const bool rebaseNear = uint64_t{P} + static_cast<size_t>(end - r) + 16 >= kRebaseAt;
            // No byte from literal on costs more than a 9-bit literal, whether it ends up as one
            // or in a match (which may reach up to 14 bytes past end): while the cursor is not
            // above roomy, every match of this loop has room for all its words.
            const intptr_t roomy = rebaseNear
                                       ? std::numeric_limits<intptr_t>::min()
                                       : roomyFor(9 * (static_cast<size_t>(end - literal) + 14));
            const uint16_t* bucketOf = buckets + (r - bucketsFrom);  // moves with r
            // At level 0 the chain table is read by later calls only, for the last 2048
            // positions before where they start. When the run surely searches on to the limit
            // (no word can find the destination full before it), the links of this pass's
            // positions are never read and are left out.
            const bool linksRead =
                limit - end < static_cast<ptrdiff_t>(kChainSize) ||
                reinterpret_cast<intptr_t>(out.cursor) >
                    roomyFor(9 * (static_cast<size_t>(sourceEnd - literal) + 14));
            for (;;) {
                if (r >= end) break;
                // Both tables are reached from the record's address, which frees a register.
                const uint32_t bucket = *bucketOf;
                candidate = h->hashTable[bucket];
                h->hashTable[bucket] = P;
                if (linksRead) h->chainTable[P % kChainSize] = candidate;
                const uint64_t bytes = Load64(r);
                const uint64_t head = headBytes[bucket];
                headBytes[bucket] = bytes;
                distance = P - candidate;
                // A distance outside the window has a bit above the window's 11 bits.
                static_assert(kWindowSize == (1u << 11) - 1);
                const uint64_t differ = head ^ bytes;
                if ((differ & kFirstTwoBytes) | (distance >> 11)) {
                    ++r;
                    ++P;
                    ++bucketOf;
                    continue;
                }
                uint32_t found;
                if (differ != 0) [[likely]] {
                    found = EqualLeadingBytes(differ);
                } else {
                    // 8 equal bytes: with 16 bytes left the pairs from r + 5 compare every
                    // byte up to r + 14, so up to 15 the length is the count of equal bytes.
                    if (sourceEnd - r < 16) goto grow;
                    const uint64_t later = Load64(r - distance + 8) ^ Load64(r + 8);
                    if (later == 0) {
                        // 16 bytes or more, measured as grow does. The room of the pass does
                        // not cover a match that may run far past its end, so this one checks
                        // its own.
                        const size_t pairs = static_cast<size_t>(sourceEnd - (r + 5)) / 2;
                        const uint32_t measured = static_cast<uint32_t>(
                            5 + EqualBytes(r - distance + 5, r + 5, 2 * pairs));
                        if (uint64_t{P} + measured >= kRebaseAt ||
                            !PutLiteralsAndLongMatch(out, destinationLimit, literal, r, distance,
                                                     measured, spare))
                            goto grow;
                        r += measured;
                        P += measured;
                        bucketOf += measured;
                        literal = r;
                        continue;
                    }
                    found = 8 + EqualLeadingBytes(later);
                }
                if (reinterpret_cast<intptr_t>(out.cursor) > roomy) [[unlikely]] {
                    // Near the destination's end the pass's bound is too coarse: room for the
                    // literals before this match and its code will do.
                    if (rebaseNear || !roomForMatchAfter(static_cast<size_t>(r - literal)))
                        goto grow;
                }
                PutLiteralsAndMatch(out, literal, r, distance, found, spare);
                r += found;
                P += found;
                bucketOf += found;
                literal = r;
            }
            if (r >= stretchEnd) goto search;
        }
    }
    if constexpr (!kFollowsChains) {
        // The candidate's pair is read only inside the window; outside it the pair is compared
        // with itself, with one bit flipped so that it never matches. One branch thus decides
        // "in the window and equal": the window test alone would be a coin toss on data with
        // few repeats.
        //
        // The common match (mode 0, at most 7 bytes, room for its words) is measured by one
        // 8-byte compare and emitted without leaving the loop, which keeps the loop's values in
        // registers; any other match goes through grow and chosen.
        for (;;) {
            if (r >= stretchEnd) goto search;
            candidate = enter();
            distance = P - candidate;
            const bool far = distance > kWindowSize;
            const uint8_t* const first = far ? r : r - distance;
            if (Load16(first) != static_cast<uint16_t>(Load16(r) ^ far)) {
                ++r;
                ++P;
                continue;
            }
            if (mode != 0 || sourceEnd - r < 8) goto grow;
            const uint64_t differ = Load64(first) ^ Load64(r);
            if (differ == 0) goto grow;
            const uint32_t found = EqualLeadingBytes(differ);
            if (P >= kRebaseAt - 8 || !roomForMatchAfter(static_cast<size_t>(r - literal)))
                goto grow;
            PutLiteralsAndMatch(out, literal, r, distance, found, spare);
            r += found;
            P += found;
            literal = r;
        }
    }
    for (; r < stretchEnd; ++r, ++P) {
        candidate = enter();
        distance = P - candidate;
        const uint16_t pair = Load16(r);
        if constexpr (kFollowsChains) {
            // The window test decides whether the chain is followed, so it stays a branch.
            if (distance > kWindowSize) continue;
            if (Load16(r - distance) == pair) goto grow;
            for (uint32_t misses = level; misses; --misses) {
                candidate = linkOf(candidate);
                distance = P - candidate;
                if (distance > kWindowSize) break;
                if (Load16(r - distance) == pair) goto grow;
            }
        }
    }
    goto search;

grow : {
    // Three-byte phase: the first candidate already matches two bytes. r + 4 lies within the
    // piece (r is below the search limit) and every candidate lies below r.
    length = 2;
    offset = distance;
    const uint32_t here = Load32(r);
    if constexpr (!kFollowsChains) {
        // Only the first candidate is looked at. Up to 7 its length is the count of its equal
        // leading bytes: the pairs from r + 5 compare bytes 5 and 6 whenever 8 bytes are left.
        // Only 8 equal bytes need the longer measure.
        const uint8_t* const m = r - distance;
        if (sourceEnd - r >= 8) {
            const uint64_t differ = Load64(m) ^ Load64(r);
            if (differ == 0) {
                const size_t pairs = static_cast<size_t>(sourceEnd - (r + 5)) / 2;
                length = static_cast<uint32_t>(5 + EqualBytes(m + 5, r + 5, 2 * pairs));
            } else if constexpr (std::endian::native == std::endian::little) {
                length = static_cast<uint32_t>(std::countr_zero(differ) >> 3);
            } else {
                length = static_cast<uint32_t>(std::countl_zero(differ) >> 3);
            }
            goto chosen;
        }
        // Near the end of the piece: 2, 3 or 4 by the first four bytes, a fifth equal byte
        // needs the measure.
        const uint32_t differ = Load32(m) ^ here;
        if ((differ | static_cast<uint32_t>(m[4] ^ r[4])) == 0) {
            const size_t pairs = static_cast<size_t>(sourceEnd - (r + 5)) / 2;
            length = static_cast<uint32_t>(5 + EqualBytes(m + 5, r + 5, 2 * pairs));
        } else {
            if constexpr (std::endian::native == std::endian::little)
                length =
                    static_cast<uint32_t>(std::countr_zero(uint64_t{differ} | 1ull << 32) >> 3);
            else
                length = static_cast<uint32_t>(std::countl_zero(differ) >> 3);
        }
        goto chosen;
    }
    uint32_t budget = level;
    const uint8_t* m = r - distance;
    if ((Load32(m) ^ here) & kFirstThreeBytes) {
        if (budget == 0) goto chosen;
        for (;;) {
            candidate = linkOf(candidate);
            distance = P - candidate;
            if (budget == 0 || distance > kWindowSize) goto chosen;
            --budget;
            if (((Load32(r - distance) ^ here) & kFirstThreeBytes) == 0) break;
        }
    }
    // Longer phase: the nearest candidate of the greatest length wins.
    length = 3;
    offset = distance;
    budget = level;
    if (r + 8 <= sourceEnd) {
        // Eight bytes are compared at once. With at least one pair after r + 5 in the piece, a
        // count of 4 to 6 is the measured length; only seven or more need a closer look.
        const uint64_t here8 = Load64(r);
        for (;;) {
            m = r - distance;
            const uint32_t equal = LeadingEqualBytes(Load64(m), here8);
            uint32_t found = equal;
            if (equal == 7) [[unlikely]] {
                const size_t pairs = static_cast<size_t>(sourceEnd - (r + 5)) / 2;
                const size_t more = EqualBytes(m + 5, r + 5, 2 * pairs);
                if (pairs > 25 && more / 2 >= 26) budget = 0;
                found = static_cast<uint32_t>(5 + more);
            }
            // Which candidate is longest is a coin toss, so it is taken without a branch.
            const uint32_t longer = 0u - static_cast<uint32_t>(found > length);
            length ^= (length ^ found) & longer;
            offset ^= (offset ^ distance) & longer;
            // A candidate of four bytes or more costs two units.
            const uint32_t cost = 1 + (equal >= 4);
            if (budget < cost) break;
            budget -= cost;
            candidate = linkOf(candidate);
            distance = P - candidate;
            if (distance > kWindowSize) break;
        }
        goto chosen;
    }
    for (;;) {
        m = r - distance;
        if (Load32(m) == here) {
            uint32_t found = 4;
            if (m[4] == r[4]) {
                // Bytes from r + 5 are compared in pairs, so an odd last byte of the piece is
                // never compared; 26 whole pairs of more than 25 available end the search
                // after this candidate.
                const size_t pairs = static_cast<size_t>(sourceEnd - (r + 5)) / 2;
                const size_t equal = EqualBytes(m + 5, r + 5, 2 * pairs);
                if (pairs > 25 && equal / 2 >= 26) budget = 0;
                found = static_cast<uint32_t>(5 + equal);
            }
            if (found > length) {
                length = found;
                offset = distance;
            }
            if (budget == 0) break;
            --budget;
        }
        if (budget == 0) break;
        candidate = linkOf(candidate);
        distance = P - candidate;
        if (distance > kWindowSize) break;
        --budget;
    }
}

chosen:
    if constexpr (kAhead) {
        // Most matches end inside the stretch, whose positions are all in the tables already
        // (and the stretch ends below the rebase point).
        if (P + length < aheadEnd && (offset != 1 || length == 2)) goto covered;
    }
    // A long match must not carry the counter far past the rebase point either.
    if (uint64_t{P} + length >= kRebaseAt) {
        rebase(P + 1);
        stretchEnd = r;
    }
    // Positions covered by the match enter the tables as the mode says. A pair that would need
    // the byte after the piece is left out.
    if constexpr (mode != 0) {
        uint32_t q = length - 1;
        if (mode >= 2 && length != 2 && offset != 1) q = 1;
        const size_t end = std::min<size_t>(length, static_cast<size_t>(sourceEnd - r) - 1);
        if constexpr (kAhead) {
            // The positions [P, aheadEnd) are in the tables already.
            const uint32_t ahead = aheadEnd > P ? aheadEnd - P : 0;
            const uint32_t inner = std::min(length - 1, ahead);
            if (offset == 1 && inner > 1) {
                // A run: its inner positions [P + 1, P + inner) leave the bucket chain, where
                // they follow P. The next position of that bucket links to P again.
                const uint32_t bucket = buckets[P - aheadFrom];
                uint32_t next = P + inner;
                while (next < aheadEnd && buckets[next - aheadFrom] != bucket) ++next;
                if (next < aheadEnd)
                    links[next % kLinkSlots] = P;
                else
                    hashTable[bucket] = P;
            }
            q = std::max(q, ahead);
        }
        if constexpr (kFollowsChains) {
            const size_t known = std::min<size_t>(end, static_cast<size_t>(bucketsEnd - r));
            const uint16_t* const bucketOf = buckets + (r - bucketsFrom);
            for (; q < known; ++q) {
                const uint32_t bucket = bucketOf[q];
                linkOf(P + q) = hashTable[bucket];
                hashTable[bucket] = P + q;
            }
        }
        for (; q < end; ++q) {
            const uint32_t bucket = HashOf(r + q);
            linkOf(P + q) = hashTable[bucket];
            hashTable[bucket] = P + q;
        }
    }
covered:
    __attribute__((unused));
    P += length;

    {
        // When the destination surely has room for every word of the literals and the code,
        // no word can be left pending, so nothing is checked against the limit: the literals go
        // out three at a time (a literal pair code is just two 9-bit literal codes in a row) and
        // the rest of them and the match code in one code each. Otherwise, and for lengths with
        // more than one 4-bit group, the codes go one by one below.
        if (length <= kLongestShortCode &&
            (reinterpret_cast<intptr_t>(out.cursor) <= stretchRoomy ||
             roomForMatchAfter(static_cast<size_t>(r - literal)))) {
            if (literal != r) PutLiterals(out, literal, r, spare);
            r += length;
            literal = r;
            const MatchCode& match = kMatchCodes[offset >= 128][length];
            out.PutFast((offset << match.shift) + match.base, match.bits, spare);
            goto search_on;
        }
    }

emit_literals:
    if ((r - literal) & 1) {
        code = literal[0];
        codeBits = 9;
        if (!out.Put(code, codeBits, destinationLimit)) {
            state = ES_LITERAL_WORD;
            goto stop;
        }
        literal += 1;
    }
emit_pairs:
    while (literal < r) {
        code = (static_cast<uint32_t>(literal[0]) << 9) | literal[1];
        codeBits = 18;
        if (!out.Put(code, codeBits, destinationLimit)) {
            state = ES_PAIR_WORD;
            goto stop;
        }
        literal += 2;
    }
    {
        // The prepared end and flush codes sit at the end of the piece and cover no input.
        r = static_cast<size_t>(sourceEnd - r) >= length ? r + length : sourceEnd;
        literal = r;
        const uint32_t offsetCode = offset < 128 ? 0x180 + offset : 0x1000 + offset;
        const unsigned offsetBits = offset < 128 ? 9 : 13;
        if (length <= 4) {
            code = (offsetCode << 2) | (length - 2);
            codeBits = offsetBits + 2;
        } else if (length <= 7) {
            code = (offsetCode << 4) | 0xC | (length - 5);
            codeBits = offsetBits + 4;
        } else {
            length += 7;
            word = (offsetCode << 4) | 0xF;
            wordBits = offsetBits + 4;
            goto long_length;
        }
        if (!out.Put(code, codeBits, destinationLimit)) {
            state = ES_CODE_WORD;
            goto stop;
        }
        goto code_placed;
    }

long_length:
    for (;;) {
        if (wordBits > 28) {
            if (stopBeforeFlush) {
                state = ES_STOPPED;
                goto stop;
            }
            code = word;
            codeBits = wordBits;
            if (!out.Put(code, codeBits, destinationLimit)) {
                state = ES_CODE_WORD;
                goto stop;
            }
            word = 0;
            wordBits = 0;
        }
    next_group:
        length -= 15;
        if (length <= 14) {
            code = (word << 4) | length;
            codeBits = wordBits + 4;
            if (!out.Put(code, codeBits, destinationLimit)) {
                state = ES_CODE_WORD;
                goto stop;
            }
            goto search_on;
        }
        word = (word << 4) | 0xF;
        wordBits += 4;
    }

code_placed:
    // A long length code still open goes on with a fresh code word.
    if (length > 14) {
        word = 0;
        wordBits = 0;
        goto next_group;
    }
search_on:
    if (r < stretchEnd) goto scan;
    goto search;

stop:
    if constexpr (kAhead) {
        settleAhead(P);
        storeLinks(P);
    }
    if (state == ES_LITERAL_WORD || state == ES_PAIR_WORD || state == ES_CODE_WORD) {
        h->pendingCode = code;
        h->codeBits = static_cast<uint16_t>(codeBits);
    }
    if (state == ES_LITERAL_WORD) h->literalUnits = static_cast<uint32_t>(r - literal);
    if (state == ES_PAIR_WORD) h->literalUnits = static_cast<uint32_t>(r - literal) / 2;
    h->bitAccumulator = out.Word();
    h->freeBits = static_cast<uint16_t>(out.FreeBits());
    h->literalStart = literal;
    h->position = P;
    h->matchLength = length;
    h->matchOffset = static_cast<uint16_t>(offset);
    h->encoderState = state;
    if constexpr (!kFollowsChains && mode == 0) {
        if (headsKept && heads->handOver && !heads->continued) {
            std::memcpy(heads->bytes, headBytes, sizeof headBytes);
            heads->kept = true;
        }
    }
    *destinationCursor = out.cursor;
    *sourceCursor = r;
    return state;
}

}  // namespace

uint8_t EncodeRun(uint8_t** destinationCursor, const uint8_t* destinationLimit,
                  const uint8_t** sourceCursor, const uint8_t* sourceEnd, CompressionHistory* h,
                  HeadBytes* heads, uint32_t flags, uint32_t performanceLevel) {
    const bool chains = (performanceLevel & 0xFF) != 0;
    switch ((flags >> 3) & 3) {
        case 0:
            return chains ? Encode<true, 0>(destinationCursor, destinationLimit, sourceCursor,
                                            sourceEnd, h, heads, performanceLevel)
                          : Encode<false, 0>(destinationCursor, destinationLimit, sourceCursor,
                                             sourceEnd, h, heads, performanceLevel);
        case 1:
            return chains ? Encode<true, 1>(destinationCursor, destinationLimit, sourceCursor,
                                            sourceEnd, h, heads, performanceLevel)
                          : Encode<false, 1>(destinationCursor, destinationLimit, sourceCursor,
                                             sourceEnd, h, heads, performanceLevel);
        default:
            return chains ? Encode<true, 2>(destinationCursor, destinationLimit, sourceCursor,
                                            sourceEnd, h, heads, performanceLevel)
                          : Encode<false, 2>(destinationCursor, destinationLimit, sourceCursor,
                                             sourceEnd, h, heads, performanceLevel);
    }
}

}  // namespace qor
