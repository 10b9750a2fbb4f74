#include "stream_objects.h"

#include <algorithm>

namespace qor_python {

namespace {

// The destination each object fills before handing its bytes over.
constexpr uint32_t kCompressorSpace = 65536;
// A compress piece is at most this long, as the codec's counts have 32 bits.
constexpr size_t kLargestCompressPiece = size_t{1} << 30;
// Where an empty source points: the codec reads nothing from it.
const uint8_t kNothing = 0;

}  // namespace

StreamCompressor::StreamCompressor(uint32_t level, uint32_t mode)
    : m_history(new uint8_t[CompressionHistorySize()]),
      m_space(new uint8_t[kCompressorSpace]),
      m_destination(m_space.get()),
      m_destinationCount(kCompressorSpace),
      m_level(level),
      m_modeFlags(mode << CF_MODE_SHIFT) {
    InitCompressionHistory(reinterpret_cast<CompressionHistory*>(m_history.get()));
}

void StreamCompressor::Feed(const uint8_t* data, size_t size, std::string& out) {
    // An empty piece would change nothing but cost a call.
    while (size > 0) {
        const size_t n = std::min(size, kLargestCompressPiece);
        Run(data, static_cast<uint32_t>(n), m_modeFlags, out);
        data += n;
        size -= n;
    }
}

void StreamCompressor::Finish(std::string& out) {
    Run(&kNothing, 0, m_modeFlags | CF_END_OF_INPUT, out);
    m_finished = true;
}

void StreamCompressor::Run(const uint8_t* data, uint32_t size, uint32_t flags, std::string& out) {
    auto* history = reinterpret_cast<CompressionHistory*>(m_history.get());
    const uint8_t* source = data;
    uint32_t sourceCount = size;
    for (;;) {
        const CodecStatus status = CompressBuffer(&source, &m_destination, &sourceCount,
                                                  &m_destinationCount, history, flags, m_level);
        if (status == 0) throw CodecError("the compressor refused the call");
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            out.append(reinterpret_cast<const char*>(m_space.get()),
                       kCompressorSpace - m_destinationCount);
            m_destination = m_space.get();
            m_destinationCount = kCompressorSpace;
        }
        if (status & CS_STREAM_END) return;
        // Without CF_END_OF_INPUT a taken source is all this piece asks for; with it the call
        // goes on until the stream is complete.
        if ((status & CS_SOURCE_EMPTY) && !(flags & CF_END_OF_INPUT)) return;
    }
}

StreamDecompressor::StreamDecompressor(uint32_t spaceSize)
    : m_history(new uint8_t[DecompressionHistorySize()]),
      m_spaceSize(spaceSize),
      m_space(new uint8_t[spaceSize]),
      m_destination(m_space.get()),
      m_destinationCount(spaceSize) {
    InitDecompressionHistory(reinterpret_cast<DecompressionHistory*>(m_history.get()));
}

std::string StreamDecompressor::Decompress(const uint8_t* data, size_t size, int64_t maxLength) {
    if (m_broken) throw CodecError("the compressed data is corrupt");
    if (m_ended) {
        m_unused.append(reinterpret_cast<const char*>(data), size);
    } else {
        m_queued.append(reinterpret_cast<const char*>(data), size);
        Decode(maxLength);
    }
    const size_t ready = m_ready.size() - m_readyStart;
    const size_t n = maxLength < 0 ? ready : std::min(ready, static_cast<size_t>(maxLength));
    std::string result = m_ready.substr(m_readyStart, n);
    m_readyStart += n;
    if (m_readyStart == m_ready.size()) {
        m_ready.clear();
        m_readyStart = 0;
    }
    return result;
}

bool StreamDecompressor::NeedsInput() const {
    return !m_ended && !m_broken && m_ready.size() == m_readyStart && !m_pieceInUse &&
           m_queued.size() == m_queuedStart;
}

bool StreamDecompressor::TakeNextPiece() {
    const size_t left = m_queued.size() - m_queuedStart;
    if (left == 0) return false;
    if (m_queuedStart == 0 && left <= kLargestPiece) {
        m_piece.swap(m_queued);
        m_queued.clear();
    } else {
        const size_t n = std::min(left, kLargestPiece);
        m_piece.assign(m_queued, m_queuedStart, n);
        m_queuedStart += n;
        if (m_queuedStart == m_queued.size()) {
            m_queued.clear();
            m_queuedStart = 0;
        }
    }
    m_source = reinterpret_cast<const uint8_t*>(m_piece.data());
    m_sourceCount = static_cast<uint32_t>(m_piece.size());
    m_pieceInUse = true;
    return true;
}

void StreamDecompressor::Decode(int64_t maxLength) {
    auto* history = reinterpret_cast<DecompressionHistory*>(m_history.get());
    // Once all input is given, a call with an empty source lets the codec hand over what it
    // still holds; when such a call delivers nothing, nothing more comes without input.
    bool askedEmpty = false;
    while (!m_ended) {
        if (maxLength >= 0 && m_ready.size() - m_readyStart >= static_cast<size_t>(maxLength)) {
            return;
        }
        if (!m_pieceInUse && !TakeNextPiece()) {
            if (askedEmpty) return;
            askedEmpty = true;
            m_source = &kNothing;
            m_sourceCount = 0;
            m_pieceInUse = true;
        }
        // The codec may keep either side's variables; they are passed on unchanged until it
        // reports that side.
        const CodecStatus status = DecompressBuffer(&m_source, &m_destination, &m_sourceCount,
                                                    &m_destinationCount, history, 0);
        if (status == 0) {
            m_broken = true;
            throw CodecError("the compressed data is corrupt");
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            m_ready.append(reinterpret_cast<const char*>(m_space.get()),
                           m_spaceSize - m_destinationCount);
            m_destination = m_space.get();
            m_destinationCount = m_spaceSize;
            askedEmpty = false;
        }
        if (status & CS_STREAM_END) {
            m_ended = true;
            m_pieceInUse = false;
            m_unused.assign(reinterpret_cast<const char*>(m_source), m_sourceCount);
            m_unused.append(m_queued, m_queuedStart);
            m_queued.clear();
            m_queuedStart = 0;
            return;
        }
        if (status & CS_SOURCE_EMPTY) m_pieceInUse = false;
    }
}

}  // namespace qor_python
