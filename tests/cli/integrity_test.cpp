// Damaged, appended and plain files against -d and -t: every change to a checksummed file is
// caught, files appended together restore to both inputs, and anything else after a body is
// refused. A refused -d leaves nothing but the files that were there.
#include <algorithm>

#include "cli_support.h"

namespace {

using qor_inputs::InputKind;

using Integrity = QorTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string FlipBit(std::string bytes, size_t at, int bit) {
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

std::string SetByte(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

std::string XorByte(std::string bytes, size_t at, char mask) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

struct Mutation {
    std::string name;
    std::string bytes;
    const char* message;  // a part of the one error line; empty when the file must restore
    std::string restored;
};

class Mutations : public Integrity {
protected:
    // Runs -d and -t on each mutated file. A file that must be refused gives one error line
    // naming it and exit 1, and -d keeps no output; one that must restore gives its bytes.
    void Check(const std::vector<Mutation>& mutations) {
        const std::vector<std::string> before = FolderEntries(Folder());
        for (const Mutation& mutation : mutations) {
            SCOPED_TRACE(mutation.name);
            WriteBytes(Path("m.qor"), mutation.bytes);
            QorResult restore = Run({"-d", "m.qor"});
            QorResult test = Run({"-t", "m.qor"});
            std::vector<std::string> after = before;
            after.push_back("m.qor");
            if (*mutation.message == '\0') {
                EXPECT_EQ(restore.exitCode, 0) << restore.err;
                EXPECT_EQ(test.exitCode, 0) << test.err;
                EXPECT_TRUE(ReadBytes(Path("m")) == mutation.restored);
                std::filesystem::remove(Path("m"));
            } else {
                for (const QorResult* result : {&restore, &test}) {
                    EXPECT_EQ(result->exitCode, 1);
                    EXPECT_TRUE(Contains(result->err, "m.qor")) << result->err;
                    EXPECT_TRUE(Contains(result->err, mutation.message)) << result->err;
                    EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1)
                        << result->err;
                }
            }
            std::sort(after.begin(), after.end());
            EXPECT_EQ(FolderEntries(Folder()), after);
            std::filesystem::remove(Path("m.qor"));
        }
    }
};

constexpr size_t kHeaderSize = 6;
constexpr size_t kTrailerSize = 20;
const char kMismatch[] = "checksum mismatch";
const char kTrailing[] = "unexpected data after the compressed data in m.qor";

TEST_F(Mutations, ChangesToAStreamFile) {
    const std::string text = GeneratedBytes(InputKind::Text, 152089);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    const std::string file = ReadBytes(Path("a.qor"));
    const size_t body = file.size() - kHeaderSize - kTrailerSize;
    const size_t middle = kHeaderSize + body / 2;
    const size_t lengthField = file.size() - 16;
    const size_t hashField = file.size() - 8;
    const std::string inserted = file.substr(0, middle) + "x" + file.substr(middle);
    const std::string deleted = file.substr(0, middle) + file.substr(middle + 1);

    std::vector<Mutation> mutations = {
        {"intact", file, "", text},
        {"appended to itself", file + file, "", text + text},
        {"bit in the middle", FlipBit(file, middle, 3), "m.qor", ""},
        {"first body bit", FlipBit(file, kHeaderSize, 0), "m.qor", ""},
        {"byte near the end", XorByte(file, kHeaderSize + body - 3, '\x55'), "m.qor", ""},
        {"byte inserted", inserted, "m.qor", ""},
        {"byte deleted", deleted, "m.qor", ""},
        {"length in the trailer", FlipBit(file, lengthField, 0), kMismatch, ""},
        {"length zeroed",
         file.substr(0, lengthField) + std::string(8, '\0') + file.substr(hashField), kMismatch,
         ""},
        {"hash in the trailer", FlipBit(file, hashField + 7, 7), kMismatch, ""},
        {"trailer cut short", file.substr(0, file.size() - 1), "cut short", ""},
        {"tag alone", file.substr(0, file.size() - 16), "cut short", ""},
        {"trailing garbage", file + "garbage", kTrailing, ""},
        {"a zero byte after", file + std::string(1, '\0'), kTrailing, ""},
        {"a second trailer", file + file.substr(file.size() - kTrailerSize), kTrailing, ""},
        {"a header alone after", file + file.substr(0, kHeaderSize), "cut short", ""},
        {"a damaged file after", file + FlipBit(file, middle, 1), "m.qor", ""},
        {"garbage after two", file + file + "z", kTrailing, ""},
    };
    Check(mutations);
}

TEST_F(Mutations, ChangesToABlockFile) {
    const std::string text = GeneratedBytes(InputKind::Text, 100000, 2);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"--block=8000", "a"}).exitCode, 0);
    const std::string file = ReadBytes(Path("a.qor"));
    // The second record starts after the first one's 4 length bytes and payload.
    const size_t first = kHeaderSize;
    const size_t firstPayload = static_cast<unsigned char>(file[first + 2]) |
                                static_cast<unsigned char>(file[first + 3]) << 8;
    ASSERT_LT(firstPayload, 20480u);
    const size_t second = first + 4 + firstPayload;
    ASSERT_NE(file.substr(second + 2, 2), "\xFF\xFF");  // compressed, not stored
    const size_t middle = file.size() / 2;

    std::vector<Mutation> mutations = {
        {"intact", file, "", text},
        {"appended to itself", file + file, "", text + text},
        // A raw length of 0 ends the body there: what follows is not a terminator.
        {"second raw length zeroed", SetByte(SetByte(file, second, '\0'), second + 1, '\0'),
         kTrailing, ""},
        {"first raw length zeroed", SetByte(SetByte(file, first, '\0'), first + 1, '\0'), kTrailing,
         ""},
        {"first stored length zeroed", SetByte(SetByte(file, first + 2, '\0'), first + 3, '\0'),
         "m.qor", ""},
        // A compressed record's raw length is tested only for 0; the data is intact.
        {"raw length changed", FlipBit(file, second, 2), "", text},
        {"bit in the middle", FlipBit(file, middle, 5), "m.qor", ""},
        {"byte inserted", file.substr(0, middle) + "y" + file.substr(middle), "m.qor", ""},
        {"byte deleted", file.substr(0, middle) + file.substr(middle + 1), "m.qor", ""},
        {"terminator changed", FlipBit(file, file.size() - kTrailerSize - 1, 0), "m.qor", ""},
        {"terminator's end cut", file.substr(0, file.size() - kTrailerSize - 2) + "\0\0\0",
         "cut short", ""},
        {"hash in the trailer", FlipBit(file, file.size() - 1, 0), kMismatch, ""},
        {"trailing garbage", file + "\x01\x02\x03\x04", kTrailing, ""},
        {"cut before the terminator", file.substr(0, file.size() - kTrailerSize - 2), "cut short",
         ""},
    };
    Check(mutations);
}

