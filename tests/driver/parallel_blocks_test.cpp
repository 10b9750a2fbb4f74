// The block body with reset history on worker threads: every job (files, lines, counts,
// outcome, progress reports and cancel checks) must be exactly the job on the job's thread
// alone, for sound files and for damaged ones, and through read, write and cancel failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "test_support.h"

namespace {

using namespace drivertest;

// What a caller can see of one job.
struct Seen {
    int result = -1;
    std::vector<std::string> lines;
    JobOutcome outcome = JobOutcome::Ok;
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    Bytes file;  // the output file afterwards
    std::vector<uint64_t> progress;
    int cancelChecks = 0;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << "result " << seen.result << ", outcome " << int(seen.outcome) << ", counts "
        << seen.inCount << "/" << seen.outCount << ", " << seen.cancelChecks
        << " cancel checks, file of " << seen.file.size() << " bytes, digest "
        << std::hash<std::string>()(std::string(seen.file.begin(), seen.file.end())) << ", "
        << seen.progress.size() << " progress reports up to "
        << (seen.progress.empty() ? 0 : seen.progress.back()) << ", lines:";
    for (const std::string& line : seen.lines) out << "\n  " << line;
    return out;
}

// Worker counts and queue depths to compare with the job's thread alone: a queue shorter than
// the workers, a short one, tasks of three blocks that wrap around a ring of seven, and the
// default.
const std::pair<unsigned, unsigned> kPools[] = {{2, 1}, {3, 2}, {3, 7}, {4, 0}};

class ParallelBlocks : public ::testing::Test {
protected:
    ParallelBlocks() {
        options.m_bFixedBlock = 1;
        options.m_bResetHistory = 1;
    }

    // Runs job on a fresh codec with the given pool; a cancel check answers true from its
    // cancelAt-th call on (0: never).
    Seen Run(unsigned workers, unsigned depth, const std::function<int(CFileCodec&)>& job,
             int cancelAt = 0) {
        RecordingSink sink;
        CFileCodec codec(&options, &sink);
        sink.codec = &codec;
        codec.SetWorkerCount(workers, depth);
        Seen seen;
        codec.SetProgressCallback([&](uint64_t done) { seen.progress.push_back(done); });
        codec.SetCancelCheck([&] { return ++seen.cancelChecks == cancelAt; });
        fs::remove(outPath);
        seen.result = job(codec);
        seen.lines = sink.Take();
        seen.outcome = codec.LastJob().outcome;
        seen.inCount = codec.LastJob().inCount;
        seen.outCount = codec.LastJob().outCount;
        seen.file = ReadFile(outPath);
        return seen;
    }

    // The job on one thread and on each pool of kPools (or only the one that reorders most
    // with few slots) gives the same; returns what it gave.
    Seen ExpectSameOnEveryPool(const std::function<int(CFileCodec&)>& job, int cancelAt = 0) {
        const Seen alone = Run(1, 0, job, cancelAt);
        for (const auto& [workers, depth] : kPools) {
            if (oneShortPool && depth != 2) continue;
            SCOPED_TRACE(std::to_string(workers) + " workers, depth " + std::to_string(depth));
            EXPECT_EQ(Run(workers, depth, job, cancelAt), alone);
        }
        return alone;
    }

    Seen Compress(const Bytes& data, int cancelAt = 0) {
        const std::string in = Put(data);
        return ExpectSameOnEveryPool(
            [&](CFileCodec& codec) { return codec.CompressFile(in.c_str(), outPath.c_str()); },
            cancelAt);
    }

    Seen Decompress(const Bytes& file, int cancelAt = 0) {
        const std::string in = Put(file);
        return ExpectSameOnEveryPool(
            [&](CFileCodec& codec) { return codec.DecompressFile(in.c_str(), outPath.c_str()); },
            cancelAt);
    }

    // A compressed file of data as the options make it, on the job's thread.
    Bytes CompressedFile(const Bytes& data) {
        const std::string in = Put(data);
        CFileCodec maker(&options, nullptr);
        EXPECT_EQ(maker.CompressFile(in.c_str(), outPath.c_str()), 1);
        return ReadFile(outPath);
    }

    std::string Put(const Bytes& data) {
        WriteFile(inPath, data);
        return inPath;
    }

