// qor_bench: compresses each file of a directory in memory, best of several runs, and prints
// speed and ratio per file and in total; decompresses and checks every result.
//
// Usage: qor_bench [directory] [runs] [codecs]
//   directory defaults to the test corpus; codecs, a comma-separated list of name prefixes
//   (e.g. "qor,zlib 1,lzo"), limits the rows to those codecs.
//
// Each codec under test (qor's two settings first, whole buffers in one call and then in the
// file jobs' 16 KiB pieces, then the peer codecs that were built in) gives one line per file:
// ratio, compression and decompression speed. The totals end with
// qor's speed relative to each peer, measured in this same run.
// Buffers and records are allocated before timing; the timed loop only calls the codec.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_codec.h"
#include "qor/codec.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t QorCompress(const uint8_t* in, size_t n, Workspace& b, int level, int mode) {
    InitCompressionHistory(b.compressHistory);
    const uint8_t* s = in;
    uint8_t* d = b.compressed.data();
    uint32_t sc = static_cast<uint32_t>(n);
    uint32_t dc = static_cast<uint32_t>(b.compressed.size());
    const CodecStatus st =
        CompressBuffer(&s, &d, &sc, &dc, b.compressHistory,
                       CF_END_OF_INPUT | (static_cast<uint32_t>(mode) << CF_MODE_SHIFT),
                       static_cast<uint32_t>(level));
    return st == (CS_SOURCE_EMPTY | CS_STREAM_END) ? static_cast<size_t>(d - b.compressed.data())
                                                   : 0;
}

// The file jobs' stream form: 16384-byte sources into 20480-byte destinations, one history.
size_t QorCompressPieces(const uint8_t* in, size_t n, Workspace& b, int level, int mode) {
    InitCompressionHistory(b.compressHistory);
    const uint32_t flags = CF_KEEP_HISTORY | (static_cast<uint32_t>(mode) << CF_MODE_SHIFT);
    size_t given = 0, written = 0;
    const uint8_t* s = in;
    uint32_t sc = 0;
    uint8_t* d = nullptr;
    uint32_t dc = 0;
    CodecStatus st = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    for (;;) {
        if (st & CS_SOURCE_EMPTY) {
            s = in + given;
            sc = static_cast<uint32_t>(std::min<size_t>(16384, n - given));
            given += sc;
        }
        if (st & CS_DESTINATION_FULL) {
            d = b.compressed.data() + written;
            dc = static_cast<uint32_t>(std::min<size_t>(20480, b.compressed.size() - written));
        }
        uint8_t* const d0 = d;
        st = CompressBuffer(&s, &d, &sc, &dc, b.compressHistory,
                            flags | (given == n ? CF_END_OF_INPUT : 0),
                            static_cast<uint32_t>(level));
        if (st == 0) return 0;
        if (st & (CS_DESTINATION_FULL | CS_STREAM_END)) written += static_cast<size_t>(d - d0);
        if (st & CS_STREAM_END) return written;
    }
}

size_t QorDecompress(size_t compressedSize, size_t, Workspace& b, int, int) {
    InitDecompressionHistory(b.decompressHistory);
    const uint8_t* s = b.compressed.data();
    uint8_t* d = b.restored.data();
    uint32_t sc = static_cast<uint32_t>(compressedSize);
    uint32_t dc = static_cast<uint32_t>(b.restored.size());
    const CodecStatus st = DecompressBuffer(&s, &d, &sc, &dc, b.decompressHistory, 0);
    return (st & CS_STREAM_END) ? static_cast<size_t>(d - b.restored.data()) : 0;
}

struct File {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<File> LoadDirectory(const std::string& dir) {
    std::vector<File> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.name < b.name; });
    return files;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Totals {
    double bytes = 0, compressed = 0, compressSeconds = 0, decompressSeconds = 0;
};

