// Peer codecs for comparison rows; each is compiled in only when its library was found.
#include "bench_codec.h"

#ifdef QOR_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef QOR_BENCH_LZ4
#include <lz4.h>
#endif
#ifdef QOR_BENCH_LZO
#include <lzo/lzo1x.h>
#endif
#ifdef QOR_BENCH_SNAPPY
#include <snappy-c.h>
#endif
#ifdef QOR_BENCH_ZSTD
#include <zstd.h>
#endif

namespace {

#ifdef QOR_BENCH_ZLIB
// zlib reads `size` as the room in the output buffer and overwrites it with the bytes written, so
// it must start at the full buffer size. The second parameter in the table goes unused.
size_t ZlibCompress(const uint8_t* in, size_t n, Workspace& w, int level, int) {
    uLongf size = w.compressed.size();
    return compress2(w.compressed.data(), &size, in, n, level) == Z_OK ? size : 0;
}
// The original size is ignored: the whole restored buffer is offered as room, and the caller
// compares the returned size with the one it expects.
size_t ZlibDecompress(size_t compressedSize, size_t, Workspace& w, int, int) {
    uLongf size = w.restored.size();
    return uncompress(w.restored.data(), &size, w.compressed.data(), compressedSize) == Z_OK ? size
                                                                                             : 0;
}
#endif

#ifdef QOR_BENCH_LZ4
// LZ4 takes and returns sizes as int, so the input and both buffers must stay within the int
// range.
size_t Lz4Compress(const uint8_t* in, size_t n, Workspace& w, int, int) {
    const int size = LZ4_compress_default(
        reinterpret_cast<const char*>(in), reinterpret_cast<char*>(w.compressed.data()),
        static_cast<int>(n), static_cast<int>(w.compressed.size()));
    return size > 0 ? static_cast<size_t>(size) : 0;
}
size_t Lz4Decompress(size_t compressedSize, size_t, Workspace& w, int, int) {
    const int size =
        LZ4_decompress_safe(reinterpret_cast<const char*>(w.compressed.data()),
                            reinterpret_cast<char*>(w.restored.data()),
                            static_cast<int>(compressedSize), static_cast<int>(w.restored.size()));
    // A malformed block gives a negative result; cast straight to size_t it would look like a huge
    // size, so it becomes 0 first.
    return size > 0 ? static_cast<size_t>(size) : 0;
}
#endif

#ifdef QOR_BENCH_LZO
size_t LzoCompress(const uint8_t* in, size_t n, Workspace& w, int, int) {
    lzo_uint size = w.compressed.size();
    // lzo1x_1_compress only writes `size` and does not treat it as a limit, so the buffer must
    // already hold LZO's worst case. The scratch memory must have at least PeerScratchSize()
    // bytes.
    return lzo1x_1_compress(in, n, w.compressed.data(), &size, w.scratch.data()) == LZO_E_OK ? size
                                                                                             : 0;
}
size_t LzoDecompress(size_t compressedSize, size_t, Workspace& w, int, int) {
    lzo_uint size = w.restored.size();
    // Unlike compression, the _safe decoder does take `size` as the output limit; it needs no work
    // memory, hence the null pointer.
    return lzo1x_decompress_safe(w.compressed.data(), compressedSize, w.restored.data(), &size,
                                 nullptr) == LZO_E_OK
               ? size
               : 0;
}
#endif

#ifdef QOR_BENCH_SNAPPY
size_t SnappyCompress(const uint8_t* in, size_t n, Workspace& w, int, int) {
    size_t size = w.compressed.size();
    // Snappy refuses to start unless `size` covers its worst case for n bytes, even when the
    // result would be smaller.
    return snappy_compress(reinterpret_cast<const char*>(in), n,
                           reinterpret_cast<char*>(w.compressed.data()), &size) == SNAPPY_OK
               ? size
               : 0;
}
size_t SnappyDecompress(size_t compressedSize, size_t, Workspace& w, int, int) {
    size_t size = w.restored.size();
    return snappy_uncompress(reinterpret_cast<const char*>(w.compressed.data()), compressedSize,
                             reinterpret_cast<char*>(w.restored.data()), &size) == SNAPPY_OK
               ? size
               : 0;
}
#endif

#ifdef QOR_BENCH_ZSTD
size_t ZstdCompress(const uint8_t* in, size_t n, Workspace& w, int level, int) {
    const size_t size = ZSTD_compress(w.compressed.data(), w.compressed.size(), in, n, level);
    // zstd returns errors as very large size_t values, so the result must pass ZSTD_isError before
    // it counts as a size.
    return ZSTD_isError(size) ? 0 : size;
}
size_t ZstdDecompress(size_t compressedSize, size_t, Workspace& w, int, int) {
    const size_t size =
        ZSTD_decompress(w.restored.data(), w.restored.size(), w.compressed.data(), compressedSize);
    return ZSTD_isError(size) ? 0 : size;
}
#endif

}  // namespace

// Rows are printed in the order added here. qor_bench selects by name prefix, so "zlib" takes both
// zlib rows and "zlib 1" just the first; a peer's name must not begin with "qor", or PrintRatios
// would group it with qor's own rows.
std::vector<Codec> PeerCodecs() {
    std::vector<Codec> peers;
#ifdef QOR_BENCH_ZLIB
    peers.push_back({"zlib 1", ZlibCompress, ZlibDecompress, 1, 0});
    peers.push_back({"zlib 6", ZlibCompress, ZlibDecompress, 6, 0});
#endif
#ifdef QOR_BENCH_LZ4
    peers.push_back({"lz4", Lz4Compress, Lz4Decompress, 0, 0});
#endif
#ifdef QOR_BENCH_LZO
    // lzo_init must succeed before other LZO calls; if it fails, the row is left out.
    if (lzo_init() == LZO_E_OK) peers.push_back({"lzo1x-1", LzoCompress, LzoDecompress, 0, 0});
#endif
#ifdef QOR_BENCH_SNAPPY
    peers.push_back({"snappy", SnappyCompress, SnappyDecompress, 0, 0});
#endif
#ifdef QOR_BENCH_ZSTD
    peers.push_back({"zstd 1", ZstdCompress, ZstdDecompress, 1, 0});
#endif
    return peers;
}

// The caller sizes Workspace::scratch with this before any compression; a further peer needing
// work memory would have to raise it to the larger of the two needs.
size_t PeerScratchSize() {
#ifdef QOR_BENCH_LZO
    return LZO1X_1_MEM_COMPRESS;
#else
    return 0;
#endif
}
