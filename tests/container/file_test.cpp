// qor/file.h through its C API: round trips in every body form with input and output split at
// random, the files against the driver's, failing read and write functions, damaged inputs and
// their result codes, and reads that stay inside the caller's buffer.
#include <gtest/gtest.h>
#include <qor/driver/file_codec.h>
#include <qor/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "generated_inputs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the output of mt19937, so the same size and variant give the same bytes on
// every run. Such data hardly compresses, which drives blocks into the stored form.
Bytes RandomBytes(size_t size, uint32_t variant) {
    std::mt19937 random(variant);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// The index i * 7 / 5 moves on by 1 or 2 characters: 0, 1, 2, 4, 5, 7 and so on. The sentence has
// 62 characters, so the output repeats every 310 bytes (310 * 7 / 5 = 434 = 7 * 62), well within
// the 2047 bytes a match can reach back, and it compresses strongly.
Bytes Text(size_t size) {
    const std::string words = "the quick brown fox jumps over the lazy dog, again and again. ";
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(words[(i * 7 / 5) % words.size()]);
    return bytes;
}

Bytes Generated(qor_inputs::InputKind kind, size_t size) {
    return qor_inputs::GenerateInput(kind, size);
}

// data compressed as one stream in one call at level 7, with `room` spare bytes after it.
Bytes OneStream(const Bytes& data, size_t room = 0) {
    std::vector<uint8_t> historyBytes(CompressionHistorySize());
    auto* history = reinterpret_cast<CompressionHistory*>(historyBytes.data());
    // The bound leaves room for the worst case, so one call can take the whole input and write the
    // end marker without a loop.
    Bytes stream(CompressedSizeBound(static_cast<uint32_t>(data.size())) + room);
    const uint8_t* source = data.data();
    uint8_t* destination = stream.data();
    uint32_t sourceCount = static_cast<uint32_t>(data.size());
    uint32_t destinationCount = static_cast<uint32_t>(stream.size());
    InitCompressionHistory(history);
    const CodecStatus status =
        CompressBuffer(&source, &destination, &sourceCount, &destinationCount, history,
                       CF_END_OF_INPUT | CF_KEEP_HISTORY, 7);
    // An empty result means the stream did not end in the one call. A real stream holds at least
    // its end marker, so callers can test for empty.
    if (!(status & CS_STREAM_END)) return {};
    // The call moved destination past the last byte it wrote, so the difference is the compressed
    // size. The `room` bytes kept behind it have no defined meaning until the caller sets them.
    stream.resize(static_cast<size_t>(destination - stream.data()) + room);
    return stream;
}

// A write function that gathers the file, failing from its failAt-th call on when asked.
struct Sink {
    Bytes bytes;
    int calls = 0;
    // -1 switches failing off. The count starts at 0, so with failAt = 1 the first call succeeds
    // and the second and later ones fail.
    int failAt = -1;
    static int Write(void* user, const uint8_t* data, size_t size) {
        auto* sink = static_cast<Sink*>(user);
        // The calls are counted only while failAt is 0 or more, because the left operand is tested
        // first. Nothing is stored by a failing call.
        if (sink->failAt >= 0 && sink->calls++ >= sink->failAt) {
            // The tests expect to find this value again as errorNumber in the writer's info.
            errno = ENOSPC;
            return -1;
        }
        sink->bytes.insert(sink->bytes.end(), data, data + size);
        return 0;
    }
};

// A read function over bytes, giving at most `most` bytes per call and failing after `failAfter`
// bytes when asked.
struct Source {
    // Not owned: the bytes must outlive the reader that uses this source.
    const Bytes* bytes;
    size_t next = 0;
    size_t most = SIZE_MAX;
    size_t failAfter = SIZE_MAX;
    static ptrdiff_t Read(void* user, uint8_t* buffer, size_t size) {
        auto* source = static_cast<Source*>(user);
        // A next that has reached failAfter fails on this call and all later ones, so the error is
        // not passed over by a retry. With the default SIZE_MAX this cannot happen.
        if (source->next >= source->failAfter) {
            errno = EIO;
            return -1;
        }
        // The last term makes the read before the failure stop exactly at failAfter: with
        // failAfter = 3 the first call gives at most 3 bytes, and once 3 are out the next call
        // fails. At the end of the bytes n is 0, which tells the reader that the input is over.
        size_t n = std::min({size, source->most, source->bytes->size() - source->next,
                             source->failAfter - source->next});
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n > 0) std::memcpy(buffer, source->bytes->data() + source->next, n);
        source->next += n;
        return static_cast<ptrdiff_t>(n);
    }
};

// Writes data in pieces of random sizes (fixed by variant); the file, or the first error.
int WriteFile(const QorFileSettings& settings, const Bytes& data, Bytes& file,
              uint32_t variant = 1) {
    Sink sink;
    QorFileWriter* writer = nullptr;
    int result = QorFileWriterOpen(&writer, &settings, Sink::Write, &sink);
    // Nothing was opened, so there is nothing to close, and `file` keeps its old content.
    if (result != QF_OK) return result;
    std::mt19937 random(variant);
    for (size_t at = 0; at < data.size() && result == QF_OK;) {
        // n runs from 0 to 39999, so writes of 0 bytes occur as well as writes that span several
        // blocks.
        const size_t n = std::min<size_t>(data.size() - at, random() % 40000);
        result = QorFileWrite(writer, data.data() + at, n);
        at += n;
    }
    // Finish runs only after writes that all succeeded, so that its result cannot replace an
    // earlier error. The close below runs in both cases.
    if (result == QF_OK) result = QorFileWriterFinish(writer);
    QorFileWriterClose(writer);
    file = std::move(sink.bytes);
    return result;
}

