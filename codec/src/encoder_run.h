// One run of the match encoder over an input piece: the state a run keeps in registers, and the
// steps both search strategies share (start a stretch, insert the covered positions, emit the
// codes, stop). The strategies, level0_search.cpp and chain_search.cpp, add the scan and the
// growing of a match and drive the steps:
//
//     while (NextStretch())                 the positions ahead enter the tables
//         while (Scan())                    a candidate of 2 equal bytes at r
//             Grow(); InsertCovered();      the match, and the positions it covers
//             if (!Emit()) stop             literals before it, then its code
#ifndef QOR_CODEC_ENCODER_RUN_H
#define QOR_CODEC_ENCODER_RUN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "bit_writer.h"
#include "code_emission.h"
#include "compression_history.h"
#include "format.h"
#include "head_cache.h"
#include "match_encoder.h"
#include "match_measure.h"

namespace qor {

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

// A step of the run: always inlined into the search function that drives it.
#define QOR_STEP [[gnu::always_inline]] inline

// The run, built once per mode (3 acts as 2) and once for level 0, which never follows a chain,
// so that each variant keeps its hot values in registers. For the same reason every step is
// inlined into the strategy's one search function and the run's tables live apart, in Buffers:
// no address of the run itself leaves that function, so its scalars need no memory.
template <bool kFollowsChains, uint32_t kMode>
struct EncoderRun {
    static constexpr bool kAhead = kMode >= 2;
    static constexpr bool kKeepsHeads = !kFollowsChains && kMode == 0;

    // The run's tables, in the strategy's frame.
    struct Buffers {
        uint16_t buckets[kBucketRun];
        uint32_t links[kAhead ? kLinkSlots : 1];
        uint64_t headBytes[kKeepsHeads ? kHashModulus : 1];
        uint8_t spare[4];
    };
    // The links a run may read or write, the first new position being `from`: those the piece
    // can add and, when chains are followed, the window below.
    static constexpr uint32_t kLinksBelow = kFollowsChains ? kChainSize : 0;

    CompressionHistory* const h;
    HeadBytes* const heads;
    const uint8_t* const destinationLimit;
    const uint8_t* sourceEnd;
    const uint8_t* r;        // the cursor, at position P
    const uint8_t* limit;    // the search limit: the last 4 bytes of a piece start no match
    const uint8_t* literal;  // first byte not yet emitted
    uint32_t P;
    uint32_t length;  // of the match being emitted; V while a long length code is open
    uint32_t offset;
    const uint32_t level;
    const bool stopBeforeFlush;
    uint32_t* const hashTable;
    uint32_t* const chainTable;
    WideBitWriter out;
    uint8_t* const spare;  // PutFast's store target while a word is not full
    // The search runs up to stretchEnd without looking at the rebase point. Searched bytes and
    // matches advance r and P together, so the stretch stays valid from one match to the next;
    // a rebase or a prepared code (which moves r alone) sets it to r to have it worked out anew.
    const uint8_t* stretchEnd;
    // While the cursor is not above stretchRoomy, the destination has room for every word of a
    // match of at most kLongestOneGroupLength bytes that starts in the stretch, and of the
    // literals before it: no byte from literal on costs more than 9 bits, as a literal or in such
    // a match.
    intptr_t stretchRoomy = std::numeric_limits<intptr_t>::min();
    // The code whose word is pending when the run stops.
    uint32_t code = 0;
    unsigned codeBits = 0;
    uint32_t candidate = 0;  // the position under test and its distance from P
    uint32_t distance = 0;
    // The bucket of every position of the stretch, worked out ahead in one pass. With chains
    // they run on to bucketsEnd, which also serves the insertions of covered positions.
    uint16_t* const buckets;
    const uint8_t* bucketsFrom;
    const uint8_t* bucketsEnd;
    // Mode 2: the positions [P, aheadEnd) are in the tables ahead of the search, and the links
    // of every position live in `links`. The bucket run starts at position aheadFrom.
    uint32_t* const links;
    uint32_t aheadFrom;
    uint32_t aheadEnd;
    uint32_t linksFrom;  // the links below it were not loaded and are not stored back
    std::conditional_t<kKeepsHeads, HeadCache, NoHeadCache> headCache;

