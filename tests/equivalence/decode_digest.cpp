// decode_digest: prints one checksum line per file, compression setting and calling pattern of
// everything the decompressor shows its caller (statuses, how the four caller variables move,
// and the destination buffer after every call), so that two builds of the decoder can be
// compared line by line (see compare_decoder.sh).
//
// Usage: decode_digest [directory | --generated] [--calls]
//   directory defaults to the test corpus, where there is one, else the generated inputs
//   (--generated takes those in any case); --calls also prints a checksum line after every call,
//   which shows where two builds first part.
//
// Each file is compressed at several levels and modes, as one stream and as several streams
// with CF_KEEP_HISTORY, and decoded with whole, tiny, odd and random source pieces and
// destinations. Damaged streams (flipped bits, cut short, random bytes) are decoded too.
//
// The destination is one buffer with a known fill; a decode call gets a piece of it. The
// checksum takes the bytes a call reports as written, not the rest of the piece: that is room
// the decoder may use as it likes. Bytes next to the piece must stay as they were; a decoder
// that writes there fails the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "digest_support.h"
#include "qor/codec.h"

namespace {

struct Random {
    uint32_t state;
    uint32_t Next() { return state = state * 1103515245u + 12345u, state >> 8; }
    size_t Below(size_t n) { return n ? Next() % n : 0; }
};

using Step = std::function<size_t()>;

// Compresses `in` as streams of the given sizes (one stream of all of it when empty), each
// ended with CF_END_OF_INPUT; with several, CF_KEEP_HISTORY lets them refer back.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, uint32_t level, uint32_t mode,
                              const std::vector<size_t>& pieces) {
    std::vector<uint8_t> out(in.size() + in.size() / 2 + 4096 + 8 * pieces.size());
    auto* h = static_cast<CompressionHistory*>(std::malloc(CompressionHistorySize()));
    InitCompressionHistory(h);
    const uint32_t flags = (mode << CF_MODE_SHIFT) | CF_END_OF_INPUT |
                           (pieces.empty() ? 0 : static_cast<uint32_t>(CF_KEEP_HISTORY));
    std::vector<size_t> sizes = pieces.empty() ? std::vector<size_t>{in.size()} : pieces;
    size_t given = 0, written = 0;
    for (size_t n : sizes) {
        n = std::min(n, in.size() - given);
        const uint8_t* s = in.data() + given;
        uint8_t* d = out.data() + written;
        uint32_t sc = static_cast<uint32_t>(n);
        uint32_t dc = static_cast<uint32_t>(out.size() - written);
        const CodecStatus st = CompressBuffer(&s, &d, &sc, &dc, h, flags, level);
        if (st != (CS_SOURCE_EMPTY | CS_STREAM_END)) {
            std::fprintf(stderr, "compression failed: status %d\n", st);
            std::exit(1);
        }
        given += n;
        written = static_cast<size_t>(d - out.data());
    }
    std::free(h);
    out.resize(written);
    return out;
}

bool printCalls = false;

