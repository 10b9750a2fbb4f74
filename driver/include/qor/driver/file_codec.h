// CFileCodec: runs the codec over whole files in fixed buffers, reads and writes the compressed
// file container, keeps the statistics totals of a batch and reports every outcome as one line
// through an ICodecMessageSink.
//
// Container: an optional 6-byte header ("kWiP", 0, header mode), then either a stream body (one
// compressed stream of the whole input) or a block body (records of raw length, stored length
// and payload, closed by four zero bytes). All integers little-endian. Its rules (header bytes,
// record framing and limits, the body's end, the trailer) are the container library's building
// blocks (qor/file.h), which the jobs call; the jobs add the buffers, threads, timing and lines.
//
// The path-based jobs (CompressFile, DecompressFile, ...) are what the desktop program calls. The
// FILE*-based operations below them (CompressStreams, DecompressStreams and the container and
// body operations) work on any open stream, standard input and output included, so that other
// front ends write byte-identical files with the same code. The bodies read and write their
// streams in blocks of kStreamBlockSize: reading a body may take bytes past its end from the
// stream, and a body's output reaches the stream by the time the body operation returns.
#ifndef QOR_DRIVER_FILE_CODEC_H
#define QOR_DRIVER_FILE_CODEC_H

#include <qor/codec.h>
#include <qor/driver/compress_options.h>
#include <qor/driver/integrity_trailer.h>
#include <qor/driver/message_sink.h>
#include <qor/file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace qor_driver {
class BlockReader;
class BlockWriter;
class OutputTarget;
}  // namespace qor_driver

// Which body a decompression expects.
enum class BodyForm {
    FromHeader,  // read the file header and take the form it names (the desktop program's way)
    Stream,      // a bare stream body, no header
    Blocks       // a bare block body, no header
};

// How the last job ended, for callers that need more than the lines.
enum class JobOutcome {
    Ok,
    OpenFailed,        // a file could not be opened (or the input is a directory)
    SameFile,          // the output is the input file; refused before opening it for writing
    HeaderFailed,      // the header could not be written
    HeaderRefused,     // decompression: no valid header
    ReadError,         // compression: the input could not be read to its end
    WriteError,        // the output could not be written
    Damaged,           // decompression: the body is damaged (bad length, corrupt stream)
    CutShort,          // decompression: the body ends before its end marker or terminator
    Cancelled,         // the cancel check asked to stop
    CodecError,        // the codec refused a call (never with valid settings)
    Different,         // comparison: the files differ
    ChecksumMismatch,  // decompression: the data does not match its integrity trailer
    TrailingData       // decompression read to the end: something else follows the body
};

struct JobReport {
    JobOutcome outcome = JobOutcome::Ok;
    uint64_t inCount = 0;       // bytes read (compression: input; decompression: body bytes)
    uint64_t outCount = 0;      // bytes produced (compression: body bytes; decompression: output)
    uint32_t milliseconds = 0;  // compressor time (compression jobs only), from nanoseconds
    uint64_t nanoseconds = 0;   // compressor time at the clock's full resolution
    bool blockBody = false;     // decompression: the body form that was read
    int headerMode = -1;        // decompression: the header's mode byte, -1 without header
    int errorNumber = 0;        // the system's reason of a failed open, read or write; 0 unknown
    uint32_t files = 0;         // decompression: complete files decoded (more when appended)
    uint32_t checkedFiles = 0;  // of those, the ones whose integrity trailer matched
};

class CFileCodec {
public:
    static constexpr uint32_t kInBufferSize = 16400;    // uncompressed side
    static constexpr uint32_t kOutBufferSize = 20496;   // compressed side
    static constexpr uint32_t kReadSize = 16384;        // uncompressed bytes per read/destination
    static constexpr uint32_t kCompressedSize = 20480;  // compressed bytes per read/destination
    static constexpr uint32_t kStoredMarker = QF_STORED_MARKER;  // stored length of a stored block
    static constexpr uint32_t kRecordHeaderSize = 4;             // a block record's two lengths
    static constexpr int kMessageSize = 512;                     // 511 characters and a terminator
    static constexpr int kEndOfFile = -1;                        // ReadWord at the end of the file
    // The jobs read their streams in blocks of this size, up to kStreamBlocks of them ahead,
    // and write them in blocks of kWriteBlockSize (below). A multiple of the page size and of
    // both piece sizes, so that the stream bodies' pieces lie whole inside one block and are
    // used in place.
    static constexpr uint32_t kStreamBlockSize = 163840;
    static constexpr uint32_t kStreamBlocks = 3;
    static_assert(kStreamBlockSize % 4096 == 0 && kStreamBlockSize % kReadSize == 0 &&
                  kStreamBlockSize % kCompressedSize == 0);
    // A written block has a page more: a regular file is written up to page boundaries, and
    // what lies beyond the last one (after a file header, say) starts the next block, ahead of
    // a whole block's worth of pieces. Three blocks on each side let a slow read or write, or
    // a late wake-up of a thread, pass without holding up the job.
    static constexpr uint32_t kWriteBlockSize = kStreamBlockSize + 4096;
    static constexpr uint32_t kWriteBlocks = 3;

