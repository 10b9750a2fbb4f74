#include "block_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace qor_driver {

namespace {

bool IsRegularFile(FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

BlockReader::BlockReader(FILE* file, uint8_t* block, size_t size)
    : m_file(file), m_readAhead(IsRegularFile(file)), m_block(block), m_size(size) {}

bool BlockReader::Fill() {
    if (m_stopped) return false;
    const size_t n = std::fread(m_block, 1, m_size, m_file);
    // A short block means the end or an error; like stdio after its end, nothing more is read.
    if (n < m_size) m_stopped = true;
    m_next = m_block;
    m_end = m_block + n;
    return n > 0;
}

size_t BlockReader::Read(uint8_t* data, size_t count) {
    if (!m_readAhead) {
        const size_t n = std::fread(data, 1, count, m_file);
        if (n < count) m_short = true;
        return n;
    }
    size_t done = 0;
    while (done < count) {
        if (m_next == m_end && !Fill()) break;
        const size_t n = std::min(count - done, static_cast<size_t>(m_end - m_next));
        std::memcpy(data + done, m_next, n);
        m_next += n;
        done += n;
    }
    if (done < count) m_short = true;
    return done;
}

int BlockReader::Get() {
    if (!m_readAhead) {
        const int c = std::fgetc(m_file);
        if (c == EOF) m_short = true;
        return c;
    }
    if (m_next == m_end && !Fill()) {
        m_short = true;
        return EOF;
    }
    return *m_next++;
}

bool BlockWriter::Write(const uint8_t* data, size_t count) {
    if (!m_file) return true;
    while (count > 0) {
        if (m_used == m_size && !Flush()) return false;
        const size_t n = std::min(count, m_size - m_used);
        std::memcpy(m_block + m_used, data, n);
        m_used += n;
        data += n;
        count -= n;
    }
    return !m_failed;
}

bool BlockWriter::Flush() {
    if (m_used > 0 && !m_failed) {
        if (std::fwrite(m_block, 1, m_used, m_file) != m_used) m_failed = true;
    }
    m_used = 0;
    return !m_failed;
}

}  // namespace qor_driver
