// The format's rules over caller memory: header, block records, the body's end and the trailer.
#include <qor/file.h>

#include <cstring>

#include "format.h"

using namespace qor_container;

size_t QorFileEncodeHeader(const QorFileSettings* settings, uint8_t* header) {
    // With the header switched off the return is 0, which the writer takes as its starting fill,
    // so the body then begins at byte 0 of the output.
    if (!settings || !header || !settings->header) return 0;
    std::memcpy(header, kMagic, sizeof kMagic);
    header[4] = 0;
    header[5] = HeaderMode(*settings);
    return QF_HEADER_SIZE;
}

int QorFileDecodeHeader(const uint8_t* bytes, size_t count, int* headerMode) {
    if (!bytes || count < QF_HEADER_SIZE || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        return QF_ERROR_NO_HEADER;
    }
    if (headerMode) *headerMode = bytes[5];
    return QF_OK;
}

// The compressed form must already lie at record + 4, where CompressBlock has the codec put it, so
// a compressed record needs only its two length words written. With rawLength 100,
// compressedLength 120 and no expansion allowed, the raw bytes overwrite it and the return is 104.
uint32_t QorFileFrameRecord(uint8_t* record, const uint8_t* block, uint32_t rawLength,
                            uint32_t compressedLength, int allowExpansion) {
    uint32_t payload = compressedLength;
    uint32_t storedLength = compressedLength;
    // A compressed form of equal length stays compressed.
    if (compressedLength > rawLength && !allowExpansion) {
        if (rawLength > 0) std::memcpy(record + kRecordHeaderSize, block, rawLength);
        payload = rawLength;
        storedLength = QF_STORED_MARKER;
    }
    PutWord(record, rawLength);
    PutWord(record + 2, storedLength);
    return static_cast<uint32_t>(kRecordHeaderSize) + payload;
}

// Raw length 0 ends the run of data records, and the second zero word tells the terminator from
// the record of an empty last block.
void QorFileEncodeTerminator(uint8_t* terminator) { std::memset(terminator, 0, kRecordHeaderSize); }

// A stored record takes its payload length from rawLength, because the marker fills the place of
// the stored length. Both outputs are set even when the result is an error.
int QorFileCheckRecord(uint32_t rawLength, uint32_t storedLength, uint32_t* payloadLength,
                       int* stored) {
    const bool isStored = storedLength == QF_STORED_MARKER;
    const uint32_t length = isStored ? rawLength : storedLength;
    if (payloadLength) *payloadLength = length;
    if (stored) *stored = isStored;
    return length > (isStored ? QF_MAX_BLOCK_SIZE : QF_MAX_PAYLOAD_SIZE) ? QF_ERROR_DAMAGED : QF_OK;
}

// Records go through one history in the order they were written, since a block may refer back to
// earlier ones. The destination needs room for QF_MAX_BLOCK_SIZE bytes.
int QorFileDecodeRecord(DecompressionHistory* history, const uint8_t* payload,
                        uint32_t payloadLength, int stored, uint8_t* destination,
                        uint32_t* produced, uint32_t* unused) {
    *produced = 0;
    if (unused) *unused = 0;
    const uint8_t* source = payload;
    uint32_t sourceCount = payloadLength;
    uint8_t* at = destination;
    if (stored) {
        if (payloadLength > QF_MAX_BLOCK_SIZE) return QF_ERROR_DAMAGED;
        // The copy puts the block into the history exactly as the compressor saw it.
        uint32_t destinationCount = payloadLength;
        if (DecompressBuffer(&source, &at, &sourceCount, &destinationCount, history,
                             CF_STORED | CF_KEEP_HISTORY) == 0) {
            return QF_ERROR_DAMAGED;
        }
        *produced = payloadLength;
        return QF_OK;
    }
    uint32_t destinationCount = QF_MAX_BLOCK_SIZE;
    const CodecStatus status =
        DecompressBuffer(&source, &at, &sourceCount, &destinationCount, history, CF_KEEP_HISTORY);
    // destinationCount counts down the room left, so 16084 left of 16384 means 300 bytes produced.
    // It is set before the fault check so that the reader can still deliver them.
    if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
        *produced = QF_MAX_BLOCK_SIZE - destinationCount;
    }
    // A payload holds one whole stream of at most 16384 bytes; otherwise the decoder is left
    // inside a stream and every later record would decode wrongly.
    if (!(status & CS_STREAM_END)) return QF_ERROR_DAMAGED;
    if (unused) *unused = sourceCount;
    return QF_OK;
}

void QorFileEncodeTrailer(uint8_t* trailer, uint64_t length, uint64_t hash) {
    PutTrailer(trailer, length, hash);
}

// The two tags differ only in their fourth byte, so fewer than four bytes cannot be told apart.
int QorFileClassifyNext(const uint8_t* bytes, size_t count) {
    if (!bytes || count < kTagSize) return QF_NEXT_OTHER;
    if (std::memcmp(bytes, kTrailerTag, kTagSize) == 0) return QF_NEXT_TRAILER;
    if (std::memcmp(bytes, kMagic, kTagSize) == 0) return QF_NEXT_FILE;
    return QF_NEXT_OTHER;
}

int QorFileDecodeTrailer(const uint8_t* bytes, size_t count, uint64_t* length, uint64_t* hash) {
    // The size test comes first, so a wrong tag is reported only when a whole trailer's bytes are
    // there.
    if (!bytes || count < QF_TRAILER_SIZE) return QF_ERROR_CUT_SHORT;
    if (QorFileClassifyNext(bytes, count) != QF_NEXT_TRAILER) return QF_ERROR_DAMAGED;
    // The length takes bytes 4 to 11 and the hash bytes 12 to 19, low byte first.
    if (length) *length = GetLong(bytes + kTagSize);
    if (hash) *hash = GetLong(bytes + kTagSize + 8);
    return QF_OK;
}
