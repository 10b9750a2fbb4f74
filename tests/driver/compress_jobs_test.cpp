// Compression jobs over files: round trips in every body form, totals, histories, speed, and the
// failures (files that cannot be opened, the same file, a full disk, a read error).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "corpus.h"
#include "test_support.h"

namespace {

using namespace drivertest;

// Adds nothing to the base fixture but a suite name. The tests work on its members dir, codec,
// sink and options: they change options in place and the codec follows them in its next job.
class CompressJobs : public DriverTest {};

// One row of the body-form table. The name serves only as a label in failure traces; the other
// fields map one to one onto the codec's options.
struct BodySettings {
    const char* name;
    int32_t fixedBlock;
    // Matters when fixedBlock is set; the stream rows carry 16384 as well, so that Apply leaves a
    // valid size behind.
    int32_t blockSize;
    int32_t resetHistory;
    int32_t allowExpansion;
    uint16_t level;
    uint16_t mode;
};

// Overwrites six options on every call, so no setting of the previous row survives into the next.
// The header flag is not among them and keeps the value the fixture gave it.
void Apply(const BodySettings& s, CCompressOptions& options) {
    options.m_bFixedBlock = s.fixedBlock;
    options.m_nBlockSize = s.blockSize;
    options.m_bResetHistory = s.resetHistory;
    options.m_bAllowExpansion = s.allowExpansion;
    options.m_nPerfLevel = s.level;
    options.m_nPerfMode = s.mode;
}

// Crosses both body forms with history reset and expansion on and off. The odd block sizes make
// many records: with 7-byte blocks the 100000-byte input of the edge test takes 14286, the last of
// them partly filled.
const BodySettings kBodies[] = {
    {"stream", 0, 16384, 0, 0, 7, 2},
    {"stream-level0-mode0", 0, 16384, 0, 0, 0, 0},
    {"stream-level255-mode1", 0, 16384, 0, 0, 255, 1},
    {"blocks", 1, 16384, 0, 0, 7, 2},
    {"blocks-reset", 1, 16384, 1, 0, 7, 2},
    {"blocks-expand", 1, 16384, 0, 1, 7, 2},
    {"blocks-reset-expand", 1, 16384, 1, 1, 7, 0},
    {"blocks-1000", 1, 1000, 0, 0, 7, 2},
    {"blocks-7-reset", 1, 7, 1, 0, 3, 1},
};

// Compresses, decompresses, compares; checks the three lines and the counts they show.
void RoundTrip(const TempDir& dir, CFileCodec& codec, RecordingSink& sink,
               const std::string& source, const std::string& label) {
    // An ASSERT that fails below returns from this helper alone, and the calling loop goes on with
    // its next input, so the trace has to name both the settings and the file.
    SCOPED_TRACE(label + " " + source);
    // Both names are reused by every call, so each job also has to replace a longer or shorter
    // file left by the one before.
    const std::string packed = dir / "packed.qor";
    const std::string restored = dir / "restored.exp";
    const uint64_t size = fs::file_size(source);
    ASSERT_EQ(codec.CompressFile(source.c_str(), packed.c_str()), 1);
    // Taken as a copy because the decompression below replaces the codec's last report.
    const JobReport compressed = codec.LastJob();
    EXPECT_EQ(compressed.inCount, size);
    ASSERT_EQ(codec.DecompressFile(packed.c_str(), restored.c_str()), 1);
    EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok);
    // The body's input count equals what the compression reported as its output, except for
    // the 2-byte payload of an empty last record, which readers never read.
    const CCompressOptions& o = *codec.Options();
    // Repeats the limits the codec puts on the block size, so out-of-range settings can be checked
    // here too: 0 and -1 count as 1, 16385 counts as 16384.
    const uint64_t blockSize = std::clamp(o.m_nBlockSize, 1, 16384);
    // An input that fills its last block exactly is followed by an empty record. With expansion
    // and 16384-byte blocks, 32768 bytes leave 2 bytes unread, 16385 bytes leave none, and an
    // empty input leaves 2, since 0 is a multiple as well.
    const uint64_t unread = o.m_bFixedBlock && o.m_bAllowExpansion && size % blockSize == 0 ? 2 : 0;
    const uint64_t bodyIn = compressed.outCount - unread;
    EXPECT_EQ(codec.LastJob().inCount, bodyIn);
    // Adds the third line to the sink. The direct comparison after it does not depend on the
    // codec's own verdict.
    EXPECT_EQ(codec.CompareFiles(source.c_str(), restored.c_str()), 1);
    EXPECT_EQ(ReadFile(restored), ReadFile(source));

