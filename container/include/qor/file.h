/*
 * qor/file.h - reading and writing WinQor compressed files (".qor").
 *
 * A compressed file is an optional 6-byte file header ("kWiP", a 0 byte, a header mode byte),
 * then a body in one of two forms:
 *   stream body  one compressed stream of the whole input (qor/codec.h), ended by its end marker;
 *   block body   records of at most 16384 input bytes each: raw length (2 bytes), stored length
 *                (2 bytes: the payload's length, or 65535 for a block stored uncompressed), then
 *                the payload; closed by four zero bytes. Header mode 1: a block may refer back to
 *                earlier blocks; mode 3: every block stands on its own.
 * A file with a header may carry an integrity trailer after its body: the tag "kWiC", the length
 * of the uncompressed data and its 64-bit XXH3 hash (XXH3_64bits), both 8 bytes little-endian. All
 * integers are little-endian. Files are byte for byte those that the qor tool writes with the
 * same settings.
 *
 * A QorFileWriter takes uncompressed data in pieces of any size and hands the file's bytes to a
 * write function (or a file descriptor); a QorFileReader takes the file's bytes from a read
 * function (or a file descriptor) and gives back the uncompressed data in pieces of any size.
 * Neither prints anything: every call returns a result code (QF_OK or a QF_ERROR_... value), and
 * QorFileResultText gives a one-line message for it. After an error a reader or writer answers
 * every further call but Close with the same code. An object serves one thread at a time;
 * different objects are independent. Usable from C and C++.
 */
#ifndef QOR_FILE_H
#define QOR_FILE_H

#include <qor/codec.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes --------------------------------------------------------------------------- */

enum {
    QF_OK = 0,
    QF_ERROR_ARGUMENT = -1,      /* a null pointer, a setting out of range, or a call out of turn */
    QF_ERROR_MEMORY = -2,        /* the object could not be allocated */
    QF_ERROR_READ = -3,          /* the read function (or the descriptor) failed */
    QF_ERROR_WRITE = -4,         /* the write function (or the descriptor) failed */
    QF_ERROR_NO_HEADER = -5,     /* the input does not start with a file header */
    QF_ERROR_DAMAGED = -6,       /* a body that cannot be decoded: bad length, corrupt stream */
    QF_ERROR_CUT_SHORT = -7,     /* the input ends inside a body, a trailer or a header */
    QF_ERROR_CHECKSUM = -8,      /* the data does not match the file's integrity trailer */
    QF_ERROR_TRAILING_DATA = -9, /* QF_READ_TO_END: something else follows a body */
    QF_ERROR_CODEC = -10         /* the codec refused a call (never with valid settings) */
};

/* A message for a result code, e.g. "Can only decompress files that were compressed with a
 * header." for QF_ERROR_NO_HEADER; "Unknown result." for a code not listed. Static text, never
 * null. */
QOR_API const char* QorFileResultText(int result);

/* ---- Limits of the format ------------------------------------------------------------------- */

#define QF_HEADER_SIZE 6
#define QF_TRAILER_SIZE 20
#define QF_MAX_BLOCK_SIZE 16384   /* input bytes per block record */
#define QF_MAX_PAYLOAD_SIZE 20480 /* bytes of a compressed payload */
#define QF_STORED_MARKER 65535    /* stored length of a stored block */

/* ---- Writing -------------------------------------------------------------------------------- */

/* How a file is written. QorFileDefaultSettings gives qor's defaults (shown in brackets). */
typedef struct QorFileSettings {
    uint32_t level;     /* performance level 0..255 [7] */
    uint32_t mode;      /* performance mode 0..3 [2] */
    int header;         /* write the file header [1]; without it the file is the bare body */
    int blockBody;      /* block body instead of stream body [0] */
    uint32_t blockSize; /* block body: input bytes per block, 1..16384 [16384] */
    int resetHistory;   /* block body: every block on its own (header mode 3) [0] */
    int allowExpansion; /* block body: compress every block, even when it grows [0] */
    int trailer;        /* with a header: append the integrity trailer [1] */
} QorFileSettings;

/* Fills *settings with the defaults above. */
QOR_API void QorFileDefaultSettings(QorFileSettings* settings);

/* Receives the file's bytes: must take all size bytes, and returns 0 when it did, anything else
 * when it failed (the writer then fails with QF_ERROR_WRITE). user is the pointer given to
 * QorFileWriterOpen. */
typedef int (*QorFileWriteFunction)(void* user, const uint8_t* data, size_t size);

typedef struct QorFileWriter QorFileWriter;

/* Creates a writer that writes with `settings` (null: the defaults) through `write`. Nothing is
 * written yet. Returns QF_OK with *writer set, or QF_ERROR_ARGUMENT (null writer or write
 * function, a setting out of range) or QF_ERROR_MEMORY with *writer set to null. */
