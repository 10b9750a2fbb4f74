// QorFileReader: the header, the bodies and what follows them, read through the caller's read
// function and decoded piece by piece as the caller asks for data.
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

// Input is read ahead into a buffer of this size; it holds any stream piece or payload whole.
constexpr size_t kInputSize = 65536;
static_assert(kInputSize >= 2 * kCompressedPieceSize);
constexpr int kEndOfInput = -1;

enum class State {
    Start,      // nothing read yet
    Stream,     // inside a stream body
    Blocks,     // inside a block body
    AfterBody,  // a body ended; what follows it is next
    Done,       // the data is complete
    Failed      // error holds why; nothing more is decoded
};

}  // namespace

struct QorFileReader {
    int form;
    uint32_t flags;
    QorFileReadFunction read;
    void* user;
    int fd;  // for the descriptor's read function
    DecompressionHistory* history;
    DataHash hash;  // of the current file's data
    uint8_t input[kInputSize];
    size_t inputNext;
    size_t inputEnd;
    bool inputEnded;   // the read function gave 0 or failed: it is not asked again
    bool inputFailed;  // it failed
    uint8_t output[kPieceSize];
    size_t outputNext;
    size_t outputEnd;
    State state;
    int error;
    bool blockBody;  // the current body's form
    // The stream body's codec variables, kept across pieces.
    CodecStatus status;
    const uint8_t* source;
    uint32_t sourceCount;
    bool lastReadEmpty;
    QorFileReaderInfo info;
};