    // Take hands over the lines and empties the sink, so exactly three lines means one from each
    // job and nothing left by an earlier call.
    auto lines = sink.Take();
    ASSERT_EQ(lines.size(), 3u);
    char counts[64];
    // Counts are padded to seven places, so size 0 prints as six spaces and a zero; longer numbers
    // widen the field. Two 20-digit counts still fit the buffer.
    std::snprintf(counts, sizeof counts, "%7llu-->%7llu ", (unsigned long long)size,
                  (unsigned long long)compressed.outCount);
    // rfind with position 0 is a test for a prefix. The ratio figures between the counts and the
    // path are not checked here.
    EXPECT_EQ(lines[0].rfind(counts, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - source.size() - 2), "  " + source);
    // The decompression line shows the bytes actually read, so it takes bodyIn and can be 2 lower
    // than the output count on the compression line.
    std::snprintf(counts, sizeof counts, "  %7llu-->%7llu", (unsigned long long)bodyIn,
                  (unsigned long long)size);
    EXPECT_EQ(lines[1], packed + " --> " + restored + counts);
    EXPECT_EQ(lines[2], source + " and " + restored + " compare OK.");
}

TEST_F(CompressJobs, GeneratedInputsRoundTripInEveryBodyForm) {
    // The inputs are written once, before the loop over the settings, and read again for every
    // row.
    std::vector<std::string> files;
    for (const auto& input : qor_inputs::StandardInputs())
        files.push_back(Put(input.name, input.data));
    for (const BodySettings& body : kBodies) {
        Apply(body, options);
        for (const std::string& file : files) RoundTrip(dir, codec, sink, file, body.name);
    }
}

TEST_F(CompressJobs, CorpusRoundTripsInEveryBodyForm) {
    QOR_SKIP_WITHOUT_CORPUS();
    for (const BodySettings& body : kBodies) {
        Apply(body, options);
        // Corpus files are compressed from where they lie, without a copy through Put; RoundTrip
        // writes its own two files into dir.
        for (const std::string& file : qor_inputs::CorpusPaths())
            RoundTrip(dir, codec, sink, file, body.name);
    }
}

TEST_F(CompressJobs, EdgeSizesRoundTripInEveryBodyForm) {
    // The text sizes sit one below, at, one above and at twice the 16384-byte block, where a last
    // block is short, exactly full, or followed by a block of a single byte.
    const std::pair<const char*, Bytes> inputs[] = {
        {"empty", {}},
        {"one", {'a'}},
        {"text-16383", TextBytes(16383)},
        {"text-16384", TextBytes(16384)},
        {"text-16385", TextBytes(16385)},
        {"text-32768", TextBytes(32768)},
        {"random-50000", RandomBytes(50000)},
        {"zeros-100000", Bytes(100000, 0)},
        // Incompressible data, then the same again: a stored block that a later block repeats.
        {"random-twice", Concat(RandomBytes(16384, 3), RandomBytes(16384, 3))},
        {"mixed", Concat(Concat(RandomBytes(3000, 5), TextBytes(30000)), RandomBytes(20000, 9))},
    };
    for (const BodySettings& body : kBodies) {
        Apply(body, options);
        for (const auto& [name, data] : inputs) {
            RoundTrip(dir, codec, sink, Put(name, data), body.name);
        }
    }
}

