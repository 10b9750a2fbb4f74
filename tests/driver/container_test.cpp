// The compressed file container as written and read: header, stream body, block records.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {

using namespace drivertest;

// Checks the container byte by byte: files are compressed, read back raw and compared with the
// expected header, body and framing, and several are decompressed again. A header takes six bytes,
// four of signature, a separator and a mode; then comes one stream or a series of records. A
// record is a raw length, a stored length and the payload, and four zero bytes end the series. The
// tests change the shared options between jobs and the codec follows them. Taking the lines from
// the sink also empties it, so each job's lines must be taken before the next are compared.
class Container : public DriverTest {};

// The low byte comes first: 0x00 0x40 gives 16384. There is no bounds check, so offset + 1 must
// lie within the data.
uint16_t Word(const Bytes& data, size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

TEST_F(Container, EmptyFileStreamBody) {
    std::string in = Put("empty", {});
    ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "empty.qor").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "empty.qor"), Concat(Header(0), {0xC0, 0x00}));
    // The count of 2 covers the body alone; the file has 8 bytes, six of them header. With no
    // input the ratio is shown as 0.00:1.
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"      0-->      2   0%  0.00:1  " + in});
}

struct EmptyBlockCase {
    int32_t allowExpansion;
    int32_t resetHistory;
    Bytes file;
    const char* counts;
};

TEST_F(Container, EmptyFileBlockBody) {
    options.m_bFixedBlock = 1;
    // The count column holds payload bytes without the framing. A stored record of raw length 0
    // has no payload and counts 0; with expansion allowed the end marker 0xC0 0x00 is kept as a
    // payload of 2. Resetting the history changes only the mode byte here, from 1 to 3.
    for (const EmptyBlockCase& c : {
             // The read that meets the end yields a record of raw length 0: stored when the end
             // marker alone would expand it, then the terminator.
             EmptyBlockCase{0, 0, Concat(Header(1), {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}), "      0"},
             EmptyBlockCase{0, 1, Concat(Header(3), {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}), "      0"},
             EmptyBlockCase{1, 0, Concat(Header(1), {0, 0, 2, 0, 0xC0, 0, 0, 0, 0, 0}), "      2"},
         }) {
        // Both options are set on every round, so nothing carries over from the case before.
        options.m_bAllowExpansion = c.allowExpansion;
        options.m_bResetHistory = c.resetHistory;
        std::string in = Put("empty", {});
        std::string out = dir / "empty.qor";
        ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
        EXPECT_EQ(ReadFile(out), c.file);
        auto lines = sink.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("      0-->") + c.counts + "   0%  0.00:1  " + in);

        ASSERT_EQ(codec.DecompressFile(out.c_str(), (dir / "empty.exp").c_str()), 1);
        EXPECT_EQ(ReadFile(dir / "empty.exp"), Bytes{});
        // Readers stop at the raw length 0: its payload is never read.
        EXPECT_EQ(sink.Take(), std::vector<std::string>{out + " --> " + (dir / "empty.exp") +
                                                        "        0-->      0"});
    }
}

TEST_F(Container, WholeBlockIsFollowedByEmptyRecordAndTerminator) {
    options.m_bFixedBlock = 1;
    // This is exactly the default block size. The first read is full and does not meet the end, so
    // a second one is needed, and that yields the empty record.
    Bytes data = TextBytes(16384);
    std::string in = Put("in", data);
    std::string out = dir / "in.qor";
    ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
    Bytes file = ReadFile(out);
    // The fixed offsets below need this minimum: 6 of header, 4 of lengths, 4 for the empty record
    // and 4 for the terminator.
    ASSERT_GT(file.size(), 6u + 4 + 4 + 4);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), Header(1));
    EXPECT_EQ(Word(file, 6), 16384);
    uint16_t payload = Word(file, 8);
    // This also rules out 0xFFFF, the mark of a stored block, so the number can be used as a
    // length in the size below.
    ASSERT_LT(payload, 16384);
    ASSERT_EQ(file.size(), 6u + 4 + payload + 4 + 4);
    EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
    // The job's output count leaves out the header and all lengths, and the empty stored record
    // adds nothing to it.
    EXPECT_EQ(codec.LastJob().outCount, payload);
}

