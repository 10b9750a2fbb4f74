// Large-block reading and writing under the file jobs, so that a job costs a few system calls
// per quarter mebibyte instead of one or two per 16 KiB piece. The jobs still take and hand out
// their pieces in the sizes the codec calls need; only the stream sees larger blocks.
#ifndef QOR_DRIVER_BLOCK_IO_H
#define QOR_DRIVER_BLOCK_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qor_driver {

// Reads a regular file ahead in blocks. It may read past what the job takes (past the end of a
// body). Pipes, terminals and devices are read piece by piece as asked, so that a job gets each
// piece as soon as it has arrived instead of waiting for a whole block.
class BlockReader {
public:
    BlockReader(FILE* file, uint8_t* block, size_t size);

    // As fread: fewer than count bytes only at the end of the input or after a read error.
    size_t Read(uint8_t* data, size_t count);
    // The next byte, or EOF.
    int Get();
    // A read came back short: the input has ended (as feof after fread).
    bool Ended() const { return m_short; }
    // A read came back short because reading failed (as ferror after fread).
    bool Failed() const { return m_short && std::ferror(m_file); }

private:
    bool Fill();

    FILE* m_file;
    bool m_readAhead;
    uint8_t* m_block;
    size_t m_size;
    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_stopped = false;  // the stream gave a short block: it is not read again
    bool m_short = false;
};

// Collects a job's output and hands it to the stream in blocks. A null file takes nothing.
// Whatever is still held when it goes out of scope is handed over then, as stdio does at
// fclose; a job that reports success calls Flush itself to see whether that worked.
class BlockWriter {
public:
    BlockWriter(FILE* file, uint8_t* block, size_t size)
        : m_file(file), m_block(block), m_size(size) {}
    ~BlockWriter() { Flush(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // False once the stream has refused bytes.
    bool Write(const uint8_t* data, size_t count);
    bool Put(uint8_t byte) { return Write(&byte, 1); }
    // Hands the held bytes to the stream; false once the stream has refused bytes.
    bool Flush();

private:
    FILE* m_file;
    uint8_t* m_block;
    size_t m_size;
    size_t m_used = 0;
    bool m_failed = false;
};

}  // namespace qor_driver

#endif  // QOR_DRIVER_BLOCK_IO_H
