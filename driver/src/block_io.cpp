#include "block_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qor_driver {

namespace {

bool IsRegularFile(FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts `thread` on `body`; without a thread the caller simply goes on on its own.
template <typename Owner>
void StartThread(std::thread& thread, void (Owner::*body)(), Owner* owner) {
    try {
        thread = std::thread(body, owner);
    } catch (const std::system_error&) {
    }
}

// The kernel's page cache takes writes that start and end on page boundaries fastest.
constexpr size_t kPageSize = 4096;

// As fread on the descriptor: fewer than count bytes only at the end or after an error.
size_t ReadFully(int fd, uint8_t* data, size_t count, bool* failed) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *failed = true;
            break;
        }
    }
    return done;
}

// As fwrite on the descriptor: true when every byte was taken.
bool WriteFully(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Wakes the other side outside the lock, so that it does not wake only to wait for the lock;
// the caller holds the lock again afterwards.
void Notify(std::condition_variable& changed, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    changed.notify_one();
    lock.lock();
}

}  // namespace

BlockReader::BlockReader(FILE* file, uint8_t* blocks, size_t size, size_t count)
    : m_file(file),
      m_readAhead(IsRegularFile(file)),
      m_blocks(blocks),
      m_size(size),
      m_count(std::clamp<size_t>(count, 1, kMaxBlocks)) {
    if (!m_readAhead) return;
    // Blocks are read from the descriptor itself, bypassing the stream's small buffer, once
    // the bytes that buffer still holds are taken. They are the difference between the
    // descriptor's position and the stream's.
    const int fd = fileno(file);
    const off_t logical = ftello(file);
    const off_t physical = lseek(fd, 0, SEEK_CUR);
    if (logical >= 0 && physical >= logical) {
        m_fd = fd;
        m_buffered = static_cast<size_t>(physical - logical);
    }
}

BlockReader::~BlockReader() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

bool BlockReader::Failed() const {
    if (!m_readAhead) return m_short && std::ferror(m_file);
    return m_short && m_failed;
}

size_t BlockReader::ReadBlock(uint8_t* block, bool* failed) {
    if (m_fd < 0) {
        const size_t n = std::fread(block, 1, m_size, m_file);
        *failed = n < m_size && std::ferror(m_file);
        return n;
    }
    *failed = false;
    size_t n = 0;
    if (m_buffered > 0) {
        n = std::fread(block, 1, std::min(m_buffered, m_size), m_file);
        m_buffered -= n;
        if (m_buffered > 0 && n < m_size) {
            // The stream gave less than it held: as fread, a short read ends the input.
            *failed = std::ferror(m_file) != 0;
            return n;
        }
    }
    return n + ReadFully(m_fd, block + n, m_size - n, failed);
}

bool BlockReader::Fill() {
    if (m_stopped) return false;
    const uint8_t* block;
    size_t n;
    bool failed;
    if (m_thread.joinable()) {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_taken;  // the block just read out is free for the thread again
        Notify(m_changed, lock);
        m_changed.wait(lock, [this] { return m_filled > m_taken; });
        block = Block(m_taken);
        n = m_lengths[m_taken % m_count];
        failed = n < m_size && m_aheadFailed;
        if (failed) errno = m_aheadError;
    } else {
        block = m_blocks;
        n = ReadBlock(m_blocks, &failed);
        // A file that gives whole blocks is read ahead on a thread from here on.
        if (n == m_size && m_count > 1) {
            m_filled = 1;
            m_taken = 0;
            StartThread(m_thread, &BlockReader::ReadAhead, this);
        }
    }
    // A short block means the end or an error; like stdio after its end, nothing more is read.
    if (n < m_size) {
        m_stopped = true;
        m_failed = failed;
        if (failed) m_error = errno;
    }
    m_next = block;
    m_end = block + n;
    return n > 0;
}

void BlockReader::ReadAhead() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_filled - m_taken < m_count; });
        if (m_quit) return;
        uint8_t* block = Block(m_filled);
        lock.unlock();
        bool failed;
        const size_t n = ReadBlock(block, &failed);
        const int error = errno;
        lock.lock();
        m_lengths[m_filled % m_count] = n;
        if (failed) {
            m_aheadFailed = true;
            m_aheadError = error;
        }
        ++m_filled;
        Notify(m_changed, lock);
        if (n < m_size) return;
    }
}

size_t BlockReader::ReadHeldBack(uint8_t* data, size_t count) {
    const size_t n = std::min(count, HeldBack());
    if (n == 0) return 0;
    std::memcpy(data, m_putBack.data() + m_putBackNext, n);
    m_putBackNext += n;
    return n;
}

void BlockReader::PutBack(const uint8_t* data, size_t count) {
    if (count == 0) return;
    const bool inBlocks = data >= m_blocks && data < m_blocks + m_size * m_count;
    if (m_readAhead && HeldBack() == 0 && inBlocks && data + count == m_next) {
        m_next = data;  // still in the block they were taken from
        return;
    }
    std::vector<uint8_t> held(data, data + count);
    held.insert(held.end(), m_putBack.begin() + static_cast<ptrdiff_t>(m_putBackNext),
                m_putBack.end());
    m_putBack = std::move(held);
    m_putBackNext = 0;
}

