// The everyday options other compressors taught their users: presets, -k, -V, -r, and the
// totals line of several files.
#include <unistd.h>

#include <sstream>

#include "cli_support.h"

namespace {

using qor_inputs::InputKind;

class Conventions : public QorTest {
protected:
    // The compressed bytes of `file` with these settings, written to standard output.
    std::string CompressedWith(std::vector<std::string> arguments, const std::string& file) const {
        arguments.push_back("-c");
        arguments.push_back(file);
        const QorResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }
};

TEST_F(Conventions, EachPresetIsItsLevelAndMode) {
    // Text long enough that every pair of presets gives different bytes.
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Text, 60000));
    const struct {
        const char* preset;
        const char* level;
        const char* mode;
    } presets[] = {{"-0", "0", "0"},  {"--fast", "0", "0"}, {"-1", "0", "2"},
                   {"-2", "1", "2"},  {"-3", "2", "2"},     {"-4", "3", "2"},
                   {"-5", "4", "2"},  {"-6", "5", "2"},     {"-7", "7", "2"},
                   {"-8", "16", "2"}, {"-9", "255", "2"},   {"--best", "255", "2"}};
    std::vector<std::string> seen;
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.preset);
        const std::string bytes = CompressedWith({preset.preset}, "a");
        EXPECT_TRUE(bytes == CompressedWith({"-L", preset.level, "-m", preset.mode}, "a"));
        if (std::string(preset.preset).starts_with("--")) continue;  // the same as a digit
        for (const std::string& other : seen) EXPECT_FALSE(bytes == other);
        seen.push_back(bytes);
    }
    // -7 is what qor does without a setting.
    EXPECT_TRUE(CompressedWith({}, "a") == CompressedWith({"-7"}, "a"));
}

