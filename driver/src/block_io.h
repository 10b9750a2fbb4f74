// Large-block reading and writing under the file jobs, so that a job costs one system call per
// block instead of one or two per 16 KiB piece. The jobs still take and hand out their pieces in
// the sizes the codec calls need; only the stream sees larger blocks.
//
// On regular files the system calls run on a thread of their own, a few blocks ahead of (or
// behind) the job, so that the codec does not wait for the kernel's copies; the thread starts
// once a file has taken more than a block, so small files need none. They go to the file's
// descriptor, past the stream's own buffer, and writes end on page boundaries. Pipes, terminals
// and devices are served through the stream on the job's own thread.
#ifndef QOR_DRIVER_BLOCK_IO_H
#define QOR_DRIVER_BLOCK_IO_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace qor_driver {

// The most blocks a reader or writer keeps in flight.
constexpr size_t kMaxBlocks = 4;

// Reads a regular file ahead in blocks. It may read past what the job takes (past the end of a
// body). Pipes, terminals and devices are read piece by piece as asked, so that a job gets each
// piece as soon as it has arrived instead of waiting for a whole block.
class BlockReader {
public:
    // blocks: count (1 to kMaxBlocks) blocks of size bytes each, one after the other.
    BlockReader(FILE* file, uint8_t* blocks, size_t size, size_t count);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // As fread: fewer than count bytes only at the end of the input or after a read error.
    size_t Read(uint8_t* data, size_t count);
    // As Read, but the bytes stay where they are when one block holds them all: returns where
    // the *taken bytes are, inside a block or else copied into buffer. They stay there until
    // the next call on this reader.
    const uint8_t* Take(uint8_t* buffer, size_t count, size_t* taken);
    // The next byte, or EOF.
    int Get();
    // A read came back short: the input has ended (as feof after fread).
    bool Ended() const { return m_short; }
    // A read came back short because reading failed (as ferror after fread).
    bool Failed() const;
    // The system's error number of that failed read (0 when unknown).
    int Error() const { return m_error; }
    // Gives back the last count bytes of what the last Take returned at data (the bytes a
    // stream body's decoder left after its end), so that the next calls read them again.
    void PutBack(const uint8_t* data, size_t count);

private:
    bool Fill();
    // Bytes given back by PutBack and not yet read again.
    size_t HeldBack() const { return m_putBack.size() - m_putBackNext; }
    // Takes up to count of the bytes given back; returns how many were copied.
    size_t ReadHeldBack(uint8_t* data, size_t count);
    // Reads the next block (as fread: short only at the end or after an error).
    size_t ReadBlock(uint8_t* block, bool* failed);
    // The read-ahead thread: fills free blocks until the input ends or the reader goes away.
    void ReadAhead();
    uint8_t* Block(uint64_t index) const { return m_blocks + (index % m_count) * m_size; }

    FILE* m_file;
    bool m_readAhead;
    int m_fd = -1;          // a regular file's descriptor, read directly
    size_t m_buffered = 0;  // bytes the stream's buffer still held for the first blocks
    uint8_t* m_blocks;
    size_t m_size;
    size_t m_count;
    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_stopped = false;  // the stream gave a short block: it is not read again
    bool m_short = false;
    bool m_failed = false;  // the short block came from a failed read
    int m_error = 0;        // errno of that read
    // Bytes given back that no longer lie in a block, served before anything else.
    std::vector<uint8_t> m_putBack;
    size_t m_putBackNext = 0;

    // Shared with the read-ahead thread, under m_lock. Blocks are numbered in file order; the
    // job holds block m_taken while m_filled is beyond it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_filled = 0;  // blocks read
    uint64_t m_taken = 0;   // blocks the job is done with
    std::array<size_t, kMaxBlocks> m_lengths{};
    bool m_aheadFailed = false;
    int m_aheadError = 0;
    bool m_quit = false;
    std::thread m_thread;
};

// Collects a job's output and hands it to the stream in blocks. A null file takes nothing.
// Whatever is still held when it goes out of scope is handed over then, as stdio does at
// fclose; a job that reports success calls Flush itself to see whether that worked.
class BlockWriter {
public:
    // blocks: count (1 to kMaxBlocks) blocks of size bytes each, one after the other.
    BlockWriter(FILE* file, uint8_t* blocks, size_t size, size_t count);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // False once the stream has refused bytes (on a regular file this may show a few blocks
    // after the bytes it refused).
    bool Write(const uint8_t* data, size_t count);
    bool Put(uint8_t byte) { return Write(&byte, 1); }
    // Room for count bytes to be produced in place, or null (no file, a refused stream, or more
    // than a block); Commit then takes the bytes produced there. The room stays valid until the
    // next call on this writer.
    uint8_t* Space(size_t count);
    // Takes the first count bytes of the room Space gave; false once the stream has refused
    // bytes.
    bool Commit(size_t count);
    // Hands the held bytes to the stream and waits until it has taken them; false once the
    // stream has refused bytes.
    bool Flush();
    // The system error of the refused write (0 when none is known), made on whichever thread.
    int Error() const { return m_failed ? m_systemError : 0; }

private:
    // Hands the current block to the stream (or to the thread) and makes a free one current.
    // Unless last, bytes past the last page boundary of the file may stay for the next block.
    bool HandOver(bool last);
    bool WriteOut(const uint8_t* data, size_t count);
    // The write-behind thread: writes handed-over blocks in order until the writer goes away.
    void WriteBehind();
    uint8_t* Block(uint64_t index) const { return m_blocks + (index % m_count) * m_size; }

    FILE* m_file;
    bool m_writeBehind;
    int m_fd = -1;          // a regular file's descriptor, written directly
    uint64_t m_offset = 0;  // where in the file the next handed-over bytes go
    uint8_t* m_blocks;
    size_t m_size;
    size_t m_count;
    uint8_t* m_block;  // the block being filled
    size_t m_used = 0;
    bool m_failed = false;
    int m_systemError = 0;  // of the refused write

    // Shared with the write-behind thread, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_queued = 0;   // blocks handed over
    uint64_t m_written = 0;  // blocks the thread is done with
    std::array<size_t, kMaxBlocks> m_lengths{};
    bool m_refused = false;
    int m_error = 0;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace qor_driver

#endif  // QOR_DRIVER_BLOCK_IO_H