    CCompressOptions options;
    bool oneShortPool = false;  // for tables of thousands of damaged files
    TempDir dir;
    const std::string inPath = dir / "in";
    const std::string outPath = dir / "out";
};

// Where each record of a block body after a header starts (the terminator's last).
std::vector<size_t> RecordStarts(const Bytes& file) {
    std::vector<size_t> starts;
    for (size_t at = 6; at + 4 <= file.size();) {
        starts.push_back(at);
        const uint32_t raw = file[at] | file[at + 1] << 8;
        const uint32_t stored = file[at + 2] | file[at + 3] << 8;
        if (raw == 0) break;
        at += 4 + (stored == 0xFFFF ? raw : stored);
    }
    return starts;
}

// Text, incompressible bytes and a run: compressed and stored blocks side by side.
Bytes Mixed(size_t size) {
    Bytes data;
    for (uint32_t part = 1; data.size() < size; ++part) {
        data = Concat(data, TextBytes(5000 + 300 * part, part));
        data = Concat(data, RandomBytes(2500, part));
        data = Concat(data, Bytes(1000 + part, uint8_t(part)));
    }
    data.resize(size);
    return data;
}

struct Input {
    const char* name;
    Bytes data;
};

TEST_F(ParallelBlocks, FilesAreTheSameOnEveryPool) {
    const Input inputs[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"text of one whole block", TextBytes(16384)},
        {"text of three blocks and a bit", TextBytes(3 * 16384 + 5, 3)},
        {"incompressible", RandomBytes(40000)},
        {"mixed", Mixed(100000)},
    };
    struct Settings {
        int32_t blockSize;
        int32_t allowExpansion;
        uint16_t level;
        uint16_t mode;
    };
    const Settings table[] = {{16384, 0, 7, 2}, {16384, 1, 0, 0},  {2047, 0, 7, 2},
                              {777, 1, 64, 1},  {4096, 0, 255, 0}, {1, 0, 7, 2}};
    for (const Input& input : inputs) {
        for (const Settings& settings : table) {
            if (settings.blockSize == 1 && input.data.size() > 20000) continue;
            SCOPED_TRACE(std::string(input.name) + ", blocks of " +
                         std::to_string(settings.blockSize) + ", expansion " +
                         std::to_string(settings.allowExpansion) + ", level " +
                         std::to_string(settings.level) + "/" + std::to_string(settings.mode));
            options.m_nBlockSize = settings.blockSize;
            options.m_bAllowExpansion = settings.allowExpansion;
            options.m_nPerfLevel = settings.level;
            options.m_nPerfMode = settings.mode;
            const Seen compressed = Compress(input.data);
            ASSERT_EQ(compressed.outcome, JobOutcome::Ok);
            ASSERT_EQ(compressed.file[5], 3);
            const Seen restored = Decompress(compressed.file);
            EXPECT_EQ(restored.outcome, JobOutcome::Ok);
            EXPECT_EQ(restored.file, input.data);
        }
    }
}

TEST_F(ParallelBlocks, RatioJobGoesOnFromTheHistoryAnEarlierJobLeft) {
    // A job without output file starts from the history the previous job left; after a stream
    // body that history holds its last bytes, which the first block may refer back to.
    const Bytes earlier = TextBytes(30000, 5);
    const Bytes repeated = Concat(Bytes(earlier.end() - 1500, earlier.end()), TextBytes(40000, 6));
    const std::string first = dir / "first";
    WriteFile(first, earlier);
    const std::string second = Put(repeated);
    const Seen seen = ExpectSameOnEveryPool([&](CFileCodec& codec) {
        options.m_bFixedBlock = 0;
        codec.CompressFile(first.c_str(), outPath.c_str());
        options.m_bFixedBlock = 1;
        const int result = codec.CompressFile(second.c_str(), nullptr);
        // And the job after it goes on from the history this one left.
        options.m_bFixedBlock = 0;
        codec.CompressFile(first.c_str(), nullptr);
        options.m_bFixedBlock = 1;
        return result;
    });
    ASSERT_EQ(seen.lines.size(), 3u);

    // The history did carry over: a fresh codec compresses the second input less well.
    RecordingSink sink;
    CFileCodec fresh(&options, &sink);
    sink.codec = &fresh;
    fresh.CompressFile(second.c_str(), nullptr);
    EXPECT_NE(sink.Take(), std::vector<std::string>{seen.lines[1]});
}