TEST_F(Conventions, PresetsCombineWithTheOtherOptions) {
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Text, 50000, 3));
    const std::string fastest = CompressedWith({"-L", "0", "-m", "0"}, "a");

    // The last preset counts; an explicit -L or -m wins over any preset, wherever it stands.
    EXPECT_TRUE(CompressedWith({"-9", "-0"}, "a") == fastest);
    EXPECT_TRUE(CompressedWith({"-L", "0", "-9", "-m", "0"}, "a") == fastest);
    EXPECT_TRUE(CompressedWith({"-9", "-L", "1"}, "a") ==
                CompressedWith({"-L", "1", "-m", "2"}, "a"));
    // A preset among other short options.
    QorResult result = Run({"-0cf", "a"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == fastest);

    // "-9" is an option, not a file name: the only file written is a.qor, at -9's setting.
    result = Run({"-9", "a"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor"}));
    EXPECT_TRUE(ReadBytes(Path("a.qor")) == CompressedWith({"-L", "255"}, "a"));
    // Restoring is not affected by a preset.
    result = Run({"-d9c", "a.qor"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == ReadBytes(Path("a")));
}

TEST_F(Conventions, KeepAndVersion) {
    WriteBytes(Path("a"), "kept, kept, kept, kept");
    ASSERT_EQ(Run({"-k", "a"}).exitCode, 0);
    std::filesystem::rename(Path("a"), Path("original"));
    ASSERT_EQ(Run({"--keep", "-d", "a.qor"}).exitCode, 0);
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor", "original"}));
    EXPECT_EQ(ReadBytes(Path("a")), ReadBytes(Path("original")));

    // Keeping and removing at once is refused before anything is done.
    QorResult result = Run({"-k", "--rm", "-f", "original"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("--keep"), std::string::npos) << result.err;
    EXPECT_FALSE(Exists(Path("original.qor")));

    result = Run({"-V"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "qor " QOR_VERSION "\n");
    EXPECT_EQ(result.out, Run({"--version"}).out);
}

// A tree with a link loop, a link to a file and a link out of the tree.
class Recursive : public Conventions {
protected:
    void SetUp() override {
        Conventions::SetUp();
        std::filesystem::create_directories(Path("tree/sub/deeper"));
        std::filesystem::create_directories(Path("outside"));
        WriteBytes(Path("tree/a"), GeneratedBytes(InputKind::Text, 30000));
        WriteBytes(Path("tree/sub/b"), GeneratedBytes(InputKind::Table, 20000));
        WriteBytes(Path("tree/sub/deeper/.c"), "hidden files are files too, files too");
        WriteBytes(Path("tree/empty"), "");
        WriteBytes(Path("outside/o"), "not below the tree");
        std::filesystem::create_directory_symlink("..", Path("tree/sub/loop"));
        std::filesystem::create_symlink("a", Path("tree/link-to-a"));
        std::filesystem::create_directory_symlink("../outside", Path("tree/link-out"));
    }

    std::vector<std::string> TreeFiles() const {
        std::vector<std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(Path("tree"));
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_symlink()) continue;
            if (it->is_regular_file()) {
                files.push_back(std::filesystem::relative(it->path(), Path("tree")).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(Recursive, HandlesEveryRegularFileBelowWithoutFollowingLinks) {
    const std::string a = ReadBytes(Path("tree/a"));
    QorResult result = Run({"-r", "tree"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(TreeFiles(),
              (std::vector<std::string>{"a", "a.qor", "empty", "empty.qor", "sub/b", "sub/b.qor",
                                        "sub/deeper/.c", "sub/deeper/.c.qor"}));
    EXPECT_EQ(FolderEntries(Path("outside")), std::vector<std::string>{"o"});
    // Each file as if it had been named.
    EXPECT_TRUE(ReadBytes(Path("tree/a.qor")) == CompressedWith({}, "tree/a"));

    // Listing and testing take the compressed files only, and end with their totals.
    result = Run({"-l", "-r", "tree"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::vector<std::string> names;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.qor", "tree/empty.qor", "tree/sub/b.qor",
                                               "tree/sub/deeper/.c.qor", "files"}));
    result = Run({"-tvr", "tree"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.ends_with("tree/sub/deeper/.c.qor: OK\ntotal of 4 files OK\n"))
        << result.err;

    // Restoring takes the compressed files only, again not through the links.
    for (const char* original : {"tree/a", "tree/empty", "tree/sub/b", "tree/sub/deeper/.c"}) {
        std::filesystem::remove(Path(original));
    }
    result = Run({"-dr", "--rm", "tree/"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(TreeFiles(), (std::vector<std::string>{"a", "empty", "sub/b", "sub/deeper/.c"}));
    EXPECT_TRUE(ReadBytes(Path("tree/a")) == a);
    EXPECT_TRUE(Exists(Path("tree/link-to-a")) && Exists(Path("tree/sub/loop")));
}

TEST_F(Recursive, EachFileFollowsTheRulesOfANamedFile) {
    WriteBytes(Path("tree/sub/b.qor"), "in the way");
    // One file's output is in the way: that file fails with its usual message, the others go on.
    QorResult result = Run({"-r", "tree", "outside/o"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tree/sub/b.qor"), std::string::npos) << result.err;
    EXPECT_TRUE(Exists(Path("tree/a.qor")));
    EXPECT_TRUE(Exists(Path("outside/o.qor")));
    EXPECT_EQ(ReadBytes(Path("tree/sub/b.qor")), "in the way");

    // Without -r a folder is still refused; with -r and -c several inputs are refused as ever.
    result = Run({"tree"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tree: is a directory"), std::string::npos) << result.err;
    result = Run({"-rc", "tree"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");

    // A folder with nothing to take does nothing, and never falls back on standard input.
    std::filesystem::create_directory(Path("nothing"));
    QorRun run;
    run.stdinData = "not to be read";
    result = Run({"-r", "nothing"}, run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(FolderEntries(Path("nothing")), std::vector<std::string>{});
}

// The two counts of each "IN-->OUT" line of a verbose output, in order.
std::vector<std::pair<uint64_t, uint64_t>> CountsOfLines(const std::string& text) {
    std::vector<std::pair<uint64_t, uint64_t>> counts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("-->");
        if (arrow == std::string::npos) continue;
        const size_t start = line.find_last_of(' ', arrow - 1) + 1;  // after the blank before
        counts.emplace_back(std::stoull(line.substr(start, arrow - start)),
                            std::stoull(line.substr(arrow + 3)));
    }
    return counts;
}

TEST_F(Conventions, SeveralFilesEndWithTheirTotals) {
    const std::string a = GeneratedBytes(InputKind::Text, 40000);
    const std::string b = GeneratedBytes(InputKind::Table, 30000);
    WriteBytes(Path("a"), a);
    WriteBytes(Path("b"), b);

    // Compressing and restoring: the last line sums the lines of the files, in their columns.
    QorResult result = Run({"-v", "a", "b"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto counts = CountsOfLines(result.err);
    ASSERT_EQ(counts.size(), 3u) << result.err;
    const uint64_t in = counts[0].first + counts[1].first;
    const uint64_t out = counts[0].second + counts[1].second;
    EXPECT_EQ(in, a.size() + b.size());
    char expected[128];
    std::snprintf(expected, sizeof expected, "%7llu-->%7llu %3d%% %5.2f:1  total of 2 files\n",
                  static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
                  static_cast<int>((in - out) * 100 / in),
                  static_cast<double>(in) / static_cast<double>(out));
    EXPECT_TRUE(result.err.ends_with(expected)) << result.err << expected;

    std::filesystem::remove(Path("a"));
    std::filesystem::remove(Path("b"));
    result = Run({"-dv", "a.qor", "b.qor"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::snprintf(expected, sizeof expected, "total of 2 files  %7llu-->%7llu\n",
                  static_cast<unsigned long long>(out), static_cast<unsigned long long>(in));
    EXPECT_TRUE(result.err.ends_with(expected)) << result.err;

    // The listing's totals row sums its columns; a file that fails is counted apart.
    WriteBytes(Path("bad.qor"), "kWiP");
    result = Run({"-l", "a.qor", "bad.qor", "b.qor"});
    EXPECT_EQ(result.exitCode, 1);
    std::istringstream lines(result.out);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    std::istringstream totals(last);
    uint64_t compressed = 0, decompressed = 0;
    std::string ratio, rest;
    totals >> compressed >> decompressed >> ratio >> std::ws;
    std::getline(totals, rest);
    EXPECT_EQ(compressed, ReadBytes(Path("a.qor")).size() + ReadBytes(Path("b.qor")).size());
    EXPECT_EQ(decompressed, a.size() + b.size()) << last;
    EXPECT_EQ(rest, "total of 2 files; 1 failed") << last;

    // Testing counts apart the files that decode but carry no checksum to verify them.
    ASSERT_EQ(Run({"--no-check", "-o", "plain.qor", "a"}).exitCode, 0);
    result = Run({"-tv", "a.qor", "bad.qor", "plain.qor", "b.qor"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.ends_with("total of 2 files OK; 1 without a checksum; 1 failed\n"))
        << result.err;

    // One file alone has no totals line.
    result = Run({"-tv", "a.qor"});
    EXPECT_EQ(result.err, "a.qor: OK\n");
}

}  // namespace
