// The integrity trailer: its bytes, the hash over pieces, the desktop program's decompression
// with and without a trailer, and reading to the end (appended files, trailing bytes, a trailer
// found wherever the stream body's end falls in the pieces read).
#include <qor/driver/integrity_trailer.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

namespace {

using namespace drivertest;

Bytes TrailerOf(const Bytes& data) {
    Bytes trailer(kTrailerSize);
    EncodeTrailer({data.size(), XXH3_64bits(data.data(), data.size())}, trailer.data());
    return trailer;
}

TEST(TrailerBytes, LayoutAndDecoding) {
    uint8_t bytes[kTrailerSize];
    EncodeTrailer({0x0102030405060708u, 0x1112131415161718u}, bytes);
    const uint8_t expected[kTrailerSize] = {
        'k', 'W', 'i', 'C', 8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(std::memcmp(bytes, expected, kTrailerSize), 0);

    IntegrityTrailer decoded;
    ASSERT_TRUE(DecodeTrailer(bytes, kTrailerSize, decoded));
    EXPECT_EQ(decoded.length, 0x0102030405060708u);
    EXPECT_EQ(decoded.hash, 0x1112131415161718u);
    EXPECT_FALSE(DecodeTrailer(bytes, kTrailerSize - 1, decoded));  // cut short
    bytes[3] = 'P';
    EXPECT_FALSE(HasTrailerTag(bytes, kTrailerSize));
    EXPECT_FALSE(DecodeTrailer(bytes, kTrailerSize, decoded));

    EXPECT_EQ(CheckTrailer({5, 9}, {5, 9}), TrailerCheck::Match);
    EXPECT_EQ(CheckTrailer({5, 9}, {6, 9}), TrailerCheck::LengthMismatch);
    EXPECT_EQ(CheckTrailer({5, 9}, {5, 8}), TrailerCheck::HashMismatch);
}

TEST(TrailerBytes, HashOverPiecesIsTheHashOfTheWhole) {
    const Bytes data = TextBytes(300000);
    const uint64_t whole = XXH3_64bits(data.data(), data.size());
    IntegrityHash hash;
    for (size_t piece : {size_t{1}, size_t{7}, size_t{240}, size_t{16384}, size_t{100000}}) {
        SCOPED_TRACE(piece);
        hash.Reset();
        for (size_t at = 0; at < data.size(); at += piece) {
            hash.Update(data.data() + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(hash.Trailer().length, data.size());
        EXPECT_EQ(hash.Trailer().hash, whole);
    }
    hash.Reset();
    EXPECT_EQ(hash.Trailer().length, 0u);
    EXPECT_EQ(hash.Trailer().hash, XXH3_64bits(nullptr, 0));
}

class Trailer : public DriverTest {
protected:
    // The file the options give, compressed by a codec asked for a trailer or not.
    Bytes Compressed(const Bytes& data, bool trailer) {
        RecordingSink otherSink;
        auto writer = FreshCodec(otherSink);
        writer->SetTrailerWritten(trailer);
        const std::string in = Put("source", data);
        const std::string out = dir / "written.qor";
        EXPECT_EQ(writer->CompressFile(in.c_str(), out.c_str()), 1);
        return ReadFile(out);
    }

    // The desktop program's decompression of a file with these bytes: its lines, its output.
    std::vector<std::string> Decompress(const Bytes& file, Bytes* output = nullptr) {
        const std::string in = Put("file.qor", file);
        const std::string out = dir / "file.exp";
        EXPECT_EQ(codec.DecompressFile(in.c_str(), out.c_str()), 1);
        if (output) *output = ReadFile(out);
        return sink.Take();
    }

    // The stream body's input count: the bytes after the header, read in 20480-byte pieces up
    // to the piece that holds the body's end.
    static uint64_t StreamIn(size_t fileSize, size_t bodySize) {
        const size_t piece = CFileCodec::kCompressedSize;
        return std::min<uint64_t>(fileSize - 6, (bodySize + piece - 1) / piece * piece);
    }

    std::string Stats(uint64_t in, uint64_t out) {
        char counts[64];
        std::snprintf(counts, sizeof counts, "  %7llu-->%7llu", (unsigned long long)in,
                      (unsigned long long)out);
        return (dir / "file.qor") + " --> " + (dir / "file.exp") + counts;
    }
};

// The trailer follows exactly the plain container's bytes, only when asked for and only after
// a file header; the desktop program's files stay the plain container.
TEST_F(Trailer, WrittenOnlyWhenAskedAndAfterAHeader) {
    const Bytes data = TextBytes(50000);
    for (bool block : {false, true}) {
        for (bool header : {true, false}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", header " << header);
            options.m_bFixedBlock = block;
            options.m_bUseHeader = header;
            const Bytes plain = Compressed(data, false);
            const Bytes checked = Compressed(data, true);
            EXPECT_TRUE(checked == (header ? Concat(plain, TrailerOf(data)) : plain));
        }
    }
    options = CCompressOptions();
    EXPECT_TRUE(Compressed({}, true) == Concat(Compressed({}, false), TrailerOf({})));
}

// A job that fails writes no trailer: what it leaves is not a file that would verify.
TEST_F(Trailer, NotWrittenAfterAReadError) {
    codec.SetTrailerWritten(true);
    FILE* input = std::fopen("/proc/self/mem", "rb");
    ASSERT_NE(input, nullptr);
    char* written = nullptr;
    size_t size = 0;
    FILE* output = open_memstream(&written, &size);
    EXPECT_EQ(codec.CompressStreams(input, output, false, "mem"), 1);
    EXPECT_EQ(codec.LastJob().outcome, JobOutcome::ReadError);
    EXPECT_EQ(codec.LastJob().errorNumber, EIO);
    std::fclose(input);
    std::fclose(output);
    EXPECT_EQ(size, 6u);  // the header alone
    std::free(written);
}

// The desktop program's lines: a matching trailer and any bytes that are not one change
// nothing; a mismatch adds one line after the file's own.
TEST_F(Trailer, DesktopDecompressionLines) {
    const Bytes data = TextBytes(40000);
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block body" : "stream body");
        options.m_bFixedBlock = block;
        const Bytes plain = Compressed(data, false);
        const Bytes checked = Compressed(data, true);
        // The stream body counts every byte read after the header; the block body only payloads.
        const std::vector<std::string> plainLines = Decompress(plain);
        const size_t body = plain.size() - 6;
        const uint64_t bodyIn = block ? codec.LastJob().inCount : StreamIn(plain.size(), body);

        Bytes restored;
        const uint64_t checkedIn = block ? bodyIn : StreamIn(checked.size(), body);
        EXPECT_EQ(Decompress(checked, &restored),
                  std::vector<std::string>{Stats(checkedIn, data.size())});
        EXPECT_TRUE(restored == data);
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok);
        EXPECT_EQ(codec.LastJob().checkedFiles, 1u);

        Bytes wrong = checked;
        wrong.back() ^= 0x80;
        EXPECT_EQ(Decompress(wrong, &restored),
                  (std::vector<std::string>{Stats(checkedIn, data.size()),
                                            "Decompressed data does not match the checksum in " +
                                                (dir / "file.qor") + "."}));
        EXPECT_TRUE(restored == data);
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::ChecksumMismatch);

        // Whatever follows a plain body without the tag is not looked at.
        const Bytes trailer = TrailerOf(data);
        const Bytes tails[] = {{},
                               {'k', 'W', 'i'},
                               {'j', 'u', 'n', 'k', '\n'},
                               Bytes(trailer.begin(), trailer.end() - 1),
                               plain,
                               Bytes(30, 0)};
        for (const Bytes& tail : tails) {
            SCOPED_TRACE(tail.size());
            const uint64_t in = block ? bodyIn : StreamIn(plain.size() + tail.size(), body);
            EXPECT_EQ(Decompress(Concat(plain, tail), &restored),
                      std::vector<std::string>{Stats(in, data.size())});
            EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok);
            EXPECT_TRUE(restored == data);
        }
        EXPECT_EQ(plainLines, std::vector<std::string>{Stats(bodyIn, data.size())});
    }
}

