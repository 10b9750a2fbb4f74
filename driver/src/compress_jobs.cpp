// Compression jobs: CompressFile, MeasureSpeed and the two body writers.
#include <qor/driver/file_codec.h>

#include "block_io.h"

using qor_driver::BlockReader;
using qor_driver::BlockWriter;

int CFileCodec::CompressFile(const char* inputPath, const char* outputPath) {
    return RunCompression(inputPath, outputPath, false);
}

int CFileCodec::MeasureSpeed(const char* inputPath) {
    return RunCompression(inputPath, nullptr, true);
}

int CFileCodec::RunCompression(const char* inputPath, const char* outputPath, bool measure,
                               bool keepFailed) {
    m_lastJob = JobReport{};
    FILE* input = nullptr;
    FILE* output = nullptr;
    if (!OpenFiles(inputPath, outputPath, &input, &output)) return 0;
    int result = CompressStreams(input, output, measure, inputPath);
    std::fclose(input);
    if (output) FinishOutput(keepFailed);
    return result;
}

int CFileCodec::CompressStreams(FILE* input, FILE* output, bool measure, const char* inputName) {
    m_lastJob = JobReport{};
    m_bHashingInput = output && m_pOptions->m_bUseHeader && m_bTrailerWritten;
    m_pHash->Reset();
    if (output) {
        if (!WriteHeader(output)) return 0;
        // A file must not refer to anything an earlier job compressed.
        ResetCompressionHistory();
    }
    int result = m_pOptions->m_bFixedBlock ? CompressBlocks(input, output, measure, inputName)
                                           : CompressStream(input, output, measure, inputName);
    // A stream left unfinished (cancelled, read or write error, refused call) must not be
    // continued by the next job.
    if (m_lastJob.outcome != JobOutcome::Ok) ResetCompressionHistory();
    return result;
}

int CFileCodec::CompressStream(FILE* input, FILE* output, bool measure, const char* inputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    uint64_t time = 0;  // nanoseconds inside the codec, summed unrounded
    const uint32_t level = m_pOptions->m_nPerfLevel;
    CodecFlags flags = CF_KEEP_HISTORY;
    m_pOptions->AddModeToFlags(flags);
    CodecStatus status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    uint32_t sourceCount = 0;
    uint32_t destinationCount = 0;
    JobOutcome outcome = JobOutcome::Ok;
    bool inPlace = false;         // the destination is room in the writer's block
    uint8_t* produced = nullptr;  // where the destination handed over starts
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);

    for (;;) {
        if (status & CS_SOURCE_EMPTY) {
            size_t n;
            const uint8_t* piece = reader.Take(m_pInBuffer.get(), kReadSize, &n);
            if (reader.Failed()) {
                ShowReadError(reader.Error());
                outcome = JobOutcome::ReadError;
                break;
            }
            if (m_bHashingInput) m_pHash->Update(piece, n);
            inCount += n;
            source = piece;
            sourceCount = static_cast<uint32_t>(n);
            ReportProgress(inCount);
        }
        if (status & CS_DESTINATION_FULL) {
            // Compressed straight into the output block when the writer has one.
            destination = writer.Space(kCompressedSize);
            inPlace = destination != nullptr;
            if (!inPlace) destination = m_pOutBuffer.get();
            produced = destination;
            destinationCount = kCompressedSize;
        }
        if (reader.Ended()) flags |= CF_END_OF_INPUT;
        if (CancelRequested(inputName)) return 0;

        const uint64_t start = NowNs();
        status = CompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                m_pCompressionHistory, flags, level);
        time += NowNs() - start;
        if (status == 0) {
            // Only invalid arguments are refused; calling again would never end.
            ShowMessage("Error compressing input file.");
            m_lastJob.outcome = JobOutcome::CodecError;
            return 0;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            size_t count = kCompressedSize - destinationCount;
            outCount += count;
            if (!(inPlace ? writer.Commit(count) : writer.Write(produced, count))) {
                ShowWriteError(writer.Error());
                return 0;
            }
        }
        if (status & CS_STREAM_END) break;
    }
    return FinishCompression(writer, output, inputName, measure, inCount, outCount, time, outcome);
}