// Decodes `stream` with source pieces and destinations of the sizes the steps give, into a
// destination of `capacity` bytes, until the source is used up, the destination is full, or
// the call refuses. The checksum covers every call's status and caller variables and the
// bytes each call reports as written.
uint64_t Decode(const std::vector<uint8_t>& stream, size_t capacity, uint32_t flags,
                DecompressionHistory* h, const Step& sourceStep, const Step& destinationStep,
                const std::vector<uint8_t>* expected = nullptr) {
    constexpr uint8_t kFill = 0xA5;
    // Bytes looked at on each side of a destination piece: wider than any write a decoder
    // could make past the end of its range by mistake.
    constexpr size_t kGuard = 256;
    std::vector<uint8_t> out(capacity + kGuard, kFill), shadow(out);
    Digest d;
    InitDecompressionHistory(h);
    size_t given = 0, written = 0;
    const uint8_t* s = stream.data();
    uint32_t sc = 0;
    uint8_t* dst = out.data();
    uint32_t dc = 0;
    size_t pieceStart = 0, pieceSize = 0;
    bool needSource = true, needDestination = true;
    int idle = 0;  // calls in a row that got no new source and reported no output
    for (uint64_t call = 0; call < 50'000'000; ++call) {
        if (needSource) {  // an empty piece once the stream is all given
            const size_t n = std::min(stream.size() - given, sourceStep());
            s = stream.data() + given;
            sc = static_cast<uint32_t>(n);
            given += n;
        }
        if (needDestination) {
            if (written == capacity && call > 0) break;
            // The last piece's room past its reported output is free for the decoder and now
            // lies in the new piece or past the output; only what lies next to the new piece
            // is compared from here on.
            std::memcpy(&shadow[pieceStart], &out[pieceStart], pieceSize);
            const size_t n = std::min(capacity - written, destinationStep());
            dst = out.data() + written;
            dc = static_cast<uint32_t>(n);
            pieceStart = written;
            pieceSize = n;
        }
        const uint8_t* const s0 = s;
        uint8_t* const d0 = dst;
        const uint32_t sc0 = sc;
        const CodecStatus st = DecompressBuffer(&s, &dst, &sc, &dc, h, flags);
        d.Add(st);
        d.Add(static_cast<uint64_t>(s - s0));
        d.Add(sc);
        d.Add(static_cast<uint64_t>(dst - d0));
        d.Add(dc);
        const bool reported = (st & (CS_DESTINATION_FULL | CS_STREAM_END)) != 0;
        if (reported) d.Add(d0, static_cast<size_t>(dst - d0));
        const size_t before = pieceStart < kGuard ? 0 : pieceStart - kGuard;
        const size_t after = pieceStart + pieceSize;
        const size_t afterEnd = std::min(out.size(), after + kGuard);
        if (std::memcmp(&out[before], &shadow[before], pieceStart - before) != 0 ||
            std::memcmp(&out[after], &shadow[after], afterEnd - after) != 0) {
            std::fprintf(stderr, "a decode call wrote outside its destination (call %llu)\n",
                         (unsigned long long)call);
            std::exit(1);
        }
        if (printCalls)
            std::printf("  call %llu %016llx\n", (unsigned long long)call,
                        (unsigned long long)d.value);
        if (st == 0) break;
        // A stream without an end marker in what was given: once two calls in a row with no
        // new source have reported nothing, nothing more can come.
        idle = !reported && sc0 == 0 && given == stream.size() ? idle + 1 : 0;
        if (idle == 2) break;
        // A side not reported is kept by the record and must be passed unchanged.
        needSource = (st & CS_SOURCE_EMPTY) != 0 || ((st & CS_STREAM_END) && sc == 0);
        needDestination = (st & CS_DESTINATION_FULL) != 0 || ((st & CS_STREAM_END) && dc == 0);
        if (reported) written = static_cast<size_t>(dst - out.data());
    }
    if (expected && (expected->size() > capacity || written != expected->size() ||
                     !std::equal(expected->begin(), expected->end(), out.begin()))) {
        std::fprintf(stderr, "a stream did not decode back to its input (%zu of %zu)\n", written,
                     expected->size());
        std::exit(1);
    }
    d.Add(out.data(), written);
    return d.value;
}

// Runs of stored bytes of many lengths, each after the same phrase, so that they begin right after
// a match at every bit phase and calls end at many places inside them.
std::vector<uint8_t> StoredRuns() {
    Random random{7};
    const std::string phrase = "a phrase between the runs";
    std::vector<uint8_t> data;
    for (size_t run = 0; run < 40; ++run) {
        for (size_t i = 0; i < 300 + 61 * run; ++i)
            data.push_back(static_cast<uint8_t>(random.Next()));
        data.insert(data.end(), phrase.begin(), phrase.end());
    }
    return data;
}

struct Pattern {
    const char* name;
    Step source, destination;
};

