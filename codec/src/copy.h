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

}  // namespace qor

#endif