    // Bytes handled so far by the running job (compression: input bytes read; decompression:
    // body bytes read). Called after every read.
    using ProgressCallback = std::function<void(uint64_t bytesDone)>;
    // Asked between two codec calls, and between two lines of a listing; true stops the job
    // (line "Cancelled while processing <input>.", result 0, totals unchanged).
    using CancelCheck = std::function<bool()>;
    // A monotonic clock in nanoseconds, read around every codec call of a compression.
    using Clock = std::function<uint64_t()>;

    // options: not owned, read at the start of every job. view: not owned, may be null (lines
    // are then dropped).
    CFileCodec(CCompressOptions* options, ICodecMessageSink* view,
               unsigned messageId = WM_CODEC_MESSAGE);
    ~CFileCodec();
    CFileCodec(const CFileCodec&) = delete;
    CFileCodec& operator=(const CFileCodec&) = delete;

    // --- Jobs on paths; each returns 1 on success, 0 on failure, and reports lines ---
    // An output file is written as a temporary file in its folder that replaces the file of
    // the output path only when the job has written it whole (outcome Ok, or for a
    // decompression a damaged or cut-short body, whose decoded part it holds). A job that
    // fails or is cancelled leaves an existing output file as it was and no temporary file.
    // Compresses input into output; with output null only measures the ratio (no file written).
    int CompressFile(const char* inputPath, const char* outputPath);
    // Compresses input without output and reports the compressor's speed.
    int MeasureSpeed(const char* inputPath);
    // Restores a compressed file (with header) into outputPath.
    int DecompressFile(const char* inputPath, const char* outputPath);
    // 1 when both files are equal byte for byte.
    int CompareFiles(const char* firstPath, const char* secondPath);
    // CompressFile, DecompressFile, then CompareFiles(source, restored); a cancelled step ends
    // it. Its two output files are its own: they take whatever their job wrote, failed or not,
    // so that the comparison never meets a file of an earlier run.
    int RoundTripTest(const char* sourcePath, const char* compressedPath, const char* restoredPath);
    // Sends the directory's full path and the name of each file in it; with recursive, then
    // walks its subdirectories (symbolic links to directories are not followed). The working
    // directory is the same after the call.
    int ListDirectory(const char* path, bool recursive);

    // --- Totals of the compression jobs of a batch ---
    void ResetTotals();
    double OverallRatio() const;  // total in / total out, 0 when either is 0
    uint64_t TotalIn() const { return m_nTotalIn; }
    uint64_t TotalOut() const { return m_nTotalOut; }

    // The line being sent; read by the sink during OnCodecMessage.
    const char* MessageText() const { return m_pszMessage.get(); }
    // How the last job ended, with its counts.
    const JobReport& LastJob() const { return m_lastJob; }

    // --- Hooks (absent by default; absent hooks change nothing) ---
    void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    void SetCancelCheck(CancelCheck check) { m_cancel = std::move(check); }
    // The clock that times the compressor; by default the steady clock.
    void SetClock(Clock clock);
    void SetMessageSink(ICodecMessageSink* view) { m_pView = view; }
    // For callers that remove the output of a job that fails: a stream body is then decoded
    // into whole output blocks instead of 16384-byte pieces, which is faster, and a failing job
    // leaves behind less of the output (and a lower output count) than otherwise. Off by
    // default; successful jobs are the same either way.
    void SetOutputDroppedOnFailure(bool dropped) { m_bOutputDroppedOnFailure = dropped; }
    // Compression jobs that write a file header append an integrity trailer after the body
    // (integrity_trailer.h), hashing the input as they read it. Off by default: the desktop
    // program's files are the plain container.
    void SetTrailerWritten(bool written) { m_bTrailerWritten = written; }
    // Decompression reads its input to the end: after the body, an integrity trailer, another
    // whole file (header, body, and maybe a trailer; its output is appended) or the end of the
    // input may follow, and anything else is a fault ("Unexpected data after the compressed
    // data in <input>.", TrailingData). Off by default: then only a trailer directly after the
    // body is looked for, and nothing else after the body is examined.
    void SetInputReadToEnd(bool toEnd) { m_bReadToEnd = toEnd; }
    // Worker threads for the block body whose history is reset at the end of every block: its
    // compression (m_bResetHistory on) and the decompression of files whose header names it
    // (mode 3). 0: one per core; 1 (the default): the job's own thread alone. queueDepth: the
    // most blocks in flight (0: twelve per worker). Files, lines and outcomes are those of the
    // job's thread alone; the other body forms always run there. The compressor time of the
    // speed line stays the time spent inside the codec's calls, summed over the workers.
    void SetWorkerCount(unsigned workers, unsigned queueDepth = 0);
    // The workers a mode-3 job would use now (SetWorkerCount's 0 resolved to the cores).
    unsigned WorkerCount() const;