size_t BlockReader::Read(uint8_t* data, size_t count) {
    size_t done = ReadHeldBack(data, count);
    if (!m_readAhead) {
        const size_t n = done + std::fread(data + done, 1, count - done, m_file);
        if (n < count) {
            m_short = true;
            if (std::ferror(m_file)) m_error = errno;
        }
        return n;
    }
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

const uint8_t* BlockReader::Take(uint8_t* buffer, size_t count, size_t* taken) {
    if (HeldBack() >= count) {
        *taken = count;
        m_putBackNext += count;
        return m_putBack.data() + m_putBackNext - count;
    }
    if (m_readAhead && HeldBack() == 0) {
        if (m_next == m_end) Fill();
        const size_t held = static_cast<size_t>(m_end - m_next);
        // After the last block there is nothing to join the held bytes with.
        if (held >= count || m_stopped) {
            const uint8_t* bytes = m_next;
            *taken = std::min(count, held);
            m_next += *taken;
            if (*taken < count) m_short = true;
            return bytes;
        }
    }
    *taken = Read(buffer, count);
    return buffer;
}

int BlockReader::Get() {
    if (HeldBack() > 0) return m_putBack[m_putBackNext++];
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

BlockWriter::BlockWriter(FILE* file, uint8_t* blocks, size_t size, size_t count)
    : m_file(file),
      m_writeBehind(file && IsRegularFile(file)),
      m_blocks(blocks),
      m_size(size),
      m_count(std::clamp<size_t>(count, 1, kMaxBlocks)),
      m_block(blocks) {}

BlockWriter::~BlockWriter() {
    Flush();
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

bool BlockWriter::Write(const uint8_t* data, size_t count) {
    if (!m_file) return true;
    if (m_failed) return false;
    while (count > 0) {
        if (m_used == m_size && !HandOver(false)) return false;
        const size_t n = std::min(count, m_size - m_used);
        std::memcpy(m_block + m_used, data, n);
        m_used += n;
        data += n;
        count -= n;
    }
    return true;
}

uint8_t* BlockWriter::Space(size_t count) {
    if (!m_file || m_failed || count > m_size) return nullptr;
    if (m_size - m_used < count && (!HandOver(false) || m_size - m_used < count)) return nullptr;
    return m_block + m_used;
}

bool BlockWriter::Commit(size_t count) {
    m_used += count;
    return !m_failed;
}

bool BlockWriter::WriteOut(const uint8_t* data, size_t count) {
    if (m_fd < 0) return std::fwrite(data, 1, count, m_file) == count;
    return WriteFully(m_fd, data, count);
}

bool BlockWriter::HandOver(bool last) {
    if (m_used == 0 || m_failed) {
        m_used = 0;
        return !m_failed;
    }
    if (m_writeBehind && m_fd < 0 && !m_thread.joinable()) {
        // A regular file is written through its descriptor, after what the stream holds (a
        // header, say). Writes then end on page boundaries, with the bytes beyond the last
        // boundary carried over to the next block.
        if (std::fflush(m_file) != 0) {
            m_failed = true;
            m_systemError = errno;
            m_used = 0;
            return false;
        }
        const off_t at = lseek(fileno(m_file), 0, SEEK_CUR);
        if (at >= 0) {
            m_fd = fileno(m_file);
            m_offset = static_cast<uint64_t>(at);
        }
    }
    size_t length = m_used;
    if (m_fd >= 0 && !last) {
        const size_t over = static_cast<size_t>((m_offset + length) % kPageSize);
        if (over < length) length -= over;
    }
    const size_t carried = m_used - length;
    m_offset += length;

    if (!m_thread.joinable()) {
        if (!WriteOut(m_block, length)) {
            m_failed = true;
            m_systemError = errno;
        }
        std::memmove(m_block, m_block + length, carried);
        m_used = m_failed ? 0 : carried;
        // A file that takes more than a block is written behind on a thread from here on.
        if (!m_failed && !last && m_writeBehind && m_count > 1) {
            m_queued = 0;
            m_written = 0;
            StartThread(m_thread, &BlockWriter::WriteBehind, this);
        }
        return !m_failed;
    }
    const uint8_t* handed = m_block;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_lengths[m_queued % m_count] = length;
        ++m_queued;
        Notify(m_changed, lock);
        m_changed.wait(lock, [this] { return m_refused || m_queued - m_written < m_count; });
        if (m_refused) {
            m_failed = true;
            m_systemError = m_error;
            errno = m_error;
        }
    }
    m_block = Block(m_queued);
    // The thread writes only the first length bytes of the block handed over.
    std::memcpy(m_block, handed + length, carried);
    m_used = m_failed ? 0 : carried;
    return !m_failed;
}

bool BlockWriter::Flush() {
    if (!m_file) return true;
    HandOver(true);
    if (m_thread.joinable() && !m_failed) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_written == m_queued; });
        if (m_refused) {
            m_failed = true;
            m_systemError = m_error;
            errno = m_error;
        }
    }
    return !m_failed;
}

void BlockWriter::WriteBehind() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_written < m_queued; });
        if (m_written == m_queued) return;  // asked to quit with nothing left to write
        const uint8_t* block = Block(m_written);
        const size_t length = m_lengths[m_written % m_count];
        // After a refused block nothing more is written, as with a stream that fails.
        const bool skip = m_refused;
        lock.unlock();
        const bool ok = skip || WriteOut(block, length);
        const int error = errno;
        lock.lock();
        if (!ok) {
            m_refused = true;
            m_error = error;
        }
        ++m_written;
        Notify(m_changed, lock);
    }
}

}  // namespace qor_driver
