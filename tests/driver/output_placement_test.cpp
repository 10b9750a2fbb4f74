// Where the path jobs put their output: a failing job leaves an existing file of the output
// name exactly as it was and no temporary file, a successful one replaces it; the compressor's
// time is summed at the clock's full resolution; system errors travel in the job's report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "test_support.h"

namespace {

using namespace drivertest;

// Tests share the fixture's options, codec, sink and temporary directory. State set on the codec
// in one step, such as a cancel check or a clock, stays until it is replaced, so the tests reset
// it themselves.
class OutputPlacement : public DriverTest {
protected:
    // Sorted because directory iteration has no fixed order; the lists compared with this must be
    // alphabetical. It does not descend into subdirectories.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(OutputPlacement, AFailingJobLeavesTheTargetAsItWas) {
    const Bytes old = TextBytes(3000, 99);
    const Bytes text = TextBytes(100000);
    const std::string plain = Put("plain.txt", text);
    ASSERT_EQ(codec.CompressFile(plain.c_str(), (dir / "packed.qor").c_str()), 1);
    const std::string packed = dir / "packed.qor";
    // Drops the lines of the preparing job, so that the first line taken in the loop belongs to
    // the case under test.
    sink.Take();

    struct Case {
        const char* name;
        bool decompress;
        std::string input;
        JobOutcome outcome;
        std::string firstLine;
        std::function<void()> setUp;
    };
    // The second input can be opened but not read: reading at offset 0 touches an unmapped address
    // and fails, which gives a read error and not an open failure.
    const Case cases[] = {
        {"not a container", true, plain, JobOutcome::HeaderRefused,
         "Can only decompress files that were compressed with a header.", nullptr},
        {"input unreadable", false, "/proc/self/mem", JobOutcome::ReadError,
         "Error reading input file.", nullptr},
        {"codec refuses the mode", false, plain, JobOutcome::CodecError,
         "Error compressing input file.", [this] { options.m_nPerfMode = 4; }},
        {"compression cancelled", false, plain, JobOutcome::Cancelled,
         "Cancelled while processing " + plain + ".",
         [this] {
             // The count goes 1, 2, 3, so the first two checks answer false and the job is stopped
             // at the third, once it is under way. The lambda owns its count, and each setUp call
             // installs a new one starting at 0.
             int calls = 0;
             codec.SetCancelCheck([calls]() mutable { return ++calls > 2; });
         }},
        {"decompression cancelled", true, packed, JobOutcome::Cancelled,
         "Cancelled while processing " + packed + ".",
         [this] {
             int calls = 0;
             codec.SetCancelCheck([calls]() mutable { return ++calls > 2; });
         }},
    };
    for (const Case& c : cases) {
        for (int32_t fixedBlock : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (fixedBlock ? ", blocks" : ", stream"));
            // Options and cancel check go back to their defaults before setUp runs, otherwise the
            // refused mode or the check of an earlier case would decide this one.
            options = CCompressOptions();
            options.m_bFixedBlock = fixedBlock;
            codec.SetCancelCheck(nullptr);
            if (c.setUp) c.setUp();
            const std::string target = dir / "target";
            WriteFile(target, old);
            // 0640 differs from the 0644 a new file gets under a umask of 022, so a target that
            // was recreated can show even where its bytes match.
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            if (c.decompress) {
                codec.DecompressFile(c.input.c_str(), target.c_str());
            } else {
                codec.CompressFile(c.input.c_str(), target.c_str());
            }
            const std::vector<std::string> lines = sink.Take();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], c.firstLine);
            EXPECT_EQ(codec.LastJob().outcome, c.outcome);
            EXPECT_EQ(ReadFile(target), old);
            struct stat info;
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            // The exact listing is what catches a temporary file: it would appear as a fourth
            // name.
            EXPECT_EQ(Names(), (std::vector<std::string>{"packed.qor", "plain.txt", "target"}));
        }
    }
    // The last case leaves its cancelling check installed.
    codec.SetCancelCheck(nullptr);
}

TEST_F(OutputPlacement, AWriteErrorLeavesTheTargetAsItWas) {
    const Bytes old = TextBytes(3000, 99);
    // Random bytes do not shrink, so six blocks of input must run into a limit of little more than
    // two. The input is written before the limit applies.
    const std::string in = Put("in", RandomBytes(6 * CFileCodec::kStreamBlockSize));
    const std::string target = dir / "out.qor";
    // The body returns the name of the first check that failed, or an empty string once both forms
    // have passed.
    ExpectWithFileSizeLimit(2 * CFileCodec::kStreamBlockSize + 100, [&]() -> std::string {
        for (int32_t fixedBlock : {0, 1}) {
            options.m_bFixedBlock = fixedBlock;
            WriteFile(target, old);
            if (codec.CompressFile(in.c_str(), target.c_str()) != 0) return "succeeded";
            // EFBIG is the error of a write that would grow a file past the process's size limit.
            if (codec.LastJob().errorNumber != EFBIG) return "system error";
            if (ReadFile(target) != old) return "target changed";
            if (Names() != std::vector<std::string>{"in", "out.qor"}) return "files left behind";
        }
        return "";
    });
}

