// The compressed file container: file header and block records.
#include <qor/driver/file_codec.h>

#include <cerrno>
#include <cstring>

#include "block_io.h"

int CFileCodec::WriteHeader(FILE* output) {
    if (!m_pOptions->m_bUseHeader) return 1;
    bool ok = std::fwrite(kMagic, 1, sizeof kMagic, output) == sizeof kMagic;
    ok = ok && std::fputc(0, output) != EOF;
    ok = ok && std::fputc(m_pOptions->HeaderMode(), output) != EOF;
    if (!ok) {
        ShowMessage("Error writing header to output file.");
        m_lastJob.outcome = JobOutcome::HeaderFailed;
        return 0;
    }
    return 1;
}

int CFileCodec::ReadHeader(FILE* input, bool& blockBody, int* headerMode) {
    char magic[4];
    bool ok = std::fread(magic, 1, sizeof magic, input) == sizeof magic &&
              std::memcmp(magic, kMagic, sizeof magic) == 0;
    // The separator's value is not examined.
    ok = ok && std::fgetc(input) != EOF;
    int mode = ok ? std::fgetc(input) : EOF;
    if (mode == EOF) {
        // A read that failed is refused alike, but the job tells it from a short file.
        const int readError = std::ferror(input) ? errno : 0;
        ShowMessage("Can only decompress files that were compressed with a header.");
        m_lastJob.outcome = readError != 0 ? JobOutcome::ReadError : JobOutcome::HeaderRefused;
        m_lastJob.errorNumber = readError;
        return 0;
    }
    blockBody = mode != 0;
    if (headerMode) *headerMode = mode;
    return 1;
}

void CFileCodec::WriteWord(FILE* output, uint32_t value) {
    std::fputc(static_cast<int>(value & 0xFF), output);
    std::fputc(static_cast<int>((value >> 8) & 0xFF), output);
}

int CFileCodec::ReadWord(FILE* input) {
    int low = std::fgetc(input);
    if (low == EOF) return kEndOfFile;
    int high = std::fgetc(input);
    if (high == EOF) return kEndOfFile;
    return low | (high << 8);
}

int CFileCodec::WriteBlock(FILE* output, uint32_t payloadLength, uint32_t rawLength,
                           bool compressed) {
    WriteWord(output, rawLength);
    WriteWord(output, compressed ? payloadLength : kStoredMarker);
    const uint8_t* payload = compressed ? m_pOutBuffer.get() : m_pInBuffer.get();
    size_t length = compressed ? payloadLength : rawLength;
    if (std::fwrite(payload, 1, length, output) != length || std::ferror(output)) {
        ShowWriteError(errno);
        return 0;
    }
    return 1;
}

int CFileCodec::ReadWord(qor_driver::BlockReader& input) {
    int low = input.Get();
    if (low == EOF) return kEndOfFile;
    int high = input.Get();
    if (high == EOF) return kEndOfFile;
    return low | (high << 8);
}

int CFileCodec::WriteBlock(qor_driver::BlockWriter& output, const uint8_t* payload,
                           uint32_t payloadLength, uint32_t rawLength, bool compressed) {
    const uint32_t stored = compressed ? payloadLength : kStoredMarker;
    const uint8_t lengths[4] = {uint8_t(rawLength & 0xFF), uint8_t((rawLength >> 8) & 0xFF),
                                uint8_t(stored & 0xFF), uint8_t((stored >> 8) & 0xFF)};
    size_t length = compressed ? payloadLength : rawLength;
    if (!output.Write(lengths, sizeof lengths) || !output.Write(payload, length)) {
        ShowWriteError(output.Error());
        return 0;
    }
    return 1;
}
