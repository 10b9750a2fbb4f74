/*
 * A streaming compressor and decompressor in plain C over the public codec header alone.
 *
 *   qor_stream_example -c [LEVEL [MODE]] < input > stream
 *   qor_stream_example -d < stream > output
 *
 * The stream is the bare body that `qor --no-header` writes: the input is handed to the codec in
 * pieces of 16384 bytes, as the tool reads it, so both give the same bytes. The destination can be
 * of any size from 16 bytes up; it is small here to show that the output does not depend on it.
 */
#include <qor/codec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kPieceSize = 16384, kSpaceSize = 1000 };

static int WriteAll(FILE* out, const uint8_t* data, size_t count) {
    return fwrite(data, 1, count, out) == count;
}

static int Compress(FILE* in, FILE* out, uint32_t level, uint32_t mode) {
    static uint8_t piece[kPieceSize];
    static uint8_t space[kSpaceSize];
    CompressionHistory* history = malloc(CompressionHistorySize());
    if (!history) return 0;
    InitCompressionHistory(history);

    uint32_t flags = mode << CF_MODE_SHIFT;
    const uint8_t* source = piece;
    uint32_t sourceCount = 0;
    uint8_t* destination = space;
    uint32_t destinationCount = kSpaceSize;
    CodecStatus status = CS_SOURCE_EMPTY;
    int ok = 1;
    for (;;) {
        if (status & CS_SOURCE_EMPTY) {
            /* A short piece is the last one: it ends the stream. */
            size_t n = fread(piece, 1, kPieceSize, in);
            if (ferror(in)) {
                ok = 0;
                break;
            }
            if (n < kPieceSize) flags |= CF_END_OF_INPUT;
            source = piece;
            sourceCount = (uint32_t)n;
        }
        /* After a status that does not name a side, its variables are passed on unchanged: the
         * history keeps the real progress and puts it back itself. */
        status = CompressBuffer(&source, &destination, &sourceCount, &destinationCount, history,
                                flags, level);
        if (status == 0) {
            ok = 0;
            break;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            if (!WriteAll(out, space, kSpaceSize - destinationCount)) {
                ok = 0;
                break;
            }
            destination = space;
            destinationCount = kSpaceSize;
        }
        if (status & CS_STREAM_END) break;
    }
    free(history);
    return ok;
}

static int Decompress(FILE* in, FILE* out) {
    static uint8_t piece[kPieceSize];
    static uint8_t space[kSpaceSize];
    DecompressionHistory* history = malloc(DecompressionHistorySize());
    if (!history) return 0;
    InitDecompressionHistory(history);

    const uint8_t* source = piece;
    uint32_t sourceCount = 0;
    uint8_t* destination = space;
    uint32_t destinationCount = kSpaceSize;
    CodecStatus status = CS_SOURCE_EMPTY;
    int inputEnded = 0;
    int ok = 1;
    for (;;) {
        if (status & CS_SOURCE_EMPTY) {
            /* An empty source asks the codec for what it still holds; when a call with nothing
             * to take delivers nothing either, the stream ended without its end marker. */
            if (inputEnded && status == CS_SOURCE_EMPTY) {
                fprintf(stderr, "the stream ends before its end marker\n");
                ok = 0;
                break;
            }
            size_t n = fread(piece, 1, kPieceSize, in);
            if (ferror(in)) {
                ok = 0;
                break;
            }
            if (n == 0) inputEnded = 1;
            source = piece;
            sourceCount = (uint32_t)n;
        }
        status =
            DecompressBuffer(&source, &destination, &sourceCount, &destinationCount, history, 0);
        if (status == 0) {
            fprintf(stderr, "the stream is corrupt\n");
            ok = 0;
            break;
        }
        if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
            if (!WriteAll(out, space, kSpaceSize - destinationCount)) {
                ok = 0;
                break;
            }
            destination = space;
            destinationCount = kSpaceSize;
        }
        /* Whatever follows the end marker is not part of the stream and is left unread. */
        if (status & CS_STREAM_END) break;
    }
    free(history);
    return ok;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "-c") == 0 && argc <= 4) {
        uint32_t level = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 7;
        uint32_t mode = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 2;
        if (level > 255 || mode > 2) {
            fprintf(stderr, "level 0..255, mode 0..2\n");
            return 2;
        }
        return Compress(stdin, stdout, level, mode) && fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "-d") == 0) {
        return Decompress(stdin, stdout) && fflush(stdout) == 0 ? 0 : 1;
    }
    fprintf(stderr,
            "usage: %s -c [LEVEL [MODE]] < input > stream\n       %s -d < stream > output\n",
            argv[0], argv[0]);
    return 2;
}