QOR_API int QorFileWriterOpen(QorFileWriter** writer, const QorFileSettings* settings,
                              QorFileWriteFunction write, void* user);

/* As QorFileWriterOpen, writing to the file descriptor fd (which stays open; writes are retried
 * when interrupted). */
QOR_API int QorFileWriterOpenFd(QorFileWriter** writer, const QorFileSettings* settings, int fd);

/* Compresses size bytes of data. The writer keeps up to one block or piece of input and up to
 * 64 KiB of output before it passes them on, so the write function is called in large pieces.
 * Returns QF_OK, or an error (the writer's first error again after one). */
QOR_API int QorFileWrite(QorFileWriter* writer, const void* data, size_t size);

/* Ends the file: the rest of the input, the body's end (end marker or terminator), the trailer,
 * and everything still held passed to the write function. Returns QF_OK, or an error; either
 * way the writer is finished and only QorFileWriterClose remains. */
QOR_API int QorFileWriterFinish(QorFileWriter* writer);

/* Counts of a writer so far. */
typedef struct QorFileWriterInfo {
    uint64_t inputBytes; /* uncompressed bytes taken */
    uint64_t bodyBytes;  /* the body's compressed bytes: the stream, or the blocks' payloads
                            (without their 4 framing bytes and the terminator) */
    int errorNumber;     /* errno when the descriptor or write function failed, else 0 */
} QorFileWriterInfo;

QOR_API void QorFileWriterGetInfo(const QorFileWriter* writer, QorFileWriterInfo* info);

/* Frees the writer; a null writer is ignored. A writer not finished is closed without writing
 * the end of its file (the file is then cut short). Returns QF_OK, or the writer's error. */
QOR_API int QorFileWriterClose(QorFileWriter* writer);

/* ---- Reading -------------------------------------------------------------------------------- */

/* The body a reader expects. */
enum {
    QF_FORM_HEADER = 0, /* a file header, which names the body form */
    QF_FORM_STREAM = 1, /* a bare stream body, no header */
    QF_FORM_BLOCKS = 2  /* a bare block body, no header */
};

/* Reader flags. */
enum {
    /* Read the input to its end, as qor does: after a body there may be its integrity trailer,
     * another whole file (with QF_FORM_HEADER; its data is appended, as concatenating files
     * gives) or the end of the input; anything else is QF_ERROR_TRAILING_DATA. Without this
     * flag the reader stops after the first body and a trailer directly after it, and leaves
     * anything else unexamined. */
    QF_READ_TO_END = 1
};

/* Gives the file's bytes: places up to size bytes at buffer and returns how many (fewer are
 * fine, the reader asks again), 0 at the end of the input, or a negative value when it failed
 * (the reader then fails with QF_ERROR_READ). */
typedef ptrdiff_t (*QorFileReadFunction)(void* user, uint8_t* buffer, size_t size);

typedef struct QorFileReader QorFileReader;

/* Creates a reader of the given form (QF_FORM_...) and flags (QF_READ_TO_END or 0) that reads
 * through `read`. Nothing is read yet. Returns QF_OK with *reader set, or QF_ERROR_ARGUMENT or
 * QF_ERROR_MEMORY with *reader set to null. The reader reads its input ahead in pieces of up to
 * 64 KiB, so it may take bytes past the end of a body from the read function. */
QOR_API int QorFileReaderOpen(QorFileReader** reader, int form, uint32_t flags,
                              QorFileReadFunction read, void* user);

/* As QorFileReaderOpen, reading from the file descriptor fd (which stays open). */
QOR_API int QorFileReaderOpenFd(QorFileReader** reader, int form, uint32_t flags, int fd);

/* Places up to size bytes of uncompressed data at data and sets *taken to their number; it is
 * below size only at the end of the data or when an error is next. Never writes past size
 * bytes. Returns QF_OK (at the end: *taken is 0), or an error. The data of a damaged file
 * decoded before the fault is given out before the error is returned (without a trailer a
 * fault may show only after wrong data). */
QOR_API int QorFileRead(QorFileReader* reader, void* data, size_t size, size_t* taken);

/* What a reader has seen so far. */
typedef struct QorFileReaderInfo {
    int headerMode;        /* the first file's header mode byte, -1 without header */
    int blockBody;         /* the first file has a block body */
    uint32_t files;        /* complete bodies decoded (more than 1 for appended files) */
    uint32_t checkedFiles; /* of those, the ones whose integrity trailer matched */
    uint64_t bodyBytes;    /* compressed bytes of the bodies: the blocks' payloads, or the stream
                              bodies' pieces (up to the end marker with QF_READ_TO_END; without
                              it the whole last piece of up to 20480 bytes read) */
    uint64_t outputBytes;  /* uncompressed bytes decoded */
    int errorNumber;       /* errno when the descriptor or read function failed, else 0 */
} QorFileReaderInfo;

