/*
 * Maps result codes to fixed English messages through one switch; the strings are literals, so a
 * caller may keep the pointer and must not free it.
 */
#include <qor/file.h>

const char* QorFileResultText(int result) {
    switch (result) {
        case QF_OK:
            return "OK.";
        case QF_ERROR_ARGUMENT:
            return "Invalid argument.";
        case QF_ERROR_MEMORY:
            return "Out of memory.";
        case QF_ERROR_READ:
            return "Error reading input file.";
        case QF_ERROR_WRITE:
            return "Error writing to output file.";
        case QF_ERROR_NO_HEADER:
            return "Can only decompress files that were compressed with a header.";
        case QF_ERROR_DAMAGED:
            return "Damaged compressed data.";
        case QF_ERROR_CUT_SHORT:
            return "Unexpected end of compressed data.";
        case QF_ERROR_CHECKSUM:
            return "Decompressed data does not match the checksum.";
        case QF_ERROR_TRAILING_DATA:
            return "Unexpected data after the compressed data.";
        // The writer sets this when a codec call returns status 0 or a block's stream does not end
        // within one call.
        case QF_ERROR_CODEC:
            return "Error compressing input file.";
        default:
            // Any other int lands here, so the return is never null.
            return "Unknown result.";
    }
}