// A block body whose blocks refer back into earlier blocks, under a header that says they do
// not (mode 3): made with a history carried over, then relabelled.
Bytes Relabelled(Bytes file) {
    file[5] = 3;
    return file;
}

TEST_F(ParallelBlocks, BlocksThatReachOutsideThemselvesReadAsOnOneThread) {
    const Bytes text = TextBytes(6000, 9);
    const Input inputs[] = {
        // Every block after the first repeats the one before.
        {"repeats", Concat(Concat(text, text), Concat(text, text))},
        // The first blocks stand alone; only the last one reaches back, over a stored block.
        {"late reach", Concat(Concat(TextBytes(20000, 1), RandomBytes(1500)),
                              Bytes(text.begin(), text.begin() + 1200))},
        {"mixed", Mixed(60000)},
    };
    for (const Input& input : inputs) {
        for (int32_t blockSize : {1500, 4000, 16384}) {
            SCOPED_TRACE(std::string(input.name) + ", blocks of " + std::to_string(blockSize));
            options.m_nBlockSize = blockSize;
            options.m_bResetHistory = 0;
            const Bytes carried = CompressedFile(input.data);
            options.m_bResetHistory = 1;
            const Bytes alone = CompressedFile(input.data);
            ASSERT_NE(Relabelled(carried), alone) << "no block refers outside itself";

            const Seen seen = Decompress(Relabelled(carried));
            EXPECT_EQ(seen.outcome, JobOutcome::Ok);
            EXPECT_EQ(seen.file, input.data);
        }
    }
}

TEST_F(ParallelBlocks, CutShortFilesEndAsOnOneThread) {
    options.m_nBlockSize = 300;
    const Bytes data = Mixed(5000);
    oneShortPool = true;
    for (bool reachOutside : {false, true}) {
        options.m_bResetHistory = reachOutside ? 0 : 1;
        const Bytes file = Relabelled(CompressedFile(data));
        options.m_bResetHistory = 1;
        ASSERT_GT(RecordStarts(file).size(), 12u);
        for (size_t cut = 6; cut < file.size(); ++cut) {
            SCOPED_TRACE((reachOutside ? "reaching outside, cut at " : "cut at ") +
                         std::to_string(cut));
            const Seen seen = Decompress(Bytes(file.begin(), file.begin() + cut));
            ASSERT_TRUE(seen.outcome == JobOutcome::CutShort || seen.outcome == JobOutcome::Ok);
            if (HasFailure()) return;
        }
    }
}

TEST_F(ParallelBlocks, DamagedFilesEndAsOnOneThread) {
    options.m_nBlockSize = 700;
    const Bytes data = Mixed(4000);
    oneShortPool = true;
    for (bool reachOutside : {false, true}) {
        options.m_bResetHistory = reachOutside ? 0 : 1;
        const Bytes file = Relabelled(CompressedFile(data));
        options.m_bResetHistory = 1;
        for (size_t at = 6; at < file.size(); ++at) {
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0xFF}}) {
                SCOPED_TRACE((reachOutside ? "reaching outside, byte " : "byte ") +
                             std::to_string(at) + " mask " + std::to_string(mask));
                Bytes changed = file;
                changed[at] ^= mask;
                Decompress(changed);
                if (HasFailure()) return;
            }
        }
    }
}

// A compressed stream of data, as a block's payload: one stream of the codec's own.
Bytes StreamOf(const Bytes& data) {
    std::vector<uint8_t> history(CompressionHistorySize());
    auto* record = reinterpret_cast<CompressionHistory*>(history.data());
    InitCompressionHistory(record);
    Bytes out(data.size() * 9 / 8 + 64);
    const uint8_t* source = data.data();
    uint8_t* destination = out.data();
    uint32_t sourceCount = static_cast<uint32_t>(data.size());
    uint32_t destinationCount = static_cast<uint32_t>(out.size());
    EXPECT_EQ(CompressBuffer(&source, &destination, &sourceCount, &destinationCount, record,
                             CF_END_OF_INPUT | (2 << CF_MODE_SHIFT), 7),
              CS_SOURCE_EMPTY | CS_STREAM_END);
    out.resize(out.size() - destinationCount);
    return out;
}

Bytes Record(uint16_t rawLength, const Bytes& payload, bool stored = false) {
    const uint16_t length = stored ? 0xFFFF : static_cast<uint16_t>(payload.size());
    return Concat(
        {uint8_t(rawLength), uint8_t(rawLength >> 8), uint8_t(length), uint8_t(length >> 8)},
        payload);
}

