/*
 * qor/codec.h - the WinQor compression codec.
 *
 * A lossless sliding-window codec (2047-byte window, 9-bit literals, back-references with
 * variable-length length codes). Plain functions over caller-owned records: the codec allocates
 * nothing and keeps no global state. Usable from C and C++. CompressBuffer works with up to
 * about 40 KiB of stack (tables it keeps for the length of one call); DecompressBuffer needs
 * less than 1 KiB.
 *
 * Records: the caller allocates CompressionHistorySize() or DecompressionHistorySize() bytes,
 * aligned as malloc() aligns, calls the matching Init function once, and never looks inside or
 * changes the record between calls. A record serves one caller at a time.
 *
 * Streaming: CompressBuffer and DecompressBuffer take the addresses of the caller's four
 * variables (source address, destination address, source count, destination count). A call
 * reports a side's progress in those variables only when its status concerns that side (see each
 * call); otherwise it puts back what the caller passed and keeps its real progress in the record,
 * so the caller simply passes the same variables again, and the memory behind them must stay in
 * place until that side is reported.
 */
#ifndef QOR_CODEC_H
#define QOR_CODEC_H

#include <stdint.h>

/* Marks the calls the shared library exports; everything else in it stays hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define QOR_API __attribute__((visibility("default")))
#else
#define QOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque records; only their size is public. */
typedef struct CompressionHistory CompressionHistory;
typedef struct DecompressionHistory DecompressionHistory;

/* Flags passed to the streaming calls. Only the low 16 bits count. */
typedef uint16_t CodecFlags;
enum {
    /* CompressBuffer: this source is the last input of the stream; write the end marker. */
    CF_END_OF_INPUT = 1,
    /* CompressBuffer: the destination is a hard limit; when it fills, end the stream at the last
     * input byte that fits and report in the source variables how far the input was encoded. */
    CF_STOP_WHEN_FULL = 2,
    /* DecompressBuffer: the source is stored (uncompressed) data, exactly as long as the
     * destination; copy it through and add it to the history. Only between streams. */
    CF_STORED = 2,
    /* Both calls: when a stream ends, keep the history so the next stream may refer back into
     * it. Compressor and decompressor must be run with the same setting. */
    CF_KEEP_HISTORY = 4,
    /* CompressBuffer: the performance mode 0..3 sits in bits 3 and 4, as (mode << 3). It selects
     * which positions inside a match enter the match finder. */
    CF_MODE_SHIFT = 3,
    CF_MODE_MASK = 0x18
};

/* Status returned by the streaming calls; 0 means the call was refused and did nothing. */
typedef uint16_t CodecStatus;
enum {
    CS_SOURCE_EMPTY = 1,     /* the whole source was taken; supply the next piece */
    CS_DESTINATION_FULL = 2, /* the destination is full; take the bytes, supply new space */
    CS_STREAM_END = 4        /* the stream is complete */
};

/* Size in bytes of a CompressionHistory on this platform (20380 with 32-bit addresses, more
 * with 64-bit ones). */
QOR_API uint16_t CompressionHistorySize(void);

/* Prepares a CompressionHistory for its first stream. Returns 1. One history may carry any
 * number of streams of any length in sequence. */
QOR_API uint16_t InitCompressionHistory(CompressionHistory* history);

/*
 * Compresses the source into the destination, resumably.
 *   flags: CF_END_OF_INPUT, CF_STOP_WHEN_FULL, CF_KEEP_HISTORY and the mode bits; any other bit
 *          below bit 16 makes the call refuse.
 *   performanceLevel: 0..255 (taken modulo 256); how many older candidates the match search may
 *          examine per position. Higher is slower and compresses better.
 * A destination given afresh must hold at least 16 bytes; a destination the call keeps (status
 * without CS_DESTINATION_FULL) is filled on by the next calls down to its last byte. With
 * CF_STOP_WHEN_FULL no byte is ever written past the destination either.
 * Every call's last 4 source bytes are emitted as literals, so the way the source is split
 * changes the output; the way the destination is split never does.
 * Returns CS_SOURCE_EMPTY (1) when the source was taken and the stream goes on,
 * CS_DESTINATION_FULL (2) when the destination is full to its last byte, 5 when the source was
 * taken and the stream is complete, 6 when CF_STOP_WHEN_FULL closed the stream at a full
 * destination (the source variables then show how far the input was encoded), and 0 when
 * refused: bad flags, an uninitialised record, a destination below 16 bytes, or CF_END_OF_INPUT
 * (CF_STOP_WHEN_FULL) differing from the call whose source (destination) is still kept.
 * The source variables are updated only with CS_SOURCE_EMPTY or CS_STREAM_END, the destination
 * variables only with CS_DESTINATION_FULL or CS_STREAM_END.
 */
QOR_API CodecStatus CompressBuffer(const uint8_t** sourceAddress, uint8_t** destinationAddress,
                                   uint32_t* sourceCount, uint32_t* destinationCount,
                                   CompressionHistory* history, uint32_t flags,
                                   uint32_t performanceLevel);

/* Size in bytes of a DecompressionHistory on this platform: 4184 with 64-bit addresses, 4164 with
 * 32-bit ones. */
QOR_API uint16_t DecompressionHistorySize(void);

/* Prepares a DecompressionHistory for its first stream: no stream in progress, no history. Call
 * it once before the first DecompressBuffer call, and again to revive a record that met a
 * corrupt stream (see below). Returns 1. */
QOR_API uint16_t InitDecompressionHistory(DecompressionHistory* history);