    QOR_STEP EncoderRun(uint8_t* destinationCursor, const uint8_t* destinationLimit,
                        const uint8_t* sourceCursor, const uint8_t* sourceEnd,
                        CompressionHistory* history, HeadBytes* heads, uint32_t performanceLevel,
                        Buffers& buffers)
        : h(history),
          heads(heads),
          destinationLimit(destinationLimit),
          sourceEnd(sourceEnd),
          r(sourceCursor),
          limit(sourceEnd - sourceCursor >= 4 ? sourceEnd - 4 : sourceCursor),
          literal(history->literalStart),
          P(history->position),
          length(history->matchLength),
          offset(history->matchOffset),
          level(kFollowsChains ? performanceLevel & 0xFF : 0),
          stopBeforeFlush((history->streamState & SS_TAIL_SAVED) != 0),
          hashTable(history->hashTable),
          chainTable(history->chainTable),
          out(WideBitWriter::From(history->bitAccumulator, history->freeBits, destinationCursor)),
          spare(buffers.spare),
          stretchEnd(sourceCursor),
          buckets(buffers.buckets),
          bucketsFrom(sourceCursor),
          bucketsEnd(sourceCursor),
          links(buffers.links),
          aheadFrom(P),
          aheadEnd(P),
          linksFrom(P) {
        if constexpr (kAhead) LoadRunLinks(P);
        if constexpr (kKeepsHeads)
            headCache.Begin(heads, buffers.headBytes, r);
        else
            heads->kept = false;  // only level 0 in mode 0 keeps the heads' bytes
    }

    // Whether the destination has room for every word of `literals` literals and a match code
    // of one piece.
    QOR_STEP bool RoomForMatchAfter(size_t literals) const {
        return HasRoomFor(out.cursor, destinationLimit,
                          kLiteralBits * literals + kLongestMatchCode);
    }

    // The link of position c: the position that headed its bucket before it.
    QOR_STEP uint32_t& LinkOf(uint32_t c) {
        if constexpr (kAhead)
            return links[c % kLinkSlots];
        else
            return chainTable[c % kChainSize];
    }

    // The first candidate of the position P at r. Positions that were not inserted ahead enter
    // the tables here.
    QOR_STEP uint32_t Enter() {
        if constexpr (kAhead) {
            return links[P % kLinkSlots];
        } else {
            const uint32_t bucket = buckets[r - bucketsFrom];
            const uint32_t first = hashTable[bucket];
            hashTable[bucket] = P;
            chainTable[P % kChainSize] = first;
            return first;
        }
    }

    // Takes the positions from `to` on that were inserted ahead out of the hash table again,
    // newest first, so that the tables hold exactly the positions below `to`.
    QOR_STEP void SettleAhead(uint32_t to) {
        for (; aheadEnd > to; --aheadEnd)
            hashTable[buckets[aheadEnd - 1 - aheadFrom]] = links[(aheadEnd - 1) % kLinkSlots];
    }

    QOR_STEP void LoadRunLinks(uint32_t from) {
        // Every slot that a position of the piece can take is loaded, so that the slots stored
        // back are all set even where a position never entered the tables.
        const size_t more =
            std::min<size_t>(kLinkSlots - kLinksBelow, static_cast<size_t>(sourceEnd - r));
        linksFrom = from;
        LoadLinks(links, chainTable, from - kLinksBelow, kLinksBelow + static_cast<uint32_t>(more));
    }

    QOR_STEP void StoreRunLinks(uint32_t end) {
        const uint32_t count = kFollowsChains ? kChainSize : std::min(end - linksFrom, kChainSize);
        StoreLinks(chainTable, links, end - count, count);
    }

    // Moves the stored positions and P down (RebasePositions). With the insertion ahead, the
    // tables first hold exactly the positions below `below` (P, or P + 1 once P is in them), and
    // the links go through the record's table. It runs once in 16 M positions.
    QOR_STEP void Rebase(uint32_t below) {
        if constexpr (kAhead) {
            SettleAhead(below);
            StoreRunLinks(below);
        }
        const uint32_t moved = P - RebasePositions(h, P);
        P -= moved;
        if constexpr (kAhead) {
            LoadRunLinks(below - moved);
            aheadFrom = aheadEnd = below - moved;
        }
    }