TEST_F(ParallelBlocks, RecordsThatBreakTheRulesReadAsOnOneThread) {
    const Bytes text = TextBytes(3000, 4);
    const Bytes good = Record(3000, StreamOf(text));
    const Bytes stored = Record(500, RandomBytes(500), true);
    const Bytes terminator = {0, 0, 0, 0};
    Bytes unended = StreamOf(TextBytes(3000, 8));
    unended.resize(unended.size() / 2);
    const Input bodies[] = {
        {"a block of more than 16384 bytes", Concat(Record(100, StreamOf(TextBytes(20000))), good)},
        {"a block of exactly 16384 bytes", Concat(Record(9, StreamOf(TextBytes(16384))), good)},
        {"a payload without end marker", Concat(Concat(good, Record(3000, unended)), good)},
        {"an empty stream, then good blocks", Concat(Record(7, StreamOf({})), good)},
        {"the first block reaches outside", Concat(Record(7, Bytes{0xFF, 0xFF, 0xFF}), good)},
        {"stored blocks only", Concat(stored, stored)},
        {"a raw length of 0 ends the body early", Concat(Concat(good, terminator), good)},
    };
    for (const Input& body : bodies) {
        SCOPED_TRACE(body.name);
        for (const Bytes& before : {Bytes{}, good, Concat(good, stored)}) {
            SCOPED_TRACE(std::to_string(before.size()) + " bytes before");
            Decompress(Concat(Concat(Header(3), before), Concat(body.data, terminator)));
        }
    }
}

TEST_F(ParallelBlocks, CancelAtEveryBlockAsOnOneThread) {
    options.m_nBlockSize = 1000;
    const Bytes data = Mixed(12000);
    const Bytes file = CompressedFile(data);
    const int blocks = 13;  // twelve blocks and the empty one
    for (int cancelAt = 1; cancelAt <= blocks + 1; ++cancelAt) {
        SCOPED_TRACE("cancelled at check " + std::to_string(cancelAt));
        const Seen compressed = Compress(data, cancelAt);
        EXPECT_EQ(compressed.outcome, cancelAt <= blocks ? JobOutcome::Cancelled : JobOutcome::Ok);
        const Seen restored = Decompress(file, cancelAt);
        EXPECT_EQ(restored.result, cancelAt <= blocks - 1 ? 0 : 1);
    }
}

// A stream that gives `good` bytes of data, then fails with an I/O error (or ends, when data
// is no longer).
FILE* FailingInput(const Bytes& data, size_t good) {
    struct Source {
        Bytes data;
        size_t at;
        size_t good;
    };
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        auto* source = static_cast<Source*>(cookie);
        const size_t end = std::min(source->good, source->data.size());
        if (source->at >= end) {
            if (end == source->data.size()) return 0;
            errno = EIO;
            return -1;
        }
        const size_t n = std::min(size, end - source->at);
        std::memcpy(buffer, source->data.data() + source->at, n);
        source->at += n;
        return static_cast<ssize_t>(n);
    };
    functions.close = [](void* cookie) {
        delete static_cast<Source*>(cookie);
        return 0;
    };
    return fopencookie(new Source{data, 0, good}, "rb", functions);
}

TEST_F(ParallelBlocks, ReadErrorsEndAsOnOneThread) {
    options.m_nBlockSize = 1000;
    const Bytes data = Mixed(30000);
    const Bytes file = CompressedFile(data);
    ASSERT_GT(file.size(), 10000u);
    for (size_t good : {size_t{0}, size_t{4500}, size_t{10000}}) {
        SCOPED_TRACE("failing after " + std::to_string(good));
        const Seen compressed = ExpectSameOnEveryPool([&](CFileCodec& codec) {
            FILE* input = FailingInput(data, good);
            FILE* output = std::fopen(outPath.c_str(), "wb");
            const int result = codec.CompressStreams(input, output, false, "in");
            std::fclose(input);
            std::fclose(output);
            return result;
        });
        EXPECT_EQ(compressed.outcome, JobOutcome::ReadError);
        ExpectSameOnEveryPool([&](CFileCodec& codec) {
            FILE* input = FailingInput(file, good);
            FILE* output = std::fopen(outPath.c_str(), "wb");
            const int result = codec.DecompressStreams(input, output, "in", "out");
            std::fclose(input);
            std::fclose(output);
            return result;
        });
    }
}