// Streams in memory are written and read through the C library; regular files through their
// descriptors, up to page boundaries, on threads. Both must see the same bytes, whatever the
// size (a few blocks each way, with and without a header in front of the body).
TEST_F(CompressJobs, RegularFilesAndMemoryStreamsCarryTheSameBytes) {
    // Sizes follow the driver's own transfer block, so the inputs keep spanning several of them if
    // the constant changes. The first ends 777 bytes past its eighth block; the other two end
    // exactly on a boundary.
    const size_t block = CFileCodec::kStreamBlockSize;
    const Bytes inputs[] = {Concat(TextBytes(5 * block + 777), RandomBytes(3 * block, 4)),
                            RandomBytes(4 * block, 6), TextBytes(6 * block)};
    for (int32_t useHeader : {1, 0}) {
        for (int32_t fixedBlock : {0, 1}) {
            options.m_bUseHeader = useHeader;
            options.m_bFixedBlock = fixedBlock;
            // With a header the file itself tells the body form. Without one nothing in the bytes
            // does, so the caller has to name the form that was used for compressing.
            const BodyForm form = useHeader    ? BodyForm::FromHeader
                                  : fixedBlock ? BodyForm::Blocks
                                               : BodyForm::Stream;
            for (const Bytes& data : inputs) {
                SCOPED_TRACE("header " + std::to_string(useHeader) + ", blocks " +
                             std::to_string(fixedBlock) + ", " + std::to_string(data.size()));
                const std::string in = Put("in", data);
                const std::string packed = dir / "packed";
                ASSERT_EQ(codec.CompressFile(in.c_str(), packed.c_str()), 1);

                // fmemopen takes a pointer to writable memory, and data is const, hence the copy.
                Bytes source = data;
                char* memory = nullptr;
                size_t memorySize = 0;
                FILE* from = fmemopen(source.data(), source.size(), "rb");
                // The buffer belongs to the caller, who has to free it. Its pointer and size can
                // be relied on only after a flush or close, so both streams are closed before
                // memory is read.
                FILE* to = open_memstream(&memory, &memorySize);
                ASSERT_EQ(codec.CompressStreams(from, to, false, "memory"), 1);
                std::fclose(from);
                std::fclose(to);
                Bytes inMemory(memory, memory + memorySize);
                std::free(memory);
                // Compared inside EXPECT_TRUE to keep the contents of large buffers out of a
                // failure message.
                EXPECT_TRUE(inMemory == ReadFile(packed));

                const std::string unpacked = dir / "unpacked";
                // The files are opened by hand because DecompressFile takes no body form, which
                // the rounds without a header need.
                FILE* packedFile = std::fopen(packed.c_str(), "rb");
                FILE* unpackedFile = std::fopen(unpacked.c_str(), "wb");
                ASSERT_EQ(
                    codec.DecompressStreams(packedFile, unpackedFile, "packed", "unpacked", form),
                    1);
                // The codec leaves the streams open, so the test closes them. Closing the output
                // also flushes what the C library still holds, before ReadFile looks at the file.
                std::fclose(packedFile);
                std::fclose(unpackedFile);
                EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Ok);
                EXPECT_TRUE(ReadFile(unpacked) == data);

                // The bytes made in memory are now read back from memory. The earlier buffer was
                // copied and freed, so memory and memorySize can be used again for the new stream.
                from = fmemopen(inMemory.data(), inMemory.size(), "rb");
                to = open_memstream(&memory, &memorySize);
                ASSERT_EQ(codec.DecompressStreams(from, to, "memory", "memory", form), 1);
                std::fclose(from);
                std::fclose(to);
                EXPECT_TRUE(Bytes(memory, memory + memorySize) == data);
                std::free(memory);
            }
        }
    }
    sink.Take();
}