    // --- Lines ---
    // Sends text as one line (shortened visibly when longer than 511 characters).
    void ShowMessage(const char* text);
    // Sends "<message> <path>." (the path loses its beginning when the line would be too long).
    void ShowFileError(const char* message, const char* path);
    // "%7ld-->%7ld %3d%% %5.2f:1  %s"
    void ShowRatio(const char* path, uint64_t inCount, uint64_t outCount);
    // "Compression Speed = %ld %s  %s", or "Compression Speed cannot be calculated." for 0 ms.
    void ShowSpeed(const char* path, uint64_t inCount, uint32_t milliseconds);
    // "%s --> %s  %7ld-->%7ld"
    void ShowDecompression(const char* inputPath, const char* outputPath, uint64_t inCount,
                           uint64_t outCount);

    // --- Work on open streams (the caller opens and closes them) ---
    // Opens input for reading and, if outputPath is given, output for writing; refuses an output
    // that is the input file before opening it. Returns 1 or 0 (line sent, nothing left open).
    // The output is a temporary file (see the path jobs), which the caller hands back to
    // FinishOutput instead of closing it.
    int OpenFiles(const char* inputPath, const char* outputPath, FILE** input, FILE** output);
    // Closes the output that OpenFiles opened and, when the last job's outcome keeps it (or
    // always, with keepFailed, but for a cancelled job), puts it in the output path's place;
    // otherwise removes it. A failed close or rename sends "Error writing to output file.".
    void FinishOutput(bool keepFailed = false);
    // Header (if output and m_bUseHeader), fresh compression history (if output), then the body
    // form the options name. output may be null (ratio or speed only). inputName is for the line.
    // A job that does not finish its stream leaves a fresh compression history behind.
    int CompressStreams(FILE* input, FILE* output, bool measure, const char* inputName);
    // Header check (BodyForm::FromHeader), fresh decompression history, then the body. output may
    // be null (decode without writing). Returns 1 once the body was decoded, 0 when the header is
    // refused or the job was cancelled.
    int DecompressStreams(FILE* input, FILE* output, const char* inputName, const char* outputName,
                          BodyForm form = BodyForm::FromHeader);

    // Container.
    int WriteHeader(FILE* output);
    // Returns 1 when the header is accepted; blockBody is true for any mode byte but 0.
    // headerMode (optional) receives the mode byte.
    int ReadHeader(FILE* input, bool& blockBody, int* headerMode = nullptr);
    void WriteWord(FILE* output, uint32_t value);
    int ReadWord(FILE* input);  // the value, or kEndOfFile

    // Bodies. The compress bodies take the history as it stands; the decompress bodies too.
    int CompressStream(FILE* input, FILE* output, bool measure, const char* inputName);
    int CompressBlocks(FILE* input, FILE* output, bool measure, const char* inputName);
    int DecompressStream(FILE* input, FILE* output, const char* inputName, const char* outputName);
    int DecompressBlocks(FILE* input, FILE* output, const char* inputName, const char* outputName);

    // The options this codec reads.
    CCompressOptions* Options() const { return m_pOptions; }

private:
    struct DirectoryLevel;