    // Inserts the positions of the stretch [r, stretchEnd) into the tables.
    QOR_STEP void InsertAhead() {
        // Every position of the stretch lies below the search limit, so each one enters the
        // tables, as a searched position or one covered by a match. Only the inner positions
        // of a match at offset 1 do not: InsertCovered takes them out again.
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
    }

    // A run in the copy buffer that has searched its piece goes on in the caller's buffer once
    // the window lies there, at the same position. Returns false when the run is to stop.
    QOR_STEP bool GoOnInCallerBuffer() {
        const uint32_t consumed = P - h->pieceStartPosition;
        if (!heads->next || consumed < kKeptTail) return false;
        const size_t unemitted = static_cast<size_t>(r - literal);
        r = heads->next + consumed;
        literal = r - unemitted;
        sourceEnd = heads->next + heads->nextCount;
        limit = sourceEnd - r >= 4 ? sourceEnd - 4 : r;
        heads->next = nullptr;
        heads->continued = true;
        stretchEnd = r;
        if constexpr (kAhead) {
            StoreRunLinks(P);
            LoadRunLinks(P);
        }
        if constexpr (kKeepsHeads) headCache.GoOn(hashTable, P, r, sourceEnd);
        return true;
    }

    // Sets up the next stretch of the search from r: its end, the buckets of its positions and,
    // by the variant, the positions entered ahead and the heads' bytes. Returns false when the
    // piece has been searched to its limit.
    QOR_STEP bool NextStretch() {
        while (r >= limit)
            if (!GoOnInCallerBuffer()) return false;
        if (P >= kRebaseAt) Rebase(P);
        stretchEnd = limit;
        if (static_cast<size_t>(limit - r) > kRebaseAt - P) stretchEnd = r + (kRebaseAt - P);
        size_t n;
        if constexpr (kFollowsChains) {
            // Every position below sourceEnd - 1 has its pair in the piece.
            n = std::min<size_t>(kBucketRun, static_cast<size_t>(sourceEnd - 1 - r));
            if (stretchEnd - r > static_cast<ptrdiff_t>(n)) stretchEnd = r + n;
        } else {
            if (stretchEnd - r > static_cast<ptrdiff_t>(kBucketRun)) stretchEnd = r + kBucketRun;
            n = static_cast<size_t>(stretchEnd - r);
        }
        stretchRoomy = RoomyCursor(destinationLimit,
                                   kLiteralBits * (static_cast<size_t>(stretchEnd - literal) +
                                                   kLongestOneGroupLength - 1));
        BucketsOf(r, n, buckets);
        bucketsFrom = r;
        bucketsEnd = r + n;
        if constexpr (kAhead) InsertAhead();
        if constexpr (kKeepsHeads) headCache.Start(heads, hashTable, P, r, sourceEnd);
        return true;
    }

    // The positions covered by the chosen match (offset, length) at P enter the tables as the
    // mode says: none in mode 0; the last (P + length - 1) in mode 1; every one from P + 1 in
    // mode 2, except for a match of 2 bytes or at offset 1, which enters only its last. A pair
    // that would need the byte after the piece is left out. Then P moves past the match.
    QOR_STEP void InsertCovered() {
        if constexpr (kAhead) {
            // Most matches end inside the stretch, whose positions are all in the tables already
            // (and the stretch ends below the rebase point).
            if (P + length < aheadEnd && (offset != 1 || length == 2)) {
                P += length;
                return;
            }
        }
        // A long match must not carry the counter far past the rebase point either.
        if (uint64_t{P} + length >= kRebaseAt) {
            Rebase(P + 1);
            stretchEnd = r;
        }
        if constexpr (kMode != 0) {
            uint32_t q = length - 1;
            if (kMode >= 2 && length != 2 && offset != 1) q = 1;
            const size_t end = std::min<size_t>(length, static_cast<size_t>(sourceEnd - r) - 1);
            if constexpr (kAhead) q = std::max(q, TakeOutRunAhead());
            if constexpr (kFollowsChains) {
                const size_t known = std::min<size_t>(end, static_cast<size_t>(bucketsEnd - r));
                const uint16_t* const bucketOf = buckets + (r - bucketsFrom);
                for (; q < known; ++q) Insert(P + q, bucketOf[q]);
            }
            for (; q < end; ++q) Insert(P + q, HashOf(r + q));
        }
        P += length;
    }

