// Compresses arbitrary data with an arbitrary level, mode and flags through arbitrary splits,
// decompresses the result through other splits, and checks that the data comes back.
//
// Input: byte 0 the level; byte 1 the mode (bits 0-1), CF_KEEP_HISTORY (bit 2), stored blocks
// between independent streams (bit 3) and the compressor's piece and destination size classes
// (bits 4-7); byte 2 the decompressor's size classes (bits 4-7) and the number of streams
// (bits 0-1, plus one); bytes 3..5 vary the splits; the rest is the data.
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
    qor_fuzz::SourcePieces source(data, size, pieces);
    qor_fuzz::Destinations destination(destinations);
    source.Next();
    destination.Next();
    bool last = source.AllHandedOver();
    for (size_t calls = 0;; ++calls) {
        if (calls > 10 * size + 1000) abort();
        const CodecStatus status =
            CompressBuffer(&source.src, &destination.dst, &source.count, &destination.count,
                           history, flags | (last ? CF_END_OF_INPUT : 0), level);
        if (status == 0 || status > 7) abort();
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            destination.AppendWritten(out);
            destination.Next();
        }
        if (status & CS_STREAM_END) return out;
        if (status & CS_SOURCE_EMPTY) {
            if (last) abort();  // the end of input was given: the stream must end
            source.Next();
            last = source.AllHandedOver();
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
    const uint32_t splitKey = input[3] | input[4] << 8 | input[5] << 16;
    qor_fuzz::Splits compressPieces(splitKey, input[1] >> 4, 0);
    qor_fuzz::Splits compressDestinations(splitKey + 1, input[1] >> 6, 16);
    qor_fuzz::Splits decompressPieces(splitKey + 2, input[2] >> 4, 0);
    qor_fuzz::Splits decompressDestinations(splitKey + 3, input[2] >> 6, 0);
    qor_fuzz::Splits streamSizes(splitKey + 4, 2, 0);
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
            qor_fuzz::DecodeStored(history, decodeFlags, segment.bytes.data(), total, out);
            continue;
        }
        qor_fuzz::SourcePieces source(segment.bytes.data(), total, decompressPieces);
        qor_fuzz::Destinations destination(decompressDestinations);
        source.Next();
        destination.Next();
        for (size_t calls = 0;; ++calls) {
            if (calls > 20 * (size + total) + 1000) abort();
            const CodecStatus status =
                DecompressBuffer(&source.src, &destination.dst, &source.count, &destination.count,
                                 history, decodeFlags);
            if (status == 0 || status > 7) abort();
            if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                if ((status & CS_DESTINATION_FULL) && destination.count != 0) abort();
                destination.AppendWritten(out);
                destination.Next();
            }
            if (status & CS_STREAM_END) break;
            if (status & CS_SOURCE_EMPTY) source.Next();
        }
        // The stream ends with its last byte.
        if (!source.AllHandedOver() || source.count != 0) abort();
    }
    if (out.size() != size) abort();
    for (size_t i = 0; i < size; ++i)
        if (out[i] != data[i]) abort();
    return 0;
}
