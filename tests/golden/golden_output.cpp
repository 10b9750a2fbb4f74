// golden_output: digests of everything the compressor and the file jobs produce for the
// generated inputs, and the check of those digests against the committed table.
//
//   golden_output            prints the table (regenerate.sh writes it to golden_table.txt)
//   golden_output TABLE      compares with TABLE; exit 1 naming the first case that differs
//
// A codec row covers one input, level and mode, with one digest per calling pattern: the output
// bytes, and after every call the status and how the caller's four variables moved. A driver row
// covers one input and setting, with one digest per body form: the bytes of the written file.
// The output of this format is fixed for good, so a difference is a fault, never a new baseline.
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_inputs.h"
#include "qor/codec.h"
#include "qor/driver/compress_options.h"
#include "qor/driver/file_codec.h"

namespace {

using qor_inputs::Bytes;
using qor_inputs::NamedInput;

// Everything a case shows its caller, gathered for one digest at the end.
class Trace {
public:
    // Appends the value's eight bytes as they lie in memory. Narrower arguments, such as a 32-bit
    // count, widen first, so every number takes eight bytes and the trace needs no separators. The
    // byte order is the host's, and the digests depend on it.
    void Add(uint64_t value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
    }
    void Add(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    uint64_t Digest() const { return XXH3_64bits(bytes_.data(), bytes_.size()); }

private:
    Bytes bytes_;
};

using PieceSize = std::function<size_t(size_t index)>;

// How a pattern hands the input to CompressBuffer.
struct Pattern {
    // Also the column heading, which Words splits at white space, so a name must not contain a
    // space.
    const char* name;
    uint32_t flags;                               // CF_KEEP_HISTORY and CF_STOP_WHEN_FULL
    // Offsets in ascending order, the last being n itself: RunPattern falls back on the last entry
    // when no earlier one lies past its position.
    std::vector<size_t> (*streamEnds)(size_t n);  // where CF_END_OF_INPUT ends a stream
    PieceSize (*sources)(size_t n);
    PieceSize (*destinations)(size_t n);
};

std::vector<size_t> OneStream(size_t n) { return {n}; }
std::vector<size_t> TwoStreams(size_t n) { return {n / 2, n}; }
// Integer division leaves the remainder to the last stream: n = 2047 gives ends at 682, 1364 and
// 2047, so streams of 682, 682 and 683 bytes.
std::vector<size_t> ThreeStreams(size_t n) { return {n / 3, 2 * n / 3, n}; }

PieceSize WholeSource(size_t) {
    return [](size_t) { return SIZE_MAX; };
}
PieceSize JobSource(size_t) {
    return [](size_t) { return size_t{16384}; };
}
PieceSize OddSources(size_t) {
    return [](size_t i) {
        static const size_t sizes[] = {1, 4, 5, 2047, 3001, 4098, 777};
        return sizes[i % std::size(sizes)];
    };
}
// The generator is seeded from the index and nothing is kept between calls, so piece i is asked
// for with the same size at each input, level and mode.
PieceSize RandomSources(size_t) {
    return [](size_t i) { return 1 + size_t{qor_inputs::InputRandom(i + 11).Below(6000)}; };
}
// Sources of 1 to 64 bytes: the copy buffer fills a little at a time and passes each of its
// limits at every fill.
PieceSize TinySources(size_t) {
    return [](size_t i) { return 1 + size_t{qor_inputs::InputRandom(i + 5).Below(64)}; };
}
// Sources one byte either side of the copy buffer's limits: the kept tail (2047), the buffer
// (4098) and the last four bytes of every source.
PieceSize EdgeSources(size_t) {
    return [](size_t i) {
        static const size_t sizes[] = {2047, 1, 3000, 2051, 3, 4, 5, 2046, 2048, 4098, 4099, 1, 1};
        return sizes[i % std::size(sizes)];
    };
}
PieceSize FiveThousand(size_t) {
    return [](size_t) { return size_t{5000}; };
}
// Half as much again as the input plus 64 bytes, so an empty input still gets a destination with
// room in it: 64 bytes for n = 0, 3134 for n = 2047.
PieceSize BigDestination(size_t n) {
    return [n](size_t) { return n + n / 2 + 64; };
}
PieceSize JobDestination(size_t) {
    return [](size_t) { return size_t{20480}; };
}
PieceSize SmallDestinations(size_t) {
    return [](size_t i) {
        static const size_t sizes[] = {16, 17, 23, 40};
        return sizes[i % std::size(sizes)];
    };
}
PieceSize RandomDestinations(size_t) {
    return [](size_t i) { return 16 + size_t{qor_inputs::InputRandom(i + 7).Below(8177)}; };
}
PieceSize Sixteen(size_t) {
    return [](size_t) { return size_t{16}; };
}
PieceSize Third(size_t n) {
    return [n](size_t) { return std::max<size_t>(16, n / 3); };
}
PieceSize Fifth(size_t n) {
    return [n](size_t) { return std::max<size_t>(16, n / 5 + 7); };
}

// The order is part of the table: digests are appended in it and CodecColumns prints the names in
// it, so an insertion or a swap moves columns in each codec row.
const Pattern kPatterns[] = {
    {"whole", 0, OneStream, WholeSource, BigDestination},
    {"streams", 0, ThreeStreams, WholeSource, BigDestination},
    {"streams-keep", CF_KEEP_HISTORY, ThreeStreams, WholeSource, BigDestination},
    {"jobs-keep", CF_KEEP_HISTORY, OneStream, JobSource, JobDestination},
    {"odd-sources", 0, OneStream, OddSources, JobDestination},
    {"random-sources-keep", CF_KEEP_HISTORY, TwoStreams, RandomSources, RandomDestinations},
    {"small-destinations", 0, OneStream, WholeSource, SmallDestinations},
    {"stop-16", CF_STOP_WHEN_FULL, OneStream, WholeSource, Sixteen},
    {"stop-third", CF_STOP_WHEN_FULL, OneStream, WholeSource, Third},
    {"stop-sources-keep", CF_STOP_WHEN_FULL | CF_KEEP_HISTORY, TwoStreams, FiveThousand, Fifth},
    {"tiny-sources", 0, OneStream, TinySources, JobDestination},
    {"edge-sources-keep", CF_KEEP_HISTORY, TwoStreams, EdgeSources, JobDestination},
};

// Runs one pattern over the input: new source pieces and destinations as the statuses ask, a
// new stream after each stream end (at the point a CF_STOP_WHEN_FULL stream reached).
uint64_t RunPattern(const Bytes& in, const Pattern& pattern, uint32_t level, uint32_t mode,
                    CompressionHistory* history) {
    const size_t n = in.size();
    const std::vector<size_t> ends = pattern.streamEnds(n);
    const PieceSize sources = pattern.sources(n), destinations = pattern.destinations(n);
    // Once for the run and not per stream: later streams get the record as the earlier ones left
    // it, so with CF_KEEP_HISTORY there is something to keep. It also clears what the previous
    // pattern left behind.
    InitCompressionHistory(history);
    Trace trace;
    Bytes destination;
    const uint8_t* s = in.data();
    uint8_t* d = nullptr;
    uint32_t sc = 0, dc = 0;
    size_t position = 0, streamStart = 0, segmentEnd = 0, sourceIndex = 0, destinationIndex = 0;
    bool last = false, needSource = true, needDestination = true;
    for (;;) {
        if (needSource) {
            // The first stream end past the position. The search leaves out the final entry, so
            // when none of the others qualifies the result still points at that entry and can be
            // read, even for n = 0. With ends 8192 and 16384, position 0 gives 8192 and position
            // 8192 gives 16384.
            segmentEnd = *std::upper_bound(ends.begin(), ends.end() - 1, position);
            // Cut at the stream end, so no source spans two streams and last becomes true on the
            // piece that reaches the end.
            const size_t take = std::min(sources(sourceIndex++), segmentEnd - position);
            s = in.data() + position;
            sc = static_cast<uint32_t>(take);
            position += take;
            last = position == segmentEnd;
        }
        if (needDestination) {
            // Must come after the written part of the previous destination has gone into the
            // trace, since assign overwrites or frees those bytes. d and dc are set again with it.
            destination.assign(destinations(destinationIndex++), 0);
            d = destination.data();
            dc = static_cast<uint32_t>(destination.size());
        }
        // The starting pointers are kept because the trace takes distances: raw addresses would
        // differ from run to run, and the digests with them.
        const uint8_t* const s0 = s;
        uint8_t* const d0 = d;
        const uint32_t flags =
            pattern.flags | (mode << CF_MODE_SHIFT) | (last ? CF_END_OF_INPUT : 0);
        const CodecStatus status = CompressBuffer(&s, &d, &sc, &dc, history, flags, level);
        trace.Add(status);
        trace.Add(static_cast<uint64_t>(s - s0));
        trace.Add(sc);
        trace.Add(static_cast<uint64_t>(d - d0));
        trace.Add(dc);
        if (status == 0) break;
        needSource = (status & CS_SOURCE_EMPTY) != 0;
        // A stream end also closes the destination, so each stream starts in a fresh one and the
        // bytes written so far are added exactly once.
        needDestination = (status & (CS_DESTINATION_FULL | CS_STREAM_END)) != 0;
        if (needDestination)
            trace.Add(destination.data(), static_cast<size_t>(d - destination.data()));
        if (status & CS_STREAM_END) {
            const size_t at = static_cast<size_t>(s - in.data());
            trace.Add(at);
            if (at >= n) break;
            if (at == streamStart && at < segmentEnd) break;  // a stream that took nothing
            // position had already moved past the whole source, so it goes back to the first
            // unread byte: if a 2047-byte source ended its stream after 900 bytes, the next stream
            // starts at 900 and its end is looked up afresh.
            position = streamStart = at;
            needSource = true;
        }
    }
    return trace.Digest();
}

constexpr uint32_t kLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};

// The key must be exactly three words parted by spaces, such as "text-3 L7 M2" or "text-3 driver
// L7M2": Check compares three words and takes the digests from the fourth on.
struct Row {
    std::string key;
    std::vector<uint64_t> digests;
};

// The driver's settings and body forms.
struct DriverSetting {
    const char* name;
    uint16_t level, mode;
};
constexpr DriverSetting kDriverSettings[] = {{"L0M0", 0, 0}, {"L7M2", 7, 2}, {"L255M1", 255, 1}};

struct BodyForm {
    const char* name;
    bool header, blocks, reset, expansion;
    int32_t blockSize;
};
constexpr BodyForm kBodyForms[] = {
    {"stream", true, false, false, false, 16384},
    {"stream-bare", false, false, false, false, 16384},
    {"blocks", true, true, false, false, 16384},
    {"blocks-reset", true, true, true, false, 16384},
    {"blocks-expansion", true, true, false, true, 16384},
    {"blocks-1000", true, true, false, false, 1000},
    {"blocks-reset-bare", false, true, true, false, 16384},
};

// A file that can't be opened reads as empty, with no error of its own. The empty braces stand for
// the end-of-stream iterator.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Writes the input to disk once, then runs one job per setting and form, all to the same target
// path, which is read back before the next job. Files are named after the input, so names must be
// unique among the threads sharing the folder.
std::vector<Row> DriverRows(const NamedInput& input, const std::filesystem::path& folder) {
    const std::filesystem::path source = folder / (input.name + ".in");
    const std::filesystem::path target = folder / (input.name + ".qor");
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before a job opens it.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data.data()),
               static_cast<std::streamsize>(input.data.size()));
    std::vector<Row> rows;
    for (const DriverSetting& setting : kDriverSettings) {
        Row row{input.name + " driver " + setting.name, {}};
        for (const BodyForm& form : kBodyForms) {
            CCompressOptions options;
            options.m_nPerfLevel = setting.level;
            options.m_nPerfMode = setting.mode;
            options.m_bUseHeader = form.header;
            options.m_bFixedBlock = form.blocks;
            options.m_bResetHistory = form.reset;
            options.m_bAllowExpansion = form.expansion;
            options.m_nBlockSize = form.blockSize;
            CFileCodec codec(&options, nullptr);
            if (codec.CompressFile(source.c_str(), target.c_str()) != 1) {
                std::fprintf(stderr, "FAILED: the %s job failed on %s\n", form.name,
                             row.key.c_str());
                std::exit(1);
            }
            const Bytes file = ReadFile(target);
            row.digests.push_back(XXH3_64bits(file.data(), file.size()));
        }
        rows.push_back(std::move(row));
    }
    std::filesystem::remove(source);
    std::filesystem::remove(target);
    return rows;
}