namespace {

bool ReadsToEnd(const QorFileReader* r) { return (r->flags & QF_READ_TO_END) != 0; }

void Fail(QorFileReader* r, int error) {
    r->state = State::Failed;
    r->error = error;
}

// The input's end where more was due: a read error, or input cut short.
void FailEndedEarly(QorFileReader* r) {
    Fail(r, r->inputFailed ? QF_ERROR_READ : QF_ERROR_CUT_SHORT);
}

// Up to count (at most kInputSize) bytes of input, contiguous; fewer only at the end of the
// input. They stay in place until the next call.
const uint8_t* Take(QorFileReader* r, size_t count, size_t* taken) {
    size_t held = r->inputEnd - r->inputNext;
    if (held < count && !r->inputEnded) {
        std::memmove(r->input, r->input + r->inputNext, held);
        r->inputNext = 0;
        r->inputEnd = held;
        while (r->inputEnd < count && !r->inputEnded) {
            errno = 0;
            const ptrdiff_t n = r->read(r->user, r->input + r->inputEnd, kInputSize - r->inputEnd);
            if (n > 0) {
                r->inputEnd += static_cast<size_t>(n) < kInputSize - r->inputEnd
                                   ? static_cast<size_t>(n)
                                   : kInputSize - r->inputEnd;
            } else {
                r->inputEnded = true;
                if (n < 0) {
                    r->inputFailed = true;
                    r->info.errorNumber = errno;
                }
            }
        }
        held = r->inputEnd - r->inputNext;
    }
    *taken = held < count ? held : count;
    const uint8_t* bytes = r->input + r->inputNext;
    r->inputNext += *taken;
    return bytes;
}

int GetWord(QorFileReader* r) {
    size_t n;
    const uint8_t* bytes = Take(r, 2, &n);
    if (n < 2) return kEndOfInput;
    return bytes[0] | (bytes[1] << 8);
}

void Deliver(QorFileReader* r, size_t count) {
    r->hash.Update(r->output, count);
    r->outputNext = 0;
    r->outputEnd = count;
    r->info.outputBytes += count;
}

// A new body: nothing of an earlier file may leak into it.
void StartBody(QorFileReader* r, bool blockBody) {
    r->blockBody = blockBody;
    InitDecompressionHistory(r->history);
    r->hash.Reset();
    r->status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    r->state = blockBody ? State::Blocks : State::Stream;
}

void ReadHeader(QorFileReader* r) {
    size_t n;
    const uint8_t* header = Take(r, QF_HEADER_SIZE, &n);
    int mode;
    if (QorFileDecodeHeader(header, n, &mode) != QF_OK) {
        Fail(r, r->inputFailed ? QF_ERROR_READ : QF_ERROR_NO_HEADER);
        return;
    }
    r->info.headerMode = mode;
    r->info.blockBody = mode != 0;
    StartBody(r, mode != 0);
}

// The next piece of a stream body into the output buffer, or its end.
void DecodeStreamPiece(QorFileReader* r) {
    uint8_t* destination = r->output;
    uint32_t destinationCount = kPieceSize;
    for (;;) {
        if (r->status & CS_SOURCE_EMPTY) {
            size_t n;
            r->source = Take(r, kCompressedPieceSize, &n);
            if (n < kCompressedPieceSize && r->inputFailed) {
                Fail(r, QF_ERROR_READ);
                return;
            }
            r->info.bodyBytes += n;
            r->sourceCount = static_cast<uint32_t>(n);
            r->lastReadEmpty = n == 0;
        }
        const CodecStatus status = DecompressBuffer(&r->source, &destination, &r->sourceCount,
                                                    &destinationCount, r->history, CF_KEEP_HISTORY);
        r->status = status;
        if (status == 0) {
            // The decoder refuses a stream it cannot decode; nothing after that point is valid.
            Fail(r, QF_ERROR_DAMAGED);
            return;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            Deliver(r, kPieceSize - destinationCount);
        }
        if (status & CS_STREAM_END) {
            // The bytes after the stream's padding are read again, as what follows the body.
            r->inputNext -= r->sourceCount;
            if (ReadsToEnd(r)) r->info.bodyBytes -= r->sourceCount;
            r->state = State::AfterBody;
            return;
        }
        if (status & CS_DESTINATION_FULL) return;
        if (status == CS_SOURCE_EMPTY && r->lastReadEmpty) {
            Fail(r, QF_ERROR_CUT_SHORT);
            return;
        }
    }
}

// The next record of a block body into the output buffer, or the body's end.
void DecodeRecord(QorFileReader* r) {
    const int rawLength = GetWord(r);
    if (rawLength == kEndOfInput) return FailEndedEarly(r);
    if (rawLength == 0) {
        r->state = State::AfterBody;
        return;
    }
    const int storedLength = GetWord(r);
    if (storedLength == kEndOfInput) return FailEndedEarly(r);
    uint32_t payloadLength;
    int stored;
    if (QorFileCheckRecord(static_cast<uint32_t>(rawLength), static_cast<uint32_t>(storedLength),
                           &payloadLength, &stored) != QF_OK) {
        return Fail(r, QF_ERROR_DAMAGED);
    }
    size_t n;
    const uint8_t* payload = Take(r, payloadLength, &n);
    r->info.bodyBytes += n;
    if (n < payloadLength) return FailEndedEarly(r);
    uint32_t produced;
    const int result = QorFileDecodeRecord(r->history, payload, payloadLength, stored, r->output,
                                           &produced, nullptr);
    // What a damaged compressed block gave still goes out before the fault.
    Deliver(r, produced);
    if (result != QF_OK) Fail(r, result);
}

// The rest of a block body after its first raw length of 0: the terminator's second half, or
// the empty record an input ending on a block boundary gives and then the terminator.
// 1: as written; 0: something else; kEndOfInput: cut short.
int ReadBlockBodyEnd(QorFileReader* r) {
    const int storedLength = GetWord(r);
    if (storedLength == kEndOfInput) return kEndOfInput;
    if (storedLength == 0) return 1;
    // A stored record of raw length 0 holds nothing; a compressed one must decode to nothing.
    if (storedLength != QF_STORED_MARKER) {
        uint32_t payloadLength;
        int stored;
        if (QorFileCheckRecord(0, static_cast<uint32_t>(storedLength), &payloadLength, &stored) !=
            QF_OK) {
            return 0;
        }
        size_t n;
        const uint8_t* payload = Take(r, payloadLength, &n);
        if (n < payloadLength) return kEndOfInput;
        uint32_t produced;
        uint32_t unused;
        if (QorFileDecodeRecord(r->history, payload, payloadLength, stored, r->output, &produced,
                                &unused) != QF_OK ||
            produced != 0 || unused != 0) {
            return 0;
        }
    }
    const int rawLength = GetWord(r);
    const int terminator = rawLength == kEndOfInput ? kEndOfInput : GetWord(r);
    if (terminator == kEndOfInput) return kEndOfInput;
    return rawLength == 0 && terminator == 0 ? 1 : 0;
}

// What follows a body: its trailer, another file, the end of the input, or (read to the end)
// a fault. Without QF_READ_TO_END only a trailer directly after the body is looked at.
void ReadAfterBody(QorFileReader* r) {
    ++r->info.files;
    const bool toEnd = ReadsToEnd(r);
    auto endedEarly = [&] {
        if (toEnd) return FailEndedEarly(r);
        r->state = State::Done;
    };
    auto unexpected = [&] {
        if (toEnd) return Fail(r, QF_ERROR_TRAILING_DATA);
        r->state = State::Done;
    };

    if (r->blockBody) {
        const int end = ReadBlockBodyEnd(r);
        if (end == kEndOfInput) return endedEarly();
        if (end == 0) return unexpected();
    }
    bool trailerRead = false;
    for (;;) {
        size_t n;
        const uint8_t* tag = Take(r, kTagSize, &n);
        if (n < kTagSize && r->inputFailed) return endedEarly();
        if (n == 0) {
            r->state = State::Done;
            return;
        }
        const int next = QorFileClassifyNext(tag, n);
        if (!trailerRead && next == QF_NEXT_TRAILER) {
            uint8_t trailer[QF_TRAILER_SIZE];
            std::memcpy(trailer, tag, kTagSize);
            const uint8_t* values = Take(r, QF_TRAILER_SIZE - kTagSize, &n);
            std::memcpy(trailer + kTagSize, values, n);
            uint64_t length;
            uint64_t hash;
            if (QorFileDecodeTrailer(trailer, kTagSize + n, &length, &hash) != QF_OK) {
                return endedEarly();
            }
            if (length != r->hash.Length() || hash != r->hash.Digest()) {
                return Fail(r, QF_ERROR_CHECKSUM);
            }
            ++r->info.checkedFiles;
            if (!toEnd) {
                r->state = State::Done;
                return;
            }
            trailerRead = true;
            continue;
        }
        // Another file appended to this one, as concatenating two files gives.
        if (toEnd && r->form == QF_FORM_HEADER && next == QF_NEXT_FILE) {
            const uint8_t* rest = Take(r, 2, &n);
            if (n < 2) return endedEarly();
            StartBody(r, rest[1] != 0);
            return;
        }
        return unexpected();
    }
}

void Step(QorFileReader* r) {
    switch (r->state) {
        case State::Start:
            if (r->form == QF_FORM_HEADER) {
                ReadHeader(r);
            } else {
                StartBody(r, r->form == QF_FORM_BLOCKS);
                r->info.blockBody = r->blockBody;
            }
            break;
        case State::Stream:
            DecodeStreamPiece(r);
            break;
        case State::Blocks:
            DecodeRecord(r);
            break;
        case State::AfterBody:
            ReadAfterBody(r);
            break;
        case State::Done:
        case State::Failed:
            break;
    }
}

void Free(QorFileReader* r) {
    r->hash.Destroy();
    std::free(r->history);
    std::free(r);
}

}  // namespace

