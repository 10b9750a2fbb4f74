// The file header and the words of block records on the driver's streams; the format's rules
// themselves are the container library's (qor/file.h).
#include <qor/driver/file_codec.h>

#include <cerrno>
#include <cstring>

#include "block_io.h"

int CFileCodec::WriteHeader(FILE* output) {
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    settings.header = m_pOptions->m_bUseHeader != 0;
    settings.blockBody = m_pOptions->m_bFixedBlock != 0;
    settings.resetHistory = m_pOptions->m_bResetHistory != 0;
    uint8_t header[QF_HEADER_SIZE];
    const size_t size = QorFileEncodeHeader(&settings, header);
    // If the encoder gives no bytes, fwrite returns 0 as well, and that counts as success.
    if (std::fwrite(header, 1, size, output) != size) {
        ShowMessage("Error writing header to output file.");
        m_lastJob.outcome = JobOutcome::HeaderFailed;
        return 0;
    }
    return 1;
}

// On failure blockBody and headerMode are left as they were, and the reason is in m_lastJob.
// headerMode may be null when the caller needs only the body form.
int CFileCodec::ReadHeader(FILE* input, bool& blockBody, int* headerMode) {
    uint8_t header[QF_HEADER_SIZE];
    const size_t n = std::fread(header, 1, sizeof header, input);
    int mode;
    if (QorFileDecodeHeader(header, n, &mode) != QF_OK) {
        // A read that failed is refused alike, but the job tells it from a short file.
        const int readError = n < sizeof header && std::ferror(input) ? errno : 0;
        ShowMessage("Can only decompress files that were compressed with a header.");
        m_lastJob.outcome = readError != 0 ? JobOutcome::ReadError : JobOutcome::HeaderRefused;
        m_lastJob.errorNumber = readError;
        return 0;
    }
    blockBody = mode != 0;
    if (headerMode) *headerMode = mode;
    return 1;
}

// Low byte first: 0x1234 goes out as 34 12, and bits above the sixteenth are dropped. A failed
// fputc is not reported here; it stays in the stream's error flag, which FlushOutput tests.
void CFileCodec::WriteWord(FILE* output, uint32_t value) {
    std::fputc(static_cast<int>(value & 0xFF), output);
    std::fputc(static_cast<int>((value >> 8) & 0xFF), output);
}

// An input that ends between the two bytes gives kEndOfFile too, so half a word is never returned
// as a value.
int CFileCodec::ReadWord(FILE* input) {
    int low = std::fgetc(input);
    if (low == EOF) return kEndOfFile;
    int high = std::fgetc(input);
    if (high == EOF) return kEndOfFile;
    return low | (high << 8);
}

// Follows the same rules on a BlockReader. A failed read also ends as kEndOfFile, so callers ask
// Failed() to tell it from a real end.
int CFileCodec::ReadWord(qor_driver::BlockReader& input) {
    int low = input.Get();
    if (low == EOF) return kEndOfFile;
    int high = input.Get();
    if (high == EOF) return kEndOfFile;
    return low | (high << 8);
}