// After a failed read, data still holds what was delivered before the fault. After a failed open,
// info stays all zero.
struct ReadOutcome {
    int result = QF_OK;
    Bytes data;
    QorFileReaderInfo info{};
};

// Reads a whole file in pieces of random sizes (fixed by variant).
ReadOutcome ReadFile(const Bytes& file, int form = QF_FORM_HEADER, uint32_t flags = QF_READ_TO_END,
                     size_t most = SIZE_MAX, uint32_t variant = 2) {
    Source source{&file};
    source.most = most;
    ReadOutcome outcome;
    QorFileReader* reader = nullptr;
    outcome.result = QorFileReaderOpen(&reader, form, flags, Source::Read, &source);
    if (outcome.result != QF_OK) return outcome;
    std::mt19937 random(variant);
    Bytes piece(70000);
    for (;;) {
        size_t taken = 0;
        // At least 1 byte is asked for, because the loop takes 0 bytes delivered as the end of the
        // data. A request for 0 bytes would look the same.
        const size_t size = 1 + random() % piece.size();
        outcome.result = QorFileRead(reader, piece.data(), size, &taken);
        // The bytes are added before the result is examined, so data handed over together with an
        // error is kept.
        outcome.data.insert(outcome.data.end(), piece.begin(), piece.begin() + taken);
        if (outcome.result != QF_OK || taken == 0) break;
    }
    QorFileReaderGetInfo(reader, &outcome.info);
    QorFileReaderClose(reader);
    return outcome;
}

// The file the driver's job writes for the same settings (its qor-style trailer included).
Bytes DriverFile(const QorFileSettings& settings, const Bytes& data) {
    CCompressOptions options;
    options.m_nPerfLevel = static_cast<uint16_t>(settings.level);
    options.m_nPerfMode = static_cast<uint16_t>(settings.mode);
    options.m_bUseHeader = settings.header;
    options.m_bFixedBlock = settings.blockBody;
    options.m_nBlockSize = static_cast<int32_t>(settings.blockSize);
    options.m_bResetHistory = settings.resetHistory;
    options.m_bAllowExpansion = settings.allowExpansion;
    CFileCodec codec(&options, nullptr);
    // The trailer is set through its own call and not through the options, so it has to follow the
    // codec's construction and come before the job starts.
    codec.SetTrailerWritten(settings.trailer != 0);
    FILE* input = std::tmpfile();
    FILE* output = std::tmpfile();
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), input);
    // Writing left the position at the end of the file. Without the rewind the codec would see an
    // empty input, and the same holds for the output below.
    std::rewind(input);
    EXPECT_EQ(codec.CompressStreams(input, output, false, "input"), 1);
    std::rewind(output);
    Bytes file;
    // An int and not a byte, so that the data byte 0xFF stays different from EOF.
    int c;
    while ((c = std::fgetc(output)) != EOF) file.push_back(static_cast<uint8_t>(c));
    std::fclose(input);
    std::fclose(output);
    return file;
}

// The entries of kForms are filled by position, so the order of these fields must not change
// without the table.
struct Form {
    const char* name;
    int header, blockBody, blockSize, resetHistory, allowExpansion, trailer, level, mode;
};

// After the name the numbers are header, blockBody, blockSize, resetHistory, allowExpansion,
// trailer, level and mode. "blocks of 1000, reset" thus has a header, a block body of 1000-byte
// blocks, a history reset, no expansion, a trailer, level 7 and mode 1.
const Form kForms[] = {
    {"stream", 1, 0, 16384, 0, 0, 1, 7, 2},
    {"stream, no trailer", 1, 0, 16384, 0, 0, 0, 7, 2},
    {"bare stream", 0, 0, 16384, 0, 0, 1, 7, 2},
    {"stream, level 0 mode 0", 1, 0, 16384, 0, 0, 1, 0, 0},
    {"stream, level 255 mode 3", 1, 0, 16384, 0, 0, 1, 255, 3},
    {"blocks", 1, 1, 16384, 0, 0, 1, 7, 2},
    {"blocks of 1000, reset", 1, 1, 1000, 1, 0, 1, 7, 1},
    {"blocks, expansion allowed", 1, 1, 16384, 0, 1, 0, 7, 2},
    {"bare blocks of 1", 0, 1, 1, 0, 0, 0, 3, 2},
};

