// How the match finder hashes a position and measures a candidate, shared by both search
// strategies.
#ifndef QOR_CODEC_MATCH_MEASURE_H
#define QOR_CODEC_MATCH_MEASURE_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compression_history.h"
#include "memory_access.h"

namespace qor {

// (256 * p[0] + p[1]) mod 2003: the bucket of the position at p, from one 16-bit load.
inline uint32_t HashOf(const uint8_t* p) { return LoadBigEndian16(p) % kHashModulus; }

// The bucket of each position [p, p + n), for a run of positions at once; reads p[0..n].
// Written plainly so that the compiler can do it in vector lanes.
constexpr size_t kBucketRun = 1024;
inline void BucketsOf(const uint8_t* p, size_t n, uint16_t* buckets) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t pair = static_cast<uint16_t>(p[i] << 8 | p[i + 1]);
        buckets[i] = static_cast<uint16_t>(pair % kHashModulus);
    }
}

// Number of equal leading bytes of a and b, at most max; eight bytes at a time.
inline size_t EqualBytes(const uint8_t* a, const uint8_t* b, size_t max) {
    size_t n = 0;
    for (; n + 8 <= max; n += 8) {
        const uint64_t differ = Load64(a + n) ^ Load64(b + n);
        if (differ != 0) return n + EqualLeadingBytes(differ);
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// Number of equal leading bytes of two Load64 values, 0 to 6, or 7 for seven or eight. The
// marker bit in the last byte spares the count its zero test.
inline uint32_t EqualLeadingBytesUpTo7(uint64_t a, uint64_t b) {
    constexpr uint64_t kLastByteBit = kLittleEndian ? uint64_t{1} << 63 : 1;
    return EqualLeadingBytes((a ^ b) | kLastByteBit);
}

// Number of equal leading bytes of two Load32 values, 0 to 4; the marker bit above the low word
// gives 4 when all are equal.
inline uint32_t EqualLeadingBytesOf4(uint32_t a, uint32_t b) {
    const uint32_t differ = a ^ b;
    if constexpr (kLittleEndian)
        return EqualLeadingBytes(uint64_t{differ} | uint64_t{1} << 32);
    else
        return static_cast<uint32_t>(std::countl_zero(differ) >> 3);
}

// The measure of a candidate m whose first five bytes equal those at r. From r + 5 on, bytes
// are compared in pairs up to the piece's end, so an odd last byte is never compared and a match
// can stop one byte short of the end. A candidate that matches 26 pairs (57 bytes in all) while
// more than 25 pairs were available ends the chain search after it.
struct PairMeasure {
    uint32_t length;
    bool endsSearch;
};
[[gnu::always_inline]] inline PairMeasure MeasureFromFifth(const uint8_t* m, const uint8_t* r,
                                                           const uint8_t* sourceEnd) {
    constexpr size_t kFirst = 5;
    constexpr size_t kEnoughPairs = 26;
    const size_t pairs = static_cast<size_t>(sourceEnd - (r + kFirst)) / 2;
    const size_t equal = EqualBytes(m + kFirst, r + kFirst, 2 * pairs);
    return {static_cast<uint32_t>(kFirst + equal),
            pairs >= kEnoughPairs && equal / 2 >= kEnoughPairs};
}

}  // namespace qor

#endif
