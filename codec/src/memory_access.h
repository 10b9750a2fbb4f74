// Unaligned loads and stores and the byte order helpers of both directions. Input and output
// are byte streams at any address, so every access goes through memcpy, which the compiler turns
// into one plain load or store.
#ifndef QOR_CODEC_MEMORY_ACCESS_H
#define QOR_CODEC_MEMORY_ACCESS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace qor {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the byte order helpers know only these two orders");

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Loads in the machine's byte order, from any address.
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The stream is big-endian: its first byte holds the most significant bits.
inline uint16_t LoadBigEndian16(const uint8_t* p) {
    const uint16_t v = Load16(p);
    if constexpr (kLittleEndian) return __builtin_bswap16(v);
    return v;
}

inline uint32_t LoadBigEndian32(const uint8_t* p) {
    const uint32_t v = Load32(p);
    if constexpr (kLittleEndian) return __builtin_bswap32(v);
    return v;
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    const uint64_t v = Load64(p);
    if constexpr (kLittleEndian) return __builtin_bswap64(v);
    return v;
}

// Stores the word's four bytes, most significant first.
inline void StoreBigEndian32(uint8_t* p, uint32_t word) {
    if constexpr (kLittleEndian) word = __builtin_bswap32(word);
    std::memcpy(p, &word, 4);
}

// Bytes [from, to) of the word, most significant first, one at a time: for a word cut at a
// buffer's end. Returns the new cursor.
inline uint8_t* StoreBigEndianBytes(uint8_t* p, uint32_t word, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i) *p++ = static_cast<uint8_t>(word >> (24 - 8 * i));
    return p;
}

// The number of equal leading bytes, in memory order, of two 8-byte loads whose XOR is x; x must
// not be 0. The first byte in memory is the low byte on a little-endian machine.
inline uint32_t EqualLeadingBytes(uint64_t x) {
    if constexpr (kLittleEndian) return static_cast<uint32_t>(std::countr_zero(x) >> 3);
    return static_cast<uint32_t>(std::countl_zero(x) >> 3);
}

// The same for 4-byte loads; x must not be 0.
inline uint32_t EqualLeadingBytes32(uint32_t x) {
    if constexpr (kLittleEndian) return static_cast<uint32_t>(std::countr_zero(x) >> 3);
    return static_cast<uint32_t>(std::countl_zero(x) >> 3);
}

// The bits of the first n bytes in memory of a Load64 (Load32) value, 0 < n < 8 (4).
constexpr uint64_t LeadingBytesMask64(unsigned n) {
    const uint64_t low = (uint64_t{1} << (8 * n)) - 1;
    return kLittleEndian ? low : low << (64 - 8 * n);
}

constexpr uint32_t LeadingBytesMask32(unsigned n) {
    const uint32_t low = (uint32_t{1} << (8 * n)) - 1;
    return kLittleEndian ? low : low << (32 - 8 * n);
}

static_assert(LeadingBytesMask64(2) == (kLittleEndian ? 0xFFFFull : 0xFFFFull << 48));
static_assert(LeadingBytesMask32(3) == (kLittleEndian ? 0x00FFFFFFu : 0xFFFFFF00u));

}  // namespace qor

#endif
