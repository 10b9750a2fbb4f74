// The decompressor's side of a speed measurement: what the compressor produces is decoded at
// once, in memory, and only the time inside DecompressBuffer counts.
#include <qor/driver/file_codec.h>

void CFileCodec::BeginMeasuredDecode() {
    m_bDecodeFailed = false;
    m_pDecodeNext = m_pDecodeBuffer.get();
    m_nDecodeSpace = kReadSize;
    InitDecompressionHistory(m_pDecompressionHistory);
    // A stream compressed on a kept history may refer back into it: the decoder starts from
    // the same bytes, handed over as stored data.
    if (m_nHistoryTail > 0) {
        const uint8_t* source = m_pHistoryTail.get();
        uint32_t sourceCount = m_nHistoryTail;
        uint8_t* destination = m_pDecodeBuffer.get();
        uint32_t destinationCount = m_nHistoryTail;
        if (DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                             m_pDecompressionHistory, CF_STORED | CF_KEEP_HISTORY) == 0) {
            m_bDecodeFailed = true;
        }
    }
}

uint16_t CFileCodec::TimedDecompress(const uint8_t** source, uint32_t* sourceCount,
                                     uint32_t flags) {
    uint32_t start = NowMs();
    CodecStatus status = DecompressBuffer(source, &m_pDecodeNext, sourceCount, &m_nDecodeSpace,
                                          m_pDecompressionHistory, flags);
    m_lastJob.decodeMilliseconds += NowMs() - start;
    if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
        // The restored bytes are only counted; the space is handed over again.
        m_lastJob.decodedCount += kReadSize - m_nDecodeSpace;
        m_pDecodeNext = m_pDecodeBuffer.get();
        m_nDecodeSpace = kReadSize;
    }
    return status;
}

void CFileCodec::DecodeMeasuredPiece(const uint8_t* data, uint32_t count, bool last) {
    if (m_bDecodeFailed) return;
    const uint8_t* source = data;
    uint32_t sourceCount = count;
    bool sourceTaken = false;
    for (;;) {
        CodecStatus status = TimedDecompress(&source, &sourceCount, CF_KEEP_HISTORY);
        if (status == 0) {
            m_bDecodeFailed = true;
            return;
        }
        if (status & CS_STREAM_END) {
            // The piece holding the end marker ends the stream; nothing may follow it.
            if (!last) m_bDecodeFailed = true;
            return;
        }
        if (status & CS_SOURCE_EMPTY) {
            // Until the last piece, the next one continues the stream. After it, the decoder
            // delivers what it holds; taking nothing more and giving nothing means no end.
            if (!last) return;
            if (sourceTaken && !(status & CS_DESTINATION_FULL)) {
                m_bDecodeFailed = true;
                return;
            }
            sourceTaken = true;
        }
    }
}

void CFileCodec::DecodeMeasuredBlock(const uint8_t* payload, uint32_t length, bool stored) {
    if (m_bDecodeFailed) return;
    const uint8_t* source = payload;
    uint32_t sourceCount = length;
    if (stored) {
        if (length == 0) return;
        // A stored block goes through the history as the file decoder takes it.
        uint32_t start = NowMs();
        uint8_t* destination = m_pDecodeBuffer.get();
        uint32_t destinationCount = length;
        CodecStatus status =
            DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                             m_pDecompressionHistory, CF_STORED | CF_KEEP_HISTORY);
        m_lastJob.decodeMilliseconds += NowMs() - start;
        if (status == 0) {
            m_bDecodeFailed = true;
        } else {
            m_lastJob.decodedCount += length;
        }
        return;
    }
    DecodeMeasuredPiece(source, sourceCount, true);
}