TEST_F(Container, IncompressibleBlockIsStoredUnlessExpansionIsAllowed) {
    options.m_bFixedBlock = 1;
    Bytes data = RandomBytes(1000);
    std::string in = Put("random", data);
    std::string out = dir / "random.qor";

    ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
    Bytes stored = ReadFile(out);
    // A short read meets the end of the input: no empty record follows.
    ASSERT_EQ(stored.size(), 6u + 4 + 1000 + 4);
    EXPECT_EQ(Word(stored, 6), 1000);
    // Here 0xFFFF is a mark, not a length: the payload is as long as the raw length and holds the
    // input unchanged, 1000 bytes from offset 10.
    EXPECT_EQ(Word(stored, 8), 0xFFFF);
    EXPECT_EQ(Bytes(stored.begin() + 10, stored.begin() + 1010), data);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"   1000-->   1000   0%  1.00:1  " + in});

    options.m_bAllowExpansion = 1;
    ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
    Bytes expanded = ReadFile(out);
    EXPECT_EQ(Word(expanded, 6), 1000);
    uint16_t payload = Word(expanded, 8);
    EXPECT_GT(payload, 1000);
    // A real payload length must stay below 0xFFFF, or a reader would take the block for a stored
    // one.
    EXPECT_LT(payload, 0xFFFF);
    ASSERT_EQ(expanded.size(), 6u + 4 + payload + 4);
    EXPECT_EQ(Bytes(expanded.end() - 4, expanded.end()), (Bytes{0, 0, 0, 0}));

    // A payload longer than its raw length is still a compressed one and must decode to the
    // original 1000 bytes.
    ASSERT_EQ(codec.DecompressFile(out.c_str(), (dir / "random.exp").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "random.exp"), data);
}

TEST_F(Container, BlockRepeatingAStoredBlockRefersBackToIt) {
    // The first block does not compress and is stored; the second repeats it within the window,
    // so it compresses to little, and decoding needs the stored bytes in the history.
    options.m_bFixedBlock = 1;
    options.m_nBlockSize = 1000;
    const Bytes random = RandomBytes(1000, 21);
    const Bytes data = Concat(random, random);
    std::string in = Put("twice", data);
    std::string out = dir / "twice.qor";
    ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
    Bytes file = ReadFile(out);
    EXPECT_EQ(Word(file, 6), 1000);
    EXPECT_EQ(Word(file, 8), 0xFFFF);
    // A stored block takes up its raw length, so the second record starts at 6 + 4 + 1000 = 1010
    // and its stored length is at 1012.
    EXPECT_EQ(Word(file, 1010), 1000);
    EXPECT_LT(Word(file, 1012), 100);
    RecordingSink freshSink;
    // A fresh codec has no history left from compressing, so the repeated bytes can come only from
    // the stored block it has decoded just before.
    auto fresh = FreshCodec(freshSink);
    ASSERT_EQ(fresh->DecompressFile(out.c_str(), (dir / "twice.exp").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "twice.exp"), data);
}

TEST_F(Container, WithoutHeaderTheBodyIsBareAndRefused) {
    options.m_bUseHeader = 0;
    Bytes data = TextBytes(5000);
    std::string in = Put("in", data);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        std::string out = dir / "in.qor";
        ASSERT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 1);
        Bytes file = ReadFile(out);
        ASSERT_GE(file.size(), 4u);
        EXPECT_NE(Bytes(file.begin(), file.begin() + 4), (Bytes{'k', 'W', 'i', 'P'}));
        // The input of 5000 bytes is one short block, so the framing is one pair of lengths and
        // the terminator, 8 bytes without an empty record. A stream body has no framing at all.
        EXPECT_EQ(file.size(), codec.LastJob().outCount + (fixedBlock ? 4 + 4 : 0));
        // Drops the statistics line of the compression, so that the refusal is the only line taken
        // below.
        sink.Take();

        std::string restored = dir / "in.exp";
        // The output name holds a file beforehand, because opening it for writing before the
        // header was checked would empty it.
        WriteFile(restored, {1, 2, 3});
        EXPECT_EQ(codec.DecompressFile(out.c_str(), restored.c_str()), 0);
        EXPECT_EQ(sink.Take(),
                  std::vector<std::string>{
                      "Can only decompress files that were compressed with a header."});
        // The file of the output name is left as it was.
        EXPECT_EQ(ReadFile(restored), (Bytes{1, 2, 3}));
    }
}

// When accepted is false, blockBody is not compared.
struct HeaderCase {
    Bytes bytes;
    bool accepted;
    bool blockBody;
};

TEST_F(Container, ReadHeaderTable) {
    // The signature is compared with its letter case, and all six bytes must be there: five are
    // refused even though the signature is right.
    for (const HeaderCase& c : {
             HeaderCase{{}, false, false},
             HeaderCase{{'k', 'W', 'i', 'P'}, false, false},
             HeaderCase{{'k', 'W', 'i', 'P', 0}, false, false},
             HeaderCase{{'k', 'W', 'i'}, false, false},
             HeaderCase{{'K', 'W', 'i', 'P', 0, 0}, false, false},
             HeaderCase{{'k', 'W', 'i', 'p', 0, 0}, false, false},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 0}, true, false},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 1}, true, true},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 3}, true, true},
             // The separator is not examined; any mode but 0 names the block body.
             HeaderCase{{'k', 'W', 'i', 'P', 7, 0}, true, false},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 2}, true, true},
             HeaderCase{{'k', 'W', 'i', 'P', 0, 255}, true, true},
         }) {
        std::string path = Put("header", c.bytes);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Both start with values that ReadHeader has to replace: the opposite of the expected
        // form, and -2, which no mode byte can give.
        bool blockBody = !c.blockBody;
        int mode = -2;
        EXPECT_EQ(codec.ReadHeader(file, blockBody, &mode), c.accepted ? 1 : 0);
        std::fclose(file);
        auto lines = sink.Take();
        if (c.accepted) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(blockBody, c.blockBody);
            // The mode is passed on as an unsigned byte, so 255 stays 255 and does not become -1.
            EXPECT_EQ(mode, c.bytes[5]);
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "Can only decompress files that were compressed with a header."});
        }
    }
}

