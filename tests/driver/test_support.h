// Shared helpers of the driver tests: a sink that records lines, temporary directories, file
// contents and generated inputs.
#ifndef QOR_TESTS_DRIVER_TEST_SUPPORT_H
#define QOR_TESTS_DRIVER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <qor/driver/file_codec.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace drivertest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Records every line the codec sends, checking the message protocol on the way.
class RecordingSink : public ICodecMessageSink {
public:
    long OnCodecMessage(unsigned messageId, uintptr_t wParam, intptr_t lParam) override {
        EXPECT_EQ(messageId, WM_CODEC_MESSAGE);
        EXPECT_EQ(wParam, 0u);
        EXPECT_EQ(lParam, 0);
        lines.emplace_back(codec->MessageText());
        return 0;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    CFileCodec* codec = nullptr;
    std::vector<std::string> lines;
};

// A fresh directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        fs::create_directories(QOR_TEST_TEMP_DIR);
        std::string pattern = std::string(QOR_TEST_TEMP_DIR) + "/run-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        // Restore permissions that tests took away, so that everything can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline Bytes RandomBytes(size_t size, uint32_t start = 1) {
    std::mt19937 generator(start);
    Bytes data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(generator());
    return data;
}

// Text-like data: words from a small vocabulary, so that it compresses well.
inline Bytes TextBytes(size_t size, uint32_t start = 7) {
    static const char* const kWords[] = {"the ",      "codec ", "window ",  "match ", "literal ",
                                         "stream ",   "block ", "history ", "of ",    "and ",
                                         "compress ", "file ",  "\n"};
    std::mt19937 generator(start);
    Bytes data;
    while (data.size() < size) {
        const char* word = kWords[generator() % std::size(kWords)];
        for (const char* c = word; *c && data.size() < size; ++c) data.push_back(uint8_t(*c));
    }
    return data;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Header(uint8_t mode) { return Bytes{'k', 'W', 'i', 'P', 0, mode}; }

// Number of open file descriptors of this process.
inline size_t OpenDescriptorCount() {
    size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

// Runs `check` in a child process whose files cannot grow beyond `limit` bytes: a write past it
// fails with EFBIG, as on a full disk, but only in files that the child writes. `check` returns
// what went wrong, empty when nothing did; the child exits 0 only then.
template <typename Check>
void ExpectWithFileSizeLimit(rlim_t limit, Check check) {
    auto child = [&] {
        const struct rlimit fileSize = {limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::_Exit(2);
        const std::string failure = check();
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::fflush(stderr);
        std::_Exit(failure.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The usual set-up: settings, a codec reporting to a recording sink, a temporary directory.
class DriverTest : public ::testing::Test {
protected:
    DriverTest() : codec(&options, &sink) { sink.codec = &codec; }

    // A fresh codec on the same settings (new histories, no totals).
    std::unique_ptr<CFileCodec> FreshCodec(RecordingSink& otherSink) {
        auto fresh = std::make_unique<CFileCodec>(&options, &otherSink);
        otherSink.codec = fresh.get();
        return fresh;
    }

    std::string Put(const std::string& name, const Bytes& data) {
        std::string path = dir / name;
        WriteFile(path, data);
        return path;
    }

    CCompressOptions options;
    RecordingSink sink;
    CFileCodec codec;
    TempDir dir;
};

}  // namespace drivertest

#endif  // QOR_TESTS_DRIVER_TEST_SUPPORT_H