    QOR_STEP void Insert(uint32_t position, uint32_t bucket) {
        LinkOf(position) = hashTable[bucket];
        hashTable[bucket] = position;
    }

    // Mode 2, a match at P: the positions [P, aheadEnd) are in the tables already, and of a run
    // (offset 1) only the last belongs there. Returns how many positions from P are in.
    QOR_STEP uint32_t TakeOutRunAhead() {
        const uint32_t ahead = aheadEnd > P ? aheadEnd - P : 0;
        const uint32_t inner = std::min(length - 1, ahead);
        if (offset == 1 && inner > 1) {
            // A run: its inner positions [P + 1, P + inner) leave the bucket chain, where they
            // follow P. The next position of that bucket links to P again.
            const uint32_t bucket = buckets[P - aheadFrom];
            uint32_t next = P + inner;
            while (next < aheadEnd && buckets[next - aheadFrom] != bucket) ++next;
            if (next < aheadEnd)
                links[next % kLinkSlots] = P;
            else
                hashTable[bucket] = P;
        }
        return ahead;
    }

    // Emits the literals before r and the chosen match. When the destination surely has room
    // for every word of them, no word can be left pending, so nothing is checked against the
    // limit: the literals go out three at a time and the match code in one piece. Otherwise,
    // and for lengths with more than one 4-bit group, the codes go one by one. Returns false
    // with `state` set when the run stops.
    QOR_STEP bool Emit(uint8_t& state) {
        if (length <= kLongestOneGroupLength &&
            (reinterpret_cast<intptr_t>(out.cursor) <= stretchRoomy ||
             RoomForMatchAfter(static_cast<size_t>(r - literal)))) {
            if (literal != r) PutLiterals(out, literal, r, spare);
            r += length;
            literal = r;
            const MatchCode& match = MatchCodeOf(offset, length);
            out.PutFast((offset << match.shift) + match.base, match.bits, spare);
            return true;
        }
        return EmitCarefully(state);
    }

    // The codes one by one, each placed only while its word fits below the limit; a code whose
    // word does not fit stays pending and the run stops with the kind of code in `state`.
    QOR_STEP bool EmitCarefully(uint8_t& state) {
        if (!PutOddLiteral(state)) return false;
        return EmitPairsAndMatch(state);
    }

    QOR_STEP bool PutChecked(uint32_t bits, unsigned count, uint8_t kind, uint8_t& state) {
        code = bits;
        codeBits = count;
        if (out.Put(code, codeBits, destinationLimit)) return true;
        state = kind;
        return false;
    }

    // An odd count of literals starts with a single literal code, the rest go in pairs.
    QOR_STEP bool PutOddLiteral(uint8_t& state) {
        if ((r - literal) & 1) {
            if (!PutChecked(literal[0], kLiteralBits, ES_LITERAL_WORD, state)) return false;
            literal += 1;
        }
        return true;
    }

    QOR_STEP bool EmitPairsAndMatch(uint8_t& state) {
        for (; literal < r; literal += 2) {
            const uint32_t pair = (static_cast<uint32_t>(literal[0]) << kLiteralBits) | literal[1];
            if (!PutChecked(pair, 2 * kLiteralBits, ES_PAIR_WORD, state)) return false;
        }
        // The prepared end and flush codes sit at the end of the piece and cover no input.
        r = static_cast<size_t>(sourceEnd - r) >= length ? r + length : sourceEnd;
        literal = r;
        const uint32_t offsetCode = OffsetCode(offset);
        const unsigned offsetBits = OffsetBits(offset);
        if (length <= kLongestShortLength)
            return PutChecked((offsetCode << kShortLengthBits) | (length - kMinimumMatch),
                              offsetBits + kShortLengthBits, ES_CODE_WORD, state) &&
                   GoOnAfterCodeWord(state);
        if (length <= kLongestMediumLength)
            return PutChecked((offsetCode << kMediumLengthBits) | kMediumLengthPrefix |
                                  (length - kShortestMediumLength),
                              offsetBits + kMediumLengthBits, ES_CODE_WORD, state) &&
                   GoOnAfterCodeWord(state);
        // From here on `length` holds V = length + 7, from which each group takes 15.
        length += kLongestMediumLength;
        return PutLengthGroups((offsetCode << kLongLengthPrefixBits) | kLongLengthPrefix,
                               offsetBits + kLongLengthPrefixBits, state);
    }

