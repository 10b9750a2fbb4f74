// Decompression jobs: DecompressFile, the two body readers and what follows a body.
#include <qor/driver/file_codec.h>

#include <cstring>

#include "block_io.h"

using qor_driver::BlockReader;
using qor_driver::BlockWriter;

int CFileCodec::DecompressFile(const char* inputPath, const char* outputPath) {
    return RunDecompression(inputPath, outputPath, false);
}

int CFileCodec::RunDecompression(const char* inputPath, const char* outputPath, bool keepFailed) {
    m_lastJob = JobReport{};
    FILE* input = nullptr;
    FILE* output = nullptr;
    if (!OpenFiles(inputPath, outputPath, &input, &output)) return 0;
    int result = DecompressStreams(input, output, inputPath, outputPath, BodyForm::FromHeader);
    std::fclose(input);
    if (output) FinishOutput(keepFailed);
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
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    bool mismatch = false;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);
    for (;;) {
        // Nothing of an earlier job, or of an earlier file of the same input, may leak into
        // this one.
        InitDecompressionHistory(m_pDecompressionHistory);
        m_pHash->Reset();
        const bool complete = blockBody
                                  ? DecodeBlocks(reader, writer, inputName, inCount, outCount)
                                  : DecodeStream(reader, writer, inputName, inCount, outCount);
        if (m_lastJob.outcome == JobOutcome::Cancelled) return 0;
        if (!complete) break;
        ++m_lastJob.files;
        if (!ReadAfterBody(reader, blockBody, form, inputName, mismatch)) break;
    }
    FinishDecompression(writer, output, inputName, outputName, inCount, outCount);
    // After the file's own lines, so that a file without a trailer reads as it always did.
    if (mismatch) ShowFileError("Decompressed data does not match the checksum in", inputName);
    return 1;
}

int CFileCodec::DecompressStream(FILE* input, FILE* output, const char* inputName,
                                 const char* outputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);
    DecodeStream(reader, writer, inputName, inCount, outCount);
    if (m_lastJob.outcome == JobOutcome::Cancelled) return 0;
    return FinishDecompression(writer, output, inputName, outputName, inCount, outCount);
}

int CFileCodec::DecompressBlocks(FILE* input, FILE* output, const char* inputName,
                                 const char* outputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);
    DecodeBlocks(reader, writer, inputName, inCount, outCount);
    if (m_lastJob.outcome == JobOutcome::Cancelled) return 0;
    return FinishDecompression(writer, output, inputName, outputName, inCount, outCount);
}

bool CFileCodec::Deliver(BlockWriter& writer, const uint8_t* data, size_t length, bool inPlace) {
    m_pHash->Update(data, length);
    if (inPlace ? writer.Commit(length) : writer.Write(data, length)) return true;
    ShowWriteError(writer.Error());
    return false;
}

bool CFileCodec::DecodeStream(BlockReader& reader, BlockWriter& writer, const char* inputName,
                              uint64_t& inCount, uint64_t& outCount) {
    CodecStatus status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    uint8_t* room = nullptr;  // where the destination handed over starts
    uint32_t sourceCount = 0;
    uint32_t destinationCount = 0;
    bool lastReadEmpty = false;
    bool inPlace = false;  // the destination is room in the writer's block
    // Every new destination makes the decoder save its window and stage output, so fewer and
    // larger destinations decode faster. A failing job then writes only the whole blocks
    // decoded before the fault, which callers that drop such output do not mind.
    const uint32_t pieceSize = m_bOutputDroppedOnFailure ? kStreamBlockSize : kReadSize;
    uint32_t destinationSize = kReadSize;

    for (;;) {
        if (status & CS_SOURCE_EMPTY) {
            size_t n;
            source = reader.Take(m_pOutBuffer.get(), kCompressedSize, &n);
            if (n < kCompressedSize && reader.Failed()) {
                ShowReadError(reader.Error());
                return false;
            }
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
            room = destination;
            destinationCount = destinationSize;
        }
        if (CancelRequested(inputName)) return false;

        status = DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                  m_pDecompressionHistory, CF_KEEP_HISTORY);
        if (status == 0) {
            // The decoder refuses a stream it cannot decode; nothing after that point is valid.
            ShowBodyFault(JobOutcome::Damaged, inputName);
            return false;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            size_t produced = destinationSize - destinationCount;
            outCount += produced;
            if (!Deliver(writer, room, produced, inPlace)) return false;
        }
        if (status & CS_STREAM_END) break;
        if (status == CS_SOURCE_EMPTY && lastReadEmpty) {
            ShowBodyFault(JobOutcome::CutShort, inputName);
            return false;
        }
    }
    // The source now points just past the stream's padding; what follows is read again. Read
    // to the end, those bytes count where they belong: to the trailer or the next file.
    reader.PutBack(source, sourceCount);
    if (m_bReadToEnd) inCount -= sourceCount;
    return true;
}

