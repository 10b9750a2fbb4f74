// The container's byte layout, shared by the reader and the writer: the file header, the block
// records and the integrity trailer.
#ifndef QOR_CONTAINER_FORMAT_H
#define QOR_CONTAINER_FORMAT_H

#include <qor/file.h>

#include <cstddef>
#include <cstdint>

namespace qor_container {

inline constexpr uint8_t kMagic[4] = {'k', 'W', 'i', 'P'};
inline constexpr uint8_t kTrailerTag[4] = {'k', 'W', 'i', 'C'};
inline constexpr size_t kTagSize = 4;
inline constexpr size_t kRecordHeaderSize = 4;
// Decoded bytes per piece of a stream body, and the most a compressed block may decode to.
inline constexpr uint32_t kPieceSize = QF_MAX_BLOCK_SIZE;
// Compressed bytes per read of a stream body; also the largest compressed payload.
inline constexpr uint32_t kCompressedPieceSize = QF_MAX_PAYLOAD_SIZE;

// The header mode byte: 0 stream body, 1 block body, 3 block body whose blocks stand alone.
inline uint8_t HeaderMode(const QorFileSettings& settings) {
    if (!settings.blockBody) return 0;
    return settings.resetHistory ? 3 : 1;
}

inline void PutWord(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline void PutLong(uint8_t* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLong(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The 20 bytes of a trailer for data of `length` bytes with hash `hash`.
inline void PutTrailer(uint8_t* bytes, uint64_t length, uint64_t hash) {
    for (size_t i = 0; i < kTagSize; ++i) bytes[i] = kTrailerTag[i];
    PutLong(bytes + kTagSize, length);
    PutLong(bytes + kTagSize + 8, hash);
}

}  // namespace qor_container

#endif  // QOR_CONTAINER_FORMAT_H
