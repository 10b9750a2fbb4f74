// Decompression jobs: DecompressFile and the two body readers.
#include <qor/driver/file_codec.h>

#include "block_io.h"

using qor_driver::BlockReader;
using qor_driver::BlockWriter;

int CFileCodec::DecompressFile(const char* inputPath, const char* outputPath) {
    m_lastJob = JobReport{};
    FILE* input = nullptr;
    FILE* output = nullptr;
    if (!OpenFiles(inputPath, outputPath, &input, &output)) return 0;
    int result = DecompressStreams(input, output, inputPath, outputPath, BodyForm::FromHeader);
    std::fclose(input);
    if (output) std::fclose(output);
    return result;
}

int CFileCodec::DecompressStreams(FILE* input, FILE* output, const char* inputName,
                                  const char* outputName, BodyForm form) {
    m_lastJob = JobReport{};
    bool blockBody = form == BodyForm::Blocks;
    if (form == BodyForm::FromHeader) {
        int mode = -1;
        if (!ReadHeader(input, blockBody, &mode)) return 0;
        m_lastJob.headerMode = mode;
    }
    m_lastJob.blockBody = blockBody;
    // Nothing of an earlier job may leak into this one.
    InitDecompressionHistory(m_pDecompressionHistory);
    if (blockBody) {
        DecompressBlocks(input, output, inputName, outputName);
    } else {
        DecompressStream(input, output, inputName, outputName);
    }
    return m_lastJob.outcome == JobOutcome::Cancelled ? 0 : 1;
}

int CFileCodec::DecompressStream(FILE* input, FILE* output, const char* inputName,
                                 const char* outputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    CodecStatus status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    uint32_t sourceCount = 0;
    uint32_t destinationCount = 0;
    bool lastReadEmpty = false;
    bool inPlace = false;  // the destination is room in the writer's block
    // Every new destination makes the decoder save its window and stage output, so fewer and
    // larger destinations decode faster. A failing job then writes only the whole blocks
    // decoded before the fault, which callers that drop such output do not mind.
    const uint32_t pieceSize = m_bOutputDroppedOnFailure ? kStreamBlockSize : kReadSize;
    uint32_t destinationSize = kReadSize;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);

    for (;;) {
        if (status & CS_SOURCE_EMPTY) {
            size_t n;
            source = reader.Take(m_pOutBuffer.get(), kCompressedSize, &n);
            inCount += n;
            sourceCount = static_cast<uint32_t>(n);
            lastReadEmpty = n == 0;
            ReportProgress(inCount);
        }
        if (status & CS_DESTINATION_FULL) {
            // Decoded straight into the output block when the writer has one.
            destination = writer.Space(pieceSize);
            inPlace = destination != nullptr;
            destinationSize = inPlace ? pieceSize : kReadSize;
            if (!inPlace) destination = m_pInBuffer.get();
            destinationCount = destinationSize;
        }
        if (CancelRequested(inputName)) return 0;

        status = DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                  m_pDecompressionHistory, CF_KEEP_HISTORY);
        if (status == 0) {
            // The decoder refuses a stream it cannot decode; nothing after that point is valid.
            ShowBodyFault(JobOutcome::Damaged, inputName);
            break;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            size_t produced = destinationSize - destinationCount;
            outCount += produced;
            if (!(inPlace ? writer.Commit(produced) : writer.Write(m_pInBuffer.get(), produced))) {
                ShowWriteError();
                break;
            }
        }
        if (status & CS_STREAM_END) break;
        if (status == CS_SOURCE_EMPTY && lastReadEmpty) {
            ShowBodyFault(JobOutcome::CutShort, inputName);
            break;
        }
    }
    return FinishDecompression(writer, output, inputName, outputName, inCount, outCount);
}

int CFileCodec::DecompressBlocks(FILE* input, FILE* output, const char* inputName,
                                 const char* outputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);

    // A record's output, decoded into room in the writer's block when it had some, else into
    // the input buffer (or, for a stored block, taken from its payload).
    uint8_t* room = nullptr;
    auto write = [&](const uint8_t* data, size_t length) {
        outCount += length;
        if (room ? writer.Commit(length) : writer.Write(data, length)) return true;
        ShowWriteError();
        return false;
    };

    for (;;) {
        int rawLength = ReadWord(reader);
        if (rawLength == kEndOfFile) {
            ShowBodyFault(JobOutcome::CutShort, inputName);
            break;
        }
        if (rawLength == 0) break;
        int storedLength = ReadWord(reader);
        if (storedLength == kEndOfFile) {
            ShowBodyFault(JobOutcome::CutShort, inputName);
            break;
        }
        if (CancelRequested(inputName)) return 0;

        const bool stored = storedLength == static_cast<int>(kStoredMarker);
        const uint32_t payloadLength = static_cast<uint32_t>(stored ? rawLength : storedLength);
        if (payloadLength > (stored ? kReadSize : kCompressedSize)) {
            ShowBodyFault(JobOutcome::Damaged, inputName);
            break;
        }
        size_t n;
        const uint8_t* payload = reader.Take(m_pOutBuffer.get(), payloadLength, &n);
        inCount += n;
        ReportProgress(inCount);
        if (n < payloadLength) {
            ShowBodyFault(JobOutcome::CutShort, inputName);
            break;
        }

        const uint8_t* source = payload;
        uint32_t sourceCount = payloadLength;
        uint32_t destinationCount = stored ? payloadLength : kReadSize;
        room = writer.Space(destinationCount);
        uint8_t* destination = room ? room : m_pInBuffer.get();
        if (stored) {
            // The copy puts the block into the history exactly as the compressor saw it.
            CodecStatus status =
                DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                 m_pDecompressionHistory, CF_STORED | CF_KEEP_HISTORY);
            if (status == 0) {
                ShowBodyFault(JobOutcome::Damaged, inputName);
                break;
            }
            if (!write(payload, payloadLength)) break;
            continue;
        }

        CodecStatus status =
            DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                             m_pDecompressionHistory, CF_KEEP_HISTORY);
        if ((status & (CS_DESTINATION_FULL | CS_STREAM_END)) &&
            !write(m_pInBuffer.get(), kReadSize - destinationCount)) {
            break;
        }
        // A payload must hold one whole stream of at most 16384 bytes; otherwise the decoder is
        // left inside a stream and every later record would decode wrongly.
        if (!(status & CS_STREAM_END)) {
            ShowBodyFault(JobOutcome::Damaged, inputName);
            break;
        }
    }
    return FinishDecompression(writer, output, inputName, outputName, inCount, outCount);
}

int CFileCodec::FinishDecompression(BlockWriter& writer, FILE* output, const char* inputName,
                                    const char* outputName, uint64_t inCount, uint64_t outCount) {
    if (m_lastJob.outcome != JobOutcome::WriteError) FlushOutput(writer, output);
    m_lastJob.inCount = inCount;
    m_lastJob.outCount = outCount;
    ShowDecompression(inputName, outputName, inCount, outCount);
    return 1;
}

void CFileCodec::ShowBodyFault(JobOutcome outcome, const char* inputName) {
    ShowFileError(outcome == JobOutcome::CutShort ? "Unexpected end of compressed data in"
                                                  : "Damaged compressed data in",
                  inputName);
    m_lastJob.outcome = outcome;
}