    // After a match or end code word has been placed: a long length code still open goes on
    // with a fresh code word.
    QOR_STEP bool GoOnAfterCodeWord(uint8_t& state) {
        if (length > kLargestLastGroup) return PutLengthGroups(0, 0, state);
        return true;
    }

    // The 4-bit groups of a long length code after the code word `word` of `wordBits` bits: a
    // word of more than kLongCodeWordBits is placed before the next group. A run that keeps a
    // tail stops there instead, before anything of the flush match is placed.
    QOR_STEP bool PutLengthGroups(uint32_t word, unsigned wordBits, uint8_t& state) {
        for (;;) {
            length -= kLengthGroupStep;
            if (length <= kLargestLastGroup)
                return PutChecked((word << kLengthGroupBits) | length, wordBits + kLengthGroupBits,
                                  ES_CODE_WORD, state);
            word = (word << kLengthGroupBits) | kLengthGroupGoesOn;
            wordBits += kLengthGroupBits;
            if (wordBits > kLongCodeWordBits) {
                if (stopBeforeFlush) {
                    state = ES_STOPPED;
                    return false;
                }
                if (!PutChecked(word, wordBits, ES_CODE_WORD, state)) return false;
                word = 0;
                wordBits = 0;
            }
        }
    }

    // Goes on where the last run of this piece stopped (encoderState): the codes of a prepared
    // match, or the rest of those after a pending word that the compress call has written.
    // Returns false with `state` set when the run stops again.
    QOR_STEP bool Resume(uint8_t& state) {
        switch (h->encoderState) {
            case ES_SEARCH_DONE:
                return EmitCarefully(state);
            case ES_LITERAL_WORD:
                out.PlaceRest(h->pendingCode, h->freeBits);
                literal += 1;
                return EmitPairsAndMatch(state);
            case ES_PAIR_WORD:
                out.PlaceRest(h->pendingCode, h->freeBits);
                literal += 2;
                return EmitPairsAndMatch(state);
            case ES_CODE_WORD:
                out.PlaceRest(h->pendingCode, h->freeBits);
                return GoOnAfterCodeWord(state);
            default:
                return true;
        }
    }

    // Stores the run's state in the record for the compress call and the next run.
    QOR_STEP uint8_t Stop(uint8_t state, uint8_t** destinationCursor,
                          const uint8_t** sourceCursor) {
        if constexpr (kAhead) {
            SettleAhead(P);
            StoreRunLinks(P);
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
        if constexpr (kKeepsHeads) headCache.HandOver(heads);
        *destinationCursor = out.cursor;
        *sourceCursor = r;
        return state;
    }
};

// The search loop of both strategies. ScanStep and GrowStep are the strategy's own scan and
// growing of a match; everything else is the run's shared steps.
template <class Run, bool (*ScanStep)(Run&), void (*GrowStep)(Run&)>
QOR_STEP uint8_t DriveSearch(Run& run, uint8_t** destinationCursor, const uint8_t** sourceCursor) {
    uint8_t state = ES_SEARCH_DONE;
    if (run.Resume(state)) {
        while (run.NextStretch()) {
            while (ScanStep(run)) {
                GrowStep(run);
                run.InsertCovered();
                if (!run.Emit(state)) return run.Stop(state, destinationCursor, sourceCursor);
            }
        }
        state = ES_SEARCH_DONE;
    }
    return run.Stop(state, destinationCursor, sourceCursor);
}

}  // namespace qor

#endif
