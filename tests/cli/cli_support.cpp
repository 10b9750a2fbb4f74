/*
 * Helpers that move whole files through byte strings and give each test its own temporary folder,
 * made in SetUp, used as the working directory by Run and deleted in TearDown.
 */
#include "cli_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    std::error_code error;
    // The link itself is examined, so a dangling symlink counts as existing; a failed lookup gives
    // false instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, and tests compare against fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string GeneratedBytes(qor_inputs::InputKind kind, size_t size, uint64_t variant) {
    const qor_inputs::Bytes bytes = qor_inputs::GenerateInput(kind, size, variant);
    return std::string(bytes.begin(), bytes.end());
}

std::string NoiseBytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 0x12345678;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void QorTest::SetUp() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/qor-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
}

void QorTest::TearDown() {
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
}

QorResult QorTest::Run(const std::vector<std::string>& arguments, QorRun run) const {
    if (run.directory.empty()) run.directory = m_folder;
    return RunQor(arguments, run);
}