// Read to the end, through a pipe-like stream and a regular file, a stream body is followed by
// its trailer and by the next file wherever its end falls among the 20480-byte pieces read.
TEST_F(Trailer, StreamEndAtEveryPlaceNearAPieceBoundary) {
    codec.SetInputReadToEnd(true);
    std::vector<size_t> bodyEnds;  // how far the body's end lies from a piece boundary
    for (size_t size = 18300; size < 18500 && bodyEnds.size() < 24; ++size) {
        const Bytes data = RandomBytes(size, static_cast<uint32_t>(size));
        const Bytes file = Compressed(data, true);
        const size_t body = file.size() - 6 - kTrailerSize;
        const long offset = static_cast<long>(body) - CFileCodec::kCompressedSize;
        if (offset < -12 || offset > 12) continue;
        bodyEnds.push_back(body);
        SCOPED_TRACE(testing::Message() << "body ends " << offset << " from the boundary");
        const Bytes twice = Concat(file, file);
        for (bool regular : {false, true}) {
            FILE* input = regular
                              ? std::fopen(Put("twice.qor", twice).c_str(), "rb")
                              : fmemopen(const_cast<uint8_t*>(twice.data()), twice.size(), "rb");
            ASSERT_NE(input, nullptr);
            char* written = nullptr;
            size_t writtenSize = 0;
            FILE* output = open_memstream(&written, &writtenSize);
            EXPECT_EQ(codec.DecompressStreams(input, output, "twice", "out"), 1);
            std::fclose(input);
            std::fclose(output);
            EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok) << sink.Take().front();
            EXPECT_EQ(codec.LastJob().files, 2u);
            EXPECT_EQ(codec.LastJob().checkedFiles, 2u);
            EXPECT_TRUE(Bytes(written, written + writtenSize) == Concat(data, data));
            std::free(written);
            sink.Take();
        }
    }
    EXPECT_GE(bodyEnds.size(), 10u);  // enough distinct places were met
}

