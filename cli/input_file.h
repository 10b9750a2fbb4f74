// One input of the qor tool: a file opened for reading, or standard input, with what it was
// when opened.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qor_cli {

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Opens `name` ("-": standard input). Returns false with `error` set ("<name>: <why>") when
    // it cannot be read as a file: missing, unreadable, a directory, a socket.
    bool Open(const std::string& name, std::string& error);

    FILE* File() const { return m_file; }
    bool IsStdin() const { return m_file == stdin; }
    const struct stat& Stat() const { return m_stat; }
    // The size when known in advance (a regular file), else 0.
    uint64_t Size() const {
        return S_ISREG(m_stat.st_mode) ? static_cast<uint64_t>(m_stat.st_size) : 0;
    }

private:
    FILE* m_file = nullptr;
    struct stat m_stat {};
};

// Opens one input, printing why when it cannot be used. Compressed data is not read from a
// terminal, where it cannot come from.
bool OpenInput(const std::string& name, bool compressedData, Input& input);

}  // namespace qor_cli
