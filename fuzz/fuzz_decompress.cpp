// Decodes arbitrary bytes through source and destination splits taken from the input, and
// compares what the decompressor reports with a plain bit-by-bit reading of the same bytes.
//
// Input: byte 0 bit 0 selects CF_KEEP_HISTORY, bit 1 a stored block after every stream end;
// byte 1 and byte 2 pick the largest source piece and destination; bytes 1..3 also vary the
// split sizes; the rest is the compressed data.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_split_input.h"
#include "qor/codec.h"

namespace {

constexpr size_t kOutputCap = 1u << 20;  // corrupt lengths may ask for gigabytes

// The stored block handed over after the k-th stream end, when the input asks for them.
std::vector<uint8_t> StoredBlock(size_t k, uint32_t splitKey) {
    std::vector<uint8_t> block((k * 37 + splitKey) % 200);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(k + i * 13);
    return block;
}

// The stream grammar read one bit at a time. Stops at the first token that does not fit the
// data, at a match reaching before the data the decoder holds, or at a long-form offset of 0.
struct Reference {
    std::vector<uint8_t> output;
    size_t streamsEnded = 0;
    size_t endByte = 0;  // the byte after the last complete stream
    bool corrupt = false;
    // The decoder needs a few bits of lookahead near the end of its data; a corrupt token close
    // to the end may leave it waiting for input instead.
    bool corruptWithLookahead = false;
    bool capped = false;
};

Reference ReadReference(const uint8_t* data, size_t size, bool keepHistory, bool storedBlocks,
                        uint32_t splitKey) {
    Reference ref;
    size_t bit = 0;
    const size_t bits = size * 8;
    auto get = [&](int n, uint32_t* value) {
        if (bits - bit < static_cast<size_t>(n)) return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        *value = v;
        return true;
    };
    size_t streamStart = 0;
    for (;;) {
        uint32_t flag, v;
        if (!get(1, &flag)) return ref;
        if (flag == 0) {
            if (!get(8, &v)) return ref;
            ref.output.push_back(static_cast<uint8_t>(v));
        } else {
            uint32_t shortForm, offset;
            if (!get(1, &shortForm)) return ref;
            if (!get(shortForm ? 7 : 11, &offset)) return ref;
            if (!shortForm && offset == 0) {
                ref.corrupt = true;
                ref.corruptWithLookahead = bits - bit >= 32;
                return ref;
            }
            if (shortForm && offset == 0) {
                bit = (bit + 7) / 8 * 8;
                ++ref.streamsEnded;
                ref.endByte = bit / 8;
                if (!keepHistory) streamStart = ref.output.size();
                if (storedBlocks) {  // stored data is history for the next stream
                    const auto block = StoredBlock(ref.streamsEnded, splitKey);
                    ref.output.insert(ref.output.end(), block.begin(), block.end());
                }
                continue;
            }
            uint32_t length;
            if (!get(2, &v)) return ref;
            length = v + 2;
            if (v == 3) {
                if (!get(2, &v)) return ref;
                length = v + 5;
                if (v == 3) {
                    length = 8;
                    do {
                        if (!get(4, &v)) return ref;
                        length += v;
                        if (length > kOutputCap) {
                            ref.capped = true;
                            return ref;
                        }
                    } while (v == 15);
                }
            }
            const size_t held = ref.output.size() - streamStart;
            if (offset > held) {
                ref.corrupt = true;
                ref.corruptWithLookahead = bits - bit >= 32;
                return ref;
            }
            for (uint32_t i = 0; i < length; ++i)
                ref.output.push_back(ref.output[ref.output.size() - offset]);
        }
        if (ref.output.size() > kOutputCap) {
            ref.capped = true;
            return ref;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 4) return 0;
    const uint32_t flags = (input[0] & 1) ? CF_KEEP_HISTORY : 0;
    const uint32_t splitKey = input[1] | input[2] << 8 | input[3] << 16;
    qor_fuzz::Splits pieces(splitKey, input[1] >> 6, 0);
    qor_fuzz::Splits destinations(splitKey ^ 0x5555, input[2] >> 6, 0);
    const uint8_t* data = input + 4;
    const size_t size = inputSize - 4;
    const bool storedBlocks = (input[0] & 2) != 0;
    const Reference ref = ReadReference(data, size, flags != 0, storedBlocks, splitKey);

    std::unique_ptr<uint8_t[]> record(new uint8_t[DecompressionHistorySize()]);
    auto* history = reinterpret_cast<DecompressionHistory*>(record.get());
    InitDecompressionHistory(history);

    std::vector<uint8_t> reported;
    qor_fuzz::SourcePieces source(data, size, pieces);
    qor_fuzz::Destinations destination(destinations);
    source.Next();
    destination.Next();

    size_t ended = 0;
    bool refused = false;
    bool finished = false;  // stopped by the decoder's answers, not by a call limit
    int starvedCalls = 0;
    for (size_t calls = 0; calls < 200000 && reported.size() <= kOutputCap; ++calls) {
        const bool starved = source.count == 0 && source.AllHandedOver();
        const CodecStatus status = DecompressBuffer(&source.src, &destination.dst, &source.count,
                                                    &destination.count, history, flags);
        if (status == 0) {
            refused = finished = true;
            break;
        }
        if (status > 7) abort();
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            if ((status & CS_DESTINATION_FULL) && destination.count != 0) abort();
            if (!destination.CursorAgrees()) abort();
            destination.AppendWritten(reported);
            destination.Next();
        }
        if (status & CS_STREAM_END) {
            ++ended;
            if (storedBlocks) {
                const auto block = StoredBlock(ended, splitKey);
                qor_fuzz::DecodeStored(history, flags, block.data(), block.size(), reported);
            }
        }
        if (status & CS_SOURCE_EMPTY) {
            if (source.count != 0) abort();
            source.Next();
        }
        // Every stream that the data holds has ended and nothing is left: done.
        if (ended == ref.streamsEnded && source.AllHandedOver() && source.count == 0 &&
            ref.endByte == size && !ref.corrupt) {
            finished = true;
            break;
        }
        starvedCalls = starved && status == CS_SOURCE_EMPTY ? starvedCalls + 1 : 0;
        if (starvedCalls > 2) {  // the data ends inside a stream
            finished = true;
            break;
        }
    }
    if (ref.capped || reported.size() > kOutputCap) return 0;

    // What was reported is always output of the stream grammar, in order.
    if (reported.size() > ref.output.size()) abort();
    for (size_t i = 0; i < reported.size(); ++i)
        if (reported[i] != ref.output[i]) abort();
    if (ended > ref.streamsEnded) abort();
    if (!finished) return 0;
    if (ref.corrupt) {
        if (ref.corruptWithLookahead && !refused) abort();  // a corrupt token is detected
    } else {
        if (refused) abort();
        if (ended != ref.streamsEnded) abort();
        // Streams that end with the data are delivered completely.
        if (ref.endByte == size && reported.size() != ref.output.size()) abort();
    }
    return 0;
}