TEST_F(CompressJobs, EachFileStandsAlone) {
    // Compressing A before B leaves B's file as B compressed alone, and a fresh run reads it.
    std::string a = Put("a", TextBytes(30000, 1));
    std::string b = Put("b", TextBytes(30000, 2));
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        RecordingSink aloneSink;
        auto alone = FreshCodec(aloneSink);
        ASSERT_EQ(alone->CompressFile(b.c_str(), (dir / "b-alone.qor").c_str()), 1);
        // Compressing a first fills the codec's history with other text. If that history reached
        // into the next job, b would be coded against it: its bytes would differ from b-alone.qor,
        // and a fresh codec would lack the data they refer to.
        ASSERT_EQ(codec.CompressFile(a.c_str(), (dir / "a.qor").c_str()), 1);
        ASSERT_EQ(codec.CompressFile(b.c_str(), (dir / "b.qor").c_str()), 1);
        EXPECT_EQ(ReadFile(dir / "b.qor"), ReadFile(dir / "b-alone.qor"));

        RecordingSink freshSink;
        auto fresh = FreshCodec(freshSink);
        ASSERT_EQ(fresh->DecompressFile((dir / "b.qor").c_str(), (dir / "b.exp").c_str()), 1);
        EXPECT_EQ(ReadFile(dir / "b.exp"), ReadFile(b));
    }
}

TEST_F(CompressJobs, RatioOnlyJobWritesNothingAndCountsTheSame) {
    std::string in = Put("in", TextBytes(50000));
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        // Separate sinks and codecs keep the lines and totals of the two runs apart, so they can
        // be compared whole.
        RecordingSink firstSink, secondSink;
        auto withFile = FreshCodec(firstSink);
        auto without = FreshCodec(secondSink);
        ASSERT_EQ(withFile->CompressFile(in.c_str(), (dir / "in.qor").c_str()), 1);
        // Counted after the first job, so in.qor is already included. Walking the directory uses
        // the iterator up, which is why the later count starts from a new one.
        auto before = fs::directory_iterator(dir.path());
        size_t entries = std::distance(before, fs::directory_iterator());
        ASSERT_EQ(without->CompressFile(in.c_str(), nullptr), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  static_cast<long>(entries));
        // The lines can be equal because a compression line names the input and the counts but not
        // the output file.
        EXPECT_EQ(firstSink.lines, secondSink.lines);
        EXPECT_EQ(without->TotalOut(), withFile->TotalOut());
    }
}

TEST_F(CompressJobs, TotalsAddUpEveryCompressionButNoDecompression) {
    // With nothing counted yet the ratio is 0.0, not the result of dividing zero by zero.
    EXPECT_EQ(codec.OverallRatio(), 0.0);
    std::string a = Put("a", TextBytes(20000));
    std::string b = Put("b", RandomBytes(5000));
    ASSERT_EQ(codec.CompressFile(a.c_str(), (dir / "a.qor").c_str()), 1);
    JobReport first = codec.LastJob();
    // Measuring speed compresses too, so b enters the totals twice: 20000 + 5000 + 5000 gives
    // 30000 bytes in.
    ASSERT_EQ(codec.MeasureSpeed(b.c_str()), 1);
    JobReport second = codec.LastJob();
    ASSERT_EQ(codec.CompressFile(b.c_str(), nullptr), 1);
    JobReport third = codec.LastJob();
    ASSERT_EQ(codec.DecompressFile((dir / "a.qor").c_str(), (dir / "a.exp").c_str()), 1);
    EXPECT_EQ(codec.TotalIn(), first.inCount + second.inCount + third.inCount);
    EXPECT_EQ(codec.TotalOut(), first.outCount + second.outCount + third.outCount);
    // The ratio is input over output, so a value above 1 means the files became smaller.
    EXPECT_DOUBLE_EQ(codec.OverallRatio(), double(codec.TotalIn()) / double(codec.TotalOut()));
    codec.ResetTotals();
    EXPECT_EQ(codec.OverallRatio(), 0.0);
    EXPECT_EQ(codec.TotalIn(), 0u);
}

