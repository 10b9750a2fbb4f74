// The lines CFileCodec sends: formats, widths, units, 64-bit counts and shortening.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using drivertest::RecordingSink;

// Runs the codec's line-writing calls against a recording receiver and compares each text byte for
// byte. A test calls one Show method and then Only(), which takes what the sink holds and expects
// exactly one line. Each line has to be taken before the next call, or the leftover would be
// counted with it.
class Lines : public ::testing::Test {
protected:
    // Codec and sink point at each other, so the sink gets its pointer in the body, once both
    // members exist.
    Lines() : codec(&options, &sink) { sink.codec = &codec; }
    // The count is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. With no line it returns an empty string, so the caller's comparison fails instead of
    // reading past the vector's end.
    std::string Only() {
        auto lines = sink.Take();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines[0];
    }
    // The codec holds pointers to the two members before it. Declared last, it is destroyed first
    // and never outlives them.
    CCompressOptions options;
    RecordingSink sink;
    CFileCodec codec;
};

struct RatioCase {
    uint64_t in;
    uint64_t out;
    const char* line;
};

// The percentage is (in - out) * 100 / in and the ratio is in / out, each shown as zero when its
// divisor is zero. For 3 and 4 that gives -100 / 3 = -33. In the last case the low 32 bits of the
// input count are just 10, so a count narrowed anywhere would show up.
TEST_F(Lines, RatioLine) {
    for (const RatioCase& c : {
             RatioCase{0, 2, "      0-->      2   0%  0.00:1  f.txt"},
             RatioCase{0, 0, "      0-->      0   0%  0.00:1  f.txt"},
             RatioCase{100, 110, "    100-->    110 -10%  0.91:1  f.txt"},
             RatioCase{1000, 500, "   1000-->    500  50%  2.00:1  f.txt"},
             RatioCase{1000, 0, "   1000-->      0 100%  0.00:1  f.txt"},
             RatioCase{3, 2, "      3-->      2  33%  1.50:1  f.txt"},
             // Truncated toward zero on both sides.
             RatioCase{3, 4, "      3-->      4 -33%  0.75:1  f.txt"},
             RatioCase{1, 3, "      1-->      3 -200%  0.33:1  f.txt"},
             RatioCase{1234567, 1, "1234567-->      1  99% 1234567.00:1  f.txt"},
             // Counts of 2 GiB and more keep their true values and the minimum widths.
             RatioCase{2147483648u, 1073741824u, "2147483648-->1073741824  50%  2.00:1  f.txt"},
             RatioCase{5000000000u, 4999999999u, "5000000000-->4999999999   0%  1.00:1  f.txt"},
             RatioCase{4294967296u + 10, 11, "4294967306-->     11  99% 390451573.27:1  f.txt"},
         }) {
        codec.ShowRatio("f.txt", c.in, c.out);
        EXPECT_EQ(Only(), c.line) << c.in << " " << c.out;
    }
}

struct SpeedCase {
    uint64_t in;
    uint32_t ms;
    const char* line;
};

// Speed is in / (ms * 0.001f), cut to a whole number, and zero milliseconds gives the line without
// a path. A speed of 1000 still prints in bytes; 1002 bytes in one second gives 1001, which prints
// as 1001 / 1000 = 1 Kbytes/s.
TEST_F(Lines, SpeedLine) {
    for (const SpeedCase& c : {
             SpeedCase{1000, 0, "Compression Speed cannot be calculated."},
             SpeedCase{0, 0, "Compression Speed cannot be calculated."},
             // The single-precision 0.001 is slightly above a thousandth: 999, not 1000.
             SpeedCase{1000, 1000, "Compression Speed = 999 bytes/s  f.txt"},
             SpeedCase{1, 1, "Compression Speed = 999 bytes/s  f.txt"},
             SpeedCase{1001, 1000, "Compression Speed = 1000 bytes/s  f.txt"},
             SpeedCase{1002, 1000, "Compression Speed = 1 Kbytes/s  f.txt"},
             SpeedCase{2001, 1, "Compression Speed = 2000 Kbytes/s  f.txt"},
             SpeedCase{0, 5, "Compression Speed = 0 bytes/s  f.txt"},
             SpeedCase{50000000, 1000, "Compression Speed = 49999 Kbytes/s  f.txt"},
             SpeedCase{3000000000u, 1000, "Compression Speed = 2999999 Kbytes/s  f.txt"},
             SpeedCase{10000000000u, 1, "Compression Speed = 9999999525 Kbytes/s  f.txt"},
         }) {
        codec.ShowSpeed("f.txt", c.in, c.ms);
        EXPECT_EQ(Only(), c.line) << c.in << " " << c.ms;
    }
}

// Each count is padded to seven characters, and a longer one widens the line instead of losing
// digits.
TEST_F(Lines, DecompressionLine) {
    codec.ShowDecompression("a.qor", "a.exp", 8, 0);
    EXPECT_EQ(Only(), "a.qor --> a.exp        8-->      0");
    codec.ShowDecompression("a.qor", "a.exp", 12345678, 3000000000u);
    EXPECT_EQ(Only(), "a.qor --> a.exp  12345678-->3000000000");
}

