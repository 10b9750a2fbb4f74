/*
 * Hashes a byte stream with 64-bit XXH3 while counting its bytes, and yields both as a trailer to
 * encode, or to compare with a decoded one.
 */
#include <qor/driver/integrity_trailer.h>
#include <qor/file.h>
#include <xxhash.h>

#include <cstring>
#include <new>

// The trailer's bytes are the container library's; this file adds the hash and the comparison.
void EncodeTrailer(const IntegrityTrailer& trailer, uint8_t bytes[kTrailerSize]) {
    QorFileEncodeTrailer(bytes, trailer.length, trailer.hash);
}

bool HasTrailerTag(const uint8_t* bytes, size_t count) {
    return QorFileClassifyNext(bytes, count) == QF_NEXT_TRAILER;
}

bool DecodeTrailer(const uint8_t* bytes, size_t count, IntegrityTrailer& trailer) {
    uint64_t length;
    uint64_t hash;
    // Decoding into locals leaves the caller's trailer untouched on failure.
    if (QorFileDecodeTrailer(bytes, count, &length, &hash) != QF_OK) return false;
    trailer.length = length;
    trailer.hash = hash;
    return true;
}

TrailerCheck CheckTrailer(const IntegrityTrailer& expected, const IntegrityTrailer& found) {
    // Length goes first, so trailers differing in both fields report LengthMismatch.
    if (expected.length != found.length) return TrailerCheck::LengthMismatch;
    if (expected.hash != found.hash) return TrailerCheck::HashMismatch;
    return TrailerCheck::Match;
}

IntegrityHash::IntegrityHash() : m_state(XXH3_createState()) {
    if (!m_state) throw std::bad_alloc();
    // XXH3_createState only allocates; the state must be reset before the first update.
    Reset();
}

IntegrityHash::~IntegrityHash() { XXH3_freeState(m_state); }

void IntegrityHash::Reset() {
    XXH3_64bits_reset(m_state);
    m_length = 0;
}

void IntegrityHash::Update(const uint8_t* data, size_t count) {
    // With a count of 0, data is never read and may be null.
    if (count == 0) return;
    XXH3_64bits_update(m_state, data, count);
    m_length += count;
}

IntegrityTrailer IntegrityHash::Trailer() const {
    IntegrityTrailer trailer;
    trailer.length = m_length;
    // The digest leaves the state unchanged, so updates may continue: 3 bytes, Trailer(), then 5
    // more give a trailer over all 8.
    trailer.hash = XXH3_64bits_digest(m_state);
    return trailer;
}
