#include <qor/driver/integrity_trailer.h>
#include <xxhash.h>

#include <cstring>
#include <new>

namespace {

void PutLittleEndian(uint8_t* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

void EncodeTrailer(const IntegrityTrailer& trailer, uint8_t bytes[kTrailerSize]) {
    std::memcpy(bytes, kTrailerTag, kTrailerTagSize);
    PutLittleEndian(bytes + kTrailerTagSize, trailer.length);
    PutLittleEndian(bytes + kTrailerTagSize + 8, trailer.hash);
}

bool HasTrailerTag(const uint8_t* bytes, size_t count) {
    return count >= kTrailerTagSize && std::memcmp(bytes, kTrailerTag, kTrailerTagSize) == 0;
}

bool DecodeTrailer(const uint8_t* bytes, size_t count, IntegrityTrailer& trailer) {
    if (count < kTrailerSize || !HasTrailerTag(bytes, count)) return false;
    trailer.length = GetLittleEndian(bytes + kTrailerTagSize);
    trailer.hash = GetLittleEndian(bytes + kTrailerTagSize + 8);
    return true;
}

TrailerCheck CheckTrailer(const IntegrityTrailer& expected, const IntegrityTrailer& found) {
    if (expected.length != found.length) return TrailerCheck::LengthMismatch;
    if (expected.hash != found.hash) return TrailerCheck::HashMismatch;
    return TrailerCheck::Match;
}

IntegrityHash::IntegrityHash() : m_state(XXH3_createState()) {
    if (!m_state) throw std::bad_alloc();
    Reset();
}

IntegrityHash::~IntegrityHash() { XXH3_freeState(m_state); }

void IntegrityHash::Reset() {
    XXH3_64bits_reset(m_state);
    m_length = 0;
}

void IntegrityHash::Update(const uint8_t* data, size_t count) {
    if (count == 0) return;
    XXH3_64bits_update(m_state, data, count);
    m_length += count;
}

IntegrityTrailer IntegrityHash::Trailer() const {
    IntegrityTrailer trailer;
    trailer.length = m_length;
    trailer.hash = XXH3_64bits_digest(m_state);
    return trailer;
}