TEST_F(CompressJobs, CarriedHistoryHelpsRepeatedBlocks) {
    // The second block repeats the end of the first within the window's reach.
    Bytes block = TextBytes(2000, 11);
    std::string in = Put("in", Concat(block, block));
    options.m_bFixedBlock = 1;
    // The block boundary has to fall exactly between the two copies. In a single larger block the
    // second copy could refer to the first whatever the history setting, and the two runs would
    // not differ.
    options.m_nBlockSize = 2000;
    ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "carry.qor").c_str()), 1);
    uint64_t carried = codec.LastJob().outCount;
    options.m_bResetHistory = 1;
    ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "reset.qor").c_str()), 1);
    uint64_t reset = codec.LastJob().outCount;
    // Asks in whole numbers for carried to be below two thirds of reset: 900 against 1500 passes,
    // as 2700 < 3000, while 1000 against 1500 does not.
    EXPECT_LT(carried * 3, reset * 2) << carried << " vs " << reset;
    // Byte 5 of the header holds the mode: 3 when the history is reset for every block, 1 when it
    // is carried over.
    EXPECT_EQ(ReadFile(dir / "reset.qor")[5], 3);
    EXPECT_EQ(ReadFile(dir / "carry.qor")[5], 1);

    // Mode 3 records decode the same when the header says mode 1.
    Bytes patched = ReadFile(dir / "reset.qor");
    patched[5] = 1;
    std::string relabelled = Put("relabelled.qor", patched);
    ASSERT_EQ(codec.DecompressFile(relabelled.c_str(), (dir / "relabelled.exp").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "relabelled.exp"), ReadFile(in));
}

// "Compression Speed = <digits> <unit>  <path>", or "Compression Speed cannot be calculated."
// when no millisecond went by.
bool IsSpeedLine(const std::string& line, const std::string& path) {
    if (line == "Compression Speed cannot be calculated.") return true;
    const std::string prefix = "Compression Speed = ";
    if (line.rfind(prefix, 0) != 0) return false;
    // Finds the end of the number. For "Compression Speed = 52 Kbytes/s  p" the prefix is 20 long,
    // digitsEnd is 22 and the rest starts at the space before the unit. A line that ends in digits
    // gives npos and an empty rest, which matches neither unit.
    size_t digitsEnd = line.find_first_not_of("0123456789", prefix.size());
    std::string rest = digitsEnd == std::string::npos ? "" : line.substr(digitsEnd);
    // The first condition demands at least one digit; without it a line with no number at all
    // would pass.
    return digitsEnd > prefix.size() &&
           (rest == " bytes/s  " + path || rest == " Kbytes/s  " + path);
}

TEST_F(CompressJobs, SpeedLinesAndNoFile) {
    std::string in = Put("in", TextBytes(200000));
    ASSERT_EQ(codec.MeasureSpeed(in.c_str()), 1);
    auto lines = sink.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The figure depends on the machine and the moment, so only the form of the line is checked.
    EXPECT_TRUE(IsSpeedLine(lines[0], in)) << lines[0];
    // The single entry is the input itself: measuring speed creates no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(codec.TotalIn(), 200000u);
}

// A job that leaves its stream unfinished leaves a fresh history: the next job without output
// reports what a fresh codec reports.
TEST_F(CompressJobs, UnfinishedStreamIsNotContinued) {
    std::string in = Put("in", TextBytes(100000));
    RecordingSink otherSink;
    auto fresh = FreshCodec(otherSink);
    ASSERT_EQ(fresh->CompressFile(in.c_str(), nullptr), 1);
    int calls = 0;
    // The first three checks let the job run and the fourth stops it, so it ends with part of the
    // input already compressed. The lambda holds a reference to calls and is removed before the
    // next job.
    codec.SetCancelCheck([&] { return ++calls > 3; });
    ASSERT_EQ(codec.CompressFile(in.c_str(), nullptr), 0);
    codec.SetCancelCheck(nullptr);
    // Drops the lines of the cancelled job, which would otherwise stand before those compared
    // below.
    sink.Take();
    ASSERT_EQ(codec.CompressFile(in.c_str(), nullptr), 1);
    EXPECT_EQ(sink.Take(), otherSink.lines);
}

TEST_F(CompressJobs, OutOfRangeBlockSizeNeitherOverrunsNorHangs) {
    Bytes data = TextBytes(40000);
    std::string in = Put("in", data);
    options.m_bFixedBlock = 1;
    // The first two sizes act as 1, giving 40000 one-byte blocks; the last two act as 16384,
    // giving two full blocks and one of 7232 bytes. RoundTrip applies the same limits when it
    // works out its counts.
    for (int32_t size : {0, -1, 16385, 1 << 30}) {
        options.m_nBlockSize = size;
        RoundTrip(dir, codec, sink, in, "block size " + std::to_string(size));
    }
}

