// However source and destination are split, the decompressor delivers the bytes of one
// uninterrupted decode: hand-made streams, compressor output on generated inputs, the corpus and
// random data, streams kept together by CF_KEEP_HISTORY and stored data between streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "corpus.h"
#include "generated_inputs.h"
#include "qor/codec.h"
#include "test_decode_support.h"

using namespace qor_test;

namespace {

const size_t kPieceSizes[] = {1, 2, 3, 4, 5, 7, 13, 64, 1000, 1u << 30};
const size_t kDestinationSizes[] = {1, 15, 16, 17, 2066, 65536};

void ExpectSplitInvariant(const std::vector<Segment>& segments, const Bytes& expected,
                          uint32_t flags, const std::string& what) {
    DecodeRecord record;
    for (size_t piece : kPieceSizes) {
        for (size_t destination : kDestinationSizes) {
            const Bytes out = DecodeSegments(segments, piece, destination, flags, record.get());
            ASSERT_EQ(out.size(), expected.size())
                << what << ", piece " << piece << ", destination " << destination;
            ASSERT_TRUE(out == expected)
                << what << ", piece " << piece << ", destination " << destination;
        }
    }
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DecompressSplit, HandMadeStreams) {
    for (unsigned variant = 0; variant < 6; ++variant) {
        std::mt19937 random(variant);
        StreamBuilder builder;
        const Bytes stream = RandomStream(random, variant == 0 ? 300 : 7000, builder);
        ExpectSplitInvariant({{stream}}, builder.Output(), 0, "variant " + std::to_string(variant));
    }
}

// Several streams in one source and across sources, kept together by CF_KEEP_HISTORY, with
// stored data between them; then the same without the flag, where only stored data is history.
TEST(DecompressSplit, StreamsWithKeptHistoryAndStoredData) {
    for (const bool keep : {true, false}) {
        std::mt19937 random(keep ? 11 : 12);
        Bytes history;  // what the decoder holds when a stream starts
        Bytes expected;
        std::vector<Segment> segments;
        auto addStream = [&](size_t size, bool sameSource) {
            StreamBuilder builder(history);
            const Bytes stream = RandomStream(random, size, builder);
            const Bytes output = builder.Output();
            expected = Concat(expected, output);
            history = keep ? Concat(history, output) : Bytes();
            if (sameSource && !segments.empty() && !segments.back().stored) {
                segments.back().bytes = Concat(segments.back().bytes, stream);
                ++segments.back().streams;
            } else {
                segments.push_back({stream, 1, false});
            }
        };
        auto addStored = [&](size_t size) {
            Bytes data(size);
            for (auto& b : data) b = static_cast<uint8_t>(random() % 4 + 'k');
            expected = Concat(expected, data);
            history = Concat(history, data);
            segments.push_back({data, 1, true});
        };
        addStream(3000, false);
        addStream(100, true);
        addStream(2500, true);
        addStored(10);
        addStream(500, false);
        addStored(3000);
        addStored(5);
        addStream(4000, false);
        addStream(0, true);
        addStream(20, true);
        ExpectSplitInvariant(segments, expected, keep ? CF_KEEP_HISTORY : 0,
                             keep ? "kept history" : "no kept history");
    }
}

// The compressor's output, in one call with the end of input.
Bytes Compress(const Bytes& input, uint32_t level, uint32_t mode, uint32_t flags,
               std::vector<uint8_t>& record) {
    Bytes out(input.size() + input.size() / 8 + 64);
    const uint8_t* src = input.data();
    uint8_t* dst = out.data();
    uint32_t srcCount = static_cast<uint32_t>(input.size());
    uint32_t dstCount = static_cast<uint32_t>(out.size());
    const CodecStatus status = CompressBuffer(
        &src, &dst, &srcCount, &dstCount, reinterpret_cast<CompressionHistory*>(record.data()),
        flags | CF_END_OF_INPUT | (mode << CF_MODE_SHIFT), level);
    EXPECT_EQ(status, CS_SOURCE_EMPTY | CS_STREAM_END);
    out.erase(out.end() - dstCount, out.end());
    return out;
}

std::vector<uint8_t> NewCompressionRecord() {
    std::vector<uint8_t> record(CompressionHistorySize());
    InitCompressionHistory(reinterpret_cast<CompressionHistory*>(record.data()));
    return record;
}

Bytes RandomBytes(size_t size, unsigned variant) {
    std::mt19937 random(variant);
    Bytes data(size);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    return data;
}

struct Setting {
    uint32_t level;
    uint32_t mode;
};
const Setting kSettings[] = {{7, 2}, {0, 0}, {255, 1}, {3, 3}};

using Files = std::vector<qor_inputs::NamedInput>;

// The generated inputs at the sizes of a window and of the file jobs' pieces.
Files GeneratedFiles() {
    Files files;
    for (auto& input : qor_inputs::StandardInputs())
        if (input.data.size() == 2047 || input.data.size() == 20480) files.push_back(input);
    return files;
}

// Every piece and destination size on a slice of each file and on random data.
void ExpectSlicesSplitInvariant(Files files) {
    ASSERT_FALSE(files.empty());
    files.push_back({"random", RandomBytes(9000, 1)});
    size_t settingIndex = 0;
    for (auto& [name, data] : files) {
        data.resize(std::min<size_t>(data.size(), 12000));
        const Setting setting = kSettings[settingIndex++ % std::size(kSettings)];
        auto record = NewCompressionRecord();
        const Bytes stream = Compress(data, setting.level, setting.mode, 0, record);
        ExpectSplitInvariant({{stream}}, data, 0, name + " level " + std::to_string(setting.level));
    }
}

TEST(DecompressSplit, CompressorOutputOnSlices) { ExpectSlicesSplitInvariant(GeneratedFiles()); }

TEST(DecompressSplit, CompressorOutputOnCorpusSlices) {
    QOR_SKIP_WITHOUT_CORPUS();
    ExpectSlicesSplitInvariant(qor_inputs::CorpusFiles());
}

// Whole files with every setting, through the driver's sizes and a few awkward ones.
void ExpectWholeFilesDecode(const Files& files) {
    for (const auto& [name, data] : files) {
        for (const Setting setting : kSettings) {
            auto record = NewCompressionRecord();
            const Bytes stream = Compress(data, setting.level, setting.mode, 0, record);
            DecodeRecord decoder;
            for (const auto& [piece, destination] : {std::pair<size_t, size_t>{20480, 16384},
                                                     {3, 2066},
                                                     {4099, 17},
                                                     {1 << 30, 1 << 30}}) {
                const Bytes out = DecodeSegments(
                    {{stream}}, piece, std::min(destination, data.size() + 1), 0, decoder.get());
                ASSERT_TRUE(out == data)
                    << name << " level " << setting.level << " mode " << setting.mode << " piece "
                    << piece << " destination " << destination;
            }
        }
    }
}

TEST(DecompressSplit, CompressorOutputOnWholeInputs) {
    ExpectWholeFilesDecode(qor_inputs::StandardInputs());
}

TEST(DecompressSplit, CompressorOutputOnWholeCorpusFiles) {
    QOR_SKIP_WITHOUT_CORPUS();
    ExpectWholeFilesDecode(qor_inputs::CorpusFiles());
}

// Streams compressed one after the other with CF_KEEP_HISTORY, with stored data between them,
// decode as one sequence.
void ExpectKeptHistoryStreamsDecode(const Files& files) {
    ASSERT_GE(files.size(), 4u);
    std::vector<Bytes> parts;
    for (size_t i = 0; i < 4; ++i)
        parts.emplace_back(files[i].data.begin(),
                           files[i].data.begin() + std::min<size_t>(files[i].data.size(), 5000));
    parts.push_back(parts[0]);  // repeats an earlier stream: long matches over the boundary
    for (const Setting setting : kSettings) {
        auto record = NewCompressionRecord();
        std::vector<Segment> segments;
        Bytes expected;
        for (size_t i = 0; i < parts.size(); ++i) {
            segments.push_back(
                {Compress(parts[i], setting.level, setting.mode, CF_KEEP_HISTORY, record), 1,
                 false});
            expected = Concat(expected, parts[i]);
        }
        ExpectSplitInvariant(segments, expected, CF_KEEP_HISTORY,
                             "kept history, level " + std::to_string(setting.level));
    }
    // Independent streams with stored blocks between them, as a block body holds them.
    std::vector<Segment> segments;
    Bytes expected;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto record = NewCompressionRecord();
        segments.push_back({Compress(parts[i], 7, 2, 0, record), 1, false});
        const Bytes stored(parts[i].begin(),
                           parts[i].begin() + std::min<size_t>(parts[i].size(), 700));
        segments.push_back({stored, 1, true});
        expected = Concat(Concat(expected, parts[i]), stored);
    }
    ExpectSplitInvariant(segments, expected, CF_KEEP_HISTORY, "stored blocks between streams");
}

TEST(DecompressSplit, CompressorStreamsWithKeptHistory) {
    // A text, a table, records and runs, each of a file job's piece.
    Files files;
    for (auto& input : qor_inputs::StandardInputs())
        if (input.data.size() == 16384) files.push_back(input);
    ExpectKeptHistoryStreamsDecode(files);
}

TEST(DecompressSplit, CompressorStreamsWithKeptHistoryOnTheCorpus) {
    QOR_SKIP_WITHOUT_CORPUS();
    ExpectKeptHistoryStreamsDecode(qor_inputs::CorpusFiles());
}

}  // namespace
