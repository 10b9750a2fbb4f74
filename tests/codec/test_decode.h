// Round-trip check for the compressor tests: decodes every stream of a buffer with the codec's
// decompressor, in one source piece and one destination that is always large enough.
#ifndef QOR_TEST_DECODE_H
#define QOR_TEST_DECODE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qor/codec.h"

namespace qortest {

struct Decoded {
    std::vector<uint8_t> data;
    size_t streams = 0;
    bool ok = true;  // every stream ended with its end marker and no call was refused
};

// keepHistory must match the flag the streams were compressed with.
inline Decoded DecodeStreams(const std::vector<uint8_t>& compressed, bool keepHistory,
                             size_t expectedSize) {
    Decoded out;
    auto* history = static_cast<DecompressionHistory*>(std::malloc(DecompressionHistorySize()));
    InitDecompressionHistory(history);
    std::vector<uint8_t> source(compressed);
    out.data.resize(expectedSize + 4096);
    const uint8_t* s = source.data();
    uint32_t sc = static_cast<uint32_t>(source.size());
    uint8_t* d = out.data.data();
    uint32_t dc = static_cast<uint32_t>(out.data.size());
    const uint32_t flags = keepHistory ? CF_KEEP_HISTORY : 0;
    while (sc > 0) {
        const CodecStatus st = DecompressBuffer(&s, &d, &sc, &dc, history, flags);
        if (st == 0 || (st & CS_DESTINATION_FULL) || !(st & CS_STREAM_END)) {
            out.ok = false;
            break;
        }
        ++out.streams;
    }
    out.data.erase(out.data.end() - dc, out.data.end());
    std::free(history);
    return out;
}

}  // namespace qortest

#endif
