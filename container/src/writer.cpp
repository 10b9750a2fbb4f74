// QorFileWriter: the header, a stream or block body, and the integrity trailer, written through
// the caller's write function.
#include <qor/file.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data_hash.h"
#include "descriptor_io.h"
#include "format.h"

using namespace qor_container;

namespace {

// Output is gathered to this size before the write function sees it; it holds a block record of
// the largest kind, so a record never waits for room in the middle.
constexpr size_t kOutputSize = 65536;
static_assert(kOutputSize >= kRecordHeaderSize + QF_MAX_PAYLOAD_SIZE + QF_TRAILER_SIZE);

bool ValidSettings(const QorFileSettings& s) {
    return s.level <= 255 && s.mode <= 3 && s.blockSize >= 1 && s.blockSize <= QF_MAX_BLOCK_SIZE;
}

}  // namespace

struct QorFileWriter {
    QorFileSettings settings;
    QorFileWriteFunction write;
    void* user;
    int fd;  // for the descriptor's write function
    CompressionHistory* history;
    DataHash hash;
    bool hashing;        // a trailer is due
    uint32_t pieceSize;  // input bytes per codec call: a block, or a stream piece
    uint8_t input[QF_MAX_BLOCK_SIZE];
    size_t inputUsed;
    uint8_t output[kOutputSize];
    size_t outputUsed;
    // The stream body's destination, which the codec keeps between calls until it reports it.
    uint8_t* destination;
    uint32_t destinationCount;
    uint8_t* destinationStart;
    bool finished;
    int error;
    QorFileWriterInfo info;
};

namespace {

int Fail(QorFileWriter* w, int error) {
    if (w->error == QF_OK) w->error = error;
    return w->error;
}

// Hands everything gathered to the write function.
int Drain(QorFileWriter* w) {
    if (w->outputUsed == 0) return QF_OK;
    errno = 0;
    if (w->write(w->user, w->output, w->outputUsed) != 0) {
        w->info.errorNumber = errno;
        return Fail(w, QF_ERROR_WRITE);
    }
    w->outputUsed = 0;
    return QF_OK;
}

void OfferDestination(QorFileWriter* w) {
    w->destination = w->output + w->outputUsed;
    w->destinationStart = w->destination;
    w->destinationCount = static_cast<uint32_t>(kOutputSize - w->outputUsed);
}

CodecFlags StreamFlags(const QorFileWriter* w) {
    return static_cast<CodecFlags>(CF_KEEP_HISTORY | (w->settings.mode << CF_MODE_SHIFT));
}

// Compresses one piece of a stream body; the codec takes the whole piece before this returns.
int CompressPiece(QorFileWriter* w, const uint8_t* piece, uint32_t count, bool last) {
    const uint8_t* source = piece;
    uint32_t sourceCount = count;
    const CodecFlags flags = static_cast<CodecFlags>(StreamFlags(w) | (last ? CF_END_OF_INPUT : 0));
    for (;;) {
        const CodecStatus status =
            CompressBuffer(&source, &w->destination, &sourceCount, &w->destinationCount, w->history,
                           flags, w->settings.level);
        if (status == 0) return Fail(w, QF_ERROR_CODEC);
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            const size_t produced = static_cast<size_t>(w->destination - w->destinationStart);
            w->outputUsed += produced;
            w->info.bodyBytes += produced;
            if (status & CS_STREAM_END) return QF_OK;
            if (Drain(w) != QF_OK) return w->error;
            OfferDestination(w);
        }
        if ((status & CS_SOURCE_EMPTY) && !last) return QF_OK;
    }
}

// Compresses one block into one record: compressed, or stored when its compressed form is longer
// and expansion is not allowed.
int CompressBlock(QorFileWriter* w, const uint8_t* block, uint32_t count) {
    const uint64_t bound = CompressedSizeBound(count);
    if (kOutputSize - w->outputUsed < kRecordHeaderSize + bound && Drain(w) != QF_OK) {
        return w->error;
    }
    uint8_t* record = w->output + w->outputUsed;
    const uint8_t* source = block;
    uint8_t* destination = record + kRecordHeaderSize;
    uint32_t sourceCount = count;
    uint32_t destinationCount =
        static_cast<uint32_t>(kOutputSize - w->outputUsed - kRecordHeaderSize);
    CodecFlags flags =
        static_cast<CodecFlags>(CF_END_OF_INPUT | (w->settings.mode << CF_MODE_SHIFT));
    if (!w->settings.resetHistory) flags |= CF_KEEP_HISTORY;
    const CodecStatus status =
        CompressBuffer(&source, &destination, &sourceCount, &destinationCount, w->history, flags,
                       w->settings.level);
    // One call completes any block; anything else would make an unreadable record.
    if (!(status & CS_STREAM_END)) return Fail(w, QF_ERROR_CODEC);
    const uint32_t size = QorFileFrameRecord(
        record, block, count, static_cast<uint32_t>(destination - (record + kRecordHeaderSize)),
        w->settings.allowExpansion);
    w->outputUsed += size;
    w->info.bodyBytes += size - kRecordHeaderSize;
    return QF_OK;
}