// ShowFileError adds the space and the final period itself, while ShowMessage sends its text
// unchanged.
TEST_F(Lines, FileErrorAndMessage) {
    codec.ShowFileError("Error opening file", "/no/such/file");
    EXPECT_EQ(Only(), "Error opening file /no/such/file.");
    EXPECT_STREQ(codec.MessageText(), "Error opening file /no/such/file.");
    codec.ShowMessage("Error reading input file.");
    EXPECT_EQ(Only(), "Error reading input file.");
}

// Checks the shape of the sequences, which is what a cut inside a character breaks. A stray
// continuation byte in lead position, such as 0xAC, gets length 0 and is refused.
bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
        // The sum check also keeps the loop below from indexing past the text.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// The size test comes first because the unsigned subtraction would wrap for a shorter text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path has 718 characters. The error line needs 20 of its 511 for fixed text, leaving 491 for
// the path: "..." and its last 488. In these checks, rfind(prefix, 0) == 0 means "starts with".
TEST_F(Lines, LongPathsKeepMessageAndPathEnd) {
    const std::string longPath = "/" + std::string(700, 'd') + "/report-final.txt";

    codec.ShowFileError("Error opening file", longPath.c_str());
    std::string line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind("Error opening file ...", 0), 0u) << line;
    EXPECT_TRUE(EndsWith(line, "dddd/report-final.txt.")) << line;

    codec.ShowRatio(longPath.c_str(), 100, 50);
    line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind("    100-->     50  50%  2.00:1  ...", 0), 0u) << line;
    EXPECT_TRUE(EndsWith(line, "/report-final.txt"));

    codec.ShowSpeed(longPath.c_str(), 1000, 1000);
    line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind("Compression Speed = 999 bytes/s  ...", 0), 0u) << line;

    // Two paths share the room; both keep their ends, and so do the counts.
    codec.ShowDecompression(longPath.c_str(), (longPath + ".exp").c_str(), 10, 20);
    // Separator and counts take 5 + 19 = 24 characters, so the two paths have 487 between them.
    line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind("...", 0), 0u);
    EXPECT_NE(line.find("/report-final.txt --> ..."), std::string::npos) << line;
    EXPECT_TRUE(EndsWith(line, "/report-final.txt.exp       10-->     20")) << line;

    // A short first path is kept whole; the long second one takes the rest.
    codec.ShowDecompression("short.qor", longPath.c_str(), 10, 20);
    line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind("short.qor --> ...", 0), 0u) << line;
}

TEST_F(Lines, LinesAtTheLimitAreKeptWhole) {
    // "Error opening file " + path + "." is exactly 511 characters.
    const std::string path(511 - 20, 'p');
    codec.ShowFileError("Error opening file", path.c_str());
    EXPECT_EQ(Only(), "Error opening file " + path + ".");
    // One character over the limit costs four of the path's first characters, since the dots need
    // room too.
    codec.ShowFileError("Error opening file", (path + "q").c_str());
    std::string line = Only();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_TRUE(EndsWith(line, "pq."));
    EXPECT_NE(line.find("..."), std::string::npos);
}

// A plain message has no path end worth saving, so its beginning is kept: 508 characters and three
// dots.
TEST_F(Lines, LongMessageIsCutVisiblyAtItsEnd) {
    const std::string text(800, 'm');
    codec.ShowMessage(text.c_str());
    std::string line = Only();
    EXPECT_EQ(line, std::string(508, 'm') + "...");
}

// The path repeats a five-byte pair. Keeping its last 488 bytes, 97 pairs and 3 bytes, would start
// on the 0xAC inside a three-byte character, so that remnant has to go. This is why the length is
// checked as a range.
TEST_F(Lines, ShorteningNeverSplitsACharacter) {
    // Two-byte and three-byte characters, at every alignment against the cut.
    for (int pad = 0; pad < 3; ++pad) {
        std::string path = std::string(pad, 'x');
        for (int i = 0; i < 300; ++i) path += i % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";
        codec.ShowFileError("Error opening file", path.c_str());
        std::string line = Only();
        EXPECT_LE(line.size(), 511u);
        EXPECT_GE(line.size(), 506u);
        EXPECT_TRUE(IsValidUtf8(line)) << pad;
        EXPECT_TRUE(EndsWith(line, "\xE2\x82\xAC\xC3\xA9."));

        // Here the cut is counted from the front, so the padding moves it: with pad 1, byte 508
        // falls two bytes into a three-byte character.
        codec.ShowMessage(path.c_str());
        line = Only();
        EXPECT_TRUE(IsValidUtf8(line)) << pad;
        EXPECT_TRUE(EndsWith(line, "..."));
    }
}

// With a null receiver the calls must not crash, and the message text stays empty as well.
TEST_F(Lines, NoReceiverDropsLines) {
    CFileCodec silent(&options, nullptr);
    silent.ShowFileError("Error opening file", "x");
    silent.ShowRatio("x", 1, 1);
    silent.ShowMessage("text");
    EXPECT_STREQ(silent.MessageText(), "");
}

// The constructor's third argument is the number passed to the receiver with each line; the
// fixture leaves it at its default.
TEST_F(Lines, OwnMessageNumberIsSent) {
    struct Sink : ICodecMessageSink {
        long OnCodecMessage(unsigned id, uintptr_t, intptr_t) override {
            ids.push_back(id);
            return 0;
        }
        std::vector<unsigned> ids;
    } numbered;
    CFileCodec other(&options, &numbered, 2000);
    other.ShowMessage("a");
    EXPECT_EQ(numbered.ids, std::vector<unsigned>{2000});
}

}  // namespace
