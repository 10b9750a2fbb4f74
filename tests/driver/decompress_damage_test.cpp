// Decompression of damaged files: cut at every offset, single bytes changed, length fields beyond
// their limits, corrupt streams. Every job must end, stay inside its buffers and say what it saw.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace drivertest;

const char kRefused[] = "Can only decompress files that were compressed with a header.";

// "<in> --> <out>  <count>--><count>", counts right-aligned in at least 7 columns.
bool IsStatsLine(const std::string& line) {
    size_t arrow = line.rfind("-->");
    if (arrow == std::string::npos || arrow < 7 || line.size() < arrow + 3 + 7) return false;
    auto isCount = [](const std::string& field) {
        size_t digits = field.find_first_not_of(' ');
        return digits != std::string::npos &&
               field.find_first_not_of("0123456789", digits) == std::string::npos;
    };
    return isCount(line.substr(arrow + 3)) && isCount(line.substr(arrow - 7, 7)) &&
           line.find(" --> ") != std::string::npos;
}

class Damage : public DriverTest {
protected:
    // A bare body of data in the form the options name.
    Bytes BareBody(const Bytes& data) {
        CCompressOptions bare = options;
        bare.m_bUseHeader = 0;
        CFileCodec maker(&bare, nullptr);
        std::string in = Put("body-source", data);
        std::string out = dir / "body.bin";
        EXPECT_EQ(maker.CompressFile(in.c_str(), out.c_str()), 1);
        return ReadFile(out);
    }

    // Decompresses a file with the given content; returns the lines and leaves the output in
    // `restored`.
    std::vector<std::string> Decode(const Bytes& file, int expectedResult = 1) {
        std::string in = Put("damaged.qor", file);
        EXPECT_EQ(codec.DecompressFile(in.c_str(), restoredPath.c_str()), expectedResult);
        restored = ReadFile(restoredPath);
        return sink.Take();
    }

    std::string Stats(uint64_t in, uint64_t out) {
        char counts[64];
        std::snprintf(counts, sizeof counts, "  %7llu-->%7llu", (unsigned long long)in,
                      (unsigned long long)out);
        return (dir / "damaged.qor") + " --> " + restoredPath + counts;
    }
    std::string CutShort() {
        return "Unexpected end of compressed data in " + (dir / "damaged.qor") + ".";
    }
    std::string Damaged() { return "Damaged compressed data in " + (dir / "damaged.qor") + "."; }

    bool IsPrefixOf(const Bytes& part, const Bytes& whole) {
        return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
    }

    const std::string restoredPath = dir / "restored.exp";
    Bytes restored;
};

TEST_F(Damage, StreamCutAtEveryOffset) {
    const Bytes data = Concat(TextBytes(36000), RandomBytes(4000));
    const Bytes file = Concat(Header(0), BareBody(data));
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes part(file.begin(), file.begin() + cut);
        if (cut < 6) {
            EXPECT_EQ(Decode(part, 0), std::vector<std::string>{kRefused});
            EXPECT_TRUE(restored.empty());
            continue;
        }
        auto lines = Decode(part);
        // Only whole 16384-byte pieces of what was decoded reach the output.
        ASSERT_TRUE(IsPrefixOf(restored, data));
        ASSERT_EQ(restored.size() % 16384, 0u);
        ASSERT_EQ(lines, (std::vector<std::string>{CutShort(), Stats(cut - 6, restored.size())}));
        if (cut == file.size() - 1) {
            EXPECT_EQ(restored.size(), 32768u);
        }
    }
    EXPECT_EQ(Decode(file), std::vector<std::string>{Stats(file.size() - 6, data.size())});
    EXPECT_EQ(restored, data);
}

