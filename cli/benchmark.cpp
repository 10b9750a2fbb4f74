#include "benchmark.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "file_jobs.h"
#include "input_file.h"

namespace qor_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Each phase runs at least kMinRuns times and goes on until kMinSeconds have passed (or
// kMaxRuns runs); the fastest run counts.
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 100;
constexpr double kMinSeconds = 0.5;
// The input, its compressed form and its restored copy are all held in memory: a larger input
// is measured on its first kSampleSize bytes.
constexpr size_t kSampleSize = size_t{64} << 20;

// Reads up to kSampleSize bytes of the input; `cut` tells that it had more.
bool ReadSample(const std::string& name, std::vector<uint8_t>& data, bool& cut) {
    Input input;
    if (!OpenInput(name, false, input)) return false;
    FILE* file = input.File();
    if (input.Size() > 0) data.reserve(std::min<uint64_t>(input.Size(), kSampleSize));
    uint8_t buffer[65536];
    size_t n;
    while (data.size() < kSampleSize &&
           (n = std::fread(buffer, 1, std::min(sizeof buffer, kSampleSize - data.size()), file)) >
               0) {
        data.insert(data.end(), buffer, buffer + n);
    }
    cut = data.size() == kSampleSize && std::fgetc(file) != EOF;
    if (std::ferror(file)) {
        PrintError(ShownName(name) + ": error reading the input: " + std::strerror(errno));
        return false;
    }
    return true;
}

// Runs `once` repeatedly and returns the fastest time in seconds, or a negative value when a
// run failed.
template <typename Run>
double FastestRun(Run once) {
    double best = -1;
    double total = 0;
    for (int run = 0; run < kMaxRuns && (run < kMinRuns || total < kMinSeconds); ++run) {
        const auto start = Clock::now();
        if (!once()) return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        total += seconds;
        if (best < 0 || seconds < best) best = seconds;
    }
    return best;
}

// Compresses data from memory into output, which is closed here (null: not opened).
bool CompressFromMemory(CFileCodec& codec, std::vector<uint8_t>& data, FILE* output,
                        const std::string& shown) {
    FILE* input = fmemopen(data.data(), data.size(), "rb");
    const int result =
        input && output ? codec.CompressStreams(input, output, false, shown.c_str()) : 0;
    if (input) std::fclose(input);
    if (output) std::fclose(output);
    return result == 1;
}

double MegabytesPerSecond(size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

}  // namespace

bool BenchmarkFile(CFileCodec& codec, const std::string& name, BodyForm form) {
    const std::string shown = ShownName(name);
    std::vector<uint8_t> data;
    bool cut = false;
    if (!ReadSample(name, data, cut)) return false;
    if (data.empty()) {
        std::printf("%s: empty, nothing to measure\n", shown.c_str());
        return true;
    }

    // One untimed compression into a growing buffer gives the compressed form and its size.
    char* compressedData = nullptr;
    size_t compressedSize = 0;
    FILE* growing = open_memstream(&compressedData, &compressedSize);
    if (!CompressFromMemory(codec, data, growing, shown)) {
        std::free(compressedData);
        // A memory stream refuses to be opened or written only for want of memory.
        if (!growing || codec.LastJob().outcome == JobOutcome::WriteError) throw std::bad_alloc();
        PrintError(shown + ": compression failed");
        return false;
    }
    std::vector<uint8_t> compressed(compressedData, compressedData + compressedSize);
    std::free(compressedData);

    // Output buffers one byte larger than needed: a memory stream ends its text with a 0 byte.
    std::vector<uint8_t> recompressed(compressed.size() + 1);
    const double compressSeconds = FastestRun([&] {
        return CompressFromMemory(codec, data,
                                  fmemopen(recompressed.data(), recompressed.size(), "wb"), shown);
    });

    std::vector<uint8_t> restored(data.size() + 1);
    const double decompressSeconds = FastestRun([&] {
        FILE* input = fmemopen(compressed.data(), compressed.size(), "rb");
        FILE* output = fmemopen(restored.data(), restored.size(), "wb");
        int result = 0;
        long restoredSize = -1;
        if (input && output) {
            result = codec.DecompressStreams(input, output, shown.c_str(), "(memory)", form);
            std::fflush(output);
            restoredSize = std::ftell(output);
        }
        if (input) std::fclose(input);
        if (output) std::fclose(output);
        return result == 1 && codec.LastJob().outcome == JobOutcome::Ok &&
               restoredSize == static_cast<long>(data.size()) &&
               std::memcmp(restored.data(), data.data(), data.size()) == 0;
    });

    if (compressSeconds < 0) {
        PrintError(shown + ": compression failed");
        return false;
    }
    if (decompressSeconds < 0) {
        PrintError(shown + ": the round trip did not restore the input");
        return false;
    }
    std::printf("%s%s: %zu -> %zu bytes, %.2f:1, compress %.1f MB/s, decompress %.1f MB/s\n",
                shown.c_str(), cut ? " (first 64 MiB)" : "", data.size(), compressed.size(),
                static_cast<double>(data.size()) / static_cast<double>(compressed.size()),
                MegabytesPerSecond(data.size(), compressSeconds),
                MegabytesPerSecond(data.size(), decompressSeconds));
    return true;
}

}  // namespace qor_cli