/*
 * Decompresses the source into the destination, resumably. The stream may be handed over in
 * source pieces of any size (also 0) and written into destination pieces of any size (also 0);
 * however both are split, the bytes delivered are those of one uninterrupted decode.
 *
 *   flags: CF_KEEP_HISTORY: when this call reaches an end marker, keep the last 2047 output
 *          bytes so that the next stream may refer back into them (use the compressor's setting).
 *          CF_STORED: the source is stored data, exactly as long as the destination; it is
 *          copied through and becomes history for the next stream. Only between streams.
 *          Any other bit below bit 16 makes the call refuse; bits 16 and up are ignored.
 *
 * Status, any combination of:
 *   CS_SOURCE_EMPTY      the whole source piece was taken (a few undecoded bytes may be held in
 *                        the record); give the next piece, or a count of 0 when there is none.
 *   CS_DESTINATION_FULL  the destination is full to its last byte; take the bytes and give new
 *                        space.
 *   CS_STREAM_END        the end marker was reached and every byte before it delivered (in this
 *                        call or earlier ones); take the bytes written as for a full
 *                        destination. The source variables then point at the byte after the
 *                        stream's padding; a following stream in the same source is decoded by
 *                        further calls, as one call never passes an end marker.
 *   0                    refused, nothing done (see below).
 * A source without an end marker never gives CS_STREAM_END: once its last byte has been given,
 * every call answers CS_SOURCE_EMPTY, and the caller stops on its own.
 * When the last staged bytes of a stream fill a destination exactly, the call returns
 * CS_DESTINATION_FULL and the next call reports CS_STREAM_END with no byte written.
 *
 * Caller variables: the source variables show the progress (address advanced, count reduced)
 * only with CS_SOURCE_EMPTY or CS_STREAM_END, the destination variables only with
 * CS_DESTINATION_FULL or CS_STREAM_END, and with CF_STORED both always (advanced by the whole
 * count). Otherwise the call puts back the values passed and keeps the real progress in the
 * record; the next call writes the kept values into the variables before anything else, so
 * values passed for a side that was not reported are ignored. The source piece must stay in
 * place until CS_SOURCE_EMPTY, the destination until CS_DESTINATION_FULL or CS_STREAM_END: the
 * decoder reads its recent output back from the destination. Destination bytes past those
 * reported as written, but inside the destination given, may be changed by the call (the
 * decoder stores whole units and takes bits as literals before it knows where the output
 * ends); they hold no output and are written again by a later call. Nothing outside the
 * destination given is ever written.
 *
 * Refusals (status 0): a flag bit other than CF_STORED and CF_KEEP_HISTORY; a record that was
 * never initialised (nothing at all is done); CF_STORED with unequal counts or while a stream is
 * in progress (bytes held, output staged or a copy unfinished); a corrupt stream. Except for the
 * uninitialised record, the caller's variables hold the kept values of the previous call (if
 * any) after a refusal.
 *
 * Corrupt streams: a match that reaches before the first byte of the stream's data or of the
 * kept history, a long-form offset of 0, or a length beyond 32 bits. The call that meets one
 * returns 0; the bytes it wrote into the destination are meaningless, and the caller's
 * variables stand as at the start of that call. The record then answers 0 to every call until
 * InitDecompressionHistory is called on it again. Whatever the bytes, the call reads only the
 * source piece and the record, writes only the destination and the record, and returns.
 */
QOR_API CodecStatus DecompressBuffer(const uint8_t** sourceAddress, uint8_t** destinationAddress,
                                     uint32_t* sourceCount, uint32_t* destinationCount,
                                     DecompressionHistory* history, uint32_t flags);

/* ---- Library version and destination sizing ---------------------------------------------- */

/* The release of this header. The build takes the project's version from these lines. */
#define QOR_VERSION_MAJOR 1
#define QOR_VERSION_MINOR 0
#define QOR_VERSION_PATCH 0
/* The release as one number that grows with every release: major * 10000 + minor * 100 + patch. */
#define QOR_VERSION_NUMBER (QOR_VERSION_MAJOR * 10000 + QOR_VERSION_MINOR * 100 + QOR_VERSION_PATCH)

/* The version of the library this program runs with, as QOR_VERSION_NUMBER encodes it
 * (major * 10000 + minor * 100 + patch). A program built against this header can compare it with
 * QOR_VERSION_NUMBER to find out whether a shared library of another release was loaded. */
QOR_API uint32_t CodecVersion(void);

/*
 * The size of a destination that always takes the whole stream of sourceCount bytes in one
 * CompressBuffer call with CF_END_OF_INPUT, whatever the level, mode and data: the stream's
 * largest length, 9 * sourceCount + 9 bits (literals and end marker) rounded up to whole bytes,
 * but at least the 16 bytes the call asks of any destination.
 * Why no stream is longer: a literal takes 9 bits per byte, and every match fewer bits than the
 * literals of its bytes (2 bytes take at most 15 bits, 3 bytes 15, 8 bytes 21). A source in which
 * no pair of adjacent bytes recurs within 2047 bytes has no match and reaches the bound.
 * With CF_STOP_WHEN_FULL the call holds 12 bytes back for closing a stream early: give such a
 * destination 12 bytes more. Splitting the source over several calls changes the stream (each
 * call's last 4 bytes become literals) but never makes it longer than the bound of the whole
 * source. Never fails; the result passes 32 bits for sources above about 3.8 GB.
 */
QOR_API uint64_t CompressedSizeBound(uint32_t sourceCount);

#ifdef __cplusplus
}
#endif

#endif /* QOR_CODEC_H */