TEST_F(Damage, BlocksCutAtEveryOffset) {
    options.m_bFixedBlock = 1;
    options.m_nBlockSize = 1000;
    // Text blocks are compressed, the random one in the middle is stored.
    const Bytes data = Concat(Concat(TextBytes(3000), RandomBytes(1000)), TextBytes(2500, 3));
    const Bytes file = Concat(Header(1), BareBody(data));

    // Where each record starts, to know what a cut leaves.
    std::vector<size_t> recordStarts;
    for (size_t at = 6;;) {
        recordStarts.push_back(at);
        uint32_t raw = file[at] | file[at + 1] << 8;
        uint32_t stored = file[at + 2] | file[at + 3] << 8;
        if (raw == 0) break;
        at += 4 + (stored == 0xFFFF ? raw : stored);
    }
    ASSERT_EQ(recordStarts.size(), 8u);  // seven blocks and the terminator
    ASSERT_EQ(file.size(), recordStarts.back() + 4);

    for (size_t cut = 6; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        auto lines = Decode(Bytes(file.begin(), file.begin() + cut));
        ASSERT_TRUE(IsPrefixOf(restored, data));
        size_t wholeRecords = 0;
        while (wholeRecords + 1 < recordStarts.size() && recordStarts[wholeRecords + 1] <= cut) {
            ++wholeRecords;
        }
        EXPECT_EQ(restored.size(), std::min<size_t>(wholeRecords * 1000, data.size()));
        // The payload bytes that were read, without the framing.
        size_t payloadRead = 0;
        for (size_t r = 0; r + 1 < recordStarts.size(); ++r) {
            size_t begin = recordStarts[r] + 4;
            size_t end = recordStarts[r + 1];
            if (cut > begin) payloadRead += std::min(cut, end) - begin;
        }
        if (cut >= recordStarts.back() + 2) {
            // The raw length 0 of the terminator was read: the body is complete.
            EXPECT_EQ(lines, std::vector<std::string>{Stats(payloadRead, data.size())});
        } else {
            EXPECT_EQ(lines,
                      (std::vector<std::string>{CutShort(), Stats(payloadRead, restored.size())}));
        }
    }
}

TEST_F(Damage, EveryChangedByteEndsTheJob) {
    const Bytes data = Concat(TextBytes(5000), RandomBytes(700));
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        options.m_nBlockSize = 2000;
        const Bytes file = Concat(Header(uint8_t(fixedBlock)), BareBody(data));
        for (size_t at = 0; at < file.size(); ++at) {
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " mask " + std::to_string(mask));
                Bytes changed = file;
                changed[at] ^= mask;
                const bool headerBroken = at < 4;
                auto lines = Decode(changed, headerBroken ? 0 : 1);
                if (headerBroken) {
                    ASSERT_EQ(lines, std::vector<std::string>{kRefused});
                    continue;
                }
                ASSERT_FALSE(lines.empty());
                ASSERT_LE(lines.size(), 2u);
                ASSERT_TRUE(IsStatsLine(lines.back())) << lines.back();
                if (lines.size() == 2) {
                    ASSERT_TRUE(lines[0] == CutShort() || lines[0] == Damaged()) << lines[0];
                }
                // A block body never gives more than 16384 bytes per record.
                if (changed[5] != 0) {
                    ASSERT_LE(restored.size(), 16384u * (file.size() / 4));
                }
            }
        }
    }
}

struct RecordCase {
    const char* name;
    Bytes body;    // after a block-body header
    bool damaged;  // else cut short
    uint64_t inCount;
    Bytes output;
};

TEST_F(Damage, LengthFieldsBeyondTheLimits) {
    const Bytes five = {1, 2, 3, 4, 5};
    const Bytes full = RandomBytes(16384);
    const Bytes fullRecord = Concat({0x00, 0x40, 0xFF, 0xFF}, full);
    for (const RecordCase& c : {
             RecordCase{"stored block above 16384", {0x01, 0x40, 0xFF, 0xFF}, true, 0, {}},
             RecordCase{"stored block of 16384 is fine, then 16385",
                        Concat(fullRecord, {0x01, 0x40, 0xFF, 0xFF}), true, 16384, full},
             RecordCase{"payload above 20480", {0x05, 0x00, 0x01, 0x50}, true, 0, {}},
             // Nothing of the 30000 announced bytes is read.
             RecordCase{"payload of 30000",
                        Concat({0x05, 0x00, 0x30, 0x75}, Bytes(30000, 7)),
                        true,
                        0,
                        {}},
             RecordCase{"stored block cut short", {0x05, 0x00, 0xFF, 0xFF, 1, 2, 3}, false, 3, {}},
             RecordCase{"stored block, then cut in a length",
                        Concat({5, 0, 0xFF, 0xFF}, Concat(five, {0x05})), false, 5, five},
             RecordCase{"cut after the raw length",
                        Concat({5, 0, 0xFF, 0xFF}, Concat(five, {5, 0})), false, 5, five},
             RecordCase{"compressed payload cut short",
                        {0x05, 0x00, 0x10, 0x00, 0x30, 0xE0},
                        false,
                        2,
                        {}},
             RecordCase{"empty compressed payload", {0x05, 0x00, 0x00, 0x00}, true, 0, {}},
             RecordCase{"no terminator", Concat({5, 0, 0xFF, 0xFF}, five), false, 5, five},
         }) {
        SCOPED_TRACE(c.name);
        auto lines = Decode(Concat(Header(1), c.body));
        EXPECT_EQ(lines, (std::vector<std::string>{c.damaged ? Damaged() : CutShort(),
                                                   Stats(c.inCount, c.output.size())}));
        EXPECT_EQ(restored, c.output);
    }
}

