// Range copies shared by the compressor and the decompressor.
#ifndef QOR_CODEC_COPY_H
#define QOR_CODEC_COPY_H

#include <cstdint>
#include <cstring>

namespace qor {

// Copies count bytes in increasing address order and returns the end of the destination. The
// ranges may overlap when the destination lies below the source (data moving towards the front
// of one buffer); memmove gives exactly that result.
inline uint8_t* CopyForward(uint8_t* destination, const uint8_t* source, uint16_t count) {
    std::memmove(destination, source, count);
    return destination + count;
}

// Stores the 32-bit value at valueAddress over count bytes, repeating its four bytes in memory
// order (count is a multiple of 2; whole 8-byte units, then 4, then 2 bytes).
inline uint8_t* FillWords(uint8_t* destination, const uint8_t* valueAddress, uint16_t count) {
    uint8_t pattern[8];
    std::memcpy(pattern, valueAddress, 4);
    std::memcpy(pattern + 4, valueAddress, 4);
    uint16_t done = 0;
    for (; done + 8 <= count; done += 8) std::memcpy(destination + done, pattern, 8);
    if (done + 4 <= count) {
        std::memcpy(destination + done, pattern, 4);
        done += 4;
    }
    if (done + 2 <= count) {
        std::memcpy(destination + done, pattern, 2);
        done += 2;
    }
    return destination + done;
}

}  // namespace qor

#endif
