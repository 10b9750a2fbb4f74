// The integrity trailer that may follow the body of a compressed file with a file header: a tag
// of its own, the length of the uncompressed data and its 64-bit XXH3 hash. Readers that stop at
// the end of the body never see it, so files with and without a trailer read alike there; a
// reader that looks past the body can tell the trailer from another file's header (a file
// appended to this one) and from anything else by the tag.
//
// Layout, 20 bytes: tag "kWiC" (4 bytes), uncompressed length (8 bytes, little-endian), XXH3
// 64-bit hash of the uncompressed data, as XXH3_64bits gives it (8 bytes, little-endian).
//
// Nothing here writes lines or touches files: the calls take and give bytes and result codes. The
// bytes are those of the container library (qor/file.h); the hash and the comparison are added.
#ifndef QOR_DRIVER_INTEGRITY_TRAILER_H
#define QOR_DRIVER_INTEGRITY_TRAILER_H

#include <qor/file.h>

#include <cstddef>
#include <cstdint>

struct XXH3_state_s;

inline constexpr size_t kTrailerTagSize = 4;
inline constexpr size_t kTrailerSize = QF_TRAILER_SIZE;

// What a trailer says of the data before it.
struct IntegrityTrailer {
    uint64_t length = 0;
    uint64_t hash = 0;
};

enum class TrailerCheck {
    Match,           // length and hash are those of the data
    LengthMismatch,  // the data has another length
    HashMismatch     // same length, other hash
};

// Writes the 20 bytes of `trailer` into `bytes`.
void EncodeTrailer(const IntegrityTrailer& trailer, uint8_t bytes[kTrailerSize]);
// Whether the first count bytes (at least kTrailerTagSize of them) start with the tag.
bool HasTrailerTag(const uint8_t* bytes, size_t count);
// Reads a trailer from the first count bytes; false when fewer than kTrailerSize bytes are given
// or they do not start with the tag (trailer left unchanged).
bool DecodeTrailer(const uint8_t* bytes, size_t count, IntegrityTrailer& trailer);
// Compares what a trailer says with the length and hash of the data actually found.
TrailerCheck CheckTrailer(const IntegrityTrailer& expected, const IntegrityTrailer& found);

// The running length and hash of data handed over piece by piece; the pieces may be of any size
// and give the hash of the whole.
class IntegrityHash {
public:
    IntegrityHash();  // throws std::bad_alloc when the hash state cannot be allocated
    ~IntegrityHash();
    IntegrityHash(const IntegrityHash&) = delete;
    IntegrityHash& operator=(const IntegrityHash&) = delete;

    // Starts over with no data.
    void Reset();
    void Update(const uint8_t* data, size_t count);
    // Length and hash of the data handed over since the last Reset.
    IntegrityTrailer Trailer() const;

private:
    XXH3_state_s* m_state;
    uint64_t m_length = 0;
};

#endif  // QOR_DRIVER_INTEGRITY_TRAILER_H