TEST_F(CompressJobs, ModeTheCodecRefusesEndsTheJob) {
    // Mode 4 sets a flag bit the codec does not know; it refuses every call. The job must end
    // instead of asking again forever, and must not write records the reader cannot use.
    std::string in = Put("in", TextBytes(30000));
    for (int32_t fixedBlock : {0, 1}) {
        for (uint16_t mode : {uint16_t{4}, uint16_t{65535}}) {
            options.m_bFixedBlock = fixedBlock;
            options.m_nPerfMode = mode;
            EXPECT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 0);
            // The error is the only line: a refused job prints no statistics, and the totals
            // checked below stay at zero.
            EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error compressing input file."});
            EXPECT_EQ(codec.LastJob().outcome, JobOutcome::CodecError);
            // A job that fails leaves no output behind.
            EXPECT_FALSE(fs::exists(dir / "in.qor"));
            EXPECT_EQ(codec.TotalIn(), 0u);
        }
    }
}

TEST_F(CompressJobs, OpenFailures) {
    std::string in = Put("in", TextBytes(1000));
    // Taken before the first failure and compared at the end. When the output cannot be opened the
    // input already is, so that path has to close it again.
    const size_t descriptors = OpenDescriptorCount();
    struct Case {
        std::string input;
        std::string output;
        std::string line;
    };
    // The first two cases fail on the input, the last two on the output. Each runs in both
    // directions and must name the path that failed.
    for (const Case& c : {
             Case{dir / "missing", dir / "missing.qor",
                  "Error opening file " + (dir / "missing") + "."},
             // A directory opens on this platform but cannot be read: refused as a file that
             // cannot be opened, before any output exists.
             Case{dir.path().string(), dir / "dir.qor",
                  "Error opening file " + dir.path().string() + "."},
             Case{in, dir / "no/such/dir/in.qor",
                  "Error opening file " + (dir / "no/such/dir/in.qor") + "."},
             Case{in, dir.path().string(), "Error opening file " + dir.path().string() + "."},
         }) {
        EXPECT_EQ(codec.CompressFile(c.input.c_str(), c.output.c_str()), 0);
        EXPECT_EQ(sink.Take(), std::vector<std::string>{c.line});
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::OpenFailed);
        // In the last two cases the input is plain text, not a compressed file. The open failure
        // is still what gets reported, so the output is opened before the content is judged.
        EXPECT_EQ(codec.DecompressFile(c.input.c_str(), c.output.c_str()), 0);
        EXPECT_EQ(sink.Take(), std::vector<std::string>{c.line});
        // Where the input was at fault, no output file may have been created. The cases with a
        // good input are left out because their output path is itself the failure.
        if (c.input != in) {
            EXPECT_FALSE(fs::exists(c.output) && !fs::is_directory(c.output));
        }
    }
    EXPECT_EQ(codec.MeasureSpeed((dir / "missing").c_str()), 0);
    EXPECT_EQ(sink.Take(),
              std::vector<std::string>{"Error opening file " + (dir / "missing") + "."});
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(codec.TotalIn(), 0u);
}