TEST_F(ParallelBlocks, WriteErrorsEndAsOnOneThread) {
    // /dev/full refuses every write the moment the stream hands it a block; with small blocks
    // the record whose write shows it depends on when the reader asks the writer for room.
    const Bytes data = Mixed(600000);
    for (int32_t blockSize : {16384, 1000}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        options.m_nBlockSize = blockSize;
        const Bytes file = CompressedFile(data);
        const std::string in = Put(data);
        const Seen compressed = ExpectSameOnEveryPool(
            [&](CFileCodec& codec) { return codec.CompressFile(in.c_str(), "/dev/full"); });
        EXPECT_EQ(compressed.outcome, JobOutcome::WriteError);
        const std::string packed = dir / "packed";
        WriteFile(packed, file);
        const Seen restored = ExpectSameOnEveryPool(
            [&](CFileCodec& codec) { return codec.DecompressFile(packed.c_str(), "/dev/full"); });
        EXPECT_EQ(restored.outcome, JobOutcome::WriteError);
        EXPECT_GT(restored.outCount, 0u);
    }
}

TEST_F(ParallelBlocks, TrailersAndConcatenatedFilesAsOnOneThread) {
    options.m_nBlockSize = 2000;
    const Bytes first = Mixed(30000);
    const Bytes second = TextBytes(25000, 12);
    const std::string in = Put(first);
    const Seen compressed = ExpectSameOnEveryPool([&](CFileCodec& codec) {
        codec.SetTrailerWritten(true);
        return codec.CompressFile(in.c_str(), outPath.c_str());
    });
    ASSERT_EQ(compressed.outcome, JobOutcome::Ok);
    CFileCodec maker(&options, nullptr);
    maker.SetTrailerWritten(true);
    auto withTrailer = [&](const Bytes& data) {
        WriteFile(inPath, data);
        EXPECT_EQ(maker.CompressFile(inPath.c_str(), outPath.c_str()), 1);
        return ReadFile(outPath);
    };
    options.m_bResetHistory = 0;
    const Bytes carried = withTrailer(second);
    options.m_bResetHistory = 1;
    // Three files in one: mode 3, mode 1, and mode 1 relabelled 3 (blocks that reach out).
    const Bytes joined = Concat(Concat(compressed.file, carried), Relabelled(carried));
    const std::string packed = dir / "packed";
    auto decode = [&](const Bytes& file) {
        WriteFile(packed, file);
        return ExpectSameOnEveryPool([&](CFileCodec& codec) {
            codec.SetInputReadToEnd(true);
            return codec.DecompressFile(packed.c_str(), outPath.c_str());
        });
    };
    const Seen restored = decode(joined);
    EXPECT_EQ(restored.outcome, JobOutcome::Ok);
    EXPECT_EQ(restored.file, Concat(Concat(first, second), second));
    // A changed byte in the first file's checksum: the mismatch shows after its lines.
    Bytes changed = joined;
    changed[compressed.file.size() - 1] ^= 0x10;
    EXPECT_EQ(decode(changed).outcome, JobOutcome::ChecksumMismatch);
}

TEST_F(ParallelBlocks, CallersClockFramesEachCallAsOnOneThread) {
    // Each reading moves the clock on by 0.05 ms: the sum is that of the calls alone only if
    // no two calls' readings interleave.
    const std::string in = Put(TextBytes(400000));
    const Seen seen = ExpectSameOnEveryPool([&](CFileCodec& codec) {
        uint64_t readings = 0;
        codec.SetClock([&readings] { return readings++ * 50000; });
        const int result = codec.MeasureSpeed(in.c_str());
        EXPECT_EQ(codec.LastJob().nanoseconds, readings / 2 * 50000);
        codec.SetClock(nullptr);
        return result;
    });
    EXPECT_EQ(seen.outcome, JobOutcome::Ok);
}

TEST_F(ParallelBlocks, OtherFormsAndModeOneFilesStayOnTheJobsThread) {
    // Nothing but mode 3 is taken apart: the same files and lines on every pool.
    const Bytes data = Mixed(50000);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        options.m_bResetHistory = 0;
        SCOPED_TRACE(fixedBlock ? "block body, history carried" : "stream body");
        const Seen compressed = Compress(data);
        EXPECT_EQ(Decompress(compressed.file).file, data);
    }
}

}  // namespace
