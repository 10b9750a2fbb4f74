// Comparison, round trip and directory listing.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "test_support.h"

namespace {

using namespace drivertest;

// Both texts are compared as whole lines. The count message is expected when one file ends before
// the other and the shared part is equal, the data message when the lengths agree but a byte
// differs. The round trip without a header also ends in the count message, because its restored
// file is empty.
const char kCountMismatch[] =
    "Decompression ERROR: decompressed number of bytes does NOT match raw number of bytes.";
const char kDataMismatch[] = "Decompression ERROR: decompressed data does NOT match raw data.";

class Compare : public DriverTest {};

struct CompareCase {
    const char* name;
    Bytes first;
    Bytes second;
    const char* error;  // nullptr when equal
};

// Each case writes its two files under the same names, a and b, which Put truncates, so nothing of
// an earlier case remains. Take empties the sink, so each expectation sees the lines of its own
// comparison alone.
TEST_F(Compare, Table) {
    const Bytes big = TextBytes(40000);
    Bytes lastDiffers = big;
    // Flipping one bit keeps the length, so only the content can give the difference away. It sits
    // at offset 39999, past two full stretches of 16384 bytes, so a comparison that stopped after
    // its first reads would miss it.
    lastDiffers.back() ^= 1;
    Bytes firstDiffers = big;
    firstDiffers[0] ^= 1;
    // The case names treat 16384 bytes as one read. With files of exactly that size the first
    // reads are equal and full, so a single extra byte on either side shows only if the comparison
    // reads once more on both.
    const Bytes whole = TextBytes(16384);
    for (const CompareCase& c : {
             CompareCase{"two empty files", {}, {}, nullptr},
             CompareCase{"equal", big, big, nullptr},
             CompareCase{"exactly one read each", whole, whole, nullptr},
             CompareCase{"empty against data", {}, {1}, kCountMismatch},
             CompareCase{"data against empty", {1}, {}, kCountMismatch},
             CompareCase{"last byte beyond 16384", big, lastDiffers, kDataMismatch},
             CompareCase{"first byte", big, firstDiffers, kDataMismatch},
             CompareCase{"second is longer", big, Concat(big, {0}), kCountMismatch},
             CompareCase{"second longer after a whole read", whole, Concat(whole, {0}),
                         kCountMismatch},
             CompareCase{"first longer after a whole read", Concat(whole, {0}), whole,
                         kCountMismatch},
         }) {
        SCOPED_TRACE(c.name);
        std::string a = Put("a", c.first);
        std::string b = Put("b", c.second);
        EXPECT_EQ(codec.CompareFiles(a.c_str(), b.c_str()), c.error ? 0 : 1);
        if (c.error) {
            EXPECT_EQ(sink.Take(), std::vector<std::string>{c.error});
        } else {
            EXPECT_EQ(sink.Take(), std::vector<std::string>{a + " and " + b + " compare OK."});
        }
    }
}

// The same path is given twice, with more data than 16384 bytes. Each side needs its own read
// position; with a shared one the two sides would see different parts of the file.
TEST_F(Compare, FileWithItself) {
    std::string a = Put("a", TextBytes(30000));
    EXPECT_EQ(codec.CompareFiles(a.c_str(), a.c_str()), 1);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{a + " and " + a + " compare OK."});
}

