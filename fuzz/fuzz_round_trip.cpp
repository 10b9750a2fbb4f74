// Compresses arbitrary data with an arbitrary level, mode and flags through arbitrary splits,
// decompresses the result through other splits, and checks that the data comes back.
//
// Input: byte 0 the level; byte 1 the mode (bits 0-1), CF_KEEP_HISTORY (bit 2), stored blocks
// between independent streams (bit 3) and the compressor's piece and destination size classes
// (bits 4-7); byte 2 the decompressor's size classes (bits 4-7) and the number of streams
// (bits 0-1, plus one); bytes 3..5 seed the splits; the rest is the data.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_split_input.h"
#include "qor/codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One stream of the data, compressed through splits.
Bytes Compress(const uint8_t* data, size_t size, CompressionHistory* history, uint32_t flags,
               uint32_t level, qor_fuzz::Splits& pieces, qor_fuzz::Splits& destinations) {
    Bytes out;
    size_t position = 0;
    std::unique_ptr<uint8_t[]> piece;
    const uint8_t* src = nullptr;
    uint32_t srcCount = 0;
    auto nextPiece = [&] {
        const size_t n = std::min(pieces.Next(), size - position);
        piece = qor_fuzz::HeapCopy(data + position, n);
        position += n;
        src = piece.get();
        srcCount = static_cast<uint32_t>(n);
    };
    size_t destinationSize = 0;
    std::unique_ptr<uint8_t[]> destination;
    uint8_t* dst = nullptr;
    uint32_t dstCount = 0;
    auto nextDestination = [&] {
        destinationSize = destinations.Next();
        destination.reset(new uint8_t[destinationSize]);
        dst = destination.get();
        dstCount = static_cast<uint32_t>(destinationSize);
    };
    nextPiece();
    nextDestination();
    bool last = position == size;
    for (size_t calls = 0;; ++calls) {
        if (calls > 10 * size + 1000) abort();
        const CodecStatus status = CompressBuffer(&src, &dst, &srcCount, &dstCount, history,
                                                  flags | (last ? CF_END_OF_INPUT : 0), level);
        if (status == 0 || status > 7) abort();
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            out.insert(out.end(), destination.get(), dst);
            nextDestination();
        }
        if (status & CS_STREAM_END) return out;
        if (status & CS_SOURCE_EMPTY) {
            if (last) abort();  // the end of input was given: the stream must end
            nextPiece();
            last = position == size;
        }
    }
}

struct Segment {
    Bytes bytes;
    bool stored;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 6) return 0;
    const uint32_t level = input[0];
    const uint32_t mode = input[1] & 3;
    const bool keep = (input[1] & 4) != 0;
    const bool storedBlocks = !keep && (input[1] & 8) != 0;
    const uint32_t seed = input[3] | input[4] << 8 | input[5] << 16;
    qor_fuzz::Splits compressPieces(seed, input[1] >> 4, 0);
    qor_fuzz::Splits compressDestinations(seed + 1, input[1] >> 6, 16);
    qor_fuzz::Splits decompressPieces(seed + 2, input[2] >> 4, 0);
    qor_fuzz::Splits decompressDestinations(seed + 3, input[2] >> 6, 0);
    qor_fuzz::Splits streamSizes(seed + 4, 2, 0);
    const int streams = (input[2] & 3) + 1;
    const uint8_t* data = input + 6;
    const size_t size = inputSize - 6;

    std::unique_ptr<uint8_t[]> compressRecord(new uint8_t[CompressionHistorySize()]);
    auto* compression = reinterpret_cast<CompressionHistory*>(compressRecord.get());
    InitCompressionHistory(compression);
    const uint32_t compressFlags = (keep ? CF_KEEP_HISTORY : 0) | mode << CF_MODE_SHIFT;

    // Cut the data into streams; every other one may travel as a stored block instead.
    std::vector<Segment> segments;
    size_t position = 0;
    for (int i = 0; i < streams; ++i) {
        const size_t n =
            i + 1 == streams ? size - position : std::min(streamSizes.Next(), size - position);
        if (storedBlocks && i % 2 == 1) {
            segments.push_back({Bytes(data + position, data + position + n), true});
        } else {
            segments.push_back({Compress(data + position, n, compression, compressFlags, level,
                                         compressPieces, compressDestinations),
                                false});
        }
        position += n;
    }

    std::unique_ptr<uint8_t[]> decodeRecord(new uint8_t[DecompressionHistorySize()]);
    auto* history = reinterpret_cast<DecompressionHistory*>(decodeRecord.get());
    InitDecompressionHistory(history);
    const uint32_t decodeFlags = keep || (input[2] & 4) ? CF_KEEP_HISTORY : 0;
    Bytes out;
    for (const Segment& segment : segments) {
        const size_t total = segment.bytes.size();
        if (segment.stored) {
            auto copy = qor_fuzz::HeapCopy(segment.bytes.data(), total);
            std::unique_ptr<uint8_t[]> destination(new uint8_t[total]);
            const uint8_t* src = copy.get();
            uint8_t* dst = destination.get();
            uint32_t srcCount = static_cast<uint32_t>(total), dstCount = srcCount;
            if (DecompressBuffer(&src, &dst, &srcCount, &dstCount, history,
                                 decodeFlags | CF_STORED) != 3)
                abort();
            out.insert(out.end(), destination.get(), destination.get() + total);
            continue;
        }
        size_t at = 0;
        std::unique_ptr<uint8_t[]> piece;
        const uint8_t* src = nullptr;
        uint32_t srcCount = 0;
        auto nextPiece = [&] {
            const size_t n = std::min(decompressPieces.Next(), total - at);
            piece = qor_fuzz::HeapCopy(segment.bytes.data() + at, n);
            at += n;
            src = piece.get();
            srcCount = static_cast<uint32_t>(n);
        };
        size_t destinationSize = 0;
        std::unique_ptr<uint8_t[]> destination;
        uint8_t* dst = nullptr;
        uint32_t dstCount = 0;
        auto nextDestination = [&] {
            destinationSize = decompressDestinations.Next();
            destination.reset(new uint8_t[destinationSize]);
            dst = destination.get();
            dstCount = static_cast<uint32_t>(destinationSize);
        };
        nextPiece();
        nextDestination();
        for (size_t calls = 0;; ++calls) {
            if (calls > 20 * (size + total) + 1000) abort();
            const CodecStatus status =
                DecompressBuffer(&src, &dst, &srcCount, &dstCount, history, decodeFlags);
            if (status == 0 || status > 7) abort();
            if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                if ((status & CS_DESTINATION_FULL) && dstCount != 0) abort();
                out.insert(out.end(), destination.get(), dst);
                nextDestination();
            }
            if (status & CS_STREAM_END) break;
            if (status & CS_SOURCE_EMPTY) nextPiece();
        }
        if (at != total || srcCount != 0) abort();  // the stream ends with its last byte
    }
    if (out.size() != size) abort();
    for (size_t i = 0; i < size; ++i)
        if (out[i] != data[i]) abort();
    return 0;
}
