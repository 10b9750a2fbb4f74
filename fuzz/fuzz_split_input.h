// Piece sizes for the fuzz targets, drawn from a few bytes of the fuzz input.
#ifndef QOR_FUZZ_SPLIT_INPUT_H
#define QOR_FUZZ_SPLIT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qor_fuzz {

// A small generator seeded from the input, so that one input always gives the same splits.
class Splits {
public:
    // sizeClass picks the largest piece: a few bytes, a few dozen, a few thousand, or anything.
    Splits(uint32_t seed, uint8_t sizeClass, size_t smallest)
        : state_(seed * 2654435761u + 1), smallest_(smallest) {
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

}  // namespace qor_fuzz

#endif
