// The qor tool used the ordinary ways: default names, standard streams, --rm, -t, -l, -b, help.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "cli_support.h"

namespace {

using qor_inputs::InputKind;

using Usage = QorTest;

// Two files in one call, one with an extension and one without: .qor is appended to the whole name
// and -d takes only that suffix off again.
TEST_F(Usage, CompressesEachFileBesideItselfAndRestoresIt) {
    const std::string alice = GeneratedBytes(InputKind::Text, 152089);
    const std::string html = GeneratedBytes(InputKind::Table, 102400);
    WriteBytes(Path("a.txt"), alice);
    WriteBytes(Path("b"), html);

    QorResult result = Run({"a.txt", "b"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");  // no progress indicator when standard error is not a terminal
    // The whole folder is compared, here and in other tests, so a leftover temporary file fails as
    // surely as a missing output.
    EXPECT_EQ(FolderEntries(Folder()),
              (std::vector<std::string>{"a.txt", "a.txt.qor", "b", "b.qor"}));

    // With the originals gone, the contents read back below can only come from decompression.
    std::filesystem::remove(Path("a.txt"));
    std::filesystem::remove(Path("b"));
    result = Run({"-d", "a.txt.qor", "b.qor"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadBytes(Path("a.txt")) == alice);
    EXPECT_TRUE(ReadBytes(Path("b")) == html);
    // Without --rm the compressed source stays after a successful run.
    EXPECT_TRUE(Exists(Path("a.txt.qor")));
}

TEST_F(Usage, RemoveSourceOnlyWithFileOutput) {
    WriteBytes(Path("a"), "some text, some text, some text");
    ASSERT_EQ(Run({"--rm", "a"}).exitCode, 0);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a.qor"});
    // The source is removed in this direction too, and the contents checked below now exist only
    // because both runs wrote their output before deleting.
    ASSERT_EQ(Run({"-d", "--rm", "a.qor"}).exitCode, 0);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a"});
    EXPECT_EQ(ReadBytes(Path("a")), "some text, some text, some text");

    // Written to standard output, the source stays.
    QorResult result = Run({"-c", "--rm", "a"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Exists(Path("a")));
    EXPECT_NE(result.err.find("kept"), std::string::npos) << result.err;
}

TEST_F(Usage, StandardInputToStandardOutput) {
    const std::string text = GeneratedBytes(InputKind::Text, 426754, 2);
    WriteBytes(Path("t"), text);
    ASSERT_EQ(Run({"t"}).exitCode, 0);
    // This file, written by name, is the reference for the four ways of writing to standard
    // output.
    const std::string compressedFile = ReadBytes(Path("t.qor"));

    // No file, "-", and -c on a file all give the same bytes as the file written by name.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-"}, {"-c", "t"}, {"-c", "-"}}) {
        // Standard input is filled on every pass, including the one that names t; there the output
        // must come from the file, which holds the same text.
        QorRun run;
        run.stdinData = text;
        QorResult compressed = Run(arguments, run);
        ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
        EXPECT_EQ(compressed.err, "");
        EXPECT_TRUE(compressed.out == compressedFile);
    }

    // This run feeds the compressed bytes twice, first to standard output and at the end of the
    // test into a named file.
    QorRun run;
    run.stdinData = compressedFile;
    QorResult restored = Run({"-d"}, run);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_TRUE(restored.out == text);
    // Short options may be joined: -dc is -d with -c.
    restored = Run({"-dc", "t.qor"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_TRUE(restored.out == text);

    // Standard input into a named file.
    ASSERT_EQ(Run({"-d", "-o", "from-stdin"}, run).exitCode, 0);
    EXPECT_TRUE(ReadBytes(Path("from-stdin")) == text);
}

TEST_F(Usage, NewFileKeepsTheSourcePermissions) {
    WriteBytes(Path("a"), "permissions");
    // 0640 is unlike what a new file usually gets: under the common umask 022 that would be 0644,
    // so a match shows that the mode was taken from the source.
    ASSERT_EQ(chmod(Path("a").c_str(), 0640), 0);
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    struct stat info {};
    ASSERT_EQ(stat(Path("a.qor").c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the nine permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(Usage, ForceReplacesAnExistingOutput) {
    WriteBytes(Path("a"), "new contents");
    WriteBytes(Path("a.qor"), "old");
    QorResult result = Run({"-f", "a"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Decoding the result shows that the old contents were replaced as a whole, not added to or
    // partly overwritten.
    ASSERT_EQ(Run({"-dc", "a.qor"}).out, "new contents");
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor"}));
}

TEST_F(Usage, WritesToADeviceInPlace) {
    WriteBytes(Path("a"), "to nowhere");
    // Whatever is written here vanishes, so the exit code and an empty error text are all there is
    // to judge by.
    QorResult result = Run({"-f", "-o", "/dev/null", "a"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST_F(Usage, TestDecodesWithoutWriting) {
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Mixture, 102400));
    // 102400 bytes in blocks of 3000 make 34 full blocks and a last one of 400, so the test run
    // has to pass many block ends and a short block.
    ASSERT_EQ(Run({"--block=3000", "-o", "a.qor", "a"}).exitCode, 0);
    // If -t wrote its result under the default name, a would reappear and the folder check at the
    // end would fail.
    std::filesystem::remove(Path("a"));
    QorResult result = Run({"-t", "a.qor"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Joining the two outputs checks in one step that both are empty; only -v makes a successful
    // test speak, and it does so on standard error.
    EXPECT_EQ(result.out + result.err, "");
    result = Run({"-tv", "a.qor"});
    EXPECT_EQ(result.err, "a.qor: OK\n");
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a.qor"});
}

// One line of the -l table, with the members in column order because the parser fills them from
// left to right.
struct ListRow {
    std::string form, mode;
    uint64_t compressedSize = 0, decompressedSize = 0;
    std::string ratio, check, name;
};

// Fields are split at blanks, so a file name containing one would be cut short. If a size is not a
// number, extraction stops and the later strings stay empty, which makes the comparisons in the
// test fail. The ratio is read only to reach the columns behind it.
ListRow ParseListRow(const std::string& line) {
    ListRow row;
    std::istringstream fields(line);
    fields >> row.form >> row.mode >> row.compressedSize >> row.decompressedSize >> row.ratio >>
        row.check >> row.name;
    return row;
}

TEST_F(Usage, ListShowsFormModeAndSizes) {
    const std::string text = GeneratedBytes(InputKind::Text, 125179, 3);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"-o", "s.qor", "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--block=2000", "--reset-history", "-o", "b.qor", "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--block", "--no-header", "-o", "bare", "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--no-check", "-o", "plain.qor", "a"}).exitCode, 0);
    // Two complete files end to end, one with a checksum and one without. The list must show them
    // as a single row with the check "part" and the sizes added: 2 * 125179 = 250358 bytes
    // decompressed.
    WriteBytes(Path("both.qor"), ReadBytes(Path("s.qor")) + ReadBytes(Path("plain.qor")));

    QorResult result = Run({"-l", "s.qor", "b.qor", "plain.qor", "both.qor"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    // The heading has to be taken off first, since the loop expects one data row per getline in
    // the order of the arguments.
    std::getline(lines, line);
    EXPECT_EQ(line, "form   mode     compressed   decompressed   ratio check  name");
    const struct {
        const char* form;
        const char* mode;
        const char* file;
        const char* check;
        size_t copies;
    } expected[] = {{"stream", "0", "s.qor", "yes", 1},
                    {"block", "3", "b.qor", "yes", 1},
                    {"stream", "0", "plain.qor", "no", 1},
                    {"stream", "0", "both.qor", "part", 2}};
    for (const auto& want : expected) {
        ASSERT_TRUE(std::getline(lines, line));
        const ListRow row = ParseListRow(line);
        EXPECT_EQ(row.form, want.form) << line;
        EXPECT_EQ(row.mode, want.mode) << line;
        // The compressed size is that of the whole file, header and checksum included, not of the
        // body alone.
        EXPECT_EQ(row.compressedSize, ReadBytes(Path(want.file)).size()) << line;
        EXPECT_EQ(row.decompressedSize, want.copies * text.size()) << line;
        EXPECT_EQ(row.check, want.check) << line;
        EXPECT_EQ(row.name, want.file) << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.ends_with("  total of 4 files")) << line;
    // Nothing may follow the total line.
    EXPECT_FALSE(std::getline(lines, line)) << line;

    // A bare body from standard input: no header mode, sizes counted as read.
    QorRun run;
    // The body comes from a file opened as standard input, so the list has no name to show and
    // prints (stdin).
    run.stdinPath = Path("bare");
    result = Run({"-l", "--no-header", "--block"}, run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The row starts after the heading's newline. Were there no newline, npos + 1 would wrap to 0
    // and the whole output would be parsed, failing the checks below.
    const ListRow row = ParseListRow(result.out.substr(result.out.find('\n') + 1));
    EXPECT_EQ(row.form, "block");
    EXPECT_EQ(row.mode, "-");
    EXPECT_EQ(row.check, "no");
    EXPECT_EQ(row.compressedSize, ReadBytes(Path("bare")).size());
    EXPECT_EQ(row.decompressedSize, text.size());
    EXPECT_EQ(row.name, "(stdin)");
}

TEST_F(Usage, BenchmarkPrintsOneLinePerFile) {
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Text, 40000));
    WriteBytes(Path("b"), NoiseBytes(20000));
    // These files supply the compressed sizes that the benchmark must report.
    ASSERT_EQ(Run({"-o", "a.qor", "a"}).exitCode, 0);
    ASSERT_EQ(Run({"-o", "b.qor", "b"}).exitCode, 0);

    QorResult result = Run({"-b", "a", "b"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(std::getline(lines, line));
        // %63[^:] stores at most 63 characters and a terminating zero, which fills this array
        // exactly; the name ends at the first colon.
        char shown[64] = "";
        unsigned long inSize = 0, outSize = 0;
        double ratio = 0, compressSpeed = 0, decompressSpeed = 0;
        // %n stores the number of characters read but is not counted in sscanf's result, hence 6
        // for seven pointers. If the text after the last speed differs, sscanf still returns 6 and
        // end stays 0, so only the comparison with the line length notices it.
        int end = 0;
        ASSERT_EQ(
            std::sscanf(line.c_str(),
                        "%63[^:]: %lu -> %lu bytes, %lf:1, compress %lf MB/s, decompress "
                        "%lf MB/s%n",
                        shown, &inSize, &outSize, &ratio, &compressSpeed, &decompressSpeed, &end),
            6)
            << line;
        EXPECT_EQ(static_cast<size_t>(end), line.size()) << line;
        EXPECT_STREQ(shown, name);
        EXPECT_EQ(inSize, ReadBytes(Path(name)).size());
        // The measured compression writes the same container as a file compression.
        EXPECT_EQ(outSize, ReadBytes(Path(name + std::string(".qor"))).size());
        // A ratio printed with two decimals can be off by 0.005 from rounding; the tolerance is
        // just above that.
        EXPECT_NEAR(ratio, static_cast<double>(inSize) / static_cast<double>(outSize), 0.006);
        EXPECT_GT(compressSpeed, 0);
        EXPECT_GT(decompressSpeed, 0);
    }
    EXPECT_FALSE(std::getline(lines, line));
    // The benchmark leaves no files of its own behind.
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor", "b", "b.qor"}));
}

TEST_F(Usage, HelpAndVersion) {
    QorResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"-d,--decompress", "-c,--stdout", "-o,--output", "-f,--force", "--rm", "-t,--test",
          "-l,--list", "-b,--benchmark", "-L,--level", "-m,--mode", "--no-header", "--block[=SIZE]",
          "--reset-history", "--allow-expansion", "-q,--quiet", "-v,--verbose", "--version"}) {
        // Each option is looked for as plain text anywhere in the help, so order and layout are
        // free to change.
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Run({"-h"}).out, help.out);
    QorResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The literals are joined at compile time, which requires QOR_VERSION to be defined as a
    // quoted string.
    EXPECT_EQ(version.out, "qor " QOR_VERSION "\n");
}

TEST_F(Usage, VerboseShowsTheDriverLines) {
    WriteBytes(Path("a"), std::string(1000, 'x'));
    QorResult result = Run({"-v", "a"});
    ASSERT_EQ(result.exitCode, 0);
    // The ratio line of the desktop program's log: counts of 7 columns, two blanks, the name.
    // The body alone: neither the header nor the checksum after it.
    const std::string size = std::to_string(ReadBytes(Path("a.qor")).size() - 6 - 20);
    // rfind with position 0 can match only at the start, so this is a prefix test. The input count
    // fills 7 columns as three blanks and 1000; the output count is padded to 7 by hand. The
    // ratio's own digits, between this prefix and the ending tested below, are not checked.
    EXPECT_EQ(result.err.rfind("   1000-->" + std::string(7 - size.size(), ' ') + size + " ", 0),
              0u)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(":1  a\n")) << result.err;
}

}  // namespace
