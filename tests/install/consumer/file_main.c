/* Writes a .qor file through the installed container library into memory and reads it back;
 * exits 0 when the text comes back, checked by its trailer. */
#include <qor/file.h>
#include <stdlib.h>
#include <string.h>

/* size counts the bytes written, next the bytes already read back; next never passes size, so the
   subtraction in Get can't wrap. */
typedef struct {
    uint8_t* bytes;
    size_t size;
    size_t next;
} Memory;

static int Put(void* user, const uint8_t* data, size_t size) {
    Memory* memory = user;
    /* On failure realloc leaves the old block alone and memory->bytes still owns it, so the
       pointer is replaced only after the check. */
    uint8_t* grown = realloc(memory->bytes, memory->size + size);
    if (!grown) return -1;
    memcpy(grown + memory->size, data, size);
    memory->bytes = grown;
    memory->size += size;
    return 0;
}

static ptrdiff_t Get(void* user, uint8_t* buffer, size_t size) {
    Memory* memory = user;
    size_t n = memory->size - memory->next < size ? memory->size - memory->next : size;
    memcpy(buffer, memory->bytes + memory->next, n);
    memory->next += n;
    return (ptrdiff_t)n;
}

int main(void) {
    enum { kTextSize = 50000 };
    static char text[kTextSize];
    /* One byte longer than the text, so a result that is too long shows up in taken. */
    static char restored[kTextSize + 1];
    static const char phrase[] = "to be or not to be, that is the question; ";
    /* sizeof counts the terminator; without the - 1 a zero byte would enter the text every 43
       characters. */
    for (size_t i = 0; i < kTextSize; ++i) text[i] = phrase[i % (sizeof phrase - 1)];

    Memory memory = {NULL, 0, 0};
    QorFileWriter* writer;
    if (QorFileWriterOpen(&writer, NULL, Put, &memory) != QF_OK) return 2;
    if (QorFileWrite(writer, text, kTextSize) != QF_OK) return 3;
    if (QorFileWriterFinish(writer) != QF_OK) return 4;
    QorFileWriterClose(writer);

    QorFileReader* reader;
    /* Get starts at the first byte, since writing left next at 0. */
    if (QorFileReaderOpen(&reader, QF_FORM_HEADER, QF_READ_TO_END, Get, &memory) != QF_OK) return 5;
    size_t taken;
    if (QorFileRead(reader, restored, sizeof restored, &taken) != QF_OK) return 6;
    QorFileReaderInfo info;
    QorFileReaderGetInfo(reader, &info);
    QorFileReaderClose(reader);
    free(memory.bytes);
    if (taken != kTextSize || memcmp(text, restored, kTextSize) != 0) return 7;
    return info.checkedFiles == 1 ? 0 : 8;
}
