// CFileCodec's object: buffers, histories, totals, lines and opening files.
#include <qor/driver/file_codec.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <new>

#include "block_io.h"
#include "line_format.h"
#include "output_target.h"

using qor_driver::ComposeLine;
using qor_driver::Path;
using qor_driver::Text;

CFileCodec::CFileCodec(CCompressOptions* options, ICodecMessageSink* view, unsigned messageId)
    : m_pOptions(options),
      m_pView(view),
      m_nMessageId(messageId),
      m_pCompressionHistory(nullptr),
      m_pDecompressionHistory(nullptr),
      m_pInBuffer(new uint8_t[kInBufferSize]()),
      m_pOutBuffer(new uint8_t[kOutBufferSize]()),
      m_pszMessage(new char[kMessageSize]()),
      // Not cleared: a block's pages are only taken once a job fills them.
      m_pReadBlock(new uint8_t[kStreamBlocks * kStreamBlockSize]),
      m_pWriteBlock(new uint8_t[kWriteBlocks * kWriteBlockSize]),
      m_nTotalIn(0),
      m_nTotalOut(0),
      m_pHash(std::make_unique<IntegrityHash>()),
      m_pOutput(std::make_unique<qor_driver::OutputTarget>()) {
    // The records are opaque; malloc gives the alignment the codec expects.
    m_pCompressionHistory =
        static_cast<CompressionHistory*>(std::malloc(uint16_t{CompressionHistorySize()}));
    // The braces make the compiler diagnose a size function whose return type no longer fits 16
    // bits, instead of cutting the size silently.
    m_pDecompressionHistory =
        static_cast<DecompressionHistory*>(std::malloc(uint16_t{DecompressionHistorySize()}));
    // The destructor does not run when a constructor throws, so both records are freed here by
    // hand; free accepts the one that is null.
    if (!m_pCompressionHistory || !m_pDecompressionHistory) {
        std::free(m_pCompressionHistory);
        std::free(m_pDecompressionHistory);
        throw std::bad_alloc();
    }
    // malloc leaves the records with undefined contents, so both are initialized before any job
    // can use them.
    InitCompressionHistory(m_pCompressionHistory);
    InitDecompressionHistory(m_pDecompressionHistory);
    ResetTotals();
}

CFileCodec::~CFileCodec() {
    std::free(m_pCompressionHistory);
    std::free(m_pDecompressionHistory);
}

void CFileCodec::ResetTotals() {
    m_nTotalIn = 0;
    m_nTotalOut = 0;
}

// Input size over output size: 3000 bytes in and 1000 out give 3.0. The result is 0.0 while either
// total is zero, which also avoids the division.
double CFileCodec::OverallRatio() const {
    if (m_nTotalIn == 0 || m_nTotalOut == 0) return 0.0;
    return static_cast<double>(m_nTotalIn) / static_cast<double>(m_nTotalOut);
}

// Does not test m_pView; each caller has done so before. The text itself is not passed along: it
// waits in m_pszMessage, and the call carries only the message id.
void CFileCodec::SendLine() { m_pView->OnCodecMessage(m_nMessageId, 0, 0); }

void CFileCodec::ShowMessage(const char* text) {
    if (!m_pView) return;
    // The text may already be the shared line buffer; composing it again would read and write the
    // same memory.
    if (text == m_pszMessage.get()) {
        SendLine();
        return;
    }
    ComposeLine(m_pszMessage.get(), kMessageSize, {Text(text)});
    SendLine();
}

// Only sends the line. Callers set the outcome in m_lastJob themselves, and save errno beforehand
// if they need it.
void CFileCodec::ShowFileError(const char* message, const char* path) {
    if (!m_pView) return;
    ComposeLine(m_pszMessage.get(), kMessageSize,
                {Text(message), Text(" "), Path(path), Text(".")});
    SendLine();
}

