/*
 * Writes and reads ".qor" files in plain C through qor/file.h.
 *
 *   qor_file_example -c [LEVEL [MODE]] < input > file.qor
 *   qor_file_example -d < file.qor > output
 *
 * -c writes what `qor -c -L LEVEL -m MODE` writes (header, stream body, checksum); -d reads any
 * file qor writes, files appended to each other included, and fails on a damaged one with the
 * library's message.
 */
#include <qor/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBufferSize = 30000 };

static int Report(int result) {
    if (result != QF_OK) fprintf(stderr, "qor_file_example: %s\n", QorFileResultText(result));
    return result == QF_OK ? 0 : 1;
}

static int Compress(uint32_t level, uint32_t mode) {
    static uint8_t buffer[kBufferSize];
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    settings.level = level;
    settings.mode = mode;
    QorFileWriter* writer;
    int result = QorFileWriterOpenFd(&writer, &settings, STDOUT_FILENO);
    if (result != QF_OK) return Report(result);
    ssize_t n;
    while (result == QF_OK && (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        result = QorFileWrite(writer, buffer, (size_t)n);
    }
    if (result == QF_OK && n < 0) {
        perror("qor_file_example: reading the input");
        QorFileWriterClose(writer);
        return 1;
    }
    if (result == QF_OK) result = QorFileWriterFinish(writer);
    QorFileWriterClose(writer);
    return Report(result);
}

static int Decompress(void) {
    static uint8_t buffer[kBufferSize];
    QorFileReader* reader;
    int result = QorFileReaderOpenFd(&reader, QF_FORM_HEADER, QF_READ_TO_END, STDIN_FILENO);
    if (result != QF_OK) return Report(result);
    size_t taken;
    while ((result = QorFileRead(reader, buffer, sizeof buffer, &taken)) == QF_OK && taken > 0) {
        if (fwrite(buffer, 1, taken, stdout) != taken) {
            perror("qor_file_example: writing the output");
            QorFileReaderClose(reader);
            return 1;
        }
    }
    QorFileReaderClose(reader);
    if (fflush(stdout) != 0) return 1;
    return Report(result);
}

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] == '-' && argv[1][1] == 'c') {
        uint32_t level = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 7;
        uint32_t mode = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 2;
        return Compress(level, mode);
    }
    if (argc == 2 && argv[1][0] == '-' && argv[1][1] == 'd') return Decompress();
    fprintf(stderr,
            "usage: qor_file_example -c [LEVEL [MODE]] < input > file.qor\n"
            "       qor_file_example -d < file.qor > output\n");
    return 2;
}
