// What the bench programs share: the running checksum the digest programs print and the files
// they read.
#ifndef QOR_BENCH_DIGEST_SUPPORT_H
#define QOR_BENCH_DIGEST_SUPPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A 64-bit FNV-1a checksum over everything added to it.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    void Add(uint64_t v) { Add(&v, sizeof v); }
};

// The regular files of a directory, sorted by path so that two builds print the same order.
inline std::vector<std::filesystem::path> SortedFiles(const std::string& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

#endif