// One record serves all 528 runs of an input, 44 rows of 12 patterns, because RunPattern
// initialises it first. Being local, it isn't shared between threads.
std::vector<Row> CodecRows(const NamedInput& input) {
    std::vector<uint8_t> record(CompressionHistorySize());
    auto* history = reinterpret_cast<CompressionHistory*>(record.data());
    std::vector<Row> rows;
    for (uint32_t level : kLevels) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            Row row{input.name + " L" + std::to_string(level) + " M" + std::to_string(mode), {}};
            for (const Pattern& pattern : kPatterns)
                row.digests.push_back(RunPattern(input.data, pattern, level, mode, history));
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Check drops the first two words, "#" and "columns:", and takes the rest as column names, so the
// prefix must stay as it is.
std::string CodecColumns() {
    std::string line = "# columns:";
    for (const Pattern& p : kPatterns) line += std::string(" ") + p.name;
    return line;
}

std::string DriverColumns() {
    std::string line = "# columns:";
    for (const BodyForm& f : kBodyForms) line += std::string(" ") + f.name;
    return line;
}

// The whole table as text, computed on several threads, in a fixed order.
std::vector<std::string> Table() {
    const std::vector<NamedInput> inputs = qor_inputs::StandardInputs();
    // Sized beforehand so that each worker writes only to the elements of the input it drew: no
    // lock is needed, and the rows keep the order of the inputs.
    std::vector<std::vector<Row>> codec(inputs.size()), driver(inputs.size());
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array.
    char folderPattern[] = "/tmp/qor-golden-XXXXXX";
    if (!mkdtemp(folderPattern)) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path folder = folderPattern;
    // Largest inputs first, so that no thread is left with a long one at the end.
    std::vector<size_t> order(inputs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return inputs[a].data.size() > inputs[b].data.size();
    });
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each increment hands an index to one thread alone; a thread leaves once its number
        // reaches the input count.
        for (size_t k; (k = next++) < order.size();) {
            const size_t i = order[k];
            codec[i] = CodecRows(inputs[i]);
            driver[i] = DriverRows(inputs[i], folder);
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; the clamp then still gives one
    // thread.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    std::filesystem::remove_all(folder);

    std::vector<std::string> lines;
    auto add = [&lines](const std::vector<std::vector<Row>>& sections) {
        for (const auto& rows : sections)
            for (const Row& row : rows) {
                std::string line = row.key;
                char hex[20];
                for (uint64_t d : row.digests) {
                    std::snprintf(hex, sizeof hex, " %016llx", static_cast<unsigned long long>(d));
                    line += hex;
                }
                lines.push_back(line);
            }
    };
    lines.push_back("# Golden output of the compressor; regenerate only if the output is meant to");
    lines.push_back("# change (tests/golden/regenerate.sh). Codec rows: input, level, mode.");
    lines.push_back(CodecColumns());
    add(codec);
    lines.push_back("# Driver rows: input, setting; the digest of each body form's file.");
    lines.push_back(DriverColumns());
    add(driver);
    return lines;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return std::vector<std::string>(std::istream_iterator<std::string>(in), {});
}

// Compares line by line; names the first row and column that differ.
int Check(const char* path, const std::vector<std::string>& actual) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read the golden table %s\n", path);
        return 2;
    }
    std::vector<std::string> expected;
    for (std::string line; std::getline(file, line);) expected.push_back(line);
    std::vector<std::string> columns;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        // Reached only when the lines both tables share have matched in their words, so a
        // differing row is reported before a differing length.
        if (i >= expected.size() || i >= actual.size()) {
            std::printf("FAILED: the table has %zu lines, the output %zu; first unmatched: %s\n",
                        expected.size(), actual.size(),
                        (i < actual.size() ? actual[i] : expected[i]).c_str());
            return 1;
        }
        const std::vector<std::string> want = Words(expected[i]), got = Words(actual[i]);
        // Done before the equality test, so that the names are also picked up from headings that
        // match; the second heading replaces the pattern names with the body forms.
        if (expected[i].rfind("# columns:", 0) == 0) columns.assign(want.begin() + 2, want.end());
        if (expected[i] == actual[i]) continue;
        // A row that is missing, renamed or of another length can't be compared digest by digest,
        // so both lines are printed whole.
        if (want.size() != got.size() || want.size() < 3 || want[0] != got[0] ||
            want[1] != got[1] || want[2] != got[2]) {
            std::printf("FAILED at line %zu: expected \"%s\", got \"%s\"\n", i + 1,
                        expected[i].c_str(), actual[i].c_str());
            return 1;
        }
        // Words 0 to 2 are the key, so want[c] belongs to column c - 3: word 4 of a codec row is
        // the "streams" digest.
        for (size_t c = 3; c < want.size(); ++c)
            if (want[c] != got[c]) {
                std::printf(
                    "FAILED: first differing case: %s %s %s, %s (line %zu): expected %s, got %s\n",
                    want[0].c_str(), want[1].c_str(), want[2].c_str(),
                    c - 3 < columns.size() ? columns[c - 3].c_str() : "?", i + 1, want[c].c_str(),
                    got[c].c_str());
                size_t rows = 0;
                for (size_t j = i; j < expected.size() && j < actual.size(); ++j)
                    rows += expected[j] != actual[j];
                std::printf("%zu rows differ in all\n", rows);
                return 1;
            }
    }
    std::printf("golden output: all %zu lines match\n", actual.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> table = Table();
    if (argc > 1) return Check(argv[1], table);
    for (const std::string& line : table) std::printf("%s\n", line.c_str());
    return 0;
}