std::vector<Pattern> Patterns(Random& random, size_t whole) {
    const auto rnd = [&random](size_t lo, size_t hi) {
        return [&random, lo, hi] { return lo + random.Below(hi - lo + 1); };
    };
    const auto fixed = [](size_t n) { return [n] { return n; }; };
    return {
        {"whole", fixed(whole), fixed(whole)},  {"src1", fixed(1), fixed(whole)},
        {"src3", fixed(3), fixed(whole)},       {"src7", fixed(7), fixed(whole)},
        {"src64", fixed(64), fixed(whole)},     {"srcR", rnd(1, 300), fixed(whole)},
        {"dst1", fixed(whole), fixed(1)},       {"dst15", fixed(whole), fixed(15)},
        {"dst16", fixed(whole), fixed(16)},     {"dst17", fixed(whole), fixed(17)},
        {"dst1000", fixed(whole), fixed(1000)}, {"dstR", fixed(whole), rnd(0, 5000)},
        {"RR", rnd(0, 100), rnd(0, 40)},        {"src3dst17", fixed(3), fixed(17)},
        {"jobs", fixed(20480), fixed(16384)},
    };
}

void Line(const std::string& what, uint64_t value) {
    std::printf("%s %016llx\n", what.c_str(), (unsigned long long)value);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool generated = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0)
            printCalls = true;
        else if (std::strcmp(argv[i], "--generated") == 0)
            generated = true;
        else
            dir = argv[i];
    }
    std::vector<qor_inputs::NamedInput> inputs =
        generated ? qor_inputs::StandardInputs() : DigestInputs(dir);
    if (generated) inputs.push_back({"stored-runs", StoredRuns()});
    auto* h = static_cast<DecompressionHistory*>(std::calloc(1, DecompressionHistorySize()));
    const uint32_t settings[][2] = {{0, 0}, {0, 2}, {1, 0}, {7, 0}, {7, 1}, {7, 2}, {7, 3}, {9, 2}};
    Random random{20261218};
    for (const auto& [name, in] : inputs) {
        for (const auto& setting : settings) {
            const uint32_t level = setting[0], mode = setting[1];
            const std::string tag =
                name + " " + std::to_string(level) + "/" + std::to_string(mode) + " ";
            const std::vector<uint8_t> one = Compress(in, level, mode, {});
            for (const Pattern& p : Patterns(random, one.size() + in.size() + 1))
                Line(tag + p.name, Decode(one, in.size() + 64, 0, h, p.source, p.destination, &in));
            // Several streams with kept history, of odd sizes (including empty ones).
            std::vector<size_t> pieces;
            for (size_t left = in.size(); left > 0;) {
                const size_t n =
                    std::min(left, random.Below(4) == 0 ? random.Below(40) : random.Below(60000));
                pieces.push_back(n);
                left -= n;
            }
            pieces.push_back(0);
            const std::vector<uint8_t> several = Compress(in, level, mode, pieces);
            for (const Pattern& p : Patterns(random, several.size() + in.size() + 1))
                Line(tag + "streams " + p.name, Decode(several, in.size() + 64, CF_KEEP_HISTORY, h,
                                                       p.source, p.destination, &in));
            if (level != 7 && level != 0) continue;
            // Damaged copies of the first part of the stream.
            const std::vector<uint8_t> part(one.begin(),
                                            one.begin() + std::min<size_t>(one.size(), 40000));
            const size_t room = 3 * in.size() / 2 + 100000;
            const std::vector<Pattern> some = Patterns(random, one.size() + room);
            for (int variant = 0; variant < 12; ++variant) {
                std::vector<uint8_t> damaged = part;
                const std::string what = tag + "damaged " + std::to_string(variant) + " ";
                if (variant < 6) {
                    for (int flips = 0; flips <= variant; ++flips) {
                        const size_t bit = random.Below(8 * damaged.size());
                        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                    }
                } else if (variant < 9) {
                    damaged.resize(random.Below(damaged.size()));
                } else {
                    damaged.resize(random.Below(30000) + 1);
                    for (uint8_t& byte : damaged) byte = static_cast<uint8_t>(random.Next());
                }
                for (size_t i : {0, 5, 11, 12, 13, 14})
                    Line(what + some[i].name,
                         Decode(damaged, room, variant & 1 ? CF_KEEP_HISTORY : 0, h, some[i].source,
                                some[i].destination));
            }
        }
    }
    std::free(h);
    return 0;
}