TEST_F(Damage, CompressedBlockThatIsNotOneWholeStream) {
    // A payload that decodes to more than 16384 bytes: its first 16384 bytes are written, then
    // the body stops, since the decoder is left inside that stream.
    const Bytes big = TextBytes(20000);
    const Bytes stream = BareBody(big);
    ASSERT_LE(stream.size(), 20480u);
    Bytes body = {0x10, 0x00, uint8_t(stream.size()), uint8_t(stream.size() >> 8)};
    body = Concat(Concat(body, stream), {0, 0, 0, 0});
    auto lines = Decode(Concat(Header(1), body));
    EXPECT_EQ(lines, (std::vector<std::string>{Damaged(), Stats(stream.size(), 16384)}));
    EXPECT_EQ(restored, Bytes(big.begin(), big.begin() + 16384));

    // A payload without its end marker: nothing of it is written.
    const Bytes small = TextBytes(3000);
    const Bytes part = BareBody(small);
    Bytes cut(part.begin(), part.end() - 2);
    body = {0xB8, 0x0B, uint8_t(cut.size()), uint8_t(cut.size() >> 8)};
    body = Concat(Concat(body, cut),
                  Concat({0xB8, 0x0B, uint8_t(part.size()), uint8_t(part.size() >> 8)}, part));
    lines = Decode(Concat(Header(1), Concat(body, {0, 0, 0, 0})));
    EXPECT_EQ(lines, (std::vector<std::string>{Damaged(), Stats(cut.size(), 0)}));
    EXPECT_TRUE(restored.empty());
}

TEST_F(Damage, HeaderOnlyStreamFileIsCutShort) {
    auto lines = Decode(Header(0));
    EXPECT_EQ(lines, (std::vector<std::string>{CutShort(), Stats(0, 0)}));
    EXPECT_TRUE(restored.empty());
    // With a block body it is cut short too.
    lines = Decode(Header(1));
    EXPECT_EQ(lines, (std::vector<std::string>{CutShort(), Stats(0, 0)}));
}

TEST_F(Damage, CorruptStreamsStopWithALine) {
    for (const Bytes& stream : {
             // A match at the very start, with nothing to copy from.
             Bytes{0xC0, 0x98, 0x00},
             // A long-form match with offset 0 after one literal.
             Bytes{0x30, 0xC0, 0x00, 0xC0, 0x00},
         }) {
        auto lines = Decode(Concat(Header(0), stream));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], Damaged());
        EXPECT_EQ(lines[1], Stats(stream.size(), restored.size()));
        EXPECT_LE(restored.size(), 16384u);
    }
}

TEST_F(Damage, WholeBlockDecodingGivesTheSameVerdictsAndKeepsOnlyWholeBlocks) {
    // Several output blocks and a last partial one; the damage lands in different blocks.
    const size_t block = CFileCodec::kStreamBlockSize;
    const Bytes data = Concat(TextBytes(3 * block + 5000), RandomBytes(30000));
    const Bytes file = Concat(Header(0), BareBody(data));
    std::vector<Bytes> files = {file};
    for (size_t cut : {size_t{7}, file.size() / 3, file.size() / 2, file.size() - 1}) {
        files.emplace_back(file.begin(), file.begin() + cut);
    }
    for (size_t at : {size_t{40}, file.size() / 4, file.size() / 2 + 3, file.size() - 30}) {
        Bytes changed = file;
        changed[at] ^= 0x5A;
        files.push_back(changed);
    }
    for (const Bytes& input : files) {
        SCOPED_TRACE("file of " + std::to_string(input.size()) + " bytes");
        codec.SetOutputDroppedOnFailure(false);
        const auto piecewiseLines = Decode(input);
        const Bytes piecewise = restored;
        const JobReport piecewiseJob = codec.LastJob();
        codec.SetOutputDroppedOnFailure(true);
        const auto lines = Decode(input);
        const JobReport& job = codec.LastJob();
        EXPECT_EQ(job.outcome, piecewiseJob.outcome);
        EXPECT_EQ(job.inCount, piecewiseJob.inCount);
        if (job.outcome == JobOutcome::Ok) {
            EXPECT_EQ(lines, piecewiseLines);
            EXPECT_TRUE(restored == piecewise);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], piecewiseLines[0]);
            EXPECT_EQ(lines[1], Stats(job.inCount, restored.size()));
            EXPECT_TRUE(IsPrefixOf(restored, piecewise));
            EXPECT_EQ(restored.size() % block, 0u);
        }
    }
    codec.SetOutputDroppedOnFailure(false);
}