void CFileCodec::ShowRatio(const char* path, uint64_t inCount, uint64_t outCount) {
    if (!m_pView) return;
    // 1000 bytes in and 250 out show 75% and 4.00:1. Output that grew gives a negative figure: 100
    // in and 150 out show -50%. An empty input shows 0%.
    long long percent = 0;
    if (inCount != 0) {
        // Exact and truncated toward zero, wide enough for any 64-bit counts.
        __int128 saved = static_cast<__int128>(inCount) - static_cast<__int128>(outCount);
        percent = static_cast<long long>(saved * 100 / static_cast<__int128>(inCount));
    }
    double ratio =
        outCount == 0 ? 0.0 : static_cast<double>(inCount) / static_cast<double>(outCount);
    char figures[128];
    std::snprintf(figures, sizeof figures, "%7" PRIu64 "-->%7" PRIu64 " %3lld%% %5.2f:1  ", inCount,
                  outCount, percent, ratio);
    ComposeLine(m_pszMessage.get(), kMessageSize, {Text(figures), Path(path)});
    SendLine();
}

void CFileCodec::ShowSpeed(const char* path, uint64_t inCount, uint32_t milliseconds) {
    if (!m_pView) return;
    if (milliseconds == 0) {
        ShowMessage("Compression Speed cannot be calculated.");
        return;
    }
    // The seconds come from a single-precision 0.001, slightly above one thousandth; product and
    // quotient are taken in extended precision.
    const float kMillisecond = 0.001f;
    // 1000000 bytes in 500 ms come out slightly under 2000000 bytes per second because of that
    // constant; truncation gives 1999999, and the line shows 1999 Kbytes/s.
    long double seconds =
        static_cast<long double>(milliseconds) * static_cast<long double>(kMillisecond);
    long double exact = static_cast<long double>(inCount) / seconds;
    // Converting a floating value that does not fit the integer type is undefined, so the limit
    // lies just below LLONG_MAX, about 9.22e18.
    long long speed = exact < 9.0e18L ? static_cast<long long>(exact) : LLONG_MAX;
    const char* unit = "bytes/s";
    // Exactly 1000 stays in bytes/s. Above that the division drops the remainder, so 1999 shows as
    // 1 Kbytes/s.
    if (speed > 1000) {
        speed /= 1000;
        unit = "Kbytes/s";
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, "Compression Speed = %lld %s  ", speed, unit);
    ComposeLine(m_pszMessage.get(), kMessageSize, {Text(figures), Path(path)});
    SendLine();
}

void CFileCodec::ShowDecompression(const char* inputPath, const char* outputPath, uint64_t inCount,
                                   uint64_t outCount) {
    if (!m_pView) return;
    char figures[64];
    std::snprintf(figures, sizeof figures, "  %7" PRIu64 "-->%7" PRIu64, inCount, outCount);
    ComposeLine(m_pszMessage.get(), kMessageSize,
                {Path(inputPath), Text(" --> "), Path(outputPath), Text(figures)});
    SendLine();
}

void CFileCodec::ResetCompressionHistory() { InitCompressionHistory(m_pCompressionHistory); }

void CFileCodec::ReportProgress(uint64_t bytesDone) const {
    if (m_progress) m_progress(bytesDone);
}

// Without a callback a job cannot be cancelled. A yes is recorded in m_lastJob, where the
// decompression loops see it and return 0 and FinishOutput sees it and discards the output.
bool CFileCodec::CancelRequested(const char* inputName) {
    if (!m_cancel || !m_cancel()) return false;
    ShowFileError("Cancelled while processing", inputName);
    m_lastJob.outcome = JobOutcome::Cancelled;
    return true;
}

bool CFileCodec::Cancelled(const char* inputName) {
    // The recorded outcome is tested first, so a job already cancelled neither asks the callback
    // again nor shows a second line.
    return m_lastJob.outcome == JobOutcome::Cancelled || CancelRequested(inputName);
}

void CFileCodec::SetClock(Clock clock) { m_clock = std::move(clock); }