// Read to the end, random damage to checksummed files (alone and appended together) is either
// refused or leaves the output exactly the original: never other bytes with success.
TEST_F(Trailer, DamageIsRefusedOrHarmless) {
    codec.SetInputReadToEnd(true);
    std::mt19937 random(2024);
    const Bytes text = TextBytes(30000);
    const Bytes noise = RandomBytes(5000, 3);
    for (bool block : {false, true}) {
        options.m_bFixedBlock = block;
        options.m_nBlockSize = 7000;
        const Bytes one = Compressed(text, true);
        const Bytes two = Concat(one, Compressed(noise, true));
        const Bytes original[] = {text, Concat(text, noise)};
        int refused = 0;
        for (int trial = 0; trial < 600; ++trial) {
            const int which = trial % 2;
            Bytes file = which == 0 ? one : two;
            const size_t at = 6 + random() % (file.size() - 6);
            switch (trial / 2 % 4) {
                case 0:
                    file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                    break;
                case 1:
                    file.insert(file.begin() + static_cast<ptrdiff_t>(at), uint8_t(random()));
                    break;
                case 2:
                    file.erase(file.begin() + static_cast<ptrdiff_t>(at));
                    break;
                default:
                    file.resize(at);
                    break;
            }
            FILE* input = fmemopen(file.data(), file.size(), "rb");
            char* written = nullptr;
            size_t size = 0;
            FILE* output = open_memstream(&written, &size);
            ASSERT_TRUE(input && output);
            const int result = codec.DecompressStreams(input, output, "in", "out");
            std::fclose(input);
            std::fclose(output);
            const bool accepted = result == 1 && codec.LastJob().outcome == JobOutcome::Ok;
            if (accepted) {
                EXPECT_TRUE(Bytes(written, written + size) == original[which])
                    << "trial " << trial << " at " << at << (block ? ", block" : ", stream");
            } else {
                ++refused;
            }
            std::free(written);
            sink.Take();
        }
        EXPECT_GT(refused, 550);  // all but changes to padding bits
    }
}

// A read that fails inside the body is a read error with its reason, not a body cut short.
TEST_F(Trailer, ReadErrorInsideTheBody) {
    const Bytes file = Compressed(TextBytes(200000), true);
    struct Failing {
        const Bytes* bytes;
        size_t at = 0;
    } failing{&file};
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        auto* state = static_cast<Failing*>(cookie);
        if (state->at >= state->bytes->size() / 2) {
            errno = EIO;
            return -1;
        }
        const size_t n = std::min(size, state->bytes->size() / 2 - state->at);
        std::memcpy(buffer, state->bytes->data() + state->at, n);
        state->at += n;
        return static_cast<ssize_t>(n);
    };
    FILE* input = fopencookie(&failing, "rb", functions);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(codec.DecompressStreams(input, nullptr, "in", "out"), 1);
    std::fclose(input);
    EXPECT_EQ(codec.LastJob().outcome, JobOutcome::ReadError);
    EXPECT_EQ(codec.LastJob().errorNumber, EIO);
    const std::vector<std::string> lines = sink.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Error reading input file.");
}

}  // namespace