// Files without a checksum (--no-check, the desktop program's) restore and test as before; -t
// says that it could not verify them, and trailing bytes are refused all the same.
TEST_F(Mutations, FilesWithoutAChecksum) {
    const std::string text = GeneratedBytes(InputKind::Table, 11150);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"--no-check", "a"}).exitCode, 0);
    const std::string plain = ReadBytes(Path("a.qor"));
    ASSERT_EQ(Run({"--block=3000", "-o", "b.qor", "a"}).exitCode, 0);
    const std::string checked = ReadBytes(Path("b.qor"));
    std::filesystem::remove(Path("a.qor"));
    std::filesystem::remove(Path("b.qor"));

    Check({
        {"plain", plain, "", text},
        {"plain then checksummed", plain + checked, "", text + text},
        {"checksummed then plain", checked + plain, "", text + text},
        {"plain with garbage", plain + "\n", kTrailing, ""},
        // The same bit flip is caught with a checksum; without one it may decode to other bytes.
        {"checksummed, flipped", FlipBit(checked, checked.size() / 2, 4), "m.qor", ""},
    });

    WriteBytes(Path("p.qor"), plain);
    QorResult result = Run({"-t", "p.qor"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "qor: p.qor: decoded without error, but it carries no checksum, so its data could "
              "not be verified\n");
    EXPECT_EQ(Run({"-t", "-q", "p.qor"}).err, "");
    WriteBytes(Path("c.qor"), checked);
    result = Run({"-t", "c.qor"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Run({"-t", "-v", "c.qor"}).err, "c.qor: OK\n");
}

// A file that restores to other bytes than were compressed, as a damaged file would, is refused
// with the checksum mismatch, and -c stops with exit 1.
TEST_F(Integrity, MismatchIsAnErrorOnEveryOutput) {
    const std::string text = GeneratedBytes(InputKind::Text, 3721, 5);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    std::string file = ReadBytes(Path("a.qor"));
    file[file.size() - 9] ^= 1;  // the last byte of the length field
    WriteBytes(Path("a.qor"), file);
    std::filesystem::remove(Path("a"));

    QorResult toStdout = Run({"-dc", "a.qor"});
    EXPECT_EQ(toStdout.exitCode, 1);
    EXPECT_EQ(toStdout.err,
              "qor: a.qor: checksum mismatch, the decompressed data is not what was compressed\n");
    QorResult withRm = Run({"-d", "--rm", "a.qor"});
    EXPECT_EQ(withRm.exitCode, 1);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a.qor"});
    EXPECT_TRUE(ReadBytes(Path("a.qor")) == file);
}

}  // namespace