TEST_F(CompressJobs, OutputThatIsTheInputIsRefusedBeforeItIsTouched) {
    Bytes data = TextBytes(10000);
    std::string in = Put("in", data);
    // A hard link shares the file under another name and a symbolic link leads to it, so comparing
    // path strings would miss both; the files themselves have to be compared.
    fs::create_hard_link(in, dir / "hard");
    fs::create_symlink(in, dir / "soft");
    // A valid compressed file, to see that decompression leaves it alone too.
    ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 1);
    Bytes packed = ReadFile(dir / "in.qor");
    sink.Take();
    // The compression above succeeded and counted 10000 bytes; without the reset the final check
    // for zero could not hold.
    codec.ResetTotals();
    const size_t descriptors = OpenDescriptorCount();
    for (const std::string& out : {in, dir / "hard", dir / "soft", dir / "./in",
                                   dir / "../" + dir.path().filename().string() + "/in"}) {
        EXPECT_EQ(codec.CompressFile(in.c_str(), out.c_str()), 0);
        // The message repeats the output path as it was passed in, not in a resolved form.
        EXPECT_EQ(sink.Take(),
                  std::vector<std::string>{"Cannot write over the input file " + out + "."});
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::SameFile);
        // Opening the file for writing would already have emptied it, so unchanged content shows
        // that the refusal came first.
        EXPECT_EQ(ReadFile(in), data);
    }
    EXPECT_EQ(codec.DecompressFile((dir / "in.qor").c_str(), (dir / "in.qor").c_str()), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"Cannot write over the input file " +
                                                    (dir / "in.qor") + "."});
    EXPECT_EQ(ReadFile(dir / "in.qor"), packed);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(codec.TotalIn(), 0u);
}

TEST_F(CompressJobs, FullDiskIsAWriteErrorWithoutStatistics) {
    // /dev/full opens normally and refuses every write for lack of space. Size 0 belongs here
    // because even an empty input produces some output, which then fails.
    for (size_t size : {size_t{0}, size_t{100}, size_t{200000}}) {
        std::string in = Put("in", RandomBytes(size));
        for (int32_t fixedBlock : {0, 1}) {
            SCOPED_TRACE(std::to_string(size) + (fixedBlock ? " blocks" : " stream"));
            options.m_bFixedBlock = fixedBlock;
            EXPECT_EQ(codec.CompressFile(in.c_str(), "/dev/full"), 0);
            EXPECT_EQ(sink.Take(), std::vector<std::string>{"Error writing to output file."});
            EXPECT_EQ(codec.LastJob().outcome, JobOutcome::WriteError);
            EXPECT_EQ(codec.TotalIn(), 0u);
            EXPECT_EQ(codec.TotalOut(), 0u);
        }
    }
}

TEST_F(CompressJobs, FullFileSystemIsAWriteErrorWithoutStatistics) {
    // A regular file is written behind the job; its refusal must still end the job as a write
    // error, whether the final flush meets it (a small output) or a block handed over to the
    // writing thread (a limit beyond the first blocks).
    const std::pair<size_t, rlim_t> cases[] = {
        {50000, 20000}, {6 * CFileCodec::kStreamBlockSize, 2 * CFileCodec::kStreamBlockSize + 100}};
    for (const auto& [size, limit] : cases) {
        // Written before the limit applies: the first input alone has 50000 bytes and would not
        // fit under a limit of 20000. Random data hardly shrinks, so the output is sure to cross
        // the limit.
        const std::string in = Put("in-" + std::to_string(size), RandomBytes(size));
        // The body reports through its result, an empty string for success or else a text naming
        // the round and the check that failed.
        ExpectWithFileSizeLimit(limit, [&]() -> std::string {
            for (int32_t fixedBlock : {0, 1}) {
                options.m_bFixedBlock = fixedBlock;
                const std::string where = in + (fixedBlock ? " blocks: " : " stream: ");
                errno = 0;
                if (codec.CompressFile(in.c_str(), (dir / "out.qor").c_str()) != 0) {
                    return where + "succeeded";
                }
                const int error = codec.LastJob().errorNumber;
                // EFBIG is the error for a write past the file size limit, so another number would
                // mean the job failed for a different reason.
                if (error != EFBIG) return where + "system error " + std::to_string(error);
                // Take also clears the sink for the second round, which would otherwise find two
                // lines.
                if (sink.Take() != std::vector<std::string>{"Error writing to output file."}) {
                    return where + "other lines";
                }
                if (codec.LastJob().outcome != JobOutcome::WriteError) return where + "outcome";
                if (codec.TotalIn() != 0 || codec.TotalOut() != 0) return where + "totals";
            }
            return "";
        });
    }
}