QorFileSettings SettingsOf(const Form& form) {
    QorFileSettings s;
    // Starting from the defaults gives a defined value to any setting that Form does not carry.
    QorFileDefaultSettings(&s);
    s.header = form.header;
    s.blockBody = form.blockBody;
    s.blockSize = static_cast<uint32_t>(form.blockSize);
    s.resetHistory = form.resetHistory;
    s.allowExpansion = form.allowExpansion;
    s.trailer = form.trailer;
    s.level = static_cast<uint32_t>(form.level);
    s.mode = static_cast<uint32_t>(form.mode);
    return s;
}

// A file without a header does not say what its body is, so the reader has to be told. With a
// header the mode byte says it.
int FormToRead(const Form& form) {
    if (form.header) return QF_FORM_HEADER;
    return form.blockBody ? QF_FORM_BLOCKS : QF_FORM_STREAM;
}

// The check does not stop the test, so after a failed write the caller goes on with whatever bytes
// were gathered.
Bytes DefaultFile(const Bytes& data) {
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    Bytes file;
    EXPECT_EQ(WriteFile(settings, data, file), QF_OK);
    return file;
}

}  // namespace

TEST(ContainerFile, RoundTripsInEveryFormAsTheDriverWrites) {
    // 16384 bytes fill exactly one block of that size and 3 x 16384 fill three, so the end of the
    // data falls on a block boundary. The other sizes leave a partial last block.
    const std::pair<const char*, Bytes> inputs[] = {
        {"empty", {}},
        {"text of 16384", Text(16384)},
        {"text of 3 x 16384", Text(3 * 16384)},
        {"random 50000", RandomBytes(50000, 7)},
        {"text of 150000", Generated(qor_inputs::InputKind::Text, 150000)},
        {"mixture of 70000", Generated(qor_inputs::InputKind::Mixture, 70000)},
    };
    for (const Form& form : kForms) {
        const QorFileSettings settings = SettingsOf(form);
        for (const auto& [name, data] : inputs) {
            // Each record carries 4 length bytes, so with blocks of 1 every input byte costs at
            // least 5 bytes. The empty input and the 16384-byte text still run.
            if (form.blockSize == 1 && data.size() > 20000) continue;  // a record per byte
            SCOPED_TRACE(std::string(form.name) + " / " + name);
            Bytes file;
            ASSERT_EQ(WriteFile(settings, data, file), QF_OK);
            // The writer got its data in random pieces and the driver read it from a file, so
            // equal bytes also show that the split of the input leaves no trace in the output.
            EXPECT_EQ(file, DriverFile(settings, data));
            const ReadOutcome read = ReadFile(file, FormToRead(form), QF_READ_TO_END, 5000);
            ASSERT_EQ(read.result, QF_OK) << QorFileResultText(read.result);
            EXPECT_EQ(read.data, data);
            EXPECT_EQ(read.info.files, 1u);
            // A file counts as checked only with both a header and a trailer. "bare stream" asks
            // for a trailer but has no header, so the expected count is 0.
            EXPECT_EQ(read.info.checkedFiles, form.header && form.trailer ? 1u : 0u);
            EXPECT_EQ(read.info.blockBody, form.blockBody);
            // -1 stands for no header, 0 for a stream body and 1 for a block body. A history reset
            // adds 2 to a block body, so "blocks of 1000, reset" gives 3.
            EXPECT_EQ(read.info.headerMode, !form.header        ? -1
                                            : !form.blockBody   ? 0
                                            : form.resetHistory ? 3
                                                                : 1);
            EXPECT_EQ(read.info.outputBytes, data.size());
        }
    }
}