bool CFileCodec::DecodeBlocks(BlockReader& reader, BlockWriter& writer, const char* inputName,
                              uint64_t& inCount, uint64_t& outCount) {
    if (m_lastJob.headerMode == 3 && WorkerCount() > 1) {
        return DecodeBlocksParallel(reader, writer, inputName, inCount, outCount);
    }
    // The end of the input inside a record: a read error, or a body cut short.
    auto endedEarly = [&] {
        if (reader.Failed()) {
            ShowReadError(reader.Error());
        } else {
            ShowBodyFault(JobOutcome::CutShort, inputName);
        }
        return false;
    };

    for (;;) {
        int rawLength = ReadWord(reader);
        if (rawLength == kEndOfFile) return endedEarly();
        if (rawLength == 0) return true;
        int storedLength = ReadWord(reader);
        if (storedLength == kEndOfFile) return endedEarly();
        if (CancelRequested(inputName)) return false;

        uint32_t payloadLength;
        int stored;
        if (QorFileCheckRecord(static_cast<uint32_t>(rawLength),
                               static_cast<uint32_t>(storedLength), &payloadLength,
                               &stored) != QF_OK) {
            ShowBodyFault(JobOutcome::Damaged, inputName);
            return false;
        }
        size_t n;
        const uint8_t* payload = reader.Take(m_pOutBuffer.get(), payloadLength, &n);
        inCount += n;
        ReportProgress(inCount);
        if (n < payloadLength) return endedEarly();

        // A record's output is decoded into room in the writer's block when it has some, else
        // into the input buffer.
        uint8_t* room = writer.Space(stored ? payloadLength : kReadSize);
        uint8_t* destination = room ? room : m_pInBuffer.get();
        uint32_t produced;
        const int result = QorFileDecodeRecord(m_pDecompressionHistory, payload, payloadLength,
                                               stored, destination, &produced, nullptr);
        // What a damaged compressed block gave is still written before the fault.
        outCount += produced;
        if (produced > 0 && !Deliver(writer, destination, produced, room != nullptr)) return false;
        if (result != QF_OK) {
            ShowBodyFault(JobOutcome::Damaged, inputName);
            return false;
        }
    }
}

int CFileCodec::ReadBlockBodyEnd(BlockReader& reader) {
    const int storedLength = ReadWord(reader);
    if (storedLength == kEndOfFile) return kEndOfFile;
    if (storedLength == 0) return 1;  // the terminator's second half
    // The record of raw length 0 that an input ending on a block boundary gives: stored, with
    // nothing in it, or compressed to a stream that decodes to nothing.
    if (storedLength != static_cast<int>(kStoredMarker)) {
        uint32_t payloadLength;
        int stored;
        if (QorFileCheckRecord(0, static_cast<uint32_t>(storedLength), &payloadLength, &stored) !=
            QF_OK) {
            return 0;
        }
        size_t n;
        const uint8_t* payload = reader.Take(m_pOutBuffer.get(), payloadLength, &n);
        if (n < payloadLength) return kEndOfFile;
        uint32_t produced;
        uint32_t unused;
        if (QorFileDecodeRecord(m_pDecompressionHistory, payload, payloadLength, stored,
                                m_pInBuffer.get(), &produced, &unused) != QF_OK ||
            produced != 0 || unused != 0) {
            return 0;
        }
    }
    const int raw = ReadWord(reader);
    const int stored = raw == kEndOfFile ? kEndOfFile : ReadWord(reader);
    if (stored == kEndOfFile) return kEndOfFile;
    return raw == 0 && stored == 0 ? 1 : 0;
}

bool CFileCodec::ReadAfterBody(BlockReader& reader, bool& blockBody, BodyForm form,
                               const char* inputName, bool& mismatch) {
    // The end of the input where more was due: a read error, or a file cut short.
    auto endedEarly = [&] {
        if (!m_bReadToEnd) return false;
        if (reader.Failed()) {
            ShowReadError(reader.Error());
        } else {
            ShowBodyFault(JobOutcome::CutShort, inputName);
        }
        return false;
    };
    auto unexpected = [&] {
        if (!m_bReadToEnd) return false;
        ShowFileError("Unexpected data after the compressed data in", inputName);
        m_lastJob.outcome = JobOutcome::TrailingData;
        return false;
    };

    if (blockBody) {
        const int end = ReadBlockBodyEnd(reader);
        if (end == kEndOfFile) return endedEarly();
        if (end == 0) return unexpected();
    }
    bool trailerRead = false;
    for (;;) {
        uint8_t bytes[kTrailerSize];
        const size_t n = reader.Read(bytes, kTrailerTagSize);
        if (n < kTrailerTagSize && reader.Failed()) return endedEarly();
        if (n == 0) return false;  // the end of the input
        const int next = QorFileClassifyNext(bytes, n);
        if (!trailerRead && next == QF_NEXT_TRAILER) {
            IntegrityTrailer trailer;
            const size_t rest = reader.Read(bytes + n, kTrailerSize - n);
            if (!DecodeTrailer(bytes, n + rest, trailer)) return endedEarly();
            if (CheckTrailer(trailer, m_pHash->Trailer()) != TrailerCheck::Match) {
                mismatch = true;
                m_lastJob.outcome = JobOutcome::ChecksumMismatch;
                return false;
            }
            ++m_lastJob.checkedFiles;
            if (!m_bReadToEnd) return false;
            trailerRead = true;
            continue;
        }
        // Another file appended to this one, as concatenating two files gives.
        if (m_bReadToEnd && form == BodyForm::FromHeader && next == QF_NEXT_FILE) {
            const int separator = reader.Get();
            const int mode = separator == EOF ? EOF : reader.Get();
            if (mode == EOF) return endedEarly();
            blockBody = mode != 0;
            return true;
        }
        return unexpected();
    }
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
