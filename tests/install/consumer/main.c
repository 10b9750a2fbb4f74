/* Compresses and restores a short text through the installed codec; exits 0 when it comes back. */
#include <qor/codec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    static const char text[] = "to be or not to be, that is the question; to be or not to be";
    uint8_t packed[256], restored[256];

    CompressionHistory* ch = malloc(CompressionHistorySize());
    DecompressionHistory* dh = malloc(DecompressionHistorySize());
    if (!ch || !dh) return 2;
    InitCompressionHistory(ch);
    InitDecompressionHistory(dh);

    const uint8_t* src = (const uint8_t*)text;
    uint8_t* dst = packed;
    uint32_t srcCount = (uint32_t)strlen(text), dstCount = sizeof packed;
    CodecStatus st = CompressBuffer(&src, &dst, &srcCount, &dstCount, ch, CF_END_OF_INPUT, 7);
    if (st != (CS_SOURCE_EMPTY | CS_STREAM_END)) return 3;
    uint32_t packedSize = (uint32_t)(dst - packed);

    src = packed;
    dst = restored;
    srcCount = packedSize;
    dstCount = sizeof restored;
    st = DecompressBuffer(&src, &dst, &srcCount, &dstCount, dh, 0);
    if (!(st & CS_STREAM_END)) return 4;
    size_t n = (size_t)(dst - restored);
    if (n != strlen(text) || memcmp(restored, text, n) != 0) return 5;

    printf("%u -> %u bytes, restored\n", (unsigned)strlen(text), (unsigned)packedSize);
    free(ch);
    free(dh);
    return 0;
}