    int RunCompression(const char* inputPath, const char* outputPath, bool measure,
                       bool keepFailed = false);
    int RunDecompression(const char* inputPath, const char* outputPath, bool keepFailed);
    // The end of every compress body: the trailer (when the body is whole), the flush, counts
    // and the ratio or speed line; 0 with the line sent when the trailer or the flush fails.
    int FinishCompression(qor_driver::BlockWriter& writer, FILE* output, const char* inputName,
                          bool measure, uint64_t inCount, uint64_t outCount, uint64_t nanoseconds,
                          JobOutcome outcome);
    // CompressBlocks and DecodeBlocks of a mode-3 body on WorkerCount() threads.
    int CompressBlocksParallel(FILE* input, FILE* output, bool measure, const char* inputName);
    bool DecodeBlocksParallel(qor_driver::BlockReader& reader, qor_driver::BlockWriter& writer,
                              const char* inputName, uint64_t& inCount, uint64_t& outCount);
    // A damaged (or, with CutShort, cut-short) body: its line, and the job's outcome.
    void ShowBodyFault(JobOutcome outcome, const char* inputName);
    // "Error reading input file.", and the job's outcome with the reason.
    void ShowReadError(int errorNumber);
    // The bodies on a reader and writer that the caller keeps; they add to the counts and
    // return true when the body ended as it should (at its end marker or raw length 0). The
    // stream body gives back what its reader took past the end marker.
    bool DecodeStream(qor_driver::BlockReader& reader, qor_driver::BlockWriter& writer,
                      const char* inputName, uint64_t& inCount, uint64_t& outCount);
    bool DecodeBlocks(qor_driver::BlockReader& reader, qor_driver::BlockWriter& writer,
                      const char* inputName, uint64_t& inCount, uint64_t& outCount);
    // Hashes decoded bytes and hands them to the writer (in place: they lie in its room).
    bool Deliver(qor_driver::BlockWriter& writer, const uint8_t* data, size_t length, bool inPlace);
    // What follows a body, as DecompressStreams reads it; true when another file follows, whose
    // body form is then set.
    bool ReadAfterBody(qor_driver::BlockReader& reader, bool& blockBody, BodyForm form,
                       const char* inputName, bool& mismatch);
    // The rest of a block body after its first raw length of 0: the terminator, or the empty
    // record a writer puts before it. 1: as written; 0: something else; kEndOfFile: cut short.
    int ReadBlockBodyEnd(qor_driver::BlockReader& reader);
    // The integrity trailer of the input hashed by the running compression.
    bool WriteTrailer(qor_driver::BlockWriter& writer);
    // The end of both decompress bodies: flush, counts, the statistics line.
    int FinishDecompression(qor_driver::BlockWriter& writer, FILE* output, const char* inputName,
                            const char* outputName, uint64_t inCount, uint64_t outCount);
    int ListDirectoryLevel(const char* path, bool recursive, const DirectoryLevel* parent,
                           char* fullPath, size_t fullPathSize);
    bool FlushOutput(FILE* output);
    // The writer's held bytes, then the stream (FlushOutput); false with the line sent.
    bool FlushOutput(qor_driver::BlockWriter& writer, FILE* output);
    int ReadWord(qor_driver::BlockReader& input);
    // "Error writing to output file.", and the job's outcome with the reason, taken from
    // where the write failed (the writer's thread, say) rather than from errno.
    void ShowWriteError(int errorNumber);
    void ResetCompressionHistory();
    void ShowPathLine(const char* path);
    void ShowComparison(const char* firstPath, const char* secondPath);
    void SendLine();
    void ReportProgress(uint64_t bytesDone) const;
    bool CancelRequested(const char* inputName);
    // As CancelRequested, but true at once, with no further line, once the job is cancelled.
    bool Cancelled(const char* inputName);
    static FILE* OpenInput(const char* path);
    uint64_t NowNs() const;

    CCompressOptions* m_pOptions;
    ICodecMessageSink* m_pView;
    unsigned m_nMessageId;
    CompressionHistory* m_pCompressionHistory;
    DecompressionHistory* m_pDecompressionHistory;
    std::unique_ptr<uint8_t[]> m_pInBuffer;
    std::unique_ptr<uint8_t[]> m_pOutBuffer;
    std::unique_ptr<char[]> m_pszMessage;
    // The blocks under the streams: kStreamBlocks of kStreamBlockSize bytes read, kWriteBlocks
    // of kWriteBlockSize bytes written.
    std::unique_ptr<uint8_t[]> m_pReadBlock;
    std::unique_ptr<uint8_t[]> m_pWriteBlock;
    uint64_t m_nTotalIn;
    uint64_t m_nTotalOut;

    JobReport m_lastJob;
    ProgressCallback m_progress;
    CancelCheck m_cancel;
    Clock m_clock;
    bool m_bOutputDroppedOnFailure = false;
    bool m_bTrailerWritten = false;
    bool m_bReadToEnd = false;
    bool m_bHashingInput = false;  // the running compression writes a trailer
    unsigned m_nWorkers = 1;
    unsigned m_nQueueDepth = 0;
    // The running job's hash: of the input when compressing, of the output when decompressing.
    std::unique_ptr<IntegrityHash> m_pHash;
    // The output file of the running path job, written beside its target.
    std::unique_ptr<qor_driver::OutputTarget> m_pOutput;
};

#endif  // QOR_DRIVER_FILE_CODEC_H
