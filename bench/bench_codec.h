// The interface every codec under test offers the benchmark: whole-buffer compress and
// decompress into preallocated workspace buffers.
#ifndef QOR_BENCH_CODEC_H
#define QOR_BENCH_CODEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qor/codec.h"

struct Workspace {
    std::vector<uint8_t> compressed;  // room for the worst case of every codec
    std::vector<uint8_t> restored;
    CompressionHistory* compressHistory = nullptr;
    DecompressionHistory* decompressHistory = nullptr;
    std::vector<uint8_t> scratch;  // work memory a peer codec needs
};

struct Codec {
    const char* name;
    // Return the compressed size, or 0 on failure.
    size_t (*compress)(const uint8_t* in, size_t n, Workspace& w, int a, int b);
    // Returns the restored size, or 0 on failure; originalSize is known to the caller.
    size_t (*decompress)(size_t compressedSize, size_t originalSize, Workspace& w, int a, int b);
    int a;  // codec parameters (for qor: performance level and mode)
    int b;
};

// Peer codecs built into this benchmark (none when their libraries are not installed), and the
// scratch memory they need.
std::vector<Codec> PeerCodecs();
size_t PeerScratchSize();

#endif