TEST_F(OutputPlacement, ASuccessfulJobReplacesTheTarget) {
    const Bytes text = TextBytes(50000);
    const std::string in = Put("in.txt", text);
    const std::string target = dir / "in.qor";

    // A new file gets the permissions any newly created file gets.
    const mode_t mask = umask(022);
    ASSERT_EQ(codec.CompressFile(in.c_str(), target.c_str()), 1);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // 0666 without the mask's 022 leaves 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Kept as the reference for the second run, which must give the same bytes from the same input
    // and options.
    const Bytes packed = ReadFile(target);

    // An existing one keeps its permission bits, as writing over it in place would.
    WriteFile(target, {1, 2, 3});
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(codec.CompressFile(in.c_str(), target.c_str()), 1);
    EXPECT_EQ(ReadFile(target), packed);
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A symbolic link is followed: the file it names receives the output, the link stays.
    fs::create_directory(dir / "elsewhere");
    // The real file lies in another directory than the link, so its name and the link's cannot be
    // confused.
    const std::string linked = dir / "elsewhere/real.exp";
    WriteFile(linked, {9});
    fs::create_symlink(linked, dir / "in.exp");
    ASSERT_EQ(codec.DecompressFile(target.c_str(), (dir / "in.exp").c_str()), 1);
    // is_symlink looks at the entry itself; a file renamed over the link would make this false.
    EXPECT_TRUE(fs::is_symlink(dir / "in.exp"));
    EXPECT_EQ(ReadFile(linked), text);
    // The mask belongs to the whole process, so the earlier value is put back.
    umask(mask);
    sink.Take();
    EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "in.exp", "in.qor", "in.txt"}));

    // A target that is not a regular file is written in place.
    ASSERT_EQ(codec.CompressFile(in.c_str(), "/dev/null"), 1);
    // Had the output been renamed into place, a regular file would now stand here.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputPlacement, OpenFailuresCarryTheirSystemError) {
    const std::string in = Put("in", TextBytes(100));
    EXPECT_EQ(codec.CompressFile((dir / "missing").c_str(), (dir / "out").c_str()), 0);
    EXPECT_EQ(codec.LastJob().errorNumber, ENOENT);
    EXPECT_EQ(codec.CompressFile(in.c_str(), (dir / "no/such/dir/out").c_str()), 0);
    EXPECT_EQ(codec.LastJob().errorNumber, ENOENT);
    EXPECT_EQ(sink.Take(),
              (std::vector<std::string>{"Error opening file " + (dir / "missing") + ".",
                                        "Error opening file " + (dir / "no/such/dir/out") + "."}));
    // A job without an output file succeeds, and its report must not keep the ENOENT of the job
    // before.
    EXPECT_EQ(codec.CompressFile(in.c_str(), nullptr), 1);
    EXPECT_EQ(codec.LastJob().errorNumber, 0);
}

// Each codec call lasts 0.05 ms on a clock that the test moves: the compressor's time must be
// the sum of those, converted to milliseconds once, and the speed line must follow from it.
TEST_F(OutputPlacement, CompressorTimeIsSummedAtFullResolution) {
    const std::string in = Put("in", TextBytes(1 << 20));
    struct Case {
        const char* name;
        int32_t fixedBlock;
        int32_t blockSize;
    };
    // Blocks of 100 cut the 1048576 bytes into 10486 blocks, so rounding each short call
    // separately would lose a great deal.
    for (const Case& c : {Case{"stream", 0, 16384}, Case{"blocks of 100", 1, 100}}) {
        SCOPED_TRACE(c.name);
        options.m_bFixedBlock = c.fixedBlock;
        options.m_nBlockSize = c.blockSize;
        uint64_t readings = 0;
        // Readings run 0, 50000, 100000 and so on, so a pair taken around one call differs by
        // 50000 ns.
        codec.SetClock([&readings] { return readings++ * 50000; });
        ASSERT_EQ(codec.MeasureSpeed(in.c_str()), 1);
        // The clock refers to a local of this loop pass, so it is removed before that goes out of
        // scope.
        codec.SetClock(nullptr);
        const uint64_t calls = readings / 2;
        ASSERT_EQ(readings % 2, 0u);
        // More than 60 calls make at least 3 ms in total, while each call alone would truncate to
        // 0 ms.
        ASSERT_GT(calls, 60u);
        EXPECT_EQ(codec.LastJob().nanoseconds, calls * 50000);
        // Division comes last: 65 calls give 3250000 ns, hence 3 ms.
        const uint32_t ms = static_cast<uint32_t>(calls * 50000 / 1000000);
        EXPECT_EQ(codec.LastJob().milliseconds, ms);

        // A second codec with its own sink prints the speed for the computed time; the measured
        // job must have reported exactly those lines.
        RecordingSink expected;
        CFileCodec reference(&options, &expected);
        expected.codec = &reference;
        reference.ShowSpeed(in.c_str(), 1 << 20, ms);
        EXPECT_EQ(sink.Take(), expected.lines);
    }
}

}  // namespace
