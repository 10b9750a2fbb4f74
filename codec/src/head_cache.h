// Level 0, mode 0, long searches: the first 8 bytes at the head of each bucket, kept in step with
// hashTable, so that a candidate is compared without first reading its address.
#ifndef QOR_CODEC_HEAD_CACHE_H
#define QOR_CODEC_HEAD_CACHE_H

#include <cstdint>
#include <cstring>

#include "match_encoder.h"
#include "match_measure.h"

namespace qor {

// Calls that search at least this much keep the heads' bytes: filling them costs a pass over the
// buckets, which a short search does not earn back.
constexpr uint32_t kHeadsFrom = 4096;

// Sets the heads' bytes of bucket b from hashTable, for the cursor r at position P. The search
// never reads an entry outside the window (its distance fails the test), so those take the
// bytes at r: one load for every bucket, with no branch on the distance, which is a coin toss.
inline void KeepHead(uint64_t* headBytes, const uint32_t* hashTable, uint32_t b, uint32_t P,
                     const uint8_t* r) {
    const uint32_t d = P - hashTable[b];
    const uint32_t inWindow = 0u - static_cast<uint32_t>(d <= kLargestOffset);
    headBytes[b] = Load64(r - (d & inWindow));
}

// The bytes live in the run's buffers; this keeps the run's view of them.
struct HeadCache {
    // The whole array, not its first element: indexed through it, the bytes stay at a fixed
    // place in the search's frame, so the scan reaches them without a register of their own.
    uint64_t (*bytes)[kHashModulus];
    bool kept;           // bytes is in step with hashTable for the positions below `end`
    bool taken;          // the run before left its bytes in the call's HeadBytes
    bool wanted;         // the call searches enough to pay for a filling pass
    const uint8_t* end;  // positions below it may read 8 bytes

    void Begin(HeadBytes* heads, uint64_t (&headBytes)[kHashModulus], const uint8_t* r) {
        bytes = &headBytes;
        kept = false;
        taken = heads->kept;
        wanted = heads->ahead >= kHeadsFrom;
        heads->kept = false;
        end = r;
    }

    // At the start of a stretch at r: fills the bytes, or takes over those the run before kept.
    // Every head in the window lies below r, so its 8 bytes lie in the piece.
    void Start(const HeadBytes* heads, const uint32_t* hashTable, uint32_t P, const uint8_t* r,
               const uint8_t* sourceEnd) {
        if (kept || !(taken || wanted) || sourceEnd - r < 8) return;
        if (taken) {
            // The run before left out the heads of its last positions, which lie in this buffer
            // just below r.
            std::memcpy(*bytes, heads->bytes, sizeof *bytes);
            KeepLastHeads(hashTable, P, r);
        } else {
            for (uint32_t b = 0; b < kHashModulus; ++b) KeepHead(*bytes, hashTable, b, P, r);
        }
        kept = true;
        end = sourceEnd - 7;
    }

    // After the run went on from the copy buffer into the caller's buffer at r: as for bytes
    // taken over, those of the last positions before the copy buffer's end were left out.
    void GoOn(const uint32_t* hashTable, uint32_t P, const uint8_t* r, const uint8_t* sourceEnd) {
        if (kept && sourceEnd - r >= 8) {
            KeepLastHeads(hashTable, P, r);
            end = sourceEnd - 7;
        } else {
            kept = false;
        }
    }

    // At the end of a run in the copy buffer whose call goes on in its own buffer: leaves the
    // bytes for the run there.
    void HandOver(HeadBytes* heads) const {
        if (kept && heads->handOver && !heads->continued) {
            std::memcpy(heads->bytes, *bytes, sizeof *bytes);
            heads->kept = true;
        }
    }

private:
    void KeepLastHeads(const uint32_t* hashTable, uint32_t P, const uint8_t* r) {
        for (const uint8_t* p = r - 7; p < r; ++p) KeepHead(*bytes, hashTable, HashOf(p), P, r);
    }
};

// The other variants keep no heads' bytes.
struct NoHeadCache {};

}  // namespace qor

#endif