TEST_F(Compare, FilesThatCannotBeOpenedOrRead) {
    std::string a = Put("a", {1, 2, 3});
    std::string missing = dir / "missing";
    // Counted before the failing calls and again at the end, so each failure path must close what
    // it had opened, such as the first file when the second is missing. The descriptor that the
    // counting itself opens is in both numbers and cancels out.
    const size_t descriptors = OpenDescriptorCount();
    EXPECT_EQ(codec.CompareFiles(missing.c_str(), a.c_str()), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error opening file " + missing + "."});
    EXPECT_EQ(codec.CompareFiles(a.c_str(), missing.c_str()), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error opening file " + missing + "."});
    // A directory is no file to compare (an empty file would otherwise equal it).
    Put("empty", {});
    EXPECT_EQ(codec.CompareFiles((dir / "empty").c_str(), dir.path().c_str()), 0);
    EXPECT_EQ(sink.Take(),
              std::vector<std::string>{"Error opening file " + dir.path().string() + "."});
    // A read error ends the comparison instead of looping until an end that never comes.
    EXPECT_EQ(codec.CompareFiles("/proc/self/mem", (dir / "empty").c_str()), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error reading file /proc/self/mem."});
    // On Linux this file opens, but reading it at offset 0 fails because nothing is mapped at that
    // address. With the sides swapped, the message must still name the file that failed, and the
    // empty file on the other side must not make the two count as equal.
    EXPECT_EQ(codec.CompareFiles((dir / "empty").c_str(), "/proc/self/mem"), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error reading file /proc/self/mem."});
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

class RoundTrip : public DriverTest {};

TEST_F(RoundTrip, DefaultsGiveThreeLines) {
    std::string source = Put("_Test", TextBytes(25000));
    std::string compressed = dir / "_TComp";
    std::string restored = dir / "_TDecomp";
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        // TotalIn is checked against the 25000 bytes of a single pass, so the totals are cleared
        // before each one.
        codec.ResetTotals();
        EXPECT_EQ(codec.RoundTripTest(source.c_str(), compressed.c_str(), restored.c_str()), 1);
        auto lines = sink.Take();
        ASSERT_EQ(lines.size(), 3u);
        // Calling rfind with position 0 and comparing with 0 tests for a prefix. The sizes and
        // figures that follow depend on the compressor and are left open.
        EXPECT_EQ(lines[0].rfind("  25000-->", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(compressed + " --> " + restored + "  ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], source + " and " + restored + " compare OK.");
        EXPECT_EQ(codec.TotalIn(), 25000u);
    }
}

TEST_F(RoundTrip, WithoutHeaderTheComparisonFails) {
    // The compressed file then lacks what the decompression step asks for, so that step refuses.
    // The round trip still goes on to the comparison, which is why three lines are expected and
    // not two.
    options.m_bUseHeader = 0;
    std::string source = Put("_Test", TextBytes(25000));
    std::string compressed = dir / "_TComp";
    std::string restored = dir / "_TDecomp";
    // A restored file of an earlier run that equals the source must not pass for this run's.
    WriteFile(restored, ReadFile(source));
    EXPECT_EQ(codec.RoundTripTest(source.c_str(), compressed.c_str(), restored.c_str()), 0);
    auto lines = sink.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Can only decompress files that were compressed with a header.");
    EXPECT_EQ(lines[2], kCountMismatch);
    // The refused decompression must still have emptied the old copy. Had those 25000 bytes
    // stayed, the comparison would have found the files equal; with 0 bytes against 25000 it
    // reports the count.
    EXPECT_EQ(fs::file_size(restored), 0u);
}

// No step is skipped after a failure: compression cannot open the source, decompression cannot
// open the compressed file that was therefore not made, and the comparison fails on the source
// before it gets to the restored file.
TEST_F(RoundTrip, MissingSourceGivesThreeOpenErrors) {
    std::string source = dir / "_Test";
    std::string compressed = dir / "_TComp";
    std::string restored = dir / "_TDecomp";
    EXPECT_EQ(codec.RoundTripTest(source.c_str(), compressed.c_str(), restored.c_str()), 0);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"Error opening file " + source + ".",
                                                     "Error opening file " + compressed + ".",
                                                     "Error opening file " + source + "."}));
    EXPECT_FALSE(fs::exists(compressed));
}

// Lines of a listing, grouped by the directory path line that introduces them.
struct Listing {
    std::vector<std::string> order;                      // directory lines in order
    // A set, because the order in which a file system returns names is unspecified. A name
    // reported twice under one directory would not show here.
    std::map<std::string, std::set<std::string>> files;  // names under each directory
};

// Rebuilds the structure from the flat lines: a line starting with a slash opens a directory, and
// the lines after it are names in that directory until the next such line. This works because
// directories are reported as absolute paths and a file name cannot contain a slash.
Listing Group(const std::vector<std::string>& lines) {
    Listing listing;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '/') {
            listing.order.push_back(line);
            // The lookup alone creates an empty entry, so a directory without files still appears
            // in the map.
            listing.files[line];
        } else {
            EXPECT_FALSE(listing.order.empty()) << "name before any directory: " << line;
            // The failed expectation above does not stop the function, and back() on an empty
            // vector is undefined, so the stray name is dropped.
            if (!listing.order.empty()) listing.files[listing.order.back()].insert(line);
        }
    }
    return listing;
}

class ListDirectory : public DriverTest {
protected:
    std::string Cwd() { return fs::current_path().string(); }
    // Listings print resolved paths, so expected paths must be resolved too in case the temporary
    // directory is reached through a link. The path must exist, or canonical throws.
    std::string Real(const std::string& path) { return fs::canonical(path).string(); }
    void MakeFile(const std::string& path) { WriteFile(path, {1}); }
};

// The subdirectory must not appear among the names of its parent in either mode; only the
// recursive listing shows it, as a directory line of its own.
TEST_F(ListDirectory, FlatDirectory) {
    fs::create_directory(dir / "flat");
    for (const char* name : {"a.txt", "b", ".hidden", "with space"}) MakeFile(dir / "flat/" + name);
    fs::create_directory(dir / "flat/sub");
    MakeFile(dir / "flat/sub/deep");
    const std::string before = Cwd();
    for (bool recursive : {false, true}) {
        EXPECT_EQ(codec.ListDirectory((dir / "flat").c_str(), recursive), 1);
        EXPECT_EQ(Cwd(), before);
        Listing listing = Group(sink.Take());
        // An assertion, not an expectation, because the next lines index the first element.
        ASSERT_GE(listing.order.size(), 1u);
        EXPECT_EQ(listing.order[0], Real(dir / "flat"));
        EXPECT_EQ(listing.files[listing.order[0]],
                  (std::set<std::string>{"a.txt", "b", ".hidden", "with space"}));
        if (recursive) {
            ASSERT_EQ(listing.order.size(), 2u);
            EXPECT_EQ(listing.order[1], Real(dir / "flat/sub"));
            EXPECT_EQ(listing.files[listing.order[1]], std::set<std::string>{"deep"});
        } else {
            EXPECT_EQ(listing.order.size(), 1u);
        }
    }
}

TEST_F(ListDirectory, RelativePathAndDepthFirstOrder) {
    // tree/{f1, x/{f2, y/{f3}}, z/{f4}}, plus a read-only hidden directory.
    for (const char* d : {"tree", "tree/x", "tree/x/y", "tree/z", "tree/.ro"}) {
        fs::create_directory(dir / d);
    }
    for (const char* f : {"tree/f1", "tree/x/f2", "tree/x/y/f3", "tree/z/f4", "tree/.ro/f5"}) {
        MakeFile(dir / f);
    }
    // Done after f5 is written, since an ordinary user could not create a file in the directory
    // afterwards. The TempDir destructor gives the owner's permissions back before it removes the
    // tree.
    chmod((dir / "tree/.ro").c_str(), 0555);
    const std::string before = Cwd();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(codec.ListDirectory("tree", true), 1);
    EXPECT_EQ(Cwd(), dir.path().string());
    ASSERT_EQ(chdir(before.c_str()), 0);

    Listing listing = Group(sink.Take());
    const std::string root = Real(dir / "tree");
    std::map<std::string, std::set<std::string>> expected = {
        {root, {"f1"}},        {root + "/x", {"f2"}},   {root + "/x/y", {"f3"}},
        {root + "/z", {"f4"}}, {root + "/.ro", {"f5"}},
    };
    // Contents are compared in full, but the order only in part: siblings may come in any order,
    // so just the root's first place and the step from x to y are fixed.
    EXPECT_EQ(listing.files, expected);
    ASSERT_EQ(listing.order.size(), 5u);
    EXPECT_EQ(listing.order[0], root);
    // Depth first: y comes right after x, wherever x is among its siblings.
    auto x = std::find(listing.order.begin(), listing.order.end(), root + "/x");
    ASSERT_NE(x, listing.order.end());
    ASSERT_NE(x + 1, listing.order.end());
    EXPECT_EQ(*(x + 1), root + "/x/y");
}

TEST_F(ListDirectory, LinksAreNotFollowedIntoLoops) {
    fs::create_directories(dir / "top/sub");
    MakeFile(dir / "top/file");
    MakeFile(dir / "top/sub/inner");
    // A relative link target is resolved from the directory that holds the link, so this one leads
    // from top/sub back to top.
    fs::create_directory_symlink("..", dir / "top/sub/up");       // a loop
    fs::create_directory_symlink(dir / "top", dir / "top/self");  // another
    fs::create_symlink(dir / "top/file", dir / "top/filelink");
    // A link without a target is not a directory, so it is expected in the listing as a plain
    // name.
    fs::create_symlink(dir / "nowhere", dir / "top/dangling");
    EXPECT_EQ(codec.ListDirectory((dir / "top").c_str(), true), 1);
    Listing listing = Group(sink.Take());
    const std::string root = Real(dir / "top");
    ASSERT_EQ(listing.order, (std::vector<std::string>{root, root + "/sub"}));
    // Links to files are files; links to directories are neither listed nor walked.
    EXPECT_EQ(listing.files[root], (std::set<std::string>{"file", "filelink", "dangling"}));
    EXPECT_EQ(listing.files[root + "/sub"], std::set<std::string>{"inner"});
}

TEST_F(ListDirectory, FailuresLeaveTheWorkingDirectory) {
    const std::string before = Cwd();
    std::string missing = dir / "missing";
    EXPECT_EQ(codec.ListDirectory(missing.c_str(), true), 0);
    EXPECT_EQ(sink.Take(),
              std::vector<std::string>{"Error changing to directory " + missing + "."});
    EXPECT_EQ(Cwd(), before);

    // A path that exists but is no directory fails in the same way as a missing one, with the same
    // message.
    std::string file = dir / "plain";
    MakeFile(file);
    EXPECT_EQ(codec.ListDirectory(file.c_str(), false), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error changing to directory " + file + "."});
    EXPECT_EQ(Cwd(), before);
}

TEST_F(ListDirectory, StartsFromADirectoryThatMayOnlyBeEntered) {
    fs::create_directories(dir / "start/list");
    MakeFile(dir / "start/list/file");
    // The owner may write and enter but not read, and others may only enter. The walk therefore
    // has to find its way back without being able to open the starting directory for reading.
    chmod((dir / "start").c_str(), 0311);
    // The walk reports what went wrong as text, so that it can also run in a child process:
    // root never lacks read permission, so under root it runs there as another user.
    auto walk = [&]() -> std::string {
        if (chdir((dir / "start").c_str()) != 0) return "cannot enter the start";
        if (codec.ListDirectory("list", false) != 1) return "the listing failed";
        if (Cwd() != Real(dir / "start")) return "came back to " + Cwd();
        const std::vector<std::string> lines = sink.Take();
        if (lines != std::vector<std::string>{Real(dir / "start/list"), "file"})
            return "unexpected lines";
        return "";
    };
    const std::string before = Cwd();
    if (geteuid() != 0) {
        EXPECT_EQ(walk(), "");
        ASSERT_EQ(chdir(before.c_str()), 0);
    } else {
        // mkdtemp creates the directory for its owner alone; the other user needs at least the
        // right to pass through it.
        chmod(dir.path().c_str(), 0711);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            // The order matters: setgroups and setgid need the privileges that setuid gives up.
            // The access call then confirms that the new user really lacks read permission, as
            // otherwise the walk would prove nothing.
            const bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
                                 setuid(nobody) == 0 && access((dir / "start").c_str(), R_OK) != 0;
            // _exit skips destructors, so the child does not delete the temporary directory that
            // the parent still uses. Status 2 means the user could not be changed, 1 that the walk
            // reported a problem, 0 that all went well.
            _exit(!dropped ? 2 : walk().empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Restored before the checks below, since a failed assertion or the skip leaves the test
        // at once.
        chmod((dir / "start").c_str(), 0755);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this machine has no other user to run as";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk failed as another user";
    }
    chmod((dir / "start").c_str(), 0755);
}

TEST_F(ListDirectory, ReturnsToTheWorkingDirectoryEvenIfItIsRenamedMeanwhile) {
    // The receiver renames the starting directory while the walk is inside it; coming back must
    // reach the same directory, not a path that no longer exists.
    fs::create_directories(dir / "home/inner");
    struct RenamingSink : RecordingSink {
        long OnCodecMessage(unsigned id, uintptr_t w, intptr_t l) override {
            // The base class records the line only afterwards, so lines is empty for the first
            // message alone and the rename happens once. A second attempt would throw, as the old
            // name is gone.
            if (lines.empty()) fs::rename(from, to);
            return RecordingSink::OnCodecMessage(id, w, l);
        }
        std::string from, to;
    } renaming;
    renaming.from = dir / "home";
    renaming.to = dir / "moved";
    CFileCodec walker(&options, &renaming);
    // Must be set before the walk, because the base class reads each message text through this
    // pointer.
    renaming.codec = &walker;
    const std::string before = Cwd();
    ASSERT_EQ(chdir((dir / "home").c_str()), 0);
    EXPECT_EQ(walker.ListDirectory("inner", false), 1);
    // The system reports the current directory under its present name, so reaching the same
    // directory again shows as the new path.
    EXPECT_EQ(Cwd(), Real(dir / "moved"));
    ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace

namespace {

// Asked for the n-th time, says stop; counts every question.
struct CancelAt {
    int at;
    int asked = 0;
    // With at = 2 the answers are no, no, yes; with at = 0 the very first question already stops
    // the job.
    bool operator()() { return ++asked > at; }
};

}  // namespace

// Each of the three test jobs stops at the first check that asks it to: the lines before are
// those of the whole run, one line tells, nothing is asked after it, and the working directory
// is back where it was.
TEST_F(ListDirectory, EveryTestJobStopsAtItsNextCheck) {
    for (const char* d : {"tree", "tree/x", "tree/x/y", "tree/z"}) fs::create_directory(dir / d);
    for (const char* f : {"tree/f1", "tree/f2", "tree/x/f3", "tree/x/y/f4", "tree/z/f5"}) {
        MakeFile(dir / f);
    }
    const std::string source = Put("_Test", TextBytes(60000));
    const std::string other = Put("other", TextBytes(60000));  // equal to the source
    const std::string compressed = dir / "_TComp";
    const std::string restored = dir / "_TDecomp";
    const std::string tree = dir / "tree";
    struct Job {
        const char* name;
        std::function<int()> run;
    };
    const Job jobs[] = {
        {"listing", [&] { return codec.ListDirectory(tree.c_str(), true); }},
        {"comparison", [&] { return codec.CompareFiles(source.c_str(), other.c_str()); }},
        {"round trip",
         [&] { return codec.RoundTripTest(source.c_str(), compressed.c_str(), restored.c_str()); }},
    };
    const std::string before = Cwd();
    for (const Job& job : jobs) {
        CancelAt never{1 << 30};
        // std::function copies what it is given. The reference wrapper makes the codec count in
        // this object, so that asked can be read afterwards.
        codec.SetCancelCheck(std::ref(never));
        const int whole = job.run();
        const std::vector<std::string> all = sink.Take();
        // Guarantees that the loop below also stops the job somewhere in the middle, not just at
        // its first or last check.
        ASSERT_GT(never.asked, 2) << job.name;
        for (int at = 0; at < never.asked; ++at) {
            SCOPED_TRACE(std::string(job.name) + ", stopped at check " + std::to_string(at));
            // Removes what the previous run left behind, so each run starts from the same files.
            // Removing a missing file is no error.
            fs::remove(compressed);
            fs::remove(restored);
            CancelAt cancel{at};
            codec.SetCancelCheck(std::ref(cancel));
            EXPECT_EQ(job.run(), 0);
            // Stopped at check 3, for example, the job has asked four times: three times no, once
            // yes, and then never again.
            EXPECT_EQ(cancel.asked, at + 1);
            // The return value 0 also stands for ordinary failures; the recorded outcome tells a
            // cancelled job from those.
            EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Cancelled);
            std::vector<std::string> lines = sink.Take();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().rfind("Cancelled while processing ", 0), 0u) << lines.back();
            lines.pop_back();
            // std::equal reads as many elements from all as lines has, so the length must be
            // checked first.
            ASSERT_LE(lines.size(), all.size());
            EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin()));
            EXPECT_EQ(Cwd(), before);
        }
        EXPECT_EQ(whole, 1) << job.name;
    }
    // The last check refers to a local object of the loop that no longer exists, while the codec
    // belongs to the fixture and outlives this function.
    codec.SetCancelCheck(nullptr);
}