TEST(ContainerFile, EmptyFilesAreTheFormatsSmallest) {
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    settings.trailer = 0;
    Bytes file;
    ASSERT_EQ(WriteFile(settings, {}, file), QF_OK);
    // The header takes 6 bytes. The end marker is two 1 bits and a 7-bit offset of zero, 9 bits
    // that are padded to 2 bytes.
    EXPECT_EQ(file.size(), 8u);  // header and the end marker
    settings.blockBody = 1;
    ASSERT_EQ(WriteFile(settings, {}, file), QF_OK);
    // Mode byte 1 marks a block body. The empty block compresses to 2 bytes, more than its 0 raw
    // bytes, so it is stored: raw length 0, then 0xFFFF. The four zero bytes at the end are the
    // terminator.
    EXPECT_EQ(file, (Bytes{'k', 'W', 'i', 'P', 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(ContainerFile, AppendedFilesReadAsOneAndStopWithoutReadingToTheEnd) {
    const Bytes first = Text(30000);
    const Bytes second = RandomBytes(20000, 3);
    QorFileSettings blocks;
    QorFileDefaultSettings(&blocks);
    blocks.blockBody = 1;
    Bytes a = DefaultFile(first);
    Bytes b;
    ASSERT_EQ(WriteFile(blocks, second, b), QF_OK);
    // A stream body is followed by a block body, so the reader must take up the second header
    // afresh and not carry over the first file's form.
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());

    ReadOutcome read = ReadFile(both);
    ASSERT_EQ(read.result, QF_OK) << QorFileResultText(read.result);
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(read.data, expected);
    EXPECT_EQ(read.info.files, 2u);
    EXPECT_EQ(read.info.checkedFiles, 2u);

    // Without QF_READ_TO_END the reader stops after the first file, although a valid second one
    // follows.
    read = ReadFile(both, QF_FORM_HEADER, 0);
    ASSERT_EQ(read.result, QF_OK);
    EXPECT_EQ(read.data, first);
    EXPECT_EQ(read.info.files, 1u);
}

TEST(ContainerFile, DamagedInputsGiveTheirResultCodes) {
    const Bytes data = Text(40000);
    const Bytes good = DefaultFile(data);
    QorFileSettings blockSettings;
    QorFileDefaultSettings(&blockSettings);
    blockSettings.blockBody = 1;
    Bytes blocks;
    ASSERT_EQ(WriteFile(blockSettings, data, blocks), QF_OK);

    // The three helpers take their bytes by value, so each case starts from an intact copy of good
    // or blocks.
    auto changed = [](Bytes bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    auto cut = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    auto appended = [](Bytes bytes, const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    // flags are the reader's open flags. Some damage is listed twice because its result depends on
    // QF_READ_TO_END.
    struct Case {
        const char* name;
        Bytes file;
        uint32_t flags;
        int result;
    };
    // The last 20 bytes are the trailer: a 4-byte tag, the length from size - 16 on and the hash
    // in the last 8 bytes. Cutting 30 bytes therefore reaches 10 bytes into the stream, and
    // cutting 22 from blocks takes half of the 4-byte terminator. In blocks, bytes 6 and 7 are the
    // first raw length and bytes 8 and 9 its stored length, low byte first: 0x30, 0x75 is 0x7530 =
    // 30000, above the limit of 20480 and not the mark 0xFFFF.
    const Case cases[] = {
        {"no header", Bytes(good.begin() + 6, good.end()), QF_READ_TO_END, QF_ERROR_NO_HEADER},
        {"magic only", cut(good, 5), QF_READ_TO_END, QF_ERROR_NO_HEADER},
        {"empty input", {}, QF_READ_TO_END, QF_ERROR_NO_HEADER},
        {"stream cut short", cut(good, good.size() - 30), QF_READ_TO_END, QF_ERROR_CUT_SHORT},
        {"trailer cut short", cut(good, good.size() - 5), QF_READ_TO_END, QF_ERROR_CUT_SHORT},
        {"trailer cut short, not read to end", cut(good, good.size() - 5), 0, QF_OK},
        {"hash changed", changed(good, good.size() - 1, good.back() ^ 1), 0, QF_ERROR_CHECKSUM},
        {"length changed", changed(good, good.size() - 16, good[good.size() - 16] ^ 1),
         QF_READ_TO_END, QF_ERROR_CHECKSUM},
        {"trailing garbage", appended(good, {'x', 'y', 'z', 'w', 'v'}), QF_READ_TO_END,
         QF_ERROR_TRAILING_DATA},
        {"trailing garbage, not read to end", appended(good, {'x', 'y', 'z', 'w', 'v'}), 0, QF_OK},
        {"second trailer", appended(good, Bytes(good.end() - 20, good.end())), QF_READ_TO_END,
         QF_ERROR_TRAILING_DATA},
        {"appended header only", appended(good, {'k', 'W', 'i', 'P', 0}), QF_READ_TO_END,
         QF_ERROR_CUT_SHORT},
        {"stored length 30000", changed(changed(blocks, 8, 0x30), 9, 0x75), QF_READ_TO_END,
         QF_ERROR_DAMAGED},
        {"blocks cut in a record", cut(blocks, 100), QF_READ_TO_END, QF_ERROR_CUT_SHORT},
        {"blocks cut in a length", cut(blocks, 7), QF_READ_TO_END, QF_ERROR_CUT_SHORT},
        {"blocks without terminator", cut(blocks, blocks.size() - 22), QF_READ_TO_END,
         QF_ERROR_CUT_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome read = ReadFile(c.file, QF_FORM_HEADER, c.flags);
        EXPECT_EQ(read.result, c.result) << QorFileResultText(read.result);
    }

    // A corrupt stream: wrong data or a refusal, never a success that the trailer would deny.
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        Bytes file = good;
        // The index runs from 6, just after the header, to size - 21, just before the trailer. The
        // XOR value is 1 to 255 and never 0, so the byte really changes.
        file[6 + random() % (file.size() - 26)] ^= static_cast<uint8_t>(1 + random() % 255);
        const ReadOutcome read = ReadFile(file);
        // Success is allowed, since a changed byte can still decode to the same output: the text
        // repeats every 310 bytes, so matches at different offsets can copy equal data.
        if (read.result == QF_OK) {
            EXPECT_EQ(read.data, data);
        }
    }
}

// A damaged compressed record delivers what it decoded before the fault, and the fault waits
// until that data is taken: a call for 0 bytes in between does not report it early.
TEST(ContainerFile, DataBeforeAFaultIsGivenOutFirstWhateverTheCallSizes) {
    // One record whose stream holds 20000 bytes: the block's 16384 are decoded, then the record
    // is damaged because its stream does not end there.
    const Bytes text = Text(20000);
    const Bytes stream = OneStream(text);
    ASSERT_FALSE(stream.empty());
    const uint32_t streamSize = static_cast<uint32_t>(stream.size());
    // The size has to fit the two-byte length field and stay below the limit for compressed
    // payloads, or the record would be refused before anything is decoded.
    ASSERT_LT(streamSize, 16384u);
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    settings.blockBody = 1;
    Bytes file(QF_HEADER_SIZE);
    // The encoder returns the number of bytes it wrote, which becomes the file's size so far.
    file.resize(QorFileEncodeHeader(&settings, file.data()));
    // Both lengths are stored low byte first: 0x00, 0x40 is 0x4000 = 16384, the raw length the
    // record claims although its stream holds 20000.
    const uint8_t lengths[] = {0x00, 0x40, static_cast<uint8_t>(streamSize),
                               static_cast<uint8_t>(streamSize >> 8)};
    file.insert(file.end(), std::begin(lengths), std::end(lengths));
    file.insert(file.end(), stream.begin(), stream.begin() + streamSize);
    // Four zero bytes end the block body, so the only fault in the file is the record itself.
    file.insert(file.end(), 4, 0);

    // The first call takes nothing, a single byte or a part of the block, so the fault has to wait
    // in each of these states.
    for (const size_t first : {size_t{0}, size_t{1}, size_t{100}}) {
        SCOPED_TRACE(first);
        Source input{&file};
        QorFileReader* reader = nullptr;
        ASSERT_EQ(QorFileReaderOpen(&reader, QF_FORM_HEADER, 0, Source::Read, &input), QF_OK);
        Bytes piece(70000);
        Bytes data;
        size_t taken = 0;
        EXPECT_EQ(QorFileRead(reader, piece.data(), first, &taken), QF_OK);
        EXPECT_EQ(taken, first);
        data.insert(data.end(), piece.begin(), piece.begin() + taken);
        // With data still waiting, a call for 0 bytes must succeed and take nothing.
        EXPECT_EQ(QorFileRead(reader, piece.data(), 0, &taken), QF_OK);
        EXPECT_EQ(taken, 0u);
        int result;
        // One call can hand over the rest of the data and a later one the error. The loop ends on
        // either an error or no data, and the check below accepts only the error.
        do {
            result = QorFileRead(reader, piece.data(), piece.size(), &taken);
            data.insert(data.end(), piece.begin(), piece.begin() + taken);
        } while (result == QF_OK && taken > 0);
        EXPECT_EQ(result, QF_ERROR_DAMAGED) << QorFileResultText(result);
        EXPECT_EQ(data, Bytes(text.begin(), text.begin() + 16384));
        QorFileReaderClose(reader);
    }
}

TEST(ContainerFile, FailingFunctionsGiveReadAndWriteErrors) {
    // Random data keeps the output large, so that the writer calls the sink at least four times
    // and the case failAt = 3 is reached.
    const Bytes data = RandomBytes(300000, 5);
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    for (int failAt : {0, 1, 3}) {
        SCOPED_TRACE(failAt);
        Sink sink;
        sink.failAt = failAt;
        QorFileWriter* writer = nullptr;
        ASSERT_EQ(QorFileWriterOpen(&writer, &settings, Sink::Write, &sink), QF_OK);
        int result = QorFileWrite(writer, data.data(), data.size());
        // The failure may show up in the write or only when Finish passes on what was still held
        // back. Both are accepted.
        if (result == QF_OK) result = QorFileWriterFinish(writer);
        EXPECT_EQ(result, QF_ERROR_WRITE);
        // The error stays.
        EXPECT_EQ(QorFileWrite(writer, data.data(), 10), QF_ERROR_WRITE);
        QorFileWriterInfo info;
        QorFileWriterGetInfo(writer, &info);
        EXPECT_EQ(info.errorNumber, ENOSPC);
        // Close reports the earlier error again, so a caller that checks only the close still
        // learns of it.
        EXPECT_EQ(QorFileWriterClose(writer), QF_ERROR_WRITE);
    }

    const Bytes file = DefaultFile(data);
    // The failures fall before the header, inside the magic, inside the body and halfway through
    // the 20-byte trailer.
    for (size_t failAfter : {size_t{0}, size_t{3}, size_t{100}, file.size() - 10}) {
        SCOPED_TRACE(failAfter);
        Source source{&file};
        source.failAfter = failAfter;
        QorFileReader* reader = nullptr;
        ASSERT_EQ(QorFileReaderOpen(&reader, QF_FORM_HEADER, QF_READ_TO_END, Source::Read, &source),
                  QF_OK);
        Bytes out(data.size() + 10);
        size_t done = 0;
        int result = QF_OK;
        for (;;) {
            size_t taken;
            result = QorFileRead(reader, out.data() + done, 7000, &taken);
            done += taken;
            if (result != QF_OK || taken == 0) break;
        }
        // A failing read function must not be taken for the end of the input, which would give
        // QF_ERROR_CUT_SHORT here.
        EXPECT_EQ(result, QF_ERROR_READ);
        // This holds for the failure inside the trailer too: the whole body has been read by then,
        // yet the caller must not have received all the data.
        EXPECT_LT(done, data.size());
        QorFileReaderInfo info;
        QorFileReaderGetInfo(reader, &info);
        EXPECT_EQ(info.errorNumber, EIO);
        QorFileReaderClose(reader);
    }
}

TEST(ContainerFile, ReadsNeverWritePastTheCallersBuffer) {
    const Bytes data = Text(50000);
    const Bytes file = DefaultFile(data);
    Source source{&file};
    QorFileReader* reader = nullptr;
    ASSERT_EQ(QorFileReaderOpen(&reader, QF_FORM_HEADER, QF_READ_TO_END, Source::Read, &source),
              QF_OK);
    Bytes out;
    std::mt19937 random(4);
    for (;;) {
        const size_t size = random() % 20000;
        // The 64 extra bytes act as a guard: the reader is told only `size`, so any of them that
        // no longer holds 0xA5 was written past the end.
        Bytes buffer(size + 64, 0xA5);
        // A start value other than 0 shows up a call that leaves taken unset: for sizes below 99
        // the check against size fails.
        size_t taken = 99;
        ASSERT_EQ(QorFileRead(reader, buffer.data(), size, &taken), QF_OK);
        ASSERT_LE(taken, size);
        for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
        out.insert(out.end(), buffer.begin(), buffer.begin() + taken);
        // Sizes of 0 occur here, and they also give 0 bytes, so only an empty answer to a real
        // request ends the loop.
        if (taken == 0 && size > 0) break;
    }
    EXPECT_EQ(out, data);
    QorFileReaderClose(reader);
}

TEST(ContainerFile, FileDescriptorsRoundTrip) {
    const Bytes data = Generated(qor_inputs::InputKind::Text, 150000);
    FILE* file = std::tmpfile();
    const int fd = fileno(file);
    QorFileWriter* writer = nullptr;
    // Null settings stand for the defaults, which include the header and trailer counted in the
    // file size below.
    ASSERT_EQ(QorFileWriterOpenFd(&writer, nullptr, fd), QF_OK);
    ASSERT_EQ(QorFileWrite(writer, data.data(), data.size()), QF_OK);
    ASSERT_EQ(QorFileWriterFinish(writer), QF_OK);
    QorFileWriterInfo written;
    QorFileWriterGetInfo(writer, &written);
    EXPECT_EQ(written.inputBytes, data.size());
    // Closing the writer leaves the descriptor open, since the test goes on to seek and read
    // through it.
    EXPECT_EQ(QorFileWriterClose(writer), QF_OK);
    // The body's bytes, between the header and the trailer.
    EXPECT_EQ(static_cast<uint64_t>(lseek(fd, 0, SEEK_END)),
              written.bodyBytes + QF_HEADER_SIZE + QF_TRAILER_SIZE);

    // Writer and reader share the descriptor's position, which the size check left at the end of
    // the file.
    lseek(fd, 0, SEEK_SET);
    QorFileReader* reader = nullptr;
    ASSERT_EQ(QorFileReaderOpenFd(&reader, QF_FORM_HEADER, QF_READ_TO_END, fd), QF_OK);
    // The spare byte makes the request larger than the data, so this one call must deliver
    // everything and, as the info below shows, also check the trailer. Surplus output would show
    // up as a longer result.
    Bytes out(data.size() + 1);
    size_t taken;
    ASSERT_EQ(QorFileRead(reader, out.data(), out.size(), &taken), QF_OK);
    out.resize(taken);
    EXPECT_EQ(out, data);
    QorFileReaderInfo info;
    QorFileReaderGetInfo(reader, &info);
    EXPECT_EQ(info.bodyBytes, written.bodyBytes);
    EXPECT_EQ(info.checkedFiles, 1u);
    QorFileReaderClose(reader);
    std::fclose(file);

    // A closed descriptor is a write error with the system's reason.
    int pipeEnds[2];
    // The pipe only supplies a descriptor number that was valid and is now closed. Nothing between
    // the close and Finish may open a descriptor, or the system could give out the same number
    // again.
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ASSERT_EQ(QorFileWriterOpenFd(&writer, nullptr, pipeEnds[1]), QF_OK);
    // No data was written, but even an empty file has a header and an end marker, so Finish has to
    // write and meets the error.
    EXPECT_EQ(QorFileWriterFinish(writer), QF_ERROR_WRITE);
    QorFileWriterGetInfo(writer, &written);
    EXPECT_EQ(written.errorNumber, EBADF);
    QorFileWriterClose(writer);
}

TEST(ContainerFile, RefusesBadArgumentsAndNamesEveryResult) {
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    // A value other than null, never dereferenced, so that the checks below prove that a refused
    // open sets the pointer to null.
    QorFileWriter* writer = reinterpret_cast<QorFileWriter*>(1);
    Sink sink;
    struct Bad {
        const char* name;
        // The entries are lambdas without captures, which convert to plain function pointers.
        void (*change)(QorFileSettings&);
    };
    // Each value lies one step outside its range: levels go up to 255, modes up to 3 and block
    // sizes from 1 to 16384. kForms uses the outermost allowed values successfully.
    const Bad bad[] = {
        {"level 256", [](QorFileSettings& s) { s.level = 256; }},
        {"mode 4", [](QorFileSettings& s) { s.mode = 4; }},
        {"block size 0", [](QorFileSettings& s) { s.blockSize = 0; }},
        {"block size 16385", [](QorFileSettings& s) { s.blockSize = 16385; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // A fresh copy for every case keeps one bad value from hiding behind another.
        QorFileSettings s = settings;
        b.change(s);
        EXPECT_EQ(QorFileWriterOpen(&writer, &s, Sink::Write, &sink), QF_ERROR_ARGUMENT);
        EXPECT_EQ(writer, nullptr);
    }
    EXPECT_EQ(QorFileWriterOpen(&writer, &settings, nullptr, &sink), QF_ERROR_ARGUMENT);
    QorFileReader* reader = nullptr;
    // The user pointer is null, and Source::Read would dereference it, so these opens must refuse
    // their arguments before they read anything.
    EXPECT_EQ(QorFileReaderOpen(&reader, 3, 0, Source::Read, nullptr), QF_ERROR_ARGUMENT);
    EXPECT_EQ(QorFileReaderOpen(&reader, QF_FORM_HEADER, 2, Source::Read, nullptr),
              QF_ERROR_ARGUMENT);
    EXPECT_EQ(QorFileReaderOpenFd(&reader, QF_FORM_HEADER, 0, -1), QF_ERROR_ARGUMENT);

    // A finished writer takes no more data.
    ASSERT_EQ(QorFileWriterOpen(&writer, &settings, Sink::Write, &sink), QF_OK);
    EXPECT_EQ(QorFileWriterFinish(writer), QF_OK);
    EXPECT_EQ(QorFileWrite(writer, "x", 1), QF_ERROR_ARGUMENT);
    EXPECT_EQ(QorFileWriterClose(writer), QF_OK);

    std::vector<std::string> texts;
    // The loop relies on the result codes being consecutive numbers from QF_ERROR_CODEC up to
    // QF_OK. A new code outside that range would not be tested.
    for (int code = QF_ERROR_CODEC; code <= QF_OK; ++code) {
        const std::string text = QorFileResultText(code);
        // 1 is not a result code, so its text is the one for unknown values, and no real code may
        // fall back to it.
        EXPECT_NE(text, QorFileResultText(1)) << code;
        for (const std::string& other : texts) EXPECT_NE(text, other) << code;
        texts.push_back(text);
    }
    EXPECT_STREQ(QorFileResultText(QF_ERROR_NO_HEADER),
                 "Can only decompress files that were compressed with a header.");
}

TEST(ContainerFile, BuildingBlocksHoldTheFormatsRules) {
    // Header: the magic and the mode byte; the separator is not examined.
    struct HeaderCase {
        Bytes bytes;
        int result;
        int mode;
    };
    for (const HeaderCase& c : {
             HeaderCase{{'k', 'W', 'i', 'P', 0, 0}, QF_OK, 0},
             HeaderCase{{'k', 'W', 'i', 'P', 7, 3}, QF_OK, 3},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 255}, QF_OK, 255},
             HeaderCase{{'k', 'W', 'i', 'P', 0}, QF_ERROR_NO_HEADER, -1},
             HeaderCase{{'k', 'W', 'i', 'p', 0, 0}, QF_ERROR_NO_HEADER, -1},
             HeaderCase{{}, QF_ERROR_NO_HEADER, -1},
         }) {
        SCOPED_TRACE(c.bytes.size());
        // -1 stays in place when the header is refused, so the cases with that mode also show that
        // nothing is written on failure.
        int mode = -1;
        EXPECT_EQ(QorFileDecodeHeader(c.bytes.data(), c.bytes.size(), &mode), c.result);
        EXPECT_EQ(mode, c.mode);
    }
    QorFileSettings settings;
    QorFileDefaultSettings(&settings);
    uint8_t header[QF_HEADER_SIZE] = {};
    settings.blockBody = 1;
    settings.resetHistory = 1;
    ASSERT_EQ(QorFileEncodeHeader(&settings, header), size_t{QF_HEADER_SIZE});
    EXPECT_EQ(Bytes(header, header + QF_HEADER_SIZE), (Bytes{'k', 'W', 'i', 'P', 0, 3}));
    // With the header switched off the encoder writes nothing and returns 0. The array keeps its
    // earlier six bytes, which the check of three header bytes further down uses.
    settings.header = 0;
    EXPECT_EQ(QorFileEncodeHeader(&settings, header), 0u);

    // Records: stored exactly when the stream is longer and expansion is not allowed.
    struct FrameCase {
        uint32_t raw, compressed;
        int allowExpansion;
        Bytes lengths;
        uint32_t size;
    };
    // With 101 compressed bytes for 100 raw ones the block is stored: length 0xFFFF and 4 + 100
    // bytes. If expansion is allowed, the same sizes give length 101 and 4 + 101 bytes.
    for (const FrameCase& c : {
             FrameCase{100, 99, 0, {100, 0, 99, 0}, 4 + 99},
             FrameCase{100, 100, 0, {100, 0, 100, 0}, 4 + 100},  // equal stays compressed
             FrameCase{100, 101, 0, {100, 0, 0xFF, 0xFF}, 4 + 100},
             FrameCase{100, 101, 1, {100, 0, 101, 0}, 4 + 101},
             FrameCase{0, 2, 0, {0, 0, 0xFF, 0xFF}, 4},
         }) {
        SCOPED_TRACE(c.compressed);
        const Bytes block = RandomBytes(c.raw, 9);
        // The filler 0xEE shows how far the call writes. The largest record here is 105 bytes, so
        // record[size] stays inside the 204 bytes.
        Bytes record(4 + 200, 0xEE);
        const uint32_t size =
            QorFileFrameRecord(record.data(), block.data(), c.raw, c.compressed, c.allowExpansion);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), c.lengths);
        // 0xFF in the high byte marks the stored cases, as the compressed lengths in this table
        // are all small. Only there does the call copy the block; for a compressed record it is
        // given just the size of the payload and not its bytes.
        if (c.lengths[3] == 0xFF) {
            EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + size), block);
        }
        EXPECT_EQ(record[size], 0xEE);  // nothing past the record
    }

    // Length fields beyond the limits mark a damaged body.
    struct CheckCase {
        uint32_t raw, stored;
        int result;
        uint32_t payload;
    };
    // A stored length of 0xFFFF means an uncompressed payload, whose size is then the raw length.
    // Otherwise the stored length is the payload's size. The limits are 16384 raw and 20480
    // compressed bytes, both inclusive, and the payload size is filled in even when the record is
    // refused.
    for (const CheckCase& c : {
             CheckCase{16384, 0xFFFF, QF_OK, 16384},
             CheckCase{16385, 0xFFFF, QF_ERROR_DAMAGED, 16385},
             CheckCase{1, 20480, QF_OK, 20480},
             CheckCase{1, 20481, QF_ERROR_DAMAGED, 20481},
             CheckCase{0, 0, QF_OK, 0},
         }) {
        SCOPED_TRACE(c.stored);
        uint32_t payload = 0;
        int stored = -1;
        EXPECT_EQ(QorFileCheckRecord(c.raw, c.stored, &payload, &stored), c.result);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(stored, c.stored == 0xFFFF ? 1 : 0);
    }

    // A compressed payload must hold one whole stream; what it gave is still counted.
    std::vector<uint8_t> historyBytes(DecompressionHistorySize());
    auto* history = reinterpret_cast<DecompressionHistory*>(historyBytes.data());
    const Bytes text = Text(5000);
    Bytes stream = OneStream(text, 1);
    ASSERT_FALSE(stream.empty());
    const uint32_t streamSize = static_cast<uint32_t>(stream.size() - 1);
    stream[streamSize] = 'x';  // a byte after the stream's end
    // The decoder is not told the size of the output buffer, so it must have room for the largest
    // block.
    Bytes out(QF_MAX_BLOCK_SIZE);
    uint32_t produced;
    uint32_t unused;
    InitDecompressionHistory(history);
    EXPECT_EQ(QorFileDecodeRecord(history, stream.data(), streamSize + 1, 0, out.data(), &produced,
                                  &unused),
              QF_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), text);
    // The extra byte is not an error at this level: the call succeeds and reports it, and the
    // caller decides what a leftover means.
    EXPECT_EQ(unused, 1u);
    // The first decoding changed the history, so it is set up again to start the second one from a
    // clean state.
    InitDecompressionHistory(history);
    // The last byte of a stream holds at least one bit of its end marker, so without it the stream
    // cannot end. The null pointer shows that the count of unused bytes is optional.
    EXPECT_EQ(QorFileDecodeRecord(history, stream.data(), streamSize - 1, 0, out.data(), &produced,
                                  nullptr),
              QF_ERROR_DAMAGED);

    // Trailer and what may follow a body.
    uint8_t trailer[QF_TRAILER_SIZE];
    // Every byte of the two numbers is different, so swapped fields or a wrong byte order cannot
    // pass unnoticed.
    QorFileEncodeTrailer(trailer, 0x0102030405060708u, 0x1112131415161718u);
    EXPECT_EQ(QorFileClassifyNext(trailer, 4), QF_NEXT_TRAILER);
    // Three bytes of a real header are too few to recognise the four-byte magic, so they count as
    // other data.
    EXPECT_EQ(QorFileClassifyNext(header, 3), QF_NEXT_OTHER);
    // The header was switched off above, and without this the encoder would write nothing.
    settings.header = 1;
    QorFileEncodeHeader(&settings, header);
    EXPECT_EQ(QorFileClassifyNext(header, 4), QF_NEXT_FILE);
    uint64_t length = 0;
    uint64_t hash = 0;
    ASSERT_EQ(QorFileDecodeTrailer(trailer, sizeof trailer, &length, &hash), QF_OK);
    EXPECT_EQ(length, 0x0102030405060708u);
    EXPECT_EQ(hash, 0x1112131415161718u);
    EXPECT_EQ(QorFileDecodeTrailer(trailer, sizeof trailer - 1, &length, &hash),
              QF_ERROR_CUT_SHORT);
    // A wrong tag at full size is damage, while a trailer with the right tag that is one byte
    // short counts as cut short.
    trailer[0] = 'x';
    EXPECT_EQ(QorFileDecodeTrailer(trailer, sizeof trailer, &length, &hash), QF_ERROR_DAMAGED);
}
