// How the fuzz targets hand data to the codec: piece sizes drawn from a few bytes of the fuzz
// input, and sources and destinations handed over in pieces of those sizes, each an exact-size
// heap block so that any access past a piece is caught.
#ifndef QOR_FUZZ_SPLIT_INPUT_H
#define QOR_FUZZ_SPLIT_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qor/codec.h"

namespace qor_fuzz {

// A small generator started from bytes of the input, so that one input always gives the same
// splits.
class Splits {
public:
    // sizeClass picks the largest piece: a few bytes, a few dozen, a few thousand, or anything.
    Splits(uint32_t key, uint8_t sizeClass, size_t smallest)
        : state_(key * 2654435761u + 1), smallest_(smallest) {
        static const size_t kLargest[] = {4, 64, 5000, 1u << 20};
        largest_ = kLargest[sizeClass & 3] < smallest + 4 ? smallest + 4 : kLargest[sizeClass & 3];
    }
    size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        if (state_ % 61 == 0) return smallest_;  // now and then an empty or minimal piece
        return smallest_ + state_ % (largest_ - smallest_ + 1);
    }

private:
    uint32_t state_;
    size_t smallest_;
    size_t largest_;
};

// An exact-size heap copy, so that any access past the piece is caught.
inline std::unique_ptr<uint8_t[]> HeapCopy(const uint8_t* bytes, size_t n) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
    for (size_t i = 0; i < n; ++i) copy[i] = bytes[i];
    return copy;
}

// A buffer handed to the codec as consecutive source pieces; src and count are the codec's
// cursor into the current piece.
class SourcePieces {
public:
    SourcePieces(const uint8_t* data, size_t size, Splits& sizes)
        : data_(data), size_(size), sizes_(sizes) {}

    // Replaces the current piece by the next one (of 0 bytes once the buffer is handed over).
    void Next() {
        const size_t n = std::min(sizes_.Next(), size_ - position_);
        piece_ = HeapCopy(data_ + position_, n);
        position_ += n;
        src = piece_.get();
        count = static_cast<uint32_t>(n);
    }
    // Every byte of the buffer is in a piece handed over.
    bool AllHandedOver() const { return position_ == size_; }

    const uint8_t* src = nullptr;
    uint32_t count = 0;

private:
    const uint8_t* data_;
    size_t size_;
    Splits& sizes_;
    size_t position_ = 0;
    std::unique_ptr<uint8_t[]> piece_;
};

// Destinations of drawn sizes; dst and count are the codec's cursor into the current one.
class Destinations {
public:
    explicit Destinations(Splits& sizes) : sizes_(sizes) {}

    // Replaces the current destination by a fresh one.
    void Next() {
        size_ = sizes_.Next();
        block_.reset(new uint8_t[size_]);
        dst = block_.get();
        count = static_cast<uint32_t>(size_);
    }
    // The cursor and the room left agree.
    bool CursorAgrees() const { return dst == block_.get() + (size_ - count); }
    // Appends what was written into the current destination.
    void AppendWritten(std::vector<uint8_t>& out) const {
        out.insert(out.end(), block_.get(), dst);
    }

    uint8_t* dst = nullptr;
    uint32_t count = 0;

private:
    Splits& sizes_;
    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> block_;
};

// Hands n bytes to the decoder as stored data, which must take them whole, and appends what it
// delivers.
inline void DecodeStored(DecompressionHistory* history, uint32_t flags, const uint8_t* bytes,
                         size_t n, std::vector<uint8_t>& out) {
    const auto copy = HeapCopy(bytes, n);
    const std::unique_ptr<uint8_t[]> destination(new uint8_t[n]);
    const uint8_t* src = copy.get();
    uint8_t* dst = destination.get();
    uint32_t srcCount = static_cast<uint32_t>(n);
    uint32_t dstCount = srcCount;
    if (DecompressBuffer(&src, &dst, &srcCount, &dstCount, history, flags | CF_STORED) != 3)
        abort();
    out.insert(out.end(), destination.get(), destination.get() + n);
}

}  // namespace qor_fuzz

#endif