int Consume(QorFileWriter* w, const uint8_t* data, uint32_t count, bool last) {
    return w->settings.blockBody ? CompressBlock(w, data, count)
                                 : CompressPiece(w, data, count, last);
}

void Free(QorFileWriter* w) {
    w->hash.Destroy();
    std::free(w->history);
    std::free(w);
}

}  // namespace

void QorFileDefaultSettings(QorFileSettings* settings) {
    if (!settings) return;
    settings->level = 7;
    settings->mode = 2;
    settings->header = 1;
    settings->blockBody = 0;
    settings->blockSize = QF_MAX_BLOCK_SIZE;
    settings->resetHistory = 0;
    settings->allowExpansion = 0;
    settings->trailer = 1;
}

int QorFileWriterOpen(QorFileWriter** writer, const QorFileSettings* settings,
                      QorFileWriteFunction write, void* user) {
    if (!writer) return QF_ERROR_ARGUMENT;
    *writer = nullptr;
    QorFileSettings chosen;
    QorFileDefaultSettings(&chosen);
    if (settings) chosen = *settings;
    if (!write || !ValidSettings(chosen)) return QF_ERROR_ARGUMENT;

    auto* w = static_cast<QorFileWriter*>(std::calloc(1, sizeof(QorFileWriter)));
    if (!w) return QF_ERROR_MEMORY;
    new (&w->hash) DataHash();
    w->history = static_cast<CompressionHistory*>(std::malloc(CompressionHistorySize()));
    if (!w->history || !w->hash.Create()) {
        Free(w);
        return QF_ERROR_MEMORY;
    }
    InitCompressionHistory(w->history);
    w->settings = chosen;
    w->write = write;
    w->user = user;
    w->hashing = chosen.header && chosen.trailer;
    w->pieceSize = chosen.blockBody ? chosen.blockSize : QF_MAX_BLOCK_SIZE;
    w->outputUsed = QorFileEncodeHeader(&chosen, w->output);
    OfferDestination(w);
    *writer = w;
    return QF_OK;
}

int QorFileWriterOpenFd(QorFileWriter** writer, const QorFileSettings* settings, int fd) {
    if (fd < 0) {
        if (writer) *writer = nullptr;
        return QF_ERROR_ARGUMENT;
    }
    const int result = QorFileWriterOpen(writer, settings, WriteDescriptor, nullptr);
    if (result == QF_OK) {
        (*writer)->fd = fd;
        (*writer)->user = &(*writer)->fd;
    }
    return result;
}

int QorFileWrite(QorFileWriter* writer, const void* data, size_t size) {
    if (!writer) return QF_ERROR_ARGUMENT;
    QorFileWriter* w = writer;
    if (w->error != QF_OK) return w->error;
    if (w->finished || (!data && size > 0)) return QF_ERROR_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (w->hashing) w->hash.Update(bytes, size);
    w->info.inputBytes += size;
    while (size > 0) {
        // Whole pieces go to the codec from where they are; the rest waits in the input buffer.
        if (w->inputUsed == 0 && size >= w->pieceSize) {
            if (Consume(w, bytes, w->pieceSize, false) != QF_OK) return w->error;
            bytes += w->pieceSize;
            size -= w->pieceSize;
            continue;
        }
        const size_t n = size < w->pieceSize - w->inputUsed ? size : w->pieceSize - w->inputUsed;
        std::memcpy(w->input + w->inputUsed, bytes, n);
        w->inputUsed += n;
        bytes += n;
        size -= n;
        if (w->inputUsed == w->pieceSize) {
            w->inputUsed = 0;
            if (Consume(w, w->input, w->pieceSize, false) != QF_OK) return w->error;
        }
    }
    return QF_OK;
}

int QorFileWriterFinish(QorFileWriter* writer) {
    if (!writer) return QF_ERROR_ARGUMENT;
    QorFileWriter* w = writer;
    if (w->finished) return w->error;
    w->finished = true;
    if (w->error != QF_OK) return w->error;
    // The input's end: the stream's end marker, or a last record (of raw length 0 when the input
    // ended on a block boundary) and the terminator.
    if (Consume(w, w->input, static_cast<uint32_t>(w->inputUsed), true) != QF_OK) return w->error;
    w->inputUsed = 0;
    if (w->settings.blockBody) {
        if (kOutputSize - w->outputUsed < kRecordHeaderSize && Drain(w) != QF_OK) return w->error;
        QorFileEncodeTerminator(w->output + w->outputUsed);
        w->outputUsed += kRecordHeaderSize;
    }
    if (w->hashing) {
        if (kOutputSize - w->outputUsed < QF_TRAILER_SIZE && Drain(w) != QF_OK) return w->error;
        QorFileEncodeTrailer(w->output + w->outputUsed, w->hash.Length(), w->hash.Digest());
        w->outputUsed += QF_TRAILER_SIZE;
    }
    return Drain(w);
}

void QorFileWriterGetInfo(const QorFileWriter* writer, QorFileWriterInfo* info) {
    if (!writer || !info) return;
    *info = writer->info;
}

int QorFileWriterClose(QorFileWriter* writer) {
    if (!writer) return QF_OK;
    const int result = writer->error;
    Free(writer);
    return result;
}