double MBps(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

void PrintLine(const char* file, const char* codec, double bytes, double compressed, double cs,
               double ds) {
    std::printf("%-18s %-11s %10.0f %10.0f %7.3f %9.1f %9.1f\n", file, codec, bytes, compressed,
                compressed > 0 ? bytes / compressed : 0.0, MBps(bytes, cs), MBps(bytes, ds));
}

// True when name starts with one of the comma-separated prefixes in list (an empty list takes all).
bool Selected(const std::string& name, const std::string& list) {
    if (list.empty()) return true;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        const std::string prefix = list.substr(from, comma - from);
        if (!prefix.empty() && name.rfind(prefix, 0) == 0) return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

// qor's total speed divided by each peer's: above 1 means qor is faster.
void PrintRatios(const std::vector<Codec>& codecs, const std::vector<Totals>& totals) {
    std::vector<size_t> qor, peers;
    // The rows in 16 KiB pieces are left out here: they show what the file jobs' calls cost.
    for (size_t c = 0; c < codecs.size(); ++c) {
        const std::string name = codecs[c].name;
        if (name.rfind("qor", 0) != 0)
            peers.push_back(c);
        else if (name.find("16K") == std::string::npos)
            qor.push_back(c);
    }
    if (qor.empty() || peers.empty()) return;
    std::printf("\nspeed ratio qor/peer (total, this run; above 1: qor is faster)\n%-9s", "peer");
    for (size_t q : qor) {
        std::printf("  %12s comp", codecs[q].name);
        std::printf("  %12s dec", codecs[q].name);
    }
    std::printf("\n");
    for (size_t p : peers) {
        std::printf("%-9s", codecs[p].name);
        for (size_t q : qor) {
            const double c = MBps(totals[q].bytes, totals[q].compressSeconds) /
                             MBps(totals[p].bytes, totals[p].compressSeconds);
            const double d = MBps(totals[q].bytes, totals[q].decompressSeconds) /
                             MBps(totals[p].bytes, totals[p].decompressSeconds);
            std::printf("  %17.2f  %16.2f", c, d);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : QOR_CORPUS_DIR;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    std::vector<File> files;
    try {
        files = LoadDirectory(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor_bench: cannot read %s: %s\n", dir.c_str(), e.what());
        return 1;
    }
    if (files.empty()) {
        std::fprintf(stderr, "qor_bench: no files in %s\n", dir.c_str());
        return 1;
    }
    size_t largest = 0;
    for (const File& f : files) largest = std::max(largest, f.data.size());

    std::vector<Codec> codecs = {
        {"qor 7/2", QorCompress, QorDecompress, 7, 2},
        {"qor 0/0", QorCompress, QorDecompress, 0, 0},
        {"qor 7/2 16K", QorCompressPieces, QorDecompress, 7, 2},
        {"qor 0/0 16K", QorCompressPieces, QorDecompress, 0, 0},
    };
    for (const Codec& peer : PeerCodecs()) codecs.push_back(peer);
    std::erase_if(codecs, [&](const Codec& c) { return !Selected(c.name, only); });

    Workspace b;
    // qor needs 9/8 of the input plus the marker; the peers' worst cases are below 3/2.
    b.compressed.resize(largest + largest / 2 + 1024);
    b.scratch.resize(PeerScratchSize());
    b.restored.resize(largest + 64);
    b.compressHistory = static_cast<CompressionHistory*>(std::malloc(CompressionHistorySize()));
    b.decompressHistory =
        static_cast<DecompressionHistory*>(std::malloc(DecompressionHistorySize()));

    std::printf("%s, best of %d runs, MB = 10^6 bytes\n", dir.c_str(), runs);
    std::printf("%-18s %-11s %10s %10s %7s %9s %9s\n", "file", "codec", "bytes", "compressed",
                "ratio", "comp MB/s", "dec MB/s");
    std::vector<Totals> totals(codecs.size());
    int failures = 0;
    for (const File& f : files) {
        // The codecs take turns run by run, so that a host whose speed drifts (other load, clock
        // changes) weighs on every codec alike and the ratios below stay comparable.
        struct Result {
            double compress = 1e30, decompress = 1e30;  // best seconds
            size_t compressedSize = 0;
            bool ok = true;
        };
        std::vector<Result> results(codecs.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t c = 0; c < codecs.size(); ++c) {
                Result& result = results[c];
                if (!result.ok) continue;
                const Codec& codec = codecs[c];
                const auto t0 = Clock::now();
                result.compressedSize =
                    codec.compress(f.data.data(), f.data.size(), b, codec.a, codec.b);
                const auto t1 = Clock::now();
                const size_t restored =
                    codec.decompress(result.compressedSize, f.data.size(), b, codec.a, codec.b);
                const auto t2 = Clock::now();
                result.compress = std::min(result.compress, Seconds(t1 - t0));
                result.decompress = std::min(result.decompress, Seconds(t2 - t1));
                result.ok = result.compressedSize > 0 && restored == f.data.size() &&
                            std::memcmp(b.restored.data(), f.data.data(), restored) == 0;
            }
        }
        for (size_t c = 0; c < codecs.size(); ++c) {
            const Result& result = results[c];
            if (!result.ok) {
                std::printf("%-18s %-11s ROUND TRIP FAILED\n", f.name.c_str(), codecs[c].name);
                ++failures;
                continue;
            }
            PrintLine(f.name.c_str(), codecs[c].name, static_cast<double>(f.data.size()),
                      static_cast<double>(result.compressedSize), result.compress,
                      result.decompress);
            Totals& t = totals[c];
            t.bytes += static_cast<double>(f.data.size());
            t.compressed += static_cast<double>(result.compressedSize);
            t.compressSeconds += result.compress;
            t.decompressSeconds += result.decompress;
        }
    }
    for (size_t c = 0; c < codecs.size(); ++c)
        PrintLine("TOTAL", codecs[c].name, totals[c].bytes, totals[c].compressed,
                  totals[c].compressSeconds, totals[c].decompressSeconds);
    PrintRatios(codecs, totals);
    std::free(b.compressHistory);
    std::free(b.decompressHistory);
    return failures ? 1 : 0;
}
