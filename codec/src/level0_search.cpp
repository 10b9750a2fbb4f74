// Level 0: each position looks at the most recent position of its bucket only, and never follows
// a chain. The common match is measured and emitted without leaving the scan.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "encoder_run.h"
#include "search_strategies.h"

namespace qor {

namespace {

template <uint32_t kMode>
using Level0Run = EncoderRun<false, kMode>;

// The longest match the heads pass measures itself: 8 equal bytes and up to 7 more from a second
// load. Longer ones are measured in full and check their own room.
constexpr uint32_t kLongestPassMatch = 15;

// Mode 0 with the heads' bytes kept: every position of the piece that may read 8 bytes goes
// through here, so that the bytes stay in step with hashTable; the last few are the last searched
// in this run. Returns true at a candidate that the general path is to grow from r, false at the
// end of the heads' positions or of the stretch.
QOR_STEP bool ScanWithHeads(Level0Run<0>& run) {
    const uint8_t* const end =
        run.stretchEnd < run.headCache.end ? run.stretchEnd : run.headCache.end;
    // A match of this loop moves P by at most kLongestPassMatch from below end: if that may
    // reach the rebase point, every match goes through the general path, which rebases.
    const bool rebaseNear =
        uint64_t{run.P} + static_cast<size_t>(end - run.r) + kLongestPassMatch + 1 >= kRebaseAt;
    // No byte from literal on costs more than a 9-bit literal, whether it ends up as one or in a
    // match (which may reach up to kLongestPassMatch - 1 bytes past end): while the cursor is
    // not above roomy, every match of this loop has room for all its words.
    const intptr_t roomy =
        rebaseNear
            ? std::numeric_limits<intptr_t>::min()
            : RoomyCursor(
                  run.destinationLimit,
                  kLiteralBits * (static_cast<size_t>(end - run.literal) + kLongestPassMatch - 1));
    const uint16_t* bucketOf = run.buckets + (run.r - run.bucketsFrom);  // moves with r
    // At level 0 the chain table is read by later calls only, for the last 2048 positions before
    // where they start. When the run surely searches on to the limit (no word can find the
    // destination full before it), the links of this pass's positions are never read and are
    // left out.
    const bool linksRead =
        run.limit - end < static_cast<ptrdiff_t>(kChainSize) ||
        !HasRoomFor(run.out.cursor, run.destinationLimit,
                    kLiteralBits *
                        (static_cast<size_t>(run.sourceEnd - run.literal) + kLongestPassMatch - 1));
    CompressionHistory* const h = run.h;
    uint64_t(&headBytes)[kHashModulus] = *run.headCache.bytes;
    while (run.r < end) {
        // Both tables are reached from the record's address, which frees a register.
        const uint32_t bucket = *bucketOf;
        run.candidate = h->hashTable[bucket];
        h->hashTable[bucket] = run.P;
        if (linksRead) h->chainTable[run.P % kChainSize] = run.candidate;
        const uint64_t bytes = Load64(run.r);
        const uint64_t head = headBytes[bucket];
        headBytes[bucket] = bytes;
        run.distance = run.P - run.candidate;
        // A distance outside the window has a bit above the window's 11 bits.
        static_assert(kLargestOffset == (1u << kLongOffsetFieldBits) - 1);
        const uint64_t differ = head ^ bytes;
        if ((differ & LeadingBytesMask64(2)) | (run.distance >> kLongOffsetFieldBits)) {
            ++run.r;
            ++run.P;
            ++bucketOf;
            continue;
        }
        uint32_t found;
        if (differ != 0) [[likely]] {
            found = EqualLeadingBytes(differ);
        } else {
            // 8 equal bytes: with 16 bytes left the pairs from r + 5 compare every byte up to
            // r + 14, so up to 15 the length is the count of equal bytes.
            if (run.sourceEnd - run.r < 16) return true;
            const uint8_t* const m = run.r - run.distance;
            const uint64_t later = Load64(m + 8) ^ Load64(run.r + 8);
            if (later == 0) {
                // 16 bytes or more, measured as Grow does. The room of the pass does not cover a
                // match that may run far past its end, so this one checks its own.
                const uint32_t measured = MeasureFromFifth(m, run.r, run.sourceEnd).length;
                if (uint64_t{run.P} + measured >= kRebaseAt ||
                    !PutLiteralsAndLongMatch(run.out, run.destinationLimit, run.literal, run.r,
                                             run.distance, measured, run.spare))
                    return true;
                run.r += measured;
                run.P += measured;
                bucketOf += measured;
                run.literal = run.r;
                continue;
            }
            found = 8 + EqualLeadingBytes(later);
        }
        if (reinterpret_cast<intptr_t>(run.out.cursor) > roomy) [[unlikely]] {
            // Near the destination's end the pass's bound is too coarse: room for the literals
            // before this match and its code will do.
            if (rebaseNear || !run.RoomForMatchAfter(static_cast<size_t>(run.r - run.literal)))
                return true;
        }
        PutLiteralsAndMatch(run.out, run.literal, run.r, run.distance, found, run.spare);
        run.r += found;
        run.P += found;
        bucketOf += found;
        run.literal = run.r;
    }
    return false;
}

// Moves r to the next position whose candidate matches 2 bytes, entering each position passed
// into the tables. Returns false at the end of the stretch.
//
// The candidate's pair is read only inside the window; outside it the pair is compared with
// itself, with one bit flipped so that it never matches. One branch thus decides "in the window
// and equal": the window test alone would be a coin toss on data with few repeats.
//
// The common match (mode 0, at most 7 bytes, room for its words) is measured by one 8-byte
// compare and emitted without leaving the scan, which keeps the scan's values in registers; any
// other match is returned for Grow and the general emission.
template <uint32_t kMode>
QOR_STEP bool Scan(Level0Run<kMode>& run) {
    if constexpr (kMode == 0) {
        if (run.headCache.kept && run.r < run.headCache.end) {
            if (ScanWithHeads(run)) return true;
            if (run.r >= run.stretchEnd) return false;
        }
    }
    for (;;) {
        if (run.r >= run.stretchEnd) return false;
        run.candidate = run.Enter();
        run.distance = run.P - run.candidate;
        const bool far = run.distance > kLargestOffset;
        const uint8_t* const first = far ? run.r : run.r - run.distance;
        if (Load16(first) != static_cast<uint16_t>(Load16(run.r) ^ far)) {
            ++run.r;
            ++run.P;
            continue;
        }
        if (kMode != 0 || run.sourceEnd - run.r < 8) return true;
        const uint64_t differ = Load64(first) ^ Load64(run.r);
        if (differ == 0) return true;
        const uint32_t found = EqualLeadingBytes(differ);
        if (run.P >= kRebaseAt - 8 ||
            !run.RoomForMatchAfter(static_cast<size_t>(run.r - run.literal)))
            return true;
        PutLiteralsAndMatch(run.out, run.literal, run.r, run.distance, found, run.spare);
        run.r += found;
        run.P += found;
        run.literal = run.r;
    }
}

// The only candidate matches two bytes; its length is the count of its equal leading bytes up to
// 7, since the pairs from r + 5 compare bytes 5 and 6 whenever 8 bytes are left. Only 8 equal
// bytes need the pair measure. Near the end of the piece the first four bytes give 2, 3 or 4, and
// a fifth equal byte needs the measure. r + 4 lies within the piece (r is below the search
// limit) and the candidate lies below r.
template <uint32_t kMode>
QOR_STEP void Grow(Level0Run<kMode>& run) {
    const uint8_t* const r = run.r;
    const uint8_t* const m = r - run.distance;
    run.offset = run.distance;
    if (run.sourceEnd - r >= 8) {
        const uint64_t differ = Load64(m) ^ Load64(r);
        run.length =
            differ == 0 ? MeasureFromFifth(m, r, run.sourceEnd).length : EqualLeadingBytes(differ);
        return;
    }
    if (Load32(m) == Load32(r) && m[4] == r[4])
        run.length = MeasureFromFifth(m, r, run.sourceEnd).length;
    else
        run.length = EqualLeadingBytesOf4(Load32(m), Load32(r));
}

template <uint32_t kMode>
uint8_t Search(uint8_t** destinationCursor, const uint8_t* destinationLimit,
               const uint8_t** sourceCursor, const uint8_t* sourceEnd, CompressionHistory* h,
               HeadBytes* heads) {
    typename Level0Run<kMode>::Buffers buffers;
    Level0Run<kMode> run(*destinationCursor, destinationLimit, *sourceCursor, sourceEnd, h, heads,
                         0, buffers);
    return DriveSearch<Level0Run<kMode>, Scan<kMode>, Grow<kMode>>(run, destinationCursor,
                                                                   sourceCursor);
}

}  // namespace

uint8_t SearchLevel0(uint32_t mode, uint8_t** destinationCursor, const uint8_t* destinationLimit,
                     const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     CompressionHistory* history, HeadBytes* heads) {
    switch (mode) {
        case 0:
            return Search<0>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads);
        case 1:
            return Search<1>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads);
        default:
            return Search<2>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads);
    }
}

}  // namespace qor