// A clock given to SetClock takes precedence. The steady clock does not jump when the system time
// is changed, but its starting point is unspecified, so only differences between two readings mean
// anything.
uint64_t CFileCodec::NowNs() const {
    if (m_clock) return m_clock();
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void CFileCodec::ShowPathLine(const char* path) {
    if (!m_pView) return;
    ComposeLine(m_pszMessage.get(), kMessageSize, {Path(path)});
    SendLine();
}

void CFileCodec::ShowComparison(const char* firstPath, const char* secondPath) {
    if (!m_pView) return;
    ComposeLine(m_pszMessage.get(), kMessageSize,
                {Path(firstPath), Text(" and "), Path(secondPath), Text(" compare OK.")});
    SendLine();
}

// Recording WriteError also makes FinishDecompression skip its flush, so the same failure is not
// reported twice.
void CFileCodec::ShowWriteError(int errorNumber) {
    ShowMessage("Error writing to output file.");
    m_lastJob.outcome = JobOutcome::WriteError;
    m_lastJob.errorNumber = errorNumber;
    errno = errorNumber;  // callers may still look at it
}

void CFileCodec::ShowReadError(int errorNumber) {
    ShowMessage("Error reading input file.");
    m_lastJob.outcome = JobOutcome::ReadError;
    m_lastJob.errorNumber = errorNumber;
}

bool CFileCodec::FlushOutput(FILE* output) {
    // Buffered writes fail only here on a full disk; a job must not report success before.
    if (!output || (std::fflush(output) == 0 && !std::ferror(output))) return true;
    ShowWriteError(errno);
    return false;
}

bool CFileCodec::FlushOutput(qor_driver::BlockWriter& writer, FILE* output) {
    // The writer's own blocks must go out first, or flushing the stream would leave them behind.
    if (!writer.Flush()) {
        ShowWriteError(writer.Error());
        return false;
    }
    return FlushOutput(output);
}

// fopen for reading, refusing directories (which Linux opens but cannot read).
FILE* CFileCodec::OpenInput(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno itself. A failed fstat is reported with the
        // same number.
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

// Gives out the input pointer only on success; on failure both pointers are null, the input is
// closed again and m_lastJob holds the reason. outputPath may be null for a job that writes no
// file.
int CFileCodec::OpenFiles(const char* inputPath, const char* outputPath, FILE** input,
                          FILE** output) {
    *input = nullptr;
    *output = nullptr;
    FILE* in = OpenInput(inputPath);
    if (!in) {
        // Saved at once, because composing and sending the line may change errno.
        const int error = errno;
        ShowFileError("Error opening file", inputPath);
        m_lastJob.outcome = JobOutcome::OpenFailed;
        m_lastJob.errorNumber = error;
        return 0;
    }
    if (outputPath) {
        // Opening the input itself for writing would truncate it: compare the files, not names.
        struct stat inInfo;
        struct stat outInfo;
        // Device and inode together identify a file, so links to the input are caught as well. An
        // output that does not exist yet makes stat fail and passes. The test has to come before
        // Open.
        if (fstat(fileno(in), &inInfo) == 0 && stat(outputPath, &outInfo) == 0 &&
            inInfo.st_dev == outInfo.st_dev && inInfo.st_ino == outInfo.st_ino) {
            ShowFileError("Cannot write over the input file", outputPath);
            m_lastJob.outcome = JobOutcome::SameFile;
            std::fclose(in);
            return 0;
        }
        FILE* out = m_pOutput->Open(outputPath);
        if (!out) {
            const int error = errno;
            ShowFileError("Error opening file", outputPath);
            m_lastJob.outcome = JobOutcome::OpenFailed;
            m_lastJob.errorNumber = error;
            std::fclose(in);
            return 0;
        }
        *output = out;
    }
    *input = in;
    return 1;
}

// Settles the output from the outcome in m_lastJob, so it must run after the job has recorded it.
// keepFailed decides only the outcomes not listed here, such as ReadError, WriteError or
// ChecksumMismatch; DecompressFile passes false, so those outputs are discarded.
void CFileCodec::FinishOutput(bool keepFailed) {
    bool keep = false;
    switch (m_lastJob.outcome) {
        case JobOutcome::Ok:
        case JobOutcome::CutShort:  // the output holds what the body gave up to its fault
        case JobOutcome::Damaged:
        case JobOutcome::TrailingData:  // the body itself was decoded whole
            keep = true;
            break;
        case JobOutcome::Cancelled:  // of no use to anyone
            keep = false;
            break;
        default:
            keep = keepFailed;
            break;
    }
    if (!keep) {
        m_pOutput->Discard();
        return;
    }
    int error = 0;
    // A failure here replaces the outcome of a job that had succeeded so far. RunDecompression has
    // its return value by then, so the failure is found in m_lastJob, which is final only after
    // this call.
    if (!m_pOutput->Commit(&error)) ShowWriteError(error);
}
