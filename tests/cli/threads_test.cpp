// -T: the block body with reset history on several threads writes and restores the same bytes
// as on one; the other forms say once that they run on one thread.
#include "cli_support.h"

namespace {

using Threads = QorTest;

// The cases compare standard error with this text as a whole, so wording, the closing newline and
// the absence of a second notice are all checked.
const char kStreamNotice[] =
    "qor: -T: the stream body is sequential by design and runs on one thread\n";
// Expected when the first file that cannot use threads is a block body with carried history; a
// stream body earlier in the list brings the other notice instead.
const char kCarriedNotice[] =
    "qor: -T: a block body whose history carries over is sequential by design and runs on one "
    "thread\n";

// Text with repeats, incompressible stretches and a run: compressed and stored blocks.
std::string Mixed() {
    // The size is tested before each pass, so the text ends a little past 150000 bytes. Pass 0
    // satisfies both conditions and adds noise and a run at once; the noise stretches then grow
    // with i, 3000 bytes at i = 0 and 3400 at i = 400.
    std::string text;
    for (int i = 0; text.size() < 150000; ++i) {
        text += "block " + std::to_string(i % 97) + " of the history, reset at its end; ";
        if (i % 400 == 0) text += NoiseBytes(3000 + i);
        if (i % 700 == 0) text += std::string(2000, 'z');
    }
    return text;
}

// The file written with -T 1 is the reference. Other counts must reproduce it byte for byte, and
// each must also restore and test it without printing anything.
TEST_F(Threads, ResetHistoryBlocksAreTheSameOnEveryCount) {
    const std::string data = Mixed();
    WriteBytes(Path("in"), data);
    for (const char* size : {"--block=16384", "--block=1000"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(
            Run({size, "--reset-history", "-T", "1", "-o", Path("one.qor"), "-f", "in"}).exitCode,
            0);
        const std::string one = ReadBytes(Path("one.qor"));
        // Byte 5 ends the six-byte header and holds the mode; 3 is what --reset-history writes.
        // With another form the comparisons below would say nothing about threaded blocks.
        ASSERT_EQ(one[5], 3);
        // 0 asks for one thread per core, so that pass depends on the machine while its expected
        // bytes do not.
        for (const char* threads : {"2", "5", "0"}) {
            SCOPED_TRACE(threads);
            QorResult compressed =
                Run({size, "--reset-history", "-T", threads, "-o", Path("many.qor"), "-f", "in"});
            EXPECT_EQ(compressed.exitCode, 0);
            EXPECT_EQ(compressed.err, "");
            // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
            EXPECT_TRUE(ReadBytes(Path("many.qor")) == one);

            QorResult restored =
                Run({"-d", "--threads", threads, "-o", Path("out"), "-f", Path("one.qor")});
            EXPECT_EQ(restored.exitCode, 0);
            EXPECT_EQ(restored.err, "");
            EXPECT_TRUE(ReadBytes(Path("out")) == data);
            QorResult tested = Run({"-t", "-T", threads, Path("one.qor")});
            EXPECT_EQ(tested.exitCode, 0);
            EXPECT_EQ(tested.err, "");
        }
    }
}

TEST_F(Threads, SequentialFormsSaySoOnce) {
    WriteBytes(Path("a"), Mixed());
    WriteBytes(Path("b"), "short");
    // Each case names several files or one, yet expects at most one notice. With stream.qor,
    // carried.qor and reset.qor the first sequential file chooses the text and the carried one
    // adds nothing; with reset.qor first, the notice waits for carried.qor. The compressing cases
    // need -f because earlier ones leave a.qor and b.qor behind.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-T", "4", "-f", "a", "b"}, kStreamNotice},
        {{"-T", "0", "--block", "-f", "a", "b"},
         "qor: -T: the block body without --reset-history is sequential by design and runs on "
         "one thread\n"},
        {{"-T", "4", "-q", "-f", "a", "b"}, ""},
        {{"-T", "1", "-f", "a", "b"}, ""},
        {{"-T", "4", "--block", "--reset-history", "-f", "a", "b"}, ""},
        // Decompression knows the form from each file's header.
        {{"-T", "4", "-d", "-f", "-o", "stream", "stream.qor"}, kStreamNotice},
        {{"-T", "4", "-t", "stream.qor", "carried.qor", "reset.qor"}, kStreamNotice},
        {{"-T", "4", "-t", "reset.qor", "carried.qor", "carried.qor"}, kCarriedNotice},
        {{"-T", "4", "-t", "reset.qor", "reset.qor"}, ""},
        {{"-T", "4", "-d", "--no-header", "--block", "-c", "bare.qor"},
         "qor: -T: a block body without file header, whose history may carry over, is "
         "sequential by design and runs on one thread\n"},
    };
    ASSERT_EQ(Run({"-o", Path("stream.qor"), "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--block", "-o", Path("carried.qor"), "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--block", "--reset-history", "-o", Path("reset.qor"), "a"}).exitCode, 0);
    // This body does reset its history, but without a header the decompressing case cannot learn
    // that, so it still expects a notice.
    ASSERT_EQ(
        Run({"--block", "--reset-history", "--no-header", "-o", Path("bare.qor"), "a"}).exitCode,
        0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        QorResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(Threads, CountsOutsideTheRangeAreRefused) {
    WriteBytes(Path("a"), "text");
    // 257 and -1 lie just outside the two ends of the range; 2.5 and x are not whole numbers.
    for (const char* count : {"257", "-1", "x", "", "2.5", "99999"}) {
        SCOPED_TRACE(count);
        QorResult result = Run({"-T", count, "a"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "qor: -T takes a number of threads from 0 (one per core) to 256\n");
        // The refusal has to come before any output is created: a.qor must not appear.
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a"});
    }
    // The upper end itself is accepted, even with far more threads than the four input bytes could
    // occupy.
    EXPECT_EQ(Run({"-T", "256", "--block", "--reset-history", "-c", "a"}).exitCode, 0);
}

}  // namespace