TEST_F(Damage, AGoodFileAfterABadOneDecodesCorrectly) {
    const Bytes data = TextBytes(50000);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        const Bytes file = Concat(Header(uint8_t(fixedBlock)), BareBody(data));
        Decode(Bytes(file.begin(), file.begin() + file.size() / 2));
        Decode(Concat(Header(0), {0xC0, 0x98, 0x00}));
        auto lines = Decode(file);
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(restored, data);
    }
}

TEST_F(Damage, WriteErrorStopsDecodingAndStillReports) {
    // Output goes to the file in blocks of kStreamBlockSize: the first write comes after one.
    const Bytes data = TextBytes(4 * CFileCodec::kStreamBlockSize);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        std::string in = Put("in.qor", Concat(Header(uint8_t(fixedBlock)), BareBody(data)));
        EXPECT_EQ(codec.DecompressFile(in.c_str(), "/dev/full"), 1);
        auto lines = sink.Take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Error writing to output file.");
        EXPECT_EQ(lines[1].rfind(in + " --> /dev/full  ", 0), 0u) << lines[1];
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::WriteError);
        // It stopped at the first failing write instead of decoding everything.
        EXPECT_LT(codec.LastJob().outCount, data.size());
    }
}

TEST_F(Damage, FullFileSystemStopsDecodingAndStillReports) {
    // A regular file is written behind the job, a few blocks after decoding; its refusal must
    // still stop the job with the error line before the statistics line, whether the final
    // flush meets it (a small output) or a block handed over to the writing thread (a limit
    // beyond the first blocks). What was written is the start of the data.
    struct Case {
        Bytes data;
        rlim_t limit;
        bool stopsEarly;  // the refusal comes before everything is decoded
    };
    const Case cases[] = {{TextBytes(50000), 20000, false},
                          {TextBytes(8 * CFileCodec::kStreamBlockSize),
                           2 * CFileCodec::kStreamBlockSize + 100, true}};
    for (const auto& [data, limit, stopsEarly] : cases) {
        std::vector<std::string> inputs;
        for (int32_t fixedBlock : {0, 1}) {
            options.m_bFixedBlock = fixedBlock;
            inputs.push_back(Put("in-" + std::to_string(fixedBlock) + ".qor",
                                 Concat(Header(uint8_t(fixedBlock)), BareBody(data))));
        }
        ExpectWithFileSizeLimit(limit, [&]() -> std::string {
            for (const std::string& in : inputs) {
                if (codec.DecompressFile(in.c_str(), restoredPath.c_str()) != 1) {
                    return in + ": result";
                }
                const int error = codec.LastJob().errorNumber;
                if (error != EFBIG) return in + ": system error " + std::to_string(error);
                const std::vector<std::string> lines = sink.Take();
                if (lines.size() != 2 || lines[0] != "Error writing to output file." ||
                    lines[1].rfind(in + " --> " + restoredPath + "  ", 0) != 0) {
                    return in + ": lines";
                }
                if (codec.LastJob().outcome != JobOutcome::WriteError) return in + ": outcome";
                if (codec.LastJob().outCount != data.size() && !stopsEarly) return in + ": count";
                if (codec.LastJob().outCount >= data.size() && stopsEarly) {
                    return in + ": decoded everything";
                }
                // What was decoded before the refusal is not left behind as the output.
                if (fs::exists(restoredPath)) return in + ": output left behind";
            }
            return "";
        });
    }
}

}  // namespace
