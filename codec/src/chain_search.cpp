// Levels 1 to 255: a position that finds no 2-byte match at the head of its bucket follows the
// hash chain for up to `level` older candidates, and a match grows over the candidates of the
// chain, nearest first, while a budget of `level` lasts.
#include <cstddef>
#include <cstdint>

#include "encoder_run.h"
#include "search_strategies.h"

namespace qor {

namespace {

template <uint32_t kMode>
using ChainRun = EncoderRun<true, kMode>;

// Moves r to the next position with a candidate of 2 equal bytes, entering each position passed
// into the tables. A head outside the window ends the position's look-up at once; a head inside
// it that does not match leads along the chain, up to `level` candidates. Returns false at the
// end of the stretch.
template <uint32_t kMode>
QOR_STEP bool Scan(ChainRun<kMode>& run) {
    for (; run.r < run.stretchEnd; ++run.r, ++run.P) {
        run.candidate = run.Enter();
        run.distance = run.P - run.candidate;
        const uint16_t pair = Load16(run.r);
        // The window test decides whether the chain is followed, so it stays a branch.
        if (run.distance > kLargestOffset) continue;
        if (Load16(run.r - run.distance) == pair) return true;
        for (uint32_t misses = run.level; misses; --misses) {
            run.candidate = run.LinkOf(run.candidate);
            run.distance = run.P - run.candidate;
            if (run.distance > kLargestOffset) break;
            if (Load16(run.r - run.distance) == pair) return true;
        }
    }
    return false;
}

// The next candidate along the chain; false when it lies outside the window.
template <uint32_t kMode>
QOR_STEP bool NextCandidate(ChainRun<kMode>& run) {
    run.candidate = run.LinkOf(run.candidate);
    run.distance = run.P - run.candidate;
    return run.distance <= kLargestOffset;
}

// Three-byte phase: the first candidate already matches two bytes, and gives the match (D0, 2)
// unless a candidate within the budget matches three; candidates met here are tested on three
// bytes at once. Returns false when the match stays at 2 bytes. r + 4 lies within the piece (r
// is below the search limit) and every candidate lies below r.
template <uint32_t kMode>
QOR_STEP bool FindThreeBytes(ChainRun<kMode>& run, uint32_t here) {
    constexpr uint32_t kThreeBytes = LeadingBytesMask32(3);
    if (((Load32(run.r - run.distance) ^ here) & kThreeBytes) == 0) return true;
    for (uint32_t budget = run.level; budget; --budget) {
        if (!NextCandidate(run)) return false;
        if (((Load32(run.r - run.distance) ^ here) & kThreeBytes) == 0) return true;
    }
    return false;
}

// Longer phase with 8 bytes left in the piece: eight bytes are compared at once. With at least
// one pair after r + 5 in the piece, a count of 4 to 6 is the measured length; only seven or more
// need the pair measure. A candidate of four bytes or more costs two units of the budget.
template <uint32_t kMode>
QOR_STEP void GrowLonger(ChainRun<kMode>& run) {
    const uint8_t* const r = run.r;
    const uint64_t here8 = Load64(r);
    uint32_t budget = run.level;
    for (;;) {
        const uint8_t* const m = r - run.distance;
        const uint32_t equal = EqualLeadingBytesUpTo7(Load64(m), here8);
        uint32_t found = equal;
        if (equal == 7) [[unlikely]] {
            const PairMeasure measure = MeasureFromFifth(m, r, run.sourceEnd);
            if (measure.endsSearch) budget = 0;
            found = measure.length;
        }
        // Which candidate is longest is a coin toss, so it is taken without a branch.
        const uint32_t longer = 0u - static_cast<uint32_t>(found > run.length);
        run.length ^= (run.length ^ found) & longer;
        run.offset ^= (run.offset ^ run.distance) & longer;
        const uint32_t cost = 1 + (equal >= 4);
        if (budget < cost) return;
        budget -= cost;
        if (!NextCandidate(run)) return;
    }
}

// Longer phase near the end of the piece, byte by byte: only a candidate whose first four bytes
// are equal is measured, and it costs a second unit of the budget.
template <uint32_t kMode>
QOR_STEP void GrowLongerNearEnd(ChainRun<kMode>& run, uint32_t here) {
    const uint8_t* const r = run.r;
    uint32_t budget = run.level;
    for (;;) {
        const uint8_t* const m = r - run.distance;
        if (Load32(m) == here) {
            uint32_t found = 4;
            if (m[4] == r[4]) {
                const PairMeasure measure = MeasureFromFifth(m, r, run.sourceEnd);
                if (measure.endsSearch) budget = 0;
                found = measure.length;
            }
            if (found > run.length) {
                run.length = found;
                run.offset = run.distance;
            }
            if (budget == 0) return;
            --budget;
        }
        if (budget == 0) return;
        if (!NextCandidate(run)) return;
        --budget;
    }
}

// Grows the match at r from its first candidate: the nearest candidate of the greatest length
// wins.
template <uint32_t kMode>
QOR_STEP void Grow(ChainRun<kMode>& run) {
    run.length = 2;
    run.offset = run.distance;
    const uint32_t here = Load32(run.r);
    if (!FindThreeBytes(run, here)) return;
    run.length = 3;
    run.offset = run.distance;
    if (run.r + 8 <= run.sourceEnd)
        GrowLonger(run);
    else
        GrowLongerNearEnd(run, here);
}

template <uint32_t kMode>
uint8_t Search(uint8_t** destinationCursor, const uint8_t* destinationLimit,
               const uint8_t** sourceCursor, const uint8_t* sourceEnd, CompressionHistory* h,
               HeadBytes* heads, uint32_t level) {
    typename ChainRun<kMode>::Buffers buffers;
    ChainRun<kMode> run(*destinationCursor, destinationLimit, *sourceCursor, sourceEnd, h, heads,
                        level, buffers);
    return DriveSearch<ChainRun<kMode>, Scan<kMode>, Grow<kMode>>(run, destinationCursor,
                                                                  sourceCursor);
}

}  // namespace

uint8_t SearchChained(uint32_t mode, uint32_t level, uint8_t** destinationCursor,
                      const uint8_t* destinationLimit, const uint8_t** sourceCursor,
                      const uint8_t* sourceEnd, CompressionHistory* history, HeadBytes* heads) {
    switch (mode) {
        case 0:
            return Search<0>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads, level);
        case 1:
            return Search<1>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads, level);
        default:
            return Search<2>(destinationCursor, destinationLimit, sourceCursor, sourceEnd, history,
                             heads, level);
    }
}

}  // namespace qor