QOR_API void QorFileReaderGetInfo(const QorFileReader* reader, QorFileReaderInfo* info);

/* Frees the reader; a null reader is ignored. */
QOR_API void QorFileReaderClose(QorFileReader* reader);

/* ---- Building blocks ------------------------------------------------------------------------
 * The format's rules as plain calls over caller memory, for programs that run the codec over a
 * body themselves (their own buffers, threads or timing) and must still write and read exactly
 * these files. The reader and writer above are made of them. None of them reads, writes or
 * allocates anything beyond the memory it is given. */

/* The file header for settings: writes QF_HEADER_SIZE bytes at header and returns that size, or
 * returns 0 and writes nothing when settings->header is 0. */
QOR_API size_t QorFileEncodeHeader(const QorFileSettings* settings, uint8_t* header);

/* Checks the count bytes found at a file's start (fewer than QF_HEADER_SIZE when the input was
 * shorter). Returns QF_OK with *headerMode set to the mode byte (0: stream body; any other value:
 * block body, decoded alike), or QF_ERROR_NO_HEADER. The separator byte is not examined. */
QOR_API int QorFileDecodeHeader(const uint8_t* bytes, size_t count, int* headerMode);

/* Frames one block record in place. record holds 4 bytes of room, then the block's compressed
 * stream of compressedLength bytes (one CompressBuffer call with CF_END_OF_INPUT over the block,
 * which CompressedSizeBound(rawLength) bytes of room always take). When the stream is longer than
 * the block and allowExpansion is 0, the block is stored instead: its rawLength bytes are copied
 * from block over the stream. Writes the two length fields and returns the record's size (4 plus
 * the payload's). */
QOR_API uint32_t QorFileFrameRecord(uint8_t* record, const uint8_t* block, uint32_t rawLength,
                                    uint32_t compressedLength, int allowExpansion);

/* The 4 bytes that close a block body. */
QOR_API void QorFileEncodeTerminator(uint8_t* terminator);

/* Checks the two length fields of a record. Returns QF_OK with *payloadLength and *stored set (a
 * raw length of 0 ends the body; see QorFileDecodeRecord for what may follow it), or
 * QF_ERROR_DAMAGED for a payload beyond the format's limits (stored: above QF_MAX_BLOCK_SIZE;
 * compressed: above QF_MAX_PAYLOAD_SIZE). */
QOR_API int QorFileCheckRecord(uint32_t rawLength, uint32_t storedLength, uint32_t* payloadLength,
                               int* stored);

/* Decodes one record's payload with the file's decompression history (initialised before the
 * body's first record, CF_KEEP_HISTORY between records) into destination, which has room for
 * QF_MAX_BLOCK_SIZE bytes, and sets *produced. A stored payload is copied and taken into the
 * history; a compressed one must hold one whole stream. unused (may be null) receives the bytes
 * of a compressed payload after its stream's end. Returns QF_OK, or QF_ERROR_DAMAGED: the stream
 * is corrupt, or it does not end within the payload and QF_MAX_BLOCK_SIZE bytes (*produced bytes
 * were still decoded; the history cannot take a further record).
 * After a raw length of 0 a writer puts either the terminator's second half (a stored length of
 * 0) or, when its input ended on a block boundary, a record whose payload decodes to nothing
 * (stored length 65535 and no payload, or a compressed stream of nothing), then the terminator. */
QOR_API int QorFileDecodeRecord(DecompressionHistory* history, const uint8_t* payload,
                                uint32_t payloadLength, int stored, uint8_t* destination,
                                uint32_t* produced, uint32_t* unused);

/* The integrity trailer of data of `length` bytes whose XXH3 64-bit hash (XXH3_64bits) is `hash`:
 * writes QF_TRAILER_SIZE bytes at trailer. */
QOR_API void QorFileEncodeTrailer(uint8_t* trailer, uint64_t length, uint64_t hash);

/* What the first 4 bytes after a body (count of them, fewer at the end of the input) begin. */
enum {
    QF_NEXT_OTHER = 0,   /* neither: the end of the input (count 0) or unexpected data */
    QF_NEXT_TRAILER = 1, /* an integrity trailer */
    QF_NEXT_FILE = 2     /* another file's header */
};
QOR_API int QorFileClassifyNext(const uint8_t* bytes, size_t count);

/* Reads the trailer in the first count bytes. Returns QF_OK with *length and *hash set,
 * QF_ERROR_CUT_SHORT when fewer than QF_TRAILER_SIZE bytes are given, or QF_ERROR_DAMAGED when
 * they do not start with the trailer's tag. */
QOR_API int QorFileDecodeTrailer(const uint8_t* bytes, size_t count, uint64_t* length,
                                 uint64_t* hash);

#ifdef __cplusplus
}
#endif

#endif /* QOR_FILE_H */