TEST_F(CompressJobs, ReadErrorEndsTheBodyAndStillReports) {
    // Reading this file fails at once with an I/O error.
    const std::string unreadable = "/proc/self/mem";
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        std::string out = dir / "mem.qor";
        // Unlike a write error, a read error still returns 1; the caller has to look at the
        // outcome to learn that the input was cut short.
        EXPECT_EQ(codec.CompressFile(unreadable.c_str(), out.c_str()), 1);
        // The error line comes first, then the usual statistics. Nothing was read, so the
        // percentage and the ratio print as zero.
        EXPECT_EQ(sink.Take(),
                  (std::vector<std::string>{"Error reading input file.",
                                            "      0-->      0   0%  0.00:1  " + unreadable}));
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::ReadError);
        EXPECT_EQ(codec.LastJob().errorNumber, EIO);
        // The output of an input read only in part is not kept.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CompressJobs, HooksSeeProgressAndCanCancel) {
    Bytes data = TextBytes(100000);
    std::string in = Put("in", data);
    for (int32_t fixedBlock : {0, 1}) {
        options.m_bFixedBlock = fixedBlock;
        std::vector<uint64_t> progress;
        // The callback refers to a vector that lives for one round of the loop, so it has to be
        // removed before the round ends.
        codec.SetProgressCallback([&](uint64_t done) { progress.push_back(done); });
        ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 1);
        ASSERT_FALSE(progress.empty());
        // Progress may repeat a value but must not go back, and its last value is the full input
        // size.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), data.size());
        const uint64_t body = codec.LastJob().outCount;
        progress.clear();
        ASSERT_EQ(codec.DecompressFile((dir / "in.qor").c_str(), (dir / "in.exp").c_str()), 1);
        // Decompression reports progress in compressed bytes read, so it ends at the count the
        // compression gave as its output.
        EXPECT_EQ(progress.back(), body);
        sink.Take();

        int calls = 0;
        // The third check cancels. The totals are reset next, so that zero afterwards shows that
        // the cancelled job added nothing.
        codec.SetCancelCheck([&] { return ++calls > 2; });
        codec.ResetTotals();
        EXPECT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 0);
        EXPECT_EQ(sink.Take(), std::vector<std::string>{"Cancelled while processing " + in + "."});
        EXPECT_EQ(codec.LastJob().outcome, JobOutcome::Cancelled);
        EXPECT_EQ(codec.TotalIn(), 0u);
        calls = 0;
        // Cancels a second time straight after the first, then runs to the end without the check:
        // the codec stays usable after cancelled jobs.
        ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 0);
        sink.Take();
        codec.SetCancelCheck(nullptr);
        ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "in.qor").c_str()), 1);
        codec.SetCancelCheck([] { return true; });
        EXPECT_EQ(codec.DecompressFile((dir / "in.qor").c_str(), (dir / "in.exp").c_str()), 0);
        // Only the last line is looked at, because the line of the successful compression before
        // it is still in the sink.
        EXPECT_EQ(sink.Take().back(), "Cancelled while processing " + (dir / "in.qor") + ".");
        codec.SetCancelCheck(nullptr);
        codec.SetProgressCallback(nullptr);
    }
}

TEST_F(CompressJobs, WithoutReceiverJobsWorkTheSame) {
    std::string in = Put("in", TextBytes(30000));
    // Shares the fixture's options but has no receiver for its lines, so the two outputs can be
    // compared byte for byte.
    CFileCodec silent(&options, nullptr);
    ASSERT_EQ(silent.CompressFile(in.c_str(), (dir / "silent.qor").c_str()), 1);
    ASSERT_EQ(codec.CompressFile(in.c_str(), (dir / "loud.qor").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "silent.qor"), ReadFile(dir / "loud.qor"));
    ASSERT_EQ(silent.DecompressFile((dir / "silent.qor").c_str(), (dir / "silent.exp").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "silent.exp"), ReadFile(in));
    // A failure has a line to report too, and it must get by without a receiver. Neither this job
    // nor the decompression adds to the total, which stays at the 30000 bytes of the one
    // compression.
    EXPECT_EQ(silent.CompressFile((dir / "missing").c_str(), nullptr), 0);
    EXPECT_EQ(silent.TotalIn(), 30000u);
}

}  // namespace