TEST_F(Container, WordsAreLittleEndianAndEndOfFileIsNoLength) {
    std::string path = dir / "words";
    FILE* out = std::fopen(path.c_str(), "wb");
    codec.WriteWord(out, 0x1234);
    codec.WriteWord(out, 0xFFFF);
    codec.WriteWord(out, 0x10001);  // only the low 16 bits are written
    // A single byte at the end leaves half a word for the fourth read.
    std::fputc(0x7F, out);
    std::fclose(out);
    EXPECT_EQ(ReadFile(path), (Bytes{0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00, 0x7F}));

    FILE* in = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(codec.ReadWord(in), 0x1234);
    EXPECT_EQ(codec.ReadWord(in), 0xFFFF);
    EXPECT_EQ(codec.ReadWord(in), 1);
    // Half a word counts as the end, not as the value 0x7F, and asking again gives the same
    // answer.
    EXPECT_EQ(codec.ReadWord(in), CFileCodec::kEndOfFile);  // one byte left
    EXPECT_EQ(codec.ReadWord(in), CFileCodec::kEndOfFile);
    std::fclose(in);
}

TEST_F(Container, HeaderWriteFailureIsReported) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Writes to /dev/full fail for lack of space, but with a buffer the few header bytes could
    // wait there and the failure would appear only at closing, after WriteHeader had returned. The
    // buffering must be set before the first write.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(codec.WriteHeader(full), 0);
    std::fclose(full);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error writing header to output file."});
    // The outcome is recorded even though WriteHeader was called on its own, outside a whole
    // compression.
    EXPECT_EQ(codec.LastJob().outcome, JobOutcome::HeaderFailed);

    // Without a header nothing is written, so nothing can fail.
    options.m_bUseHeader = 0;
    // The same full device serves again, so success here means that no write was tried.
    full = std::fopen("/dev/full", "wb");
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(codec.WriteHeader(full), 1);
    std::fclose(full);
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(Container, StreamsOnAnyFileGiveTheSameBytesAsPaths) {
    // What a front end writes through open streams equals what CompressFile writes.
    Bytes data = TextBytes(40000);
    std::string in = Put("in", data);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "path.qor").c_str()), 1);
        FILE* input = std::fopen(in.c_str(), "rb");
        FILE* output = std::fopen((dir / "stream.qor").c_str(), "wb");
        ASSERT_EQ(codec.CompressStreams(input, output, false, "-"), 1);
        // The codec leaves both streams open. They have to be closed before the files are
        // compared, since bytes may still be buffered.
        std::fclose(input);
        std::fclose(output);
        EXPECT_EQ(ReadFile(dir / "stream.qor"), ReadFile(dir / "path.qor"));
        auto lines = sink.Take();
        ASSERT_EQ(lines.size(), 2u);
        // The statistics line ends with the name given for the input, so cutting off the path and
        // adding "-" turns the first line into the second.
        EXPECT_EQ(lines[1], lines[0].substr(0, lines[0].size() - in.size()) + "-");

        // A bare body is read when its form is named.
        options.m_bUseHeader = 0;
        ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "bare.qor").c_str()), 1);
        // The header is switched on again for the next round, and so that the bare body is
        // accepted because of the form named in the call and not because of this option.
        options.m_bUseHeader = 1;
        input = std::fopen((dir / "bare.qor").c_str(), "rb");
        output = std::fopen((dir / "bare.exp").c_str(), "wb");
        ASSERT_EQ(codec.DecompressStreams(input, output, "bare.qor", "bare.exp",
                                          fixedBlock ? BodyForm::Blocks : BodyForm::Stream),
                  1);
        std::fclose(input);
        std::fclose(output);
        EXPECT_EQ(ReadFile(dir / "bare.exp"), data);
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok);
        // No header was read, which -1 can say because all values from 0 to 255 are possible mode
        // bytes.
        EXPECT_EQ(codec.LastJob().headerMode, -1);
        // Without this the next round would find more than its own two lines.
        sink.Take();
    }
}

}  // namespace
