/* Compresses and restores a text through the installed codec, in a destination sized by the
 * library's bound; exits 0 when the text comes back and the library is of the header's release. */
#include <qor/codec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    /* The macro comes from the header at compile time, the function from the library linked in; a
       mismatch gives exit code 6. */
    if (CodecVersion() != QOR_VERSION_NUMBER) return 6;

    enum { kTextSize = 50000 };
    static char text[kTextSize];
    static const char phrase[] = "to be or not to be, that is the question; ";
    /* Each position divisible by 97 gets the next character code, so the 42-character phrase
       doesn't repeat exactly: the first byte is 'u', not 't'. */
    for (size_t i = 0; i < kTextSize; ++i)
        text[i] = phrase[i % (sizeof phrase - 1)] + (i % 97 == 0);

    CompressionHistory* ch = malloc(CompressionHistorySize());
    DecompressionHistory* dh = malloc(DecompressionHistorySize());
    uint64_t room = CompressedSizeBound(kTextSize);
    uint8_t* packed = malloc(room);
    uint8_t* restored = malloc(kTextSize);
    if (!ch || !dh || !packed || !restored) return 2;
    InitCompressionHistory(ch);
    InitDecompressionHistory(dh);

    const uint8_t* src = (const uint8_t*)text;
    uint8_t* dst = packed;
    uint32_t srcCount = kTextSize, dstCount = (uint32_t)room;
    CodecStatus st = CompressBuffer(&src, &dst, &srcCount, &dstCount, ch, CF_END_OF_INPUT, 7);
    /* One call must take the whole text and end the stream, so both bits are required and no
       others are accepted. */
    if (st != (CS_SOURCE_EMPTY | CS_STREAM_END)) return 3;
    uint32_t packedSize = (uint32_t)(dst - packed);

    src = packed;
    dst = restored;
    srcCount = packedSize;
    /* Exactly the text's size, with nothing to spare. */
    dstCount = kTextSize;
    st = DecompressBuffer(&src, &dst, &srcCount, &dstCount, dh, 0);
    if (!(st & CS_STREAM_END)) return 4;
    size_t n = (size_t)(dst - restored);
    if (n != kTextSize || memcmp(restored, text, n) != 0) return 5;

    printf("%u -> %u bytes, restored\n", (unsigned)kTextSize, (unsigned)packedSize);
    free(ch);
    free(dh);
    free(packed);
    free(restored);
    return 0;
}
