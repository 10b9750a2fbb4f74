// damage_detection: how many damaged compressed files are caught. Compresses the start of every
// corpus file in both body forms, with and without the integrity trailer, damages copies at
// random (bit and byte flips, inserted and deleted bytes, zeroed 2-byte fields, cuts, bytes
// appended) and decodes each as qor does (reading to the end) and as the desktop program does.
// Prints, per kind of damage, the share refused and the share that decoded to wrong bytes
// without a word; the rest decoded to the original (a change in padding bits, say).
//
//   damage_detection [trials per kind and file (default 40)] [corpus directory]
#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The regular files of a folder, sorted by path so that every run takes them in one order.
std::vector<std::filesystem::path> SortedFiles(const std::string& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

constexpr size_t kSampleSize = 64 * 1024;  // of each corpus file

enum Kind { BitFlip, ByteChange, Insert, Delete, ZeroField, Cut, Append, kKinds };
const char* const kKindNames[kKinds] = {"bit flip",      "byte change",    "byte inserted",
                                        "byte deleted",  "2 bytes zeroed", "cut short",
                                        "bytes appended"};

// Damages a copy of the file; the 6 header bytes are kept, since a changed header is refused
// by every reader already.
Bytes Damage(const Bytes& file, Kind kind, std::mt19937& random) {
    Bytes damaged = file;
    auto at = [&](size_t from, size_t end) {
        return from + std::uniform_int_distribution<size_t>(0, end - from - 1)(random);
    };
    switch (kind) {
        case BitFlip:
            damaged[at(6, file.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case ByteChange:
            damaged[at(6, file.size())] ^= static_cast<uint8_t>(1 + random() % 255);
            break;
        case Insert:
            damaged.insert(damaged.begin() + static_cast<ptrdiff_t>(at(6, file.size() + 1)),
                           static_cast<uint8_t>(random()));
            break;
        case Delete:
            damaged.erase(damaged.begin() + static_cast<ptrdiff_t>(at(6, file.size())));
            break;
        case ZeroField: {
            const size_t where = at(6, file.size() - 1);
            damaged[where] = 0;
            damaged[where + 1] = 0;
            break;
        }
        case Cut:
            damaged.resize(at(6, file.size()));
            break;
        case Append:
            for (size_t n = 1 + random() % 16; n > 0; --n) {
                damaged.push_back(static_cast<uint8_t>(random()));
            }
            break;
        case kKinds:
            break;
    }
    return damaged;
}

// Decodes `file` in memory; returns true when the codec accepted it, with its output.
bool Decode(CFileCodec& codec, const Bytes& file, Bytes& output) {
    FILE* input = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    char* written = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&written, &size);
    if (!input || !out) {
        std::fprintf(stderr, "damage_detection: out of memory\n");
        std::exit(1);
    }
    const int result = codec.DecompressStreams(input, out, "in", "out");
    std::fclose(input);
    std::fclose(out);
    output.assign(written, written + size);
    std::free(written);
    return result == 1 && codec.LastJob().outcome == JobOutcome::Ok;
}

Bytes Compress(CFileCodec& codec, const Bytes& data) {
    FILE* input = fmemopen(const_cast<uint8_t*>(data.data()), data.size(), "rb");
    char* written = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&written, &size);
    if (!input || !out || codec.CompressStreams(input, out, false, "in") != 1) {
        std::fprintf(stderr, "damage_detection: compression failed\n");
        std::exit(1);
    }
    std::fclose(input);
    std::fclose(out);
    Bytes file(written, written + size);
    std::free(written);
    return file;
}

struct Tally {
    long refused = 0;
    long wrong = 0;     // accepted, but the output is not the original
    long harmless = 0;  // accepted with the original output (a change the data does not see)
    long Total() const { return refused + wrong + harmless; }
};

// The three ways of reading compared: qor with and without the trailer, and the desktop
// program's reader on a plain file.
enum Reader { QorChecked, QorPlain, DesktopPlain, kReaders };
const char* const kReaderNames[kReaders] = {"qor, checksum", "qor, --no-check", "desktop, plain"};

}  // namespace

int main(int argc, char** argv) {
    const long trials = argc > 1 ? std::atol(argv[1]) : 40;
    const std::string corpus = argc > 2 ? argv[2] : QOR_CORPUS_DIR;
    if (trials <= 0) {
        std::fprintf(stderr, "usage: damage_detection [trials] [corpus directory]\n");
        return 1;
    }

    CCompressOptions options;
    CFileCodec codec(&options, nullptr);
    std::mt19937 random(19);
    Tally tallies[kReaders][kKinds];
    size_t files = 0;
    for (const auto& path : SortedFiles(corpus)) {
        Bytes data = ReadFile(path);
        if (data.size() > kSampleSize) data.resize(kSampleSize);
        if (data.empty()) continue;
        ++files;
        for (bool block : {false, true}) {
            options.m_bFixedBlock = block;
            codec.SetTrailerWritten(true);
            const Bytes checked = Compress(codec, data);
            codec.SetTrailerWritten(false);
            const Bytes plain = Compress(codec, data);
            for (int kind = 0; kind < kKinds; ++kind) {
                for (long trial = 0; trial < trials; ++trial) {
                    for (int reader = 0; reader < kReaders; ++reader) {
                        const Bytes damaged = Damage(reader == QorChecked ? checked : plain,
                                                     static_cast<Kind>(kind), random);
                        codec.SetInputReadToEnd(reader != DesktopPlain);
                        Bytes output;
                        Tally& tally = tallies[reader][kind];
                        if (!Decode(codec, damaged, output)) {
                            ++tally.refused;
                        } else if (output != data) {
                            ++tally.wrong;
                        } else {
                            ++tally.harmless;
                        }
                    }
                }
            }
        }
    }

    std::printf("%zu corpus files (first %zu KiB each), stream and block body, %ld trials each\n",
                files, kSampleSize / 1024, trials);
    std::printf("%-16s", "damage");
    for (const char* name : kReaderNames) std::printf(" | %-23s", name);
    std::printf("\n%-16s", "");
    for (int reader = 0; reader < kReaders; ++reader)
        std::printf(" | %10s %12s", "refused", "wrong, OK");
    std::printf("\n");
    for (int kind = 0; kind < kKinds; ++kind) {
        std::printf("%-16s", kKindNames[kind]);
        for (int reader = 0; reader < kReaders; ++reader) {
            const Tally& tally = tallies[reader][kind];
            const double total = static_cast<double>(tally.Total());
            std::printf(" | %9.1f%% %11.1f%%", 100.0 * tally.refused / total,
                        100.0 * tally.wrong / total);
        }
        std::printf("\n");
    }
    return 0;
}
