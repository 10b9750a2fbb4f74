// The codec's two streaming calls wrapped as objects that own their history and destination and
// take input in pieces of any size. Plain C++: the module's bindings add the Python side, and no
// method here touches a Python object, so the bindings may run them without the interpreter lock.
#pragma once

#include <qor/codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace qor_python {

// A stream the codec refused or could not read; the module raises it as qor.QorError.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compresses one stream from pieces given in turn. The codec emits each piece's last 4 bytes as
// literals, so the bytes produced depend on how the input is split; every split decodes alike.
class StreamCompressor {
public:
    // level 0..255, mode 0..2: the caller checks them.
    StreamCompressor(uint32_t level, uint32_t mode);

    // Compresses one piece; appends the output that is complete to out (the codec fills a
    // destination before handing it over, so small pieces may give nothing yet).
    void Feed(const uint8_t* data, size_t size, std::string& out);
    // Ends the stream and appends the rest of it. Feed and Finish may not be called afterwards.
    void Finish(std::string& out);
    bool Finished() const { return m_finished; }

private:
    void Run(const uint8_t* data, uint32_t size, uint32_t flags, std::string& out);

    std::unique_ptr<uint8_t[]> m_history;
    std::unique_ptr<uint8_t[]> m_space;
    // The destination variables: the codec may keep them across calls, so they live as long as
    // the stream.
    uint8_t* m_destination;
    uint32_t m_destinationCount;
    const uint32_t m_level;
    const uint32_t m_modeFlags;
    bool m_finished = false;
};

// Decompresses one stream from pieces given in turn, up to its end marker.
class StreamDecompressor {
public:
    explicit StreamDecompressor(uint32_t spaceSize = kDefaultSpace);

    // Queues data and decodes until the stream ends, the input is used up, or at least maxLength
    // bytes (when maxLength >= 0) wait in the output; returns at most maxLength of them, or all.
    // Throws CodecError for a corrupt stream; the object then refuses every further call.
    std::string Decompress(const uint8_t* data, size_t size, int64_t maxLength);

    // The end marker was reached (output may still wait to be returned).
    bool Ended() const { return m_ended; }
    // Output decoded but not yet returned.
    bool HasOutput() const { return m_ready.size() > m_readyStart; }
    // Whether more output can only come from more input.
    bool NeedsInput() const;
    // The bytes given after the stream's end (empty before the end).
    const std::string& UnusedData() const { return m_unused; }

private:
    static constexpr uint32_t kDefaultSpace = 65536;
    // One source piece handed to the codec is at most this long, as its counts have 32 bits.
    static constexpr size_t kLargestPiece = size_t{1} << 30;

    void Decode(int64_t maxLength);
    bool TakeNextPiece();

    std::unique_ptr<uint8_t[]> m_history;
    const uint32_t m_spaceSize;
    std::unique_ptr<uint8_t[]> m_space;
    uint8_t* m_destination;
    uint32_t m_destinationCount;
    // The piece the codec works on stays in place until the codec reports it taken; input given
    // meanwhile waits in m_queued.
    std::string m_piece;
    const uint8_t* m_source = nullptr;
    uint32_t m_sourceCount = 0;
    bool m_pieceInUse = false;
    std::string m_queued;
    size_t m_queuedStart = 0;
    // Output decoded but not yet returned to the caller.
    std::string m_ready;
    size_t m_readyStart = 0;
    std::string m_unused;
    bool m_ended = false;
    bool m_broken = false;
};

}  // namespace qor_python