int CFileCodec::CompressBlocks(FILE* input, FILE* output, bool measure, const char* inputName) {
    if (m_pOptions->m_bResetHistory && WorkerCount() > 1) {
        return CompressBlocksParallel(input, output, measure, inputName);
    }
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    uint64_t time = 0;  // nanoseconds inside the codec, summed unrounded
    const uint32_t level = m_pOptions->m_nPerfLevel;
    // The input buffer takes at most one read of 16384 bytes; a size outside 1..16384 would
    // overrun it or never reach the end of the input.
    int32_t blockSize = m_pOptions->m_nBlockSize;
    if (blockSize < 1) blockSize = 1;
    if (blockSize > CCompressOptions::kMaxBlockSize) blockSize = CCompressOptions::kMaxBlockSize;
    const bool allowExpansion = m_pOptions->m_bAllowExpansion != 0;
    CodecFlags flags = CF_END_OF_INPUT;
    if (!m_pOptions->m_bResetHistory) flags |= CF_KEEP_HISTORY;
    m_pOptions->AddModeToFlags(flags);
    JobOutcome outcome = JobOutcome::Ok;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);

    while (!reader.Ended()) {
        size_t n;
        const uint8_t* raw = reader.Take(m_pInBuffer.get(), static_cast<size_t>(blockSize), &n);
        if (reader.Failed()) {
            ShowReadError(reader.Error());
            outcome = JobOutcome::ReadError;
            break;
        }
        if (m_bHashingInput) m_pHash->Update(raw, n);
        inCount += n;
        ReportProgress(inCount);
        // The record is made in the output buffer: its lengths, then the compressed stream.
        uint8_t* record = m_pOutBuffer.get();
        const uint8_t* source = raw;
        uint8_t* destination = record + kRecordHeaderSize;
        uint32_t sourceCount = static_cast<uint32_t>(n);
        uint32_t destinationCount = kCompressedSize;
        if (CancelRequested(inputName)) return 0;

        const uint64_t start = NowNs();
        CodecStatus status = CompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                            m_pCompressionHistory, flags, level);
        time += NowNs() - start;
        if (!(status & CS_STREAM_END)) {
            // One call completes any block; anything else would write an unreadable record.
            ShowMessage("Error compressing input file.");
            m_lastJob.outcome = JobOutcome::CodecError;
            return 0;
        }

        const uint32_t recordSize =
            QorFileFrameRecord(record, raw, static_cast<uint32_t>(n),
                               kCompressedSize - destinationCount, allowExpansion);
        outCount += recordSize - kRecordHeaderSize;
        if (output && !writer.Write(record, recordSize)) {
            ShowWriteError(writer.Error());
            return 0;
        }
    }
    // A refused write of the terminator shows in the flush below.
    uint8_t terminator[kRecordHeaderSize];
    QorFileEncodeTerminator(terminator);
    writer.Write(terminator, sizeof terminator);
    return FinishCompression(writer, output, inputName, measure, inCount, outCount, time, outcome);
}

bool CFileCodec::WriteTrailer(BlockWriter& writer) {
    if (!m_bHashingInput) return true;
    uint8_t trailer[kTrailerSize];
    EncodeTrailer(m_pHash->Trailer(), trailer);
    if (writer.Write(trailer, sizeof trailer)) return true;
    ShowWriteError(writer.Error());
    return false;
}

int CFileCodec::FinishCompression(BlockWriter& writer, FILE* output, const char* inputName,
                                  bool measure, uint64_t inCount, uint64_t outCount,
                                  uint64_t nanoseconds, JobOutcome outcome) {
    if (outcome == JobOutcome::Ok && !WriteTrailer(writer)) return 0;
    if (!FlushOutput(writer, output)) return 0;
    // Converted once, from the whole sum: a call takes far less than a millisecond.
    const uint64_t total = nanoseconds / 1000000;
    const uint32_t milliseconds = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    m_lastJob.outcome = outcome;
    m_lastJob.inCount = inCount;
    m_lastJob.outCount = outCount;
    m_lastJob.milliseconds = milliseconds;
    m_lastJob.nanoseconds = nanoseconds;
    if (measure) {
        ShowSpeed(inputName, inCount, milliseconds);
    } else {
        ShowRatio(inputName, inCount, outCount);
    }
    m_nTotalIn += inCount;
    m_nTotalOut += outCount;
    return 1;
}