int QorFileReaderOpen(QorFileReader** reader, int form, uint32_t flags, QorFileReadFunction read,
                      void* user) {
    if (!reader) return QF_ERROR_ARGUMENT;
    *reader = nullptr;
    if (!read || form < QF_FORM_HEADER || form > QF_FORM_BLOCKS ||
        (flags & ~uint32_t{QF_READ_TO_END})) {
        return QF_ERROR_ARGUMENT;
    }
    auto* r = static_cast<QorFileReader*>(std::calloc(1, sizeof(QorFileReader)));
    if (!r) return QF_ERROR_MEMORY;
    new (&r->hash) DataHash();
    r->history = static_cast<DecompressionHistory*>(std::malloc(DecompressionHistorySize()));
    if (!r->history || !r->hash.Create()) {
        Free(r);
        return QF_ERROR_MEMORY;
    }
    InitDecompressionHistory(r->history);
    r->form = form;
    r->flags = flags;
    r->read = read;
    r->user = user;
    r->state = State::Start;
    r->info.headerMode = -1;
    *reader = r;
    return QF_OK;
}

int QorFileReaderOpenFd(QorFileReader** reader, int form, uint32_t flags, int fd) {
    if (fd < 0) {
        if (reader) *reader = nullptr;
        return QF_ERROR_ARGUMENT;
    }
    const int result = QorFileReaderOpen(reader, form, flags, ReadDescriptor, nullptr);
    if (result == QF_OK) {
        (*reader)->fd = fd;
        (*reader)->user = &(*reader)->fd;
    }
    return result;
}

int QorFileRead(QorFileReader* reader, void* data, size_t size, size_t* taken) {
    if (taken) *taken = 0;
    if (!reader || !taken || (!data && size > 0)) return QF_ERROR_ARGUMENT;
    QorFileReader* r = reader;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        if (r->outputNext < r->outputEnd) {
            size_t n = r->outputEnd - r->outputNext;
            if (n > size - done) n = size - done;
            std::memcpy(bytes + done, r->output + r->outputNext, n);
            r->outputNext += n;
            done += n;
            continue;
        }
        if (r->state == State::Done || r->state == State::Failed) break;
        Step(r);
    }
    *taken = done;
    // Data decoded before a fault goes out first; the fault comes with the first call that finds
    // none left, so a call for 0 bytes does not report it while data still waits.
    if (done == 0 && r->state == State::Failed && r->outputNext == r->outputEnd) return r->error;
    return QF_OK;
}

void QorFileReaderGetInfo(const QorFileReader* reader, QorFileReaderInfo* info) {
    if (!reader || !info) return;
    *info = reader->info;
}

void QorFileReaderClose(QorFileReader* reader) {
    if (reader) Free(reader);
}
